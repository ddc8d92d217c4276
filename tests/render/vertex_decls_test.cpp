/*
 * Checks the vertex element lists returned by VertexDeclElements against layouts written out as
 * text. The first test walks each listed slot up to the end element (stream 0xFF), turns the
 * elements back into text with TypeName and UsageName, and compares the result with the matching
 * kDecls row. On the way it checks offsets within each stream, then the stream 0 size of a few
 * layouts. The second test asks for slots just outside each table and expects null. A layout
 * change therefore needs its kDecls row changed too, and an added slot also moves the bounds in
 * the second test.
 */
#include "platform/gfx/gfx_types.h"
#include "render/shader_tables.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace gfx;

namespace {

// One expected layout: table and slot pick the list, elements is the text that list must produce.
// The comparison is exact, so the element order, the ", " separators and the single spaces all
// matter.
struct DeclCase {
    VertexDeclTable table;
    int slot;
    // For example "0:12 FLOAT2 TexCoord0" is a two-float element at byte 12 of stream 0, with
    // usage index 0.
    const char* elements; // "stream:offset TYPE UsageIndex, ..."
};

// Every declaration, element by element.
const DeclCase kDecls[] = {
    { VertexDeclTable::Main, 0, "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT2 TexCoord1" },
    { VertexDeclTable::Main, 1,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 FLOAT2 TexCoord0, 0:24 FLOAT2 TexCoord1" },
    { VertexDeclTable::Main, 2, "0:0 FLOAT3 Position0" },
    { VertexDeclTable::Main, 3,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 D3DCOLOR Color0, 0:28 FLOAT2 TexCoord0, 0:36 FLOAT2 "
        "TexCoord1, 0:44 FLOAT3 TexCoord2, 0:56 FLOAT3 TexCoord3" },
    { VertexDeclTable::Main, 4, "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 5,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 1:0 D3DCOLOR Color0, 2:0 D3DCOLOR Color1" },
    { VertexDeclTable::Main, 6,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2, 1:0 D3DCOLOR Color0, 2:0 D3DCOLOR Color1" },
    { VertexDeclTable::Main, 7, "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 8,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 1:0 FLOAT3 Position1, 1:12 FLOAT3 Normal1" },
    { VertexDeclTable::Main, 9,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 1:0 D3DCOLOR Color0, 2:0 FLOAT3 Position1, "
        "2:12 FLOAT3 Normal1" },
    { VertexDeclTable::Main, 10,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT2 TexCoord1, 1:0 FLOAT3 Normal0, 1:12 FLOAT3 "
        "TexCoord2, 1:24 FLOAT3 TexCoord3, 1:36 FLOAT3 TexCoord4, 1:48 FLOAT3 TexCoord5, 1:60 FLOAT3 TexCoord6, 1:72 "
        "FLOAT3 TexCoord7" },
    { VertexDeclTable::Main, 11,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2, 1:0 D3DCOLOR Color0" },
    { VertexDeclTable::Main, 12,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT3 Normal0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2, 0:56 D3DCOLOR Color0" },
    { VertexDeclTable::Main, 13, "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 14,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 FLOAT2 TexCoord1, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 15, "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 16,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT2 TexCoord1, 1:0 FLOAT3 Normal0, 1:12 FLOAT3 "
        "Binormal0, 1:24 FLOAT3 Tangent0" },
    { VertexDeclTable::Main, 17,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT2 TexCoord1, 1:0 D3DCOLOR Normal0, 1:4 D3DCOLOR "
        "TexCoord2, 1:8 D3DCOLOR TexCoord3" },
    { VertexDeclTable::Main, 18,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 D3DCOLOR TexCoord1, 0:28 D3DCOLOR "
        "TexCoord2" },
    { VertexDeclTable::Main, 19, "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 20,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 D3DCOLOR TexCoord1, 0:28 D3DCOLOR "
        "TexCoord2, 1:0 D3DCOLOR Color0" },
    { VertexDeclTable::Main, 21, "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT3 TexCoord1" },
    { VertexDeclTable::Main, 22, "0:0 FLOAT4 PositionT0, 0:16 FLOAT2 TexCoord0, 0:24 FLOAT3 TexCoord1" },
    { VertexDeclTable::Main, 23,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2" },
    { VertexDeclTable::Main, 24,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 D3DCOLOR TexCoord1, 0:20 D3DCOLOR TexCoord2" },
    { VertexDeclTable::Main, 25,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 1:0 FLOAT4 TexCoord1, 1:16 FLOAT4 "
        "TexCoord2, 1:32 FLOAT4 TexCoord3" },
    { VertexDeclTable::Main, 26,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 1:0 FLOAT4 TexCoord1, 1:16 FLOAT4 "
        "TexCoord2, 1:32 FLOAT4 TexCoord3" },
    { VertexDeclTable::Main, 27,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 D3DCOLOR TexCoord1, 0:28 D3DCOLOR "
        "TexCoord2, 1:0 FLOAT4 TexCoord3, 1:16 FLOAT4 TexCoord4, 1:32 FLOAT4 TexCoord5" },
    { VertexDeclTable::Main, 28, "0:0 FLOAT3 Position0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Main, 29, "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT3 TexCoord0" },
    { VertexDeclTable::Main, 30,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 FLOAT4 BlendWeight0, 0:40 D3DCOLOR "
        "BlendIndices0" },
    { VertexDeclTable::Main, 31,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 FLOAT4 BlendWeight0, 0:40 D3DCOLOR "
        "BlendIndices0, 0:44 D3DCOLOR TexCoord1, 0:48 D3DCOLOR TexCoord2" },
    { VertexDeclTable::Main, 32,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 D3DCOLOR Normal0, 0:24 D3DCOLOR TexCoord1, 0:28 D3DCOLOR "
        "TexCoord2" },
    { VertexDeclTable::Main, 33,
        "0:0 FLOAT3 Position0, 0:12 FLOAT4 TexCoord0, 0:28 FLOAT4 BlendWeight0, 0:44 D3DCOLOR BlendIndices0" },
    { VertexDeclTable::Main, 34,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 D3DCOLOR TexCoord0, 0:20 FLOAT3 TexCoord1, 0:32 D3DCOLOR "
        "TexCoord2" },
    { VertexDeclTable::Main, 35,
        "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Normal0, 0:16 FLOAT2 TexCoord0, 0:24 D3DCOLOR TexCoord1, 0:28 D3DCOLOR "
        "TexCoord2" },
    { VertexDeclTable::Simple, 0, "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 FLOAT2 TexCoord0" },
    { VertexDeclTable::Simple, 1, "0:0 FLOAT3 Position0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Simple, 2, "0:0 FLOAT3 Position0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Simple, 3, "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Simple, 4, "0:0 FLOAT3 Position0, 1:0 D3DCOLOR Color0" },
    { VertexDeclTable::Simple, 5,
        "0:0 FLOAT3 Position0, 0:12 FLOAT1 BlendWeight0, 0:16 FLOAT3 Normal0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 0, "0:0 FLOAT3 Position0, 0:12 D3DCOLOR Color0, 0:16 FLOAT3 TexCoord0" },
    { VertexDeclTable::Model, 1,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 1:0 D3DCOLOR Color0" },
    { VertexDeclTable::Model, 2,
        "0:0 FLOAT3 Position0, 0:12 FLOAT1 BlendWeight0, 0:16 FLOAT3 Normal0, 0:28 FLOAT1 PSize0, 0:32 FLOAT4 "
        "TexCoord1, 0:48 FLOAT4 TexCoord2, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 3,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2" },
    { VertexDeclTable::Model, 4,
        "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0, 0:32 FLOAT3 TexCoord1, 0:44 FLOAT3 "
        "TexCoord2, 1:0 D3DCOLOR Color0" },
    { VertexDeclTable::Model, 5, "0:0 FLOAT3 Position0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 6,
        "0:0 FLOAT3 Position0, 0:12 FLOAT1 BlendWeight0, 0:16 FLOAT3 Normal0, 1:0 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 7,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 0:20 FLOAT2 TexCoord1, 1:0 FLOAT3 Normal0, 1:12 FLOAT3 "
        "TexCoord2, 1:24 FLOAT3 TexCoord3, 1:36 FLOAT3 TexCoord4" },
    { VertexDeclTable::Model, 8, "0:0 FLOAT3 Position0, 0:24 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 9, "0:0 FLOAT3 Position0, 0:12 FLOAT3 Normal0, 0:24 FLOAT2 TexCoord0" },
    { VertexDeclTable::Model, 10,
        "0:0 FLOAT3 Position0, 0:12 FLOAT2 TexCoord0, 1:0 FLOAT3 Normal0, 1:12 FLOAT3 TexCoord1, 1:24 FLOAT3 "
        "TexCoord2" },
};

// Gives the spelling used in kDecls for a type code. A type new to the tables needs a case here as
// well as its row.
const char* TypeName(uint8_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
        return "FLOAT1";
    case DECLTYPE_FLOAT2:
        return "FLOAT2";
    case DECLTYPE_FLOAT3:
        return "FLOAT3";
    case DECLTYPE_FLOAT4:
        return "FLOAT4";
    case DECLTYPE_D3DCOLOR:
        return "D3DCOLOR";
    // No expected string contains "?", so an unlisted type makes the text comparison fail and
    // marks the element in the printed text.
    default:
        return "?";
    }
}

// Gives the usage name without its index; the caller appends that, so TexCoord with index 1
// becomes "TexCoord1". Usage is independent of type: Main slot 17 stores Normal0 as a D3DCOLOR.
const char* UsageName(uint8_t usage)
{
    switch (usage) {
    case DECLUSAGE_POSITION:
        return "Position";
    // Kept apart from Position because it marks already transformed vertices; Main slot 22 has it
    // as "PositionT0".
    case DECLUSAGE_POSITIONT:
        return "PositionT";
    case DECLUSAGE_NORMAL:
        return "Normal";
    case DECLUSAGE_TEXCOORD:
        return "TexCoord";
    case DECLUSAGE_COLOR:
        return "Color";
    case DECLUSAGE_BINORMAL:
        return "Binormal";
    case DECLUSAGE_TANGENT:
        return "Tangent";
    case DECLUSAGE_BLENDWEIGHT:
        return "BlendWeight";
    case DECLUSAGE_BLENDINDICES:
        return "BlendIndices";
    case DECLUSAGE_PSIZE:
        return "PSize";
    // As with types, "?" matches no expected text, so an unlisted usage fails the comparison.
    default:
        return "?";
    }
}

} // namespace

TEST(VertexDecls, EveryDeclarationMatchesItsLayout)
{
    // Only slots with a row in kDecls are visited: Main 0 to 35, Simple 0 to 5 and Model 0 to 10.
    for (const DeclCase& c : kDecls) {
        const VertexElement* e = VertexDeclElements(c.table, c.slot);
        // The list is dereferenced next, so a null result ends the whole test here instead of
        // moving on to the next row.
        ASSERT_NE(e, nullptr) << c.slot;
        std::ostringstream text;
        // For each stream, the byte just past its last element so far. It starts at zero for every
        // declaration, because offsets count from the start of each stream's own vertex.
        uint32_t streamEnd[4] = {};
        int n = 0;
        for (; e[n].stream != 0xFF; ++n) {
            // Stops a walk through a list without an end element. Up to 16 elements may come
            // before the end, since n reaches 16 here only if e[16] is not the end either.
            ASSERT_LT(n, 16) << "no end element in slot " << c.slot;
            const VertexElement& el = e[n];
            // The method is not part of the text, so it needs its own check.
            EXPECT_EQ(el.method, DECLMETHOD_DEFAULT);
            if (n)
                text << ", ";
            // The int cast makes the index print as digits; a stream writes a byte-sized integer
            // as a character.
            text << el.stream << ":" << el.offset << " " << TypeName(el.type) << " " << UsageName(el.usage)
                 << int(el.usageIndex);
            // Must come before streamEnd is indexed, as the array has room for streams 0 to 3
            // only.
            ASSERT_LT(el.stream, 4);
            // Elements of one stream never overlap.
            EXPECT_GE(el.offset, streamEnd[el.stream]) << "slot " << c.slot << " element " << n;
            // In Main slot 0 the FLOAT3 at 0 moves the end to 12, the FLOAT2 at 12 moves it to 20,
            // and the next element starts at 20. Gaps pass, as in Model slot 8, where TexCoord0
            // starts at 24 after an end of 12. Elements of a stream must be listed by rising
            // offset, or the check above fails even without an overlap.
            streamEnd[el.stream] = el.offset + DeclTypeSize(el.type);
        }
        // Compared once the list is complete, so a missing, extra or reordered element shows up
        // too. A mismatch does not stop the remaining rows from being checked.
        EXPECT_EQ(text.str(), c.elements) << "table " << int(c.table) << " slot " << c.slot;
    }
    // Vertex sizes the drawing code relies on.
    const auto size = [](VertexDeclTable t, int slot) {
        // Measures stream 0 only and keeps the largest element end, so the result does not depend
        // on element order.
        uint32_t end = 0;
        // Has no null or length check of its own: the slots asked for below are all in kDecls, and
        // the loop above would have ended the test on a null or endless list.
        for (const VertexElement* e = VertexDeclElements(t, slot); e->stream != 0xFF; ++e)
            if (e->stream == 0)
                end = std::max<uint32_t>(end, e->offset + DeclTypeSize(e->type));
        return end;
    };
    // TexCoord0 starts at 24 and takes 8 bytes, giving 32.
    EXPECT_EQ(size(VertexDeclTable::Main, 15), 32u);
    EXPECT_EQ(size(VertexDeclTable::Main, 18), 32u);
    // The blend indices at 40 take 4 bytes, giving 44; slot 31 adds two more D3DCOLOR elements,
    // giving 52.
    EXPECT_EQ(size(VertexDeclTable::Main, 30), 44u);
    EXPECT_EQ(size(VertexDeclTable::Main, 31), 52u);
    // Normal0 at 16 takes 12 bytes, giving 28; TexCoord0 is in stream 1 and does not count.
    EXPECT_EQ(size(VertexDeclTable::Model, 6), 28u);
    // The last stream 0 element is a FLOAT4 at 48, giving 64.
    EXPECT_EQ(size(VertexDeclTable::Model, 2), 64u);
}

// Pins the bounds of each table: 36, 6 and 11 are the first slots past the last rows of Main,
// Simple and Model.
TEST(VertexDecls, SlotsOutsideTheTablesHaveNoLayout)
{
    EXPECT_EQ(VertexDeclElements(VertexDeclTable::Main, 36), nullptr);
    // The slot is signed, so the lower bound needs checking as well as the upper one.
    EXPECT_EQ(VertexDeclElements(VertexDeclTable::Main, -1), nullptr);
    EXPECT_EQ(VertexDeclElements(VertexDeclTable::Simple, 6), nullptr);
    EXPECT_EQ(VertexDeclElements(VertexDeclTable::Model, 11), nullptr);
}
