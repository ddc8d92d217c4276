/*
 * Builds the bytes of a binary map file and its camera file from in-memory structures, and makes a
 * small two-room sample with its textures to go with them. Data flows one way: builder functions
 * fill fixed-size records and geometry, the two serialisers append everything to a byte vector in
 * strict file order, and a small helper puts the vectors on disk. The output has no section
 * offsets, so a reader finds each part only by the counts and sizes before it. The order of the
 * appends is therefore the format itself.
 */
#include "map_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mapfile {

namespace {

// Appends the raw memory of p, so floats and integers passed through here land in the file in the
// host's byte order.
void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Writes the record count, then the record size N, then the records. An empty list still writes
// both numbers, which keeps the following section in place.
template <size_t N> void PutRecords(std::vector<uint8_t>& out, const std::vector<std::array<uint8_t, N>>& records)
{
    Put<uint32_t>(out, uint32_t(records.size()));
    Put<uint32_t>(out, uint32_t(N));
    for (const auto& r : records)
        PutBytes(out, r.data(), N);
}

// Clears the whole field first, so no stale bytes follow the name. At most capacity - 1 characters
// are copied, which keeps a terminating zero; capacity must be at least 1.
void PutName(uint8_t* dst, size_t capacity, const std::string& s)
{
    std::memset(dst, 0, capacity);
    std::memcpy(dst, s.data(), std::min(s.size(), capacity - 1));
}

} // namespace

std::vector<uint8_t> WriteMap(const MapFile& map)
{
    std::vector<uint8_t> out;
    Put<uint32_t>(out, map.version);
    char header[16] = {};
    // A longer text is cut to 15 characters so that the 16th byte stays zero.
    std::memcpy(header, map.headerText.data(), std::min<size_t>(map.headerText.size(), 15));
    PutBytes(out, header, 16);

    Put<uint32_t>(out, uint32_t(map.objects.size()));
    PutBytes(out, map.boxMin, 12);
    PutBytes(out, map.boxMax, 12);
    for (const Object& o : map.objects) {
        Put<uint32_t>(out, uint32_t(o.polygons.size()));
        Put<uint32_t>(out, uint32_t(o.positions.size()));
        PutBytes(out, o.boxMin, 12);
        PutBytes(out, o.boxMax, 12);
        for (const Polygon& p : o.polygons) {
            Put<uint16_t>(out, p.firstVertex);
            Put<uint32_t>(out, p.flags);
            Put<uint16_t>(out, p.material);
            Put<uint16_t>(out, p.lightmap);
            // The layer count takes one byte, so a polygon can carry at most 255 layers.
            Put<uint8_t>(out, uint8_t(p.layers.size()));
            // Bit 0 of the flags tells a quad from a triangle and so sets the length of each
            // layer's coordinates: 4 corners give 32 bytes, 3 give 24. The flag must agree with
            // the geometry, or what follows is read from the wrong place.
            const size_t corners = (p.flags & 1) ? 4 : 3;
            for (const Layer& l : p.layers) {
                Put<uint16_t>(out, l.lightmap);
                Put<uint16_t>(out, l.light);
                PutBytes(out, l.uv, corners * 8);
            }
            PutBytes(out, p.normal, 12);
            // Corner normals are present only with this flag, and then take 48 bytes even for a
            // triangle.
            if (p.flags & 0x8000)
                PutBytes(out, p.cornerNormals, 48);
        }
        for (const auto& v : o.positions)
            PutBytes(out, v.data(), 12);
        // No count is written for the coordinates; a reader has only the position count to go by,
        // so both lists must be equally long. AddQuad adds to them in pairs.
        for (const auto& c : o.coords)
            PutBytes(out, c.data(), 16);
    }

    Put<uint32_t>(out, uint32_t(map.lightmaps.size()));
    for (const Lightmap& lm : map.lightmaps) {
        Put<uint16_t>(out, lm.width);
        Put<uint16_t>(out, lm.height);
        const size_t texels = size_t(lm.width) * lm.height;
        for (size_t i = 0; i < texels; ++i) {
            // A texel without a full triple in rgb becomes white, so an empty or short list still
            // yields width x height texels. For 16 x 16 the last texel needs index 255 * 3 + 2 =
            // 767, hence 768 values.
            const float r = i * 3 + 2 < lm.rgb.size() ? lm.rgb[i * 3] : 1.0f;
            const float g = i * 3 + 2 < lm.rgb.size() ? lm.rgb[i * 3 + 1] : 1.0f;
            const float b = i * 3 + 2 < lm.rgb.size() ? lm.rgb[i * 3 + 2] : 1.0f;
            if (map.version >= 768) {
                Put<uint8_t>(out, 255); // filled in later by the radiosity baker
            } else if (map.version >= 512) {
                // Channels go out blue first, the reverse of their order in rgb. A texel takes 12
                // bytes here and 3 in the branch for older versions.
                Put<float>(out, b);
                Put<float>(out, g);
                Put<float>(out, r);
            } else {
                // Clamping comes before the conversion because a float outside the byte's range
                // can't be converted safely. The fraction is dropped: 0.5 gives 127.
                auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
                Put<uint8_t>(out, byte(b));
                Put<uint8_t>(out, byte(g));
                Put<uint8_t>(out, byte(r));
            }
        }
    }

    // The material count has 16 bits, unlike the 32-bit count of PutRecords, so this section is
    // written by hand. The literal after it stands where PutRecords puts the record size.
    Put<uint16_t>(out, uint16_t(map.materials.size()));
    Put<uint32_t>(out, 852u);
    for (const auto& m : map.materials)
        PutBytes(out, m.data(), m.size());
    PutRecords(out, map.fireSources);
    Put<uint32_t>(out, map.ambient);
    PutRecords(out, map.lights);
    char text[256] = {};
    std::memcpy(text, map.text.data(), std::min<size_t>(map.text.size(), 255));
    PutBytes(out, text, 256);
    PutRecords(out, map.occluders);
    PutRecords(out, map.mirrors);
    PutRecords(out, map.volumes);

    Put<uint32_t>(out, uint32_t(map.staticMeshes.size()));
    Put<uint32_t>(out, 768u);
    for (const StaticMesh& s : map.staticMeshes) {
        PutBytes(out, s.record.data(), s.record.size());
        // The colours follow their record without a count of their own; MakeStaticMesh stores the
        // number inside the record at 0x2b0, and the two must match.
        PutBytes(out, s.colours.data(), s.colours.size() * 4);
    }
    // The extra sets need a second pass, since they come after the records and colours of all
    // meshes. A count outside 1 to 8 is written with no data behind it.
    for (const StaticMesh& s : map.staticMeshes) {
        Put<uint32_t>(out, s.extraSetCount);
        if (s.extraSetCount >= 1 && s.extraSetCount <= 8)
            for (uint32_t k = 0; k < s.extraSetCount && k < s.extraSets.size(); ++k)
                PutBytes(out, s.extraSets[k].data(), s.extraSets[k].size() * 4);
    }
    return out;
}

// Writes three consecutive blocks of n entries, not one block per camera point. The positions set
// n: a short second list falls back to the positions, short quaternions to the identity, and
// surplus entries are dropped. The size is 4 + 40 * n bytes, so 124 for three points.
std::vector<uint8_t> WriteCamera(const CameraFile& camera)
{
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(camera.positions.size());
    Put<uint32_t>(out, n);
    for (uint32_t i = 0; i < n; ++i)
        PutBytes(out, camera.positions[i].data(), 12);
    for (uint32_t i = 0; i < n; ++i)
        PutBytes(out, i < camera.second.size() ? camera.second[i].data() : camera.positions[i].data(), 12);
    for (uint32_t i = 0; i < n; ++i) {
        const std::array<float, 4> identity = { 0, 0, 0, 1 };
        PutBytes(out, i < camera.quaternions.size() ? camera.quaternions[i].data() : identity.data(), 16);
    }
    return out;
}

MaterialRecord MakeMaterial(const std::string& texture, bool textured)
{
    // The record starts zeroed, so every byte not set below is written as 0.
    MaterialRecord m = {};
    PutName(m.data(), 256, texture);
    m[0x100] = 1; // one-sided
    m[0x102] = textured ? 1 : 0;
    PutAt<float>(m, 0x304, 50.0f);
    PutAt<int32_t>(m, 0x318, -1);
    PutAt<uint32_t>(m, 0x31c, 0xFFA5A5A5u);
    return m;
}

LightRecord MakeLight(const float position[3], float intensity, float nearDist, float farDist, bool sun)
{
    LightRecord l = {};
    l[0] = 1; // enabled
    l[1] = 1; // lit
    l[2] = sun ? 1 : 0;
    for (int a = 0; a < 3; ++a)
        PutAt<float>(l, size_t(4 + 4 * a), position[a]);
    PutAt<float>(l, 16, intensity);
    l[20] = 1; // attenuation
    PutAt<float>(l, 24, nearDist);
    PutAt<float>(l, 28, farDist);
    l[68] = 0; // point light
    return l;
}

// Stores the corners in the order given, 12 bytes each from offset 0; unlike AddQuad it swaps
// nothing, so the caller must already list them around the quad.
QuadRecord MakeQuad(const float corners[4][3], bool lightPortal)
{
    QuadRecord q = {};
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 3; ++a)
            PutAt<float>(q, size_t(c * 12 + a * 4), corners[c][a]);
    q[89] = lightPortal ? 1 : 0;
    return q;
}

StaticMesh MakeStaticMesh(const std::string& meshName, const float position[3], uint32_t colourCount)
{
    StaticMesh s;
    PutName(s.record.data(), 512, meshName);
    // An identity matrix with the position in its last row. It starts at 0x200, right behind the
    // 512-byte name, which puts the translation at 0x230.
    const float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position[0], position[1], position[2], 1 };
    for (int i = 0; i < 16; ++i)
        PutAt<float>(s.record, size_t(0x200 + 4 * i), placement[i]);
    PutAt<uint32_t>(s.record, 0x2b0, colourCount);
    for (int k = 0; k < 8; ++k)
        PutAt<int32_t>(s.record, size_t(0x2b8 + 4 * k), -1);
    s.colours.assign(colourCount, 0xFFFFFFFFu);
    return s;
}

namespace {

// Appends one quad to the object. The rooms list corners in strip order, (0, 1, 2) and (2, 1, 3) clockwise seen
// from the front; the map culls clockwise faces and its collision takes (c1 - c2) x (c0 - c2) as the face
// normal, so corners 1 and 2 are swapped (corner 3 stays opposite corner 0).
void AddQuad(Object& o, const float strip[4][3], const float normal[3], uint16_t material, float texScale)
{
    const float c[4][3] = { { strip[0][0], strip[0][1], strip[0][2] }, { strip[2][0], strip[2][1], strip[2][2] },
        { strip[1][0], strip[1][1], strip[1][2] }, { strip[3][0], strip[3][1], strip[3][2] } };
    Polygon p;
    // Must be read before the corners are appended. The index has 16 bits, which limits how many
    // vertices one object can hold.
    p.firstVertex = uint16_t(o.positions.size());
    // Marks a four-cornered polygon for WriteMap; with 0x8000 clear, the corner normals are left
    // out.
    p.flags = 0x1;
    p.material = material;
    p.lightmap = 0;
    std::memcpy(p.normal, normal, 12);
    // Texture axes: the two largest extents of the quad.
    int ua = 0, va = 2;
    // Walls facing along x take u from z and v from y, walls facing along z take u from x and v
    // from y, and floors keep x and z.
    if (std::fabs(normal[0]) > 0.5f)
        ua = 2, va = 1;
    else if (std::fabs(normal[2]) > 0.5f)
        ua = 0, va = 1;
    for (int k = 0; k < 4; ++k) {
        o.positions.push_back({ c[k][0], c[k][1], c[k][2] });
        // Texture coordinates come from world positions, so the pattern runs on across
        // neighbouring quads in the same plane. The floor's 1000 units at a scale of 200 give 5
        // repeats.
        const float u = c[k][ua] / texScale, v = c[k][va] / texScale;
        // The second pair spans 0.1 to 0.9 on every quad, so each quad shows the same inner part
        // of the lightmap, clear of its border.
        o.coords.push_back({ u, v, (k & 2) ? 0.9f : 0.1f, (k & 1) ? 0.9f : 0.1f });
        for (int a = 0; a < 3; ++a) {
            o.boxMin[a] = std::min(o.boxMin[a], c[k][a]);
            o.boxMax[a] = std::max(o.boxMax[a], c[k][a]);
        }
    }
    o.polygons.push_back(p);
}

// The box starts inside out, so the first corner added replaces both limits. An object without
// quads keeps the inverted box.
Object EmptyObject()
{
    Object o;
    for (int a = 0; a < 3; ++a) {
        o.boxMin[a] = 1e30f;
        o.boxMax[a] = -1e30f;
    }
    return o;
}

// Adds a floor and two to four walls as one object, with no ceiling. Leaving out a side wall opens
// the room to its neighbour at the same x. Materials 0 and 1 are indices into the list that
// MakeSampleMap fills.
void AddRoom(MapFile& map, float x0, float x1, bool westWall, bool eastWall)
{
    const float z0 = 0, z1 = 1000, h = 300;
    Object o = EmptyObject();
    const float up[3] = { 0, 1, 0 };
    const float floorQuad[4][3] = { { x0, 0, z0 }, { x0, 0, z1 }, { x1, 0, z0 }, { x1, 0, z1 } };
    AddQuad(o, floorQuad, up, 0, 200.0f);
    const float north[3] = { 0, 0, -1 }; // the wall at z1 faces the room
    const float wallN[4][3] = { { x0, h, z1 }, { x1, h, z1 }, { x0, 0, z1 }, { x1, 0, z1 } };
    AddQuad(o, wallN, north, 1, 150.0f);
    const float south[3] = { 0, 0, 1 };
    const float wallS[4][3] = { { x1, h, z0 }, { x0, h, z0 }, { x1, 0, z0 }, { x0, 0, z0 } };
    AddQuad(o, wallS, south, 1, 150.0f);
    if (westWall) {
        const float east[3] = { 1, 0, 0 };
        const float wallW[4][3] = { { x0, h, z0 }, { x0, h, z1 }, { x0, 0, z0 }, { x0, 0, z1 } };
        AddQuad(o, wallW, east, 1, 150.0f);
    }
    if (eastWall) {
        const float west[3] = { -1, 0, 0 };
        const float wallE[4][3] = { { x1, h, z1 }, { x1, h, z0 }, { x1, 0, z1 }, { x1, 0, z0 } };
        AddQuad(o, wallE, west, 1, 150.0f);
    }
    map.objects.push_back(o);
}

} // namespace

MapFile MakeSampleMap()
{
    MapFile map;
    map.version = 512;
    map.headerText = "Zandar Hdr Map";
    AddRoom(map, 0, 1000, true, false);
    AddRoom(map, 1000, 2000, false, true);
    // The dividing wall with a doorway: two pieces at x = 1000 in the first room's object.
    {
        // Taken only after both AddRoom calls, because another push_back could move the objects
        // and leave this reference dangling. The pieces cover z 0 to 400 and 600 to 1000, leaving
        // a full-height opening 200 wide.
        Object& o = map.objects[0];
        const float west[3] = { -1, 0, 0 };
        const float a[4][3] = { { 1000, 300, 400 }, { 1000, 300, 0 }, { 1000, 0, 400 }, { 1000, 0, 0 } };
        AddQuad(o, a, west, 1, 150.0f);
        const float b[4][3] = { { 1000, 300, 1000 }, { 1000, 300, 600 }, { 1000, 0, 1000 }, { 1000, 0, 600 } };
        AddQuad(o, b, west, 1, 150.0f);
    }
    // Set by hand to enclose both rooms; it doesn't follow from the objects' boxes, so it must
    // change with them.
    const float mn[3] = { 0, 0, 0 }, mx[3] = { 2000, 300, 1000 };
    std::memcpy(map.boxMin, mn, 12);
    std::memcpy(map.boxMax, mx, 12);

    Lightmap lm;
    lm.width = lm.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Brightness falls from about 0.94 at the four middle texels to 0.55 at the border.
            const float v = 0.55f + 0.45f * (1.0f - std::fabs(x - 7.5f) / 7.5f) * (1.0f - std::fabs(y - 7.5f) / 7.5f);
            lm.rgb.insert(lm.rgb.end(), { v, v * 0.97f, v * 0.9f });
        }
    map.lightmaps.push_back(lm);

    // The order matters: floor is material 0 and wall is 1, as AddRoom uses them. The paths match
    // the files WriteSampleData writes.
    map.materials.push_back(MakeMaterial("textures/sample/floor.bmp"));
    map.materials.push_back(MakeMaterial("textures/sample/wall.bmp"));
    map.ambient = 0xFF202020u;
    const float l1[3] = { 500, 250, 500 }, l2[3] = { 1500, 250, 500 };
    map.lights.push_back(MakeLight(l1, 1.0f, 100.0f, 900.0f));
    map.lights.push_back(MakeLight(l2, 0.8f, 100.0f, 900.0f));
    map.text = "sample";
    // Occluder corners go around the quad.
    const float occ[4][3] = { { 1000, 300, 400 }, { 1000, 300, 0 }, { 1000, 0, 0 }, { 1000, 0, 400 } };
    map.occluders.push_back(MakeQuad(occ));
    const float crate[3] = { 500, 0, 500 };
    map.staticMeshes.push_back(MakeStaticMesh("models/sample/crate.msh", crate, 8));
    return map;
}

CameraFile MakeSampleCamera()
{
    CameraFile c;
    // All points lie at z = 500, the middle of the doorway, so the line between the rooms passes
    // through it.
    c.positions = { { 100, 170, 500 }, { 500, 170, 500 }, { 1500, 170, 500 } };
    c.second = c.positions;
    c.quaternions = { { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 } };
    return c;
}

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    // The error code keeps a failure here from throwing; if the folder is missing, the stream
    // fails to open and the result is false.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// A 24-bit bottom-up BMP of size x size from a colour function (0xRRGGBB).
template <typename F> std::vector<uint8_t> MakeBmp(int size, F colour)
{
    std::vector<uint8_t> out;
    // Rows get no padding, while BMP aligns them to 4 bytes, so size must be a multiple of 4; 64
    // gives 192.
    const uint32_t rowBytes = uint32_t(size) * 3;
    const uint32_t dataBytes = rowBytes * uint32_t(size);
    out.push_back('B');
    out.push_back('M');
    Put<uint32_t>(out, 54 + dataBytes);
    Put<uint32_t>(out, 0);
    Put<uint32_t>(out, 54);
    Put<uint32_t>(out, 40);
    Put<int32_t>(out, size);
    Put<int32_t>(out, size);
    Put<uint16_t>(out, 1);
    Put<uint16_t>(out, 24);
    Put<uint32_t>(out, 0);
    Put<uint32_t>(out, dataBytes);
    Put<int32_t>(out, 2835);
    Put<int32_t>(out, 2835);
    Put<uint32_t>(out, 0);
    Put<uint32_t>(out, 0);
    // A positive height means the bottom row comes first, so y counts down and colour sees y = 0
    // as the top.
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const uint32_t c = colour(x, y);
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
            out.push_back(uint8_t(c >> 16));
        }
    return out;
}

} // namespace

bool WriteSampleData(const std::string& dataDir)
{
    const std::filesystem::path root(dataDir);
    bool ok = WriteFile(root / "maps/rooms.map", WriteMap(MakeSampleMap()));
    // The write stands before "&& ok" so that it still runs after an earlier failure.
    ok = WriteFile(root / "maps/rooms_00.cam", WriteCamera(MakeSampleCamera())) && ok;
    // Floor: grey stone tiles; wall: red-brown bricks with light mortar.
    ok = WriteFile(root / "textures/sample/floor.bmp", MakeBmp(64, [](int x, int y) {
        const bool joint = (x % 32) < 2 || (y % 32) < 2;
        const uint32_t g = joint ? 0x30 : uint32_t(0x58 + ((x * 7 + y * 13) % 16));
        return (g << 16) | (g << 8) | g;
    })) && ok;
    ok = WriteFile(root / "textures/sample/wall.bmp", MakeBmp(64, [](int x, int y) {
        const int row = y / 16;
        // Odd rows shift by half a brick: in row 1, x = 16 gives 32 % 32 = 0 and so a mortar
        // joint.
        const int shifted = (x + (row % 2) * 16) % 32;
        const bool mortar = (y % 16) < 2 || shifted < 2;
        return mortar ? 0xC8C0B0u : uint32_t(0xA04028 + ((x + y) % 8) * 0x010100);
    })) && ok;
    return ok;
}

} // namespace mapfile
