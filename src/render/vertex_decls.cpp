// The vertex layouts the drawing code feeds to the programs, element by element.
#include "render/shader_tables.h"

using namespace gfx;

namespace {

// Expands one line of a layout into a VertexElement, pasting the type and usage onto their
// DECLTYPE_ and DECLUSAGE_ prefixes, so E(0, 12, FLOAT2, TEXCOORD, 0) is stream 0, byte 12, two
// floats, first texture coordinate set. A misspelt type or usage fails to compile, but offsets are
// typed by hand and nothing here checks them against the vertex data.
#define E(stream, offset, type, usage, index)                                                                          \
    VertexElement                                                                                                      \
    {                                                                                                                  \
        stream, offset, DECLTYPE_##type, DECLMETHOD_DEFAULT, DECLUSAGE_##usage, index                                  \
    }
// Closes each layout. The lookup hands out a bare pointer with no length, so this element is the
// only mark of where a layout stops.
#define END kDeclEnd

// Offsets are running byte sums within a stream: three position floats fill bytes 0 to 11, the
// first texture coordinates 12 to 19 and the second 20 to 27, which makes 28 bytes.
const VertexElement kDecl0[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), E(0, 20, FLOAT2, TEXCOORD, 1), END };
const VertexElement kDecl1[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, FLOAT2, TEXCOORD, 1), END };
const VertexElement kDecl2[] = { E(0, 0, FLOAT3, POSITION, 0), END };
const VertexElement kDecl3[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, D3DCOLOR, COLOR, 0), E(0, 28, FLOAT2, TEXCOORD, 0), E(0, 36, FLOAT2, TEXCOORD, 1),
    E(0, 44, FLOAT3, TEXCOORD, 2), E(0, 56, FLOAT3, TEXCOORD, 3), END };
const VertexElement kDecl4[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), END };
// Offsets restart at 0 in each stream. The two colours sit in separate buffers and are told apart
// by usage index 0 and 1.
const VertexElement kDecl5[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(1, 0, D3DCOLOR, COLOR, 0), E(2, 0, D3DCOLOR, COLOR, 1), END };
const VertexElement kDecl6[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2),
    E(1, 0, D3DCOLOR, COLOR, 0), E(2, 0, D3DCOLOR, COLOR, 1), END };
const VertexElement kDecl7[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0), E(0, 16, FLOAT2, TEXCOORD, 0), END };
// Two positions and two normals per vertex, the second pair from stream 1 at the same offsets as
// the first; usage index 1 keeps them distinct.
const VertexElement kDecl8[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(1, 0, FLOAT3, POSITION, 1), E(1, 12, FLOAT3, NORMAL, 1), END };
// The pairing of kDecl8 with a colour added as stream 1, which moves the second position and
// normal to stream 2.
const VertexElement kDecl9[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0),
          E(1, 0, D3DCOLOR, COLOR, 0), E(2, 0, FLOAT3, POSITION, 1), E(2, 12, FLOAT3, NORMAL, 1), END };
// Stream 1 is a run of seven three-float vectors 12 bytes apart, 84 bytes in total; TEXCOORD n,
// for n from 2 to 7, lies at 12 * (n - 1), so set 7 is at 72.
const VertexElement kDecl10[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0),
    E(0, 20, FLOAT2, TEXCOORD, 1), E(1, 0, FLOAT3, NORMAL, 0), E(1, 12, FLOAT3, TEXCOORD, 2),
    E(1, 24, FLOAT3, TEXCOORD, 3), E(1, 36, FLOAT3, TEXCOORD, 4), E(1, 48, FLOAT3, TEXCOORD, 5),
    E(1, 60, FLOAT3, TEXCOORD, 6), E(1, 72, FLOAT3, TEXCOORD, 7), END };
const VertexElement kDecl11[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0),
          E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2), E(1, 0, D3DCOLOR, COLOR, 0), END };
// Carries the elements of kDecl11 in another arrangement: the texture coordinates come before the
// normal, and the colour is at byte 56 of stream 0 instead of in a stream of its own.
const VertexElement kDecl12[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), E(0, 20, FLOAT3, NORMAL, 0),
          E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2), E(0, 56, D3DCOLOR, COLOR, 0), END };
const VertexElement kDecl13[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), END };
// The set numbers run against the stream order here: stream 0 supplies TEXCOORD 1 and stream 1
// supplies TEXCOORD 0.
const VertexElement kDecl14[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0),
    E(0, 16, FLOAT2, TEXCOORD, 1), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kDecl15[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0), END };
const VertexElement kDecl16[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), E(0, 20, FLOAT2, TEXCOORD, 1),
          E(1, 0, FLOAT3, NORMAL, 0), E(1, 12, FLOAT3, BINORMAL, 0), E(1, 24, FLOAT3, TANGENT, 0), END };
// Stream 1 takes 12 bytes where kDecl16 takes 36, since each vector is packed into a D3DCOLOR. Its
// last two vectors are also declared as TEXCOORD 2 and 3 rather than BINORMAL and TANGENT, so a
// program written for one layout does not match the other.
const VertexElement kDecl17[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), E(0, 20, FLOAT2, TEXCOORD, 1),
          E(1, 0, D3DCOLOR, NORMAL, 0), E(1, 4, D3DCOLOR, TEXCOORD, 2), E(1, 8, D3DCOLOR, TEXCOORD, 3), END };
const VertexElement kDecl18[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, D3DCOLOR, TEXCOORD, 1), E(0, 28, D3DCOLOR, TEXCOORD, 2), END };
const VertexElement kDecl19[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0), E(0, 16, FLOAT2, TEXCOORD, 0), END };
const VertexElement kDecl20[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0), E(0, 16, FLOAT2, TEXCOORD, 0),
          E(0, 24, D3DCOLOR, TEXCOORD, 1), E(0, 28, D3DCOLOR, TEXCOORD, 2), E(1, 0, D3DCOLOR, COLOR, 0), END };
const VertexElement kDecl21[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0), E(0, 20, FLOAT3, TEXCOORD, 1), END };
// POSITIONT marks positions that are already transformed, so vertex processing is skipped for
// them. They take four floats, which is why the texture coordinates start at 16 and not at 12 as
// in kDecl21.
const VertexElement kDecl22[]
    = { E(0, 0, FLOAT4, POSITIONT, 0), E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, FLOAT3, TEXCOORD, 1), END };
const VertexElement kDecl23[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2), END };
const VertexElement kDecl24[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, D3DCOLOR, TEXCOORD, 1), E(0, 20, D3DCOLOR, TEXCOORD, 2), END };
const VertexElement kDecl25[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0),
          E(1, 0, FLOAT4, TEXCOORD, 1), E(1, 16, FLOAT4, TEXCOORD, 2), E(1, 32, FLOAT4, TEXCOORD, 3), END };
const VertexElement kDecl26[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0), E(0, 16, FLOAT2, TEXCOORD, 0),
          E(1, 0, FLOAT4, TEXCOORD, 1), E(1, 16, FLOAT4, TEXCOORD, 2), E(1, 32, FLOAT4, TEXCOORD, 3), END };
// The three four-float vectors of stream 1 are TEXCOORD 3 to 5 here, not 1 to 3 as in kDecl26,
// because stream 0 already uses sets 1 and 2.
const VertexElement kDecl27[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, D3DCOLOR, TEXCOORD, 1), E(0, 28, D3DCOLOR, TEXCOORD, 2),
    E(1, 0, FLOAT4, TEXCOORD, 3), E(1, 16, FLOAT4, TEXCOORD, 4), E(1, 32, FLOAT4, TEXCOORD, 5), END };
const VertexElement kDecl28[] = { E(0, 0, FLOAT3, POSITION, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kDecl29[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT3, TEXCOORD, 0), END };
// Four blend weights fill bytes 24 to 39 and the four indices are packed into the next four bytes.
// D3DCOLOR input is normalised, so an index byte of 5 reaches the program as 5/255 and has to be
// scaled back there.
const VertexElement kDecl30[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, FLOAT4, BLENDWEIGHT, 0), E(0, 40, D3DCOLOR, BLENDINDICES, 0), END };
// Extends kDecl30 at the end only, so the first 44 bytes of both layouts agree.
const VertexElement kDecl31[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, FLOAT4, BLENDWEIGHT, 0), E(0, 40, D3DCOLOR, BLENDINDICES, 0),
    E(0, 44, D3DCOLOR, TEXCOORD, 1), E(0, 48, D3DCOLOR, TEXCOORD, 2), END };
// Same elements and same 32 bytes as kDecl18, but with the texture coordinates ahead of the
// normal. The equal size means that mixing up the two slots would not show in the stride, only in
// wrong values.
const VertexElement kDecl32[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0),
    E(0, 20, D3DCOLOR, NORMAL, 0), E(0, 24, D3DCOLOR, TEXCOORD, 1), E(0, 28, D3DCOLOR, TEXCOORD, 2), END };
const VertexElement kDecl33[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT4, TEXCOORD, 0),
    E(0, 28, FLOAT4, BLENDWEIGHT, 0), E(0, 44, D3DCOLOR, BLENDINDICES, 0), END };
const VertexElement kDecl34[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0),
    E(0, 16, D3DCOLOR, TEXCOORD, 0), E(0, 20, FLOAT3, TEXCOORD, 1), E(0, 32, D3DCOLOR, TEXCOORD, 2), END };
const VertexElement kDecl35[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, NORMAL, 0),
    E(0, 16, FLOAT2, TEXCOORD, 0), E(0, 24, D3DCOLOR, TEXCOORD, 1), E(0, 28, D3DCOLOR, TEXCOORD, 2), END };

// The position in this list is the slot number, so entry n has to stay kDecln. Inserting or
// removing an entry would shift the later slots; identical layouts such as kDecl4 and kDecl13
// therefore both keep their place.
const VertexElement* const kMainDecls[]
    = { kDecl0, kDecl1, kDecl2, kDecl3, kDecl4, kDecl5, kDecl6, kDecl7, kDecl8, kDecl9, kDecl10, kDecl11, kDecl12,
          kDecl13, kDecl14, kDecl15, kDecl16, kDecl17, kDecl18, kDecl19, kDecl20, kDecl21, kDecl22, kDecl23, kDecl24,
          kDecl25, kDecl26, kDecl27, kDecl28, kDecl29, kDecl30, kDecl31, kDecl32, kDecl33, kDecl34, kDecl35 };

const VertexElement kSimple0[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0), E(0, 16, FLOAT2, TEXCOORD, 0), END };
const VertexElement kSimple1[] = { E(0, 0, FLOAT3, POSITION, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kSimple2[] = { E(0, 0, FLOAT3, POSITION, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kSimple3[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kSimple4[] = { E(0, 0, FLOAT3, POSITION, 0), E(1, 0, D3DCOLOR, COLOR, 0), END };
// The single blend weight occupies bytes 12 to 15, which pushes the normal to 16 instead of the 12
// seen in most other layouts.
const VertexElement kSimple5[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT1, BLENDWEIGHT, 0),
    E(0, 16, FLOAT3, NORMAL, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };

// Numbered by position like kMainDecls, with slots 0 to 5.
const VertexElement* const kSimpleDecls[] = { kSimple0, kSimple1, kSimple2, kSimple3, kSimple4, kSimple5 };

const VertexElement kModel0[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, D3DCOLOR, COLOR, 0), E(0, 16, FLOAT3, TEXCOORD, 0), END };
const VertexElement kModel1[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(1, 0, D3DCOLOR, COLOR, 0), END };
// Stream 0 adds up to 64 bytes: the point size at 28 is followed by two four-float sets at 32 and
// 48. Set 0 comes from stream 1.
const VertexElement kModel2[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT1, BLENDWEIGHT, 0),
    E(0, 16, FLOAT3, NORMAL, 0), E(0, 28, FLOAT1, PSIZE, 0), E(0, 32, FLOAT4, TEXCOORD, 1),
    E(0, 48, FLOAT4, TEXCOORD, 2), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kModel3[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0),
    E(0, 24, FLOAT2, TEXCOORD, 0), E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2), END };
const VertexElement kModel4[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0),
          E(0, 32, FLOAT3, TEXCOORD, 1), E(0, 44, FLOAT3, TEXCOORD, 2), E(1, 0, D3DCOLOR, COLOR, 0), END };
const VertexElement kModel5[] = { E(0, 0, FLOAT3, POSITION, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
const VertexElement kModel6[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT1, BLENDWEIGHT, 0),
    E(0, 16, FLOAT3, NORMAL, 0), E(1, 0, FLOAT2, TEXCOORD, 0), END };
// Matches kDecl10 up to TEXCOORD 4 and stops there, reading 48 bytes of each stream 1 vertex.
const VertexElement kModel7[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0),
    E(0, 20, FLOAT2, TEXCOORD, 1), E(1, 0, FLOAT3, NORMAL, 0), E(1, 12, FLOAT3, TEXCOORD, 2),
    E(1, 24, FLOAT3, TEXCOORD, 3), E(1, 36, FLOAT3, TEXCOORD, 4), END };
// The texture coordinates follow a 12-byte gap, as the layout has always had it.
const VertexElement kModel8[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 24, FLOAT2, TEXCOORD, 0), END };
const VertexElement kModel9[]
    = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT3, NORMAL, 0), E(0, 24, FLOAT2, TEXCOORD, 0), END };
const VertexElement kModel10[] = { E(0, 0, FLOAT3, POSITION, 0), E(0, 12, FLOAT2, TEXCOORD, 0),
    E(1, 0, FLOAT3, NORMAL, 0), E(1, 12, FLOAT3, TEXCOORD, 1), E(1, 24, FLOAT3, TEXCOORD, 2), END };

// Numbered by position as well, with slots 0 to 10.
const VertexElement* const kModelDecls[]
    = { kModel0, kModel1, kModel2, kModel3, kModel4, kModel5, kModel6, kModel7, kModel8, kModel9, kModel10 };

#undef E
#undef END

} // namespace

// Finds a layout by table and slot. The same slot means different layouts in different tables:
// slot 5 is kDecl5 with three streams, kSimple5 with a blend weight, or kModel5 with only a
// position and texture coordinates. The result points to static data, so the caller must not free
// it, and it is null when there is no such slot.
const VertexElement* VertexDeclElements(VertexDeclTable table, int slot)
{
    // The checks below test only the upper bound, so a negative slot must be turned away first or
    // it would read before the array.
    if (slot < 0)
        return nullptr;
    switch (table) {
    case VertexDeclTable::Main:
        // The bound comes from the array itself, so an appended layout becomes reachable without a
        // change here. With 36 entries, slot 35 gives kDecl35 and slot 36 gives null.
        return slot < int(std::size(kMainDecls)) ? kMainDecls[slot] : nullptr;
    case VertexDeclTable::Simple:
        return slot < int(std::size(kSimpleDecls)) ? kSimpleDecls[slot] : nullptr;
    case VertexDeclTable::Model:
        return slot < int(std::size(kModelDecls)) ? kModelDecls[slot] : nullptr;
    }
    // Reached only when the table value matches none of the cases.
    return nullptr;
}
