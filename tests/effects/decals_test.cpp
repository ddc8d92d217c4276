// Decals: the packing and basis of the vertex frame, the clipping of the square against map polygons (small
// polygon fixtures), the atlas cells, and the pool's limits through CreateDecal on a tiny map in slot 0.
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/decals.h"
#include "effects/render_passes.h"
#include "render/console_vars.h"
#include "world/level_map.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using gfx::Vector3;

namespace {

// ---- pure steps ----

TEST(DecalGeometry, PackNormalToColorTruncatesEachChannel)
{
    // The expected bytes fit (c + 1) * 127.5 with the fraction dropped. In the last row -0.5 gives
    // 63.75 and must pack as 63, so rounding to nearest would fail here.
    const struct {
        Vector3 v;
        uint32_t packed;
    } cases[] = {
        { { 0, 1, 0 }, 0x007FFF7Fu }, // red 127, green 255, blue 127, alpha 0
        { { 1, 0, 0 }, 0x00FF7F7Fu },
        { { 0, 0, -1 }, 0x007F7F00u },
        { { -1, -1, -1 }, 0x00000000u },
        { { 1.0001f, 0, 0 }, 0x00FF7F7Fu }, // a hair above 1 stays in its channel
        { { 0.5f, -0.5f, 0.25f }, (191u << 16) | (63u << 8) | 159u },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackNormalToColor(c.v), c.packed) << c.v.x << " " << c.v.y << " " << c.v.z;
}

// In each row a x b is the negated normal. That fixes the handedness of the basis, so flipping
// just one of the two axes would mirror the decal.
TEST(DecalGeometry, BasisRunsAlongTheFloorAndDownTheWalls)
{
    // The slope's normal is deliberately not of unit length: sqrt(0.36 + 0.49) = 0.92195. The
    // expected b is still a unit vector pointing down the slope, and a is the same as for the wall
    // facing +x.
    const struct {
        const char* name;
        Vector3 normal, a, b;
    } cases[] = {
        { "floor", { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } },
        { "ceiling", { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } },
        { "wall facing +x", { 1, 0, 0 }, { 0, 0, -1 }, { 0, -1, 0 } },
        { "wall facing +z", { 0, 0, 1 }, { 1, 0, 0 }, { 0, -1, 0 } },
        { "steep slope is a wall", { 0.6f, 0.7f, 0.0f }, { 0, 0, -1 }, { 0.7f / 0.92195f, -0.6f / 0.92195f, 0 } },
    };
    for (const auto& c : cases) {
        Vector3 a, b;
        BuildDecalBasis(c.normal, &a, &b);
        EXPECT_NEAR(a.x, c.a.x, 1e-4) << c.name;
        EXPECT_NEAR(a.y, c.a.y, 1e-4) << c.name;
        EXPECT_NEAR(a.z, c.a.z, 1e-4) << c.name;
        EXPECT_NEAR(b.x, c.b.x, 1e-4) << c.name;
        EXPECT_NEAR(b.y, c.b.y, 1e-4) << c.name;
        EXPECT_NEAR(b.z, c.b.z, 1e-4) << c.name;
    }
}

// Floor polygons in (x, z) at y = 0 against the square of half side 1 around the origin: u = (x + 1) / 2,
// v = (z + 1) / 2.
std::vector<Vector3> Floor(std::initializer_list<std::pair<float, float>> xz)
{
    std::vector<Vector3> out;
    for (const auto& [x, z] : xz)
        out.push_back({ x, 0, z });
    return out;
}

// A clipped polygon of n corners becomes (n - 1) / 2 quads in whole numbers, four vertices each: 3
// or 4 corners write 4, 6 corners write 8 and 7 corners write 12. A triangle still fills a whole
// quad.
TEST(DecalGeometry, ClippedPolygonsBecomeFanQuads)
{
    const struct {
        const char* name;
        std::vector<Vector3> corners;
        int written;
    } cases[] = {
        { "quad face inside the square", Floor({ { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f } }),
            4 },
        { "triangle inside the square", Floor({ { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 0, 0.5f } }), 4 },
        { "large triangle cut to the square", Floor({ { -5, -5 }, { 10, -5 }, { -5, 10 } }), 4 },
        { "hexagon: two corners cut", Floor({ { -3, -1.2f }, { 3, -1.2f }, { 0, 1.8f } }), 8 },
        { "heptagon: three corners cut", Floor({ { -3.36f, -1.56f }, { 2.4f, -0.6f }, { 0, 1.8f } }), 12 },
        { "face beside the square", Floor({ { 2, 2 }, { 3, 2 }, { 3, 3 } }), 0 },
    };
    for (const auto& c : cases) {
        DecalVertex out[12] = {};
        // The arguments after the corners are the face normal, the decal's centre and the half
        // side. With half side 1 the square spans -1 to 1 in x and z, which the u, v checks below
        // rely on.
        const int n = ClipDecalToFace(c.corners.data(), int(c.corners.size()), { 0, 1, 0 }, { 0, 0, 0 }, 1.0f, out);
        EXPECT_EQ(n, c.written) << c.name;
        for (int k = 0; k < n; ++k) {
            // On the surface (lifted a quarter unit), inside the square, with its own u, v.
            EXPECT_FLOAT_EQ(out[k].position[1], 0.25f) << c.name;
            EXPECT_GE(out[k].u, -1e-5f) << c.name;
            EXPECT_LE(out[k].u, 1.0f + 1e-5f) << c.name;
            EXPECT_GE(out[k].v, -1e-5f) << c.name;
            EXPECT_LE(out[k].v, 1.0f + 1e-5f) << c.name;
            EXPECT_NEAR(out[k].u, (out[k].position[0] + 1.0f) / 2.0f, 1e-5) << c.name;
            EXPECT_NEAR(out[k].v, (out[k].position[2] + 1.0f) / 2.0f, 1e-5) << c.name;
            EXPECT_EQ(out[k].normal, 0x007FFF7Fu) << c.name;
        }
    }
}

// Pins the order in which polygon corners are spread over the quads. The second quad is the fan
// quad (0 3 4 5) started at corner 4; the third is the triangle (5 6 0) with its last corner
// doubled.
TEST(DecalGeometry, HeptagonQuadsFollowTheFanTable)
{
    const std::vector<Vector3> c = Floor({ { -3.36f, -1.56f }, { 2.4f, -0.6f }, { 0, 1.8f } });
    DecalVertex out[12];
    ASSERT_EQ(ClipDecalToFace(c.data(), 3, { 0, 1, 0 }, { 0, 0, 0 }, 1.0f, out), 12);
    // Quads (0 1 2 3) (4 5 0 3) (5 6 0 0): slots 0, 6, 10 and 11 are polygon vertex 0, slot 7 = slot 3.
    for (int slot : { 6, 10, 11 })
        EXPECT_EQ(std::memcmp(&out[slot], &out[0], sizeof(DecalVertex)), 0) << slot;
    EXPECT_EQ(std::memcmp(&out[7], &out[3], sizeof(DecalVertex)), 0);
    EXPECT_EQ(std::memcmp(&out[8], &out[5], sizeof(DecalVertex)), 0);
    // The tangent follows u (+x on a floor), the binormal v (+z).
    EXPECT_EQ(out[0].tangent, PackNormalToColor({ 1, 0, 0 }));
    EXPECT_EQ(out[0].binormal, PackNormalToColor({ 0, 0, 1 }));
}

// Traces one clip against u = 0. Edge in[2] to in[0] runs from u = 1 to -0.5 and crosses after 2/3
// of its length, so v = 1 - 2/3 = 1/3 and x = 3 - 2 = 1. Edge in[0] to in[1] then adds its own cut
// and in[1], and in[2] comes last: four vertices from three.
TEST(DecalGeometry, ClipEdgePutsTheCutExactlyOnTheEdge)
{
    DecalClipVertex in[3];
    in[0] = { { 0, 0, 0 }, -0.5f, 0.0f };
    in[1] = { { 3, 0, 0 }, 1.0f, 0.0f };
    in[2] = { { 3, 0, 3 }, 1.0f, 1.0f };
    DecalClipVertex out[8];
    const int n = ClipPolygonToEdge(in, 3, out, 7, 0); // u >= 0
    ASSERT_EQ(n, 4);
    // The walk starts with (last, first): last inside, first outside gives the cut first.
    EXPECT_FLOAT_EQ(out[0].u, 0.0f);
    EXPECT_NEAR(out[0].v, 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(out[0].position.x, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(out[1].u, 0.0f);
    EXPECT_FLOAT_EQ(out[1].v, 0.0f);
    EXPECT_FLOAT_EQ(out[2].u, 1.0f);
}

// ---- the pool on a tiny main map ----

// Map slot 0 with one object: the given floor and wall quads (corners in polygon order, stored in strip order).
class DecalPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedTime = GameTime;
        m_savedPs = PixelShaderLevel;
        // Well above zero, so tests can backdate a decal by 31 seconds and still have a positive
        // creation time.
        GameTime = 100.0f;
        // At this level CreateDecal lays no big splats, so a request for kind 0 gives kind 0 and
        // the other tests don't depend on the random generator.
        PixelShaderLevel = 14;
        // The pool and map slot 0 are globals shared by all tests. Starting empty makes the first
        // decal land in entry 0, which the tests read directly.
        ClearDecals();
        SetDecalKind(0, nullptr, nullptr, nullptr, nullptr, 8, 8, 0);
        SetDecalKind(4, nullptr, nullptr, nullptr, nullptr, 4, 4, 0);
        EmptyMap();
    }
    void TearDown() override
    {
        ClearDecals();
        EmptyMap();
        GameTime = m_savedTime;
        PixelShaderLevel = m_savedPs;
    }
    // The node's list holds indices into the object array, so both are emptied together; an index
    // left behind would point at no object.
    static void EmptyMap()
    {
        LevelMap& map = LevelMaps[0];
        map.objects.clear();
        map.materials.clear();
        map.nodes[0].objectList.clear();
    }
    // A quad of four corners in polygon order with its plane; material 0.
    void AddQuad(const std::vector<Vector3>& c)
    {
        LevelMap& map = LevelMaps[0];
        // The first quad sets up the one object that later quads join. Two materials are mapped
        // one to one, so a test can move a polygon to material 1 and change it alone.
        if (map.objects.empty()) {
            map.objects.emplace_back();
            map.nodes[0].objectList = { 0 };
            map.materials.resize(2);
            map.usedMaterials[0].material = 0;
            map.usedMaterials[1].material = 1;
        }
        MapObject& o = map.objects[0];
        MapPolygon p;
        // Must be read before the four corners are appended below, as it is the index of the first
        // of them.
        p.firstVertex = uint32_t(o.vertices.size());
        p.flags = kPolyQuad;
        // The corner order decides which way the face looks. For AddFloor e1 = (0, 0, 200) and e2
        // = (200, 0, 0), so n.y = 200 * 200 and the floor faces up. The corners must span an area,
        // or the length divided by below is zero.
        const Vector3 e1 = c[1] - c[0], e2 = c[3] - c[0];
        Vector3 n { e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x };
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = n / l;
        p.normal[0] = n.x;
        p.normal[1] = n.y;
        p.normal[2] = n.z;
        // Chosen so that n . p + planeD is 0 on the face and positive in front of it. The wall at
        // x = -20 facing +x gets 20, so a point at x = -15 is 5 in front.
        p.planeD = -(n.x * c[0].x + n.y * c[0].y + n.z * c[0].z);
        // Swaps the last two corners: a strip's two triangles share its middle vertices, here
        // corners 1 and 3.
        for (int k : { 0, 1, 3, 2 })
            o.vertices.push_back({ { c[k].x, c[k].y, c[k].z }, {}, {} });
        o.polygons.push_back(p);
        PolygonBounds b;
        b.reach = 1e9f; // every face sphere passes; the plane distance decides
        o.polygonBounds.push_back(b);
        o.reach = 1e9f;
    }
    // A 200 x 200 floor quad around the origin facing up.
    void AddFloor() { AddQuad({ { -100, 0, -100 }, { -100, 0, 100 }, { 100, 0, 100 }, { 100, 0, -100 } }); }
    // Counts the entries really in use. DecalCount is a different figure: it marks the end of the
    // occupied range and can include free entries, so tests check both.
    static uint32_t Used()
    {
        uint32_t n = 0;
        for (const Decal& d : DecalPool)
            n += d.used;
        return n;
    }
    // Returns the kind that was laid, which may differ from the one asked for. A 0 is ambiguous,
    // since it means either kind 0 or nothing laid, so tests with kind 0 look at Used() as well.
    uint8_t Lay(Vector3 at, float size = 10.0f, int kind = 0, int type = 0)
    {
        return CreateDecal(&at, nullptr, size, kind, type, 0, 0);
    }

    float m_savedTime = 0.0f;
    int32_t m_savedPs = 0;
};

TEST_F(DecalPoolTest, PlaneDistanceWindowOfMapFaces)
{
    AddFloor();
    // The size is scaled by 1.5: size 10 reaches 15 in front of the face; 5 behind it still counts.
    const struct {
        float height;
        bool laid;
    } cases[] = { { -5.0f, true }, { -5.01f, false }, { 0.0f, true }, { 15.0f, true }, { 15.01f, false } };
    for (const auto& c : cases) {
        ClearDecals();
        Lay({ 0, c.height, 0 });
        EXPECT_EQ(Used(), c.laid ? 1u : 0u) << c.height;
        EXPECT_EQ(DecalCount.load(), c.laid ? 1u : 0u) << c.height;
        if (c.laid) {
            EXPECT_EQ(DecalPool[0].vertexCount.load(), 4u) << c.height;
            EXPECT_FLOAT_EQ(DecalPool[0].size, 15.0f);
            EXPECT_FLOAT_EQ(DecalPool[0].life, 30.0f);
        }
    }
}

TEST_F(DecalPoolTest, MaterialsThatTakeNoDecals)
{
    AddFloor();
    // The polygon now reaches material 1 through usedMaterials, and the loop below changes only
    // that material.
    LevelMaps[0].objects[0].polygons[0].usedMaterial = 1;
    MapMaterial& m = LevelMaps[0].materials[1];
    const struct {
        const char* name;
        size_t offset;
        bool isFloat;
    } cases[] = { { "game material 23", mapmat::kGameMaterial, false }, { "overlay", mapmat::kOverlay, false },
        { "scrolling u", 0x104, true }, { "scrolling v", 0x108, true } };
    for (const auto& c : cases) {
        // Resets the material so that each row tests one property on its own.
        m = MapMaterial();
        if (c.isFloat)
            m.SetFloat(c.offset, 0.5f);
        else
            m.Byte(c.offset) = c.offset == mapmat::kGameMaterial ? 23 : 1;
        ClearDecals();
        Lay({ 0, 1, 0 });
        EXPECT_EQ(Used(), 0u) << c.name; // the entry is given back
    }
    // The counter-check: with 22 in place of 23 the same call lays a decal, so the refusals above
    // come from the material and not from the position or the floor.
    m = MapMaterial();
    m.Byte(mapmat::kGameMaterial) = 22;
    Lay({ 0, 1, 0 });
    EXPECT_EQ(Used(), 1u);
}

TEST_F(DecalPoolTest, AtlasCellsOfEachKind)
{
    AddFloor();
    SetDecalKind(5, nullptr, nullptr, nullptr, nullptr, 2, 2, 0);
    // Type 11 on the 8 x 8 atlas is column 11 % 8 = 3 and row 11 / 8 = 1, hence 0.375 and 0.125.
    // Type 40 would be row 5 by the same sum, but v0 must be 0.
    const struct {
        const char* name;
        int kind, type;
        float u0, v0, cellU, cellV;
    } cases[] = {
        { "type 0", 0, 0, 0.0f, 0.0f, 0.125f, 0.125f },
        { "type 11: column 3, row 1", 0, 11, 0.375f, 0.125f, 0.125f, 0.125f },
        { "type 40 falls back to cell 0", 0, 40, 0.0f, 0.0f, 0.125f, 0.125f },
        { "kind 2: lower right quarter", 2, 0, 0.5f, 0.5f, 0.5f, 0.5f },
        { "kind 3: lower left quarter", 3, 0, 0.0f, 0.5f, 0.5f, 0.5f },
    };
    for (const auto& c : cases) {
        ClearDecals();
        EXPECT_EQ(Lay({ 0, 1, 0 }, 10.0f, c.kind, c.type), uint8_t(c.kind)) << c.name;
        const Decal& d = DecalPool[0];
        ASSERT_EQ(d.vertexCount.load(), 4u) << c.name;
        // Starts outside any u, v so the first vertex replaces all four. Taking the extent keeps
        // the check free of vertex order, and it equals the whole cell because the floor is wide
        // enough not to clip the square.
        float minU = 9, minV = 9, maxU = -9, maxV = -9;
        for (uint32_t k = 0; k < 4; ++k) {
            minU = std::min(minU, d.vertices[k].u);
            maxU = std::max(maxU, d.vertices[k].u);
            minV = std::min(minV, d.vertices[k].v);
            maxV = std::max(maxV, d.vertices[k].v);
        }
        EXPECT_NEAR(minU, c.u0, 1e-5) << c.name;
        EXPECT_NEAR(minV, c.v0, 1e-5) << c.name;
        EXPECT_NEAR(maxU - minU, c.cellU, 1e-5) << c.name;
        EXPECT_NEAR(maxV - minV, c.cellV, 1e-5) << c.name;
    }
    EXPECT_EQ(Lay({ 0, 1, 0 }, 10.0f, 6, 0), 0); // no kind 6
    EXPECT_EQ(Lay({ 0, 1, 0 }, 10.0f, -1, 0), 0);
}

TEST_F(DecalPoolTest, PoolLimitsAndReuseOfExpiredEntries)
{
    AddFloor();
    for (int i = 0; i < kDecalPoolSize - 1; ++i)
        Lay({ 0, 1, 0 });
    EXPECT_EQ(Used(), 1023u);
    EXPECT_EQ(DecalCount.load(), 1023u);
    Lay({ 0, 1, 0 }); // the last entry
    EXPECT_EQ(Used(), 1024u);
    EXPECT_EQ(DecalCount.load(), 1024u);
    // Laid at x = 50 so that a replaced entry would show: entry 0 must still be at x = 0.
    Lay({ 50, 1, 0 }); // full: nothing is replaced
    EXPECT_EQ(Used(), 1024u);
    EXPECT_FLOAT_EQ(DecalPool[0].position[0], 0.0f);
    // Entry 0 older than its 30 s: the next decal takes it.
    DecalPool[0].created = GameTime - 30.5f;
    // At 30.5 seconds entry 0 has outlived its life of 30. It is taken over in place, so the count
    // stays at 1024.
    Lay({ 50, 1, 0 });
    EXPECT_FLOAT_EQ(DecalPool[0].position[0], 50.0f);
    EXPECT_FLOAT_EQ(DecalPool[0].created, GameTime);
    EXPECT_EQ(DecalCount.load(), 1024u);
}

// DecalCount drops only when the entry at its end expires, and then by one. After the second draw
// entry 1 is free but the count is 2, not 1, so code that walks the range has to test each entry's
// used flag.
TEST_F(DecalPoolTest, DrawingExpiresOldDecalsAndShrinksTheCountOnlyFromTheEnd)
{
    AddFloor();
    for (int i = 0; i < 3; ++i)
        Lay({ 0, 1, 0 });
    ASSERT_EQ(DecalCount.load(), 3u);
    DecalPool[1].created = GameTime - 31.0f; // an earlier entry expires: the count stays
    DrawDecals();
    EXPECT_EQ(DecalPool[1].used, 0);
    EXPECT_EQ(DecalCount.load(), 3u);
    DecalPool[2].created = GameTime - 31.0f; // the last one: the count shrinks by one
    DrawDecals();
    EXPECT_EQ(DecalPool[2].used, 0);
    EXPECT_EQ(DecalCount.load(), 2u);
    ClearDecals();
    EXPECT_EQ(DecalCount.load(), 0u);
    EXPECT_EQ(Used(), 0u);
}

TEST_F(DecalPoolTest, CornerOfTwoWallsAndAFloorGetsAllThree)
{
    AddFloor();
    // Walls at x = -20 (facing +x) and z = -20 (facing +z).
    AddQuad({ { -20, 0, -100 }, { -20, 100, -100 }, { -20, 100, 100 }, { -20, 0, 100 } });
    AddQuad({ { -100, 0, -20 }, { 100, 0, -20 }, { 100, 100, -20 }, { -100, 100, -20 } });
    ASSERT_NEAR(LevelMaps[0].objects[0].polygons[1].normal[0], 1.0f, 1e-6);
    ASSERT_NEAR(LevelMaps[0].objects[0].polygons[2].normal[2], 1.0f, 1e-6);
    // Size 20 becomes a half side of 30, and the point is 5 in front of all three faces. The walls
    // cut the square at y = 0, which still leaves four corners, so each face adds 4 vertices and
    // the total is 12.
    Lay({ -15, 5, -15 }, 20.0f);
    const Decal& d = DecalPool[0];
    ASSERT_EQ(d.vertexCount.load(), 12u);
    bool onFloor = false, onWallX = false, onWallZ = false;
    for (uint32_t k = 0; k < 12; ++k) {
        // Exact comparison works because each face lifts its vertices by 0.25 along its normal,
        // and both 0.25 and -20 + 0.25 are exact in a float.
        onFloor |= d.vertices[k].position[1] == 0.25f;
        onWallX |= d.vertices[k].position[0] == -19.75f;
        onWallZ |= d.vertices[k].position[2] == -19.75f;
    }
    EXPECT_TRUE(onFloor && onWallX && onWallZ);
}

TEST_F(DecalPoolTest, GatheringStopsAtOneHundredTenVertices)
{
    // 40 small floor tiles under the square: 4 vertices each; the 28th brings the count to 112.
    for (int i = 0; i < 40; ++i) {
        // Eight columns and five rows of unit tiles, x from -8 to 7 and z from -5 to 4, all well
        // inside the half side of 30. Without the limit they would give 160 vertices.
        const float x = float(i % 8) * 2.0f - 8.0f, z = float(i / 8) * 2.0f - 5.0f;
        AddQuad({ { x, 0, z }, { x, 0, z + 1 }, { x + 1, 0, z + 1 }, { x + 1, 0, z } });
    }
    Lay({ 0, 1, 0 }, 20.0f);
    // The limit is tested between faces: 27 tiles give 108 and gathering goes on, 28 give 112 and
    // it stops. The count can therefore pass 110, and the vertex array needs room for that.
    EXPECT_EQ(DecalPool[0].vertexCount.load(), 112u);
}

TEST_F(DecalPoolTest, BigSplatsOnlyWithTheHigherPixelShaders)
{
    AddFloor();
    // The rows vary one condition at a time: level 14 gives none for type 1, and type 3 gives none
    // even at level 30. Where splats are possible they are random, so the share is only held
    // between 5 and 16 percent.
    const struct {
        int ps, type;
        int low, high; // big splats out of 500
    } cases[] = { { 14, 1, 0, 0 }, { 20, 1, 25, 80 }, { 30, 19, 25, 80 }, { 30, 3, 0, 0 } };
    for (const auto& c : cases) {
        PixelShaderLevel = c.ps;
        // The same seed for each row makes the counts repeatable from run to run.
        GameSrand(7);
        int big = 0;
        for (int i = 0; i < 500; ++i) {
            ClearDecals();
            // The call asks for kind 0, so a result of 4 is how a big splat shows itself.
            if (Lay({ 0, 1, 0 }, 10.0f, 0, c.type) == 4) {
                ++big;
                EXPECT_FLOAT_EQ(DecalPool[0].size, 30.0f); // exactly 30, whatever the size asked for
                EXPECT_FLOAT_EQ(DecalPool[0].life, 120.0f);
            }
        }
        EXPECT_GE(big, c.low) << c.ps << " " << c.type;
        EXPECT_LE(big, c.high) << c.ps << " " << c.type;
    }
}

TEST_F(DecalPoolTest, TracedKindsNeedADirectionAndASurface)
{
    AddFloor();
    // The final 1 makes this a traced kind; the kinds set up by the fixture pass 0.
    SetDecalKind(1, nullptr, nullptr, nullptr, nullptr, 2, 2, 1);
    // Height 10 is within the reach of 15 that size 10 has, so an untraced kind would be laid
    // here. The refusals below therefore come from the trace: first no direction is given, then
    // nothing is hit.
    Vector3 at { 0, 10, 0 };
    const Vector3 down { 0, -1, 0 };
    EXPECT_EQ(CreateDecal(&at, nullptr, 10.0f, 1, 0, 0, 0), 0);
    EXPECT_EQ(CreateDecal(&at, &down, 10.0f, 1, 0, 0, 0), 0); // no physics scene: nothing is hit
    EXPECT_EQ(Used(), 0u);
}

} // namespace
