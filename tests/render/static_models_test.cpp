// Static model instances: distance culling by size, level of detail, the script switch, collision cells and
// the small geometric helpers.
#include "render/console_vars.h"
#include "render/mesh.h"
#include "render/static_models.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

// The limit grows with the radius, and both comparisons include their end value. A radius of 25 is
// still in the smallest class and is kept at exactly 2,000 units, while 26 falls into the next
// class, which reaches 3,000. A distance of 2000.5 therefore drops the first and keeps the second.
// A radius just above 300 is kept even at 1e9.
TEST(StaticModels, DistanceCullingBySizeClassAtItsLimits)
{
    struct Case {
        float radius, distance;
        bool kept;
    } cases[] = {
        { 25, 2000, true },
        { 25, 2000.5f, false },
        { 26, 2000.5f, true },
        { 50, 3000, true },
        { 50, 3000.5f, false },
        { 100, 4000, true },
        { 150, 5000.5f, false },
        { 220, 7000, true },
        { 300, 9000, true },
        { 300, 9000.5f, false },
        { 301, 1e9f, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaticMeshKeptAtDistance(c.radius, c.distance), c.kept) << c.radius << " at " << c.distance;
}

// InitStaticMesh derives the bounds from the raw record bytes, so it runs after they are written.
// UpdateStaticMeshVisibility then combines those bounds with the global frustum, camera position
// and draw switch, which must be set before it. A radius of -1 marks a record without usable
// bounds, which is tested as a single point.
TEST(StaticModels, TheViewTestsTheBoundsTheMapFileGivesARecord)
{
    // The camera at z = -1000 looking along +z. Each record stands at its placement; the map file's bounds at
    // 0x270 (centre, the two corners' offsets from it, half extents, radius) are what the view tests, and the view
    // distance is measured from the camera.
    struct Case {
        const char* what;
        float placeZ;
        float bounds[13]; // all zero: the file gives none
        // Traced from the camera at z = -1000: the first box spans -1100 to -700, so it reaches
        // 300 units ahead although its placement is 50 behind. The small model at 1050 is 2,050
        // units away, past the 2,000 that a radius of 17.3 allows; at 990 it is 1,990 away and
        // stays.
        uint8_t visible;
        // Expected after set-up. In the damaged row the lower corner lies above the upper one, so
        // the stored 17.3 is rejected along with the box and -1 takes its place.
        float radius;
    } cases[] = {
        { "origin behind the eye, box reaching into the view", -1050,
            { 0, 0, -900, -10, -10, -200, 10, 10, 200, 10, 10, 200, 200.5f }, 1, 200.5f },
        { "no bounds: the placement point behind the eye", -1050, {}, 0, -1 },
        { "a small model beyond its size class's distance from the camera", 1050,
            { 0, 0, 1050, -10, -10, -10, 10, 10, 10, 10, 10, 10, 17.3f }, 0, 17.3f },
        { "the same model within it", 990, { 0, 0, 990, -10, -10, -10, 10, 10, 10, 10, 10, 10, 17.3f }, 1, 17.3f },
        { "damaged bounds: the placement point", -900, { 0, 0, -5000, 10, 10, 10, -10, -10, -10, 10, 10, 10, 17.3f }, 1,
            -1 },
    };
    LevelMap& map = LevelMaps[0];
    map.staticMeshes.assign(std::size(cases), StaticMeshInstance());
    for (size_t i = 0; i < std::size(cases); ++i) {
        StaticMeshInstance& s = map.staticMeshes[i];
        // The translation sits in the last row, elements 12 to 14, which fits the row-vector order
        // of view * proj below.
        const float placement[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, cases[i].placeZ, 1 };
        std::memcpy(s.bytes + 0x200, placement, sizeof placement);
        std::memcpy(s.bytes + 0x270, cases[i].bounds, sizeof cases[i].bounds);
    }
    InitStaticMesh(&map);
    gfx::Matrix view, proj;
    const gfx::Vector3 eye { 0, 0, -1000 }, at { 0, 0, 0 }, up { 0, 1, 0 };
    gfx::MatrixLookAtLH(&view, &eye, &at, &up);
    // A field of view of 90 degrees with the far plane at 10,000: the model 2,050 units away is
    // inside the frustum, so the distance rule alone can hide it.
    gfx::MatrixPerspectiveFovLH(&proj, 1.5707964f, 4.0f / 3.0f, 1.0f, 10000.0f);
    const gfx::Matrix viewProj = view * proj;
    // The frustum, the camera position and the draw switch are globals, so they are copied and put
    // back at the end. The checks in between are EXPECT, which carry on after a failure, so the
    // restore is still reached.
    const CullFrustum saved = ViewCullFrustum;
    ViewCullFrustum.SetFromMatrix(viewProj.data());
    const float savedView[3] = { ViewPosition[0], ViewPosition[1], ViewPosition[2] };
    ViewPosition[0] = eye.x;
    ViewPosition[1] = eye.y;
    ViewPosition[2] = eye.z;
    const uint8_t savedDraw = DrawStaticModels;
    DrawStaticModels = 1;
    UpdateStaticMeshVisibility(&map);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(map.staticMeshes[i].visible, cases[i].visible) << cases[i].what;
        EXPECT_FLOAT_EQ(map.staticMeshes[i].radius, cases[i].radius) << cases[i].what;
    }
    DrawStaticModels = savedDraw;
    ViewCullFrustum = saved;
    std::memcpy(ViewPosition, savedView, sizeof savedView);
    map.staticMeshes.clear();
    // The nodes' lists are emptied together with the records, so that none is left referring to a
    // record that is gone.
    for (MapNode& node : map.nodes) {
        node.staticMeshList.clear();
        node.staticMeshCount = 0;
    }
}

TEST(StaticModels, TheSetUpGrowsTheFileBoundsByTheCollisionShape)
{
    // Model A: collider slot 2 (slots 0 and 1 unused), 50 x 10 x 10 about its centre, turned a quarter about y and
    // raised by 100, over a file box 40 units across; placed at x = 1000. Model B: a collision mesh of three
    // vertices (it wins over B's collider, which would reach 5,000 units), placed at z = 500, with no bounds in
    // the file (they start at the placement point). A model without a collision shape keeps the file's bounds.
    constexpr int kA = 7, kB = 8, kCollision = 9, kPlain = 10;
    Mesh a, b, collision, plain;
    a.colliders[2].used = 1;
    a.colliders[2].size = { 50, 10, 10 };
    a.colliders[2].position = { 0, 100, 0 };
    a.colliders[2].rotation = { 0, 1.5707964f, 0 };
    // The count spans slots 0 to 2 although one is in use; the used flag decides which of them
    // take part.
    a.colliderCount = 3;
    b.hasCollisionMesh = 1;
    b.collisionMeshIndex = kCollision;
    b.colliders[0].used = 1;
    b.colliders[0].size = { 5000, 5000, 5000 };
    b.colliderCount = 1;
    gfx::Vector4 vertices[3] = { { 0, 0, 0, 1 }, { 0, 300, 0, 1 }, { 10, 0, -5, 1 } };
    collision.positions = vertices;
    collision.vertexCount = 3;
    // Meshes holds plain pointers and the new ones lead to locals of this test, so the old entries
    // must be back before those locals go out of scope.
    Mesh* saved[4] = { Meshes[kA], Meshes[kB], Meshes[kCollision], Meshes[kPlain] };
    Meshes[kA] = &a;
    Meshes[kB] = &b;
    Meshes[kCollision] = &collision;
    Meshes[kPlain] = &plain;
    struct Case {
        const char* what;
        int mesh;
        float place[3];
        float bounds[13];
        // The quarter turn swaps the collider's x and z half sizes: it covers x 990 to 1010, y 90
        // to 110 and z -50 to 50. Joined with the file's 980 to 1020, 0 to 40 and -20 to 20, that
        // makes a box of 40 x 110 x 100, whose half diagonal is about 77.
        float expectedMin[3], expectedMax[3], radius;
    } cases[] = {
        { "collider boxes", kA, { 1000, 0, 0 }, { 1000, 20, 0, -20, -20, -20, 20, 20, 20, 20, 20, 20, 34.64f },
            { 980, 0, -50 }, { 1020, 110, 50 }, 0.5f * std::sqrt(40.0f * 40 + 110 * 110 + 100 * 100) },
        { "collision mesh", kB, { 0, 0, 500 }, {}, { 0, 0, 495 }, { 10, 300, 500 },
            0.5f * std::sqrt(10.0f * 10 + 300 * 300 + 5 * 5) },
        { "neither", kPlain, { 0, 0, 0 }, { 0, 0, 0, -5, -5, -5, 5, 5, 5, 5, 5, 5, 8.66f }, { -5, -5, -5 }, { 5, 5, 5 },
            8.66f },
    };
    LevelMap& map = LevelMaps[0];
    map.staticMeshes.assign(std::size(cases), StaticMeshInstance());
    for (size_t i = 0; i < std::size(cases); ++i) {
        StaticMeshInstance& s = map.staticMeshes[i];
        s.meshIndex = cases[i].mesh;
        const float placement[16]
            = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, cases[i].place[0], cases[i].place[1], cases[i].place[2], 1 };
        std::memcpy(s.bytes + 0x200, placement, sizeof placement);
        std::memcpy(s.bytes + 0x270, cases[i].bounds, sizeof cases[i].bounds);
    }
    InitStaticMesh(&map);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const StaticMeshInstance& s = map.staticMeshes[i];
        float mn[3], mx[3];
        StaticMeshBox(s, mn, mx);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(mn[k], cases[i].expectedMin[k], 1e-3f) << cases[i].what << " axis " << k;
            EXPECT_NEAR(mx[k], cases[i].expectedMax[k], 1e-3f) << cases[i].what << " axis " << k;
        }
        EXPECT_NEAR(s.radius, cases[i].radius, 1e-3f) << cases[i].what;
    }
    // The positions are a local array and not memory of the mesh's own, so the pointer is dropped
    // before the mesh is destroyed.
    collision.positions = nullptr;
    Meshes[kA] = saved[0];
    Meshes[kB] = saved[1];
    Meshes[kCollision] = saved[2];
    Meshes[kPlain] = saved[3];
    map.staticMeshes.clear();
    for (MapNode& node : map.nodes) {
        node.staticMeshList.clear();
        node.staticMeshCount = 0;
    }
}

// The level is the view distance divided by the LOD distance, cut to a whole number and held
// between 0 and count - 1: 7000 / 3000 gives 2, while 20000 / 3000 gives 6 and is held at 2. A LOD
// distance of zero, below zero or NaN gives level 0. The quotient 1e30 / 1e-30 overflows a float,
// so it must be limited before it becomes an integer.
TEST(StaticModels, LevelOfDetailIsClampedAndSafeForBadDistances)
{
    struct Case {
        float view, lodDistance;
        int32_t count;
        bool lodOn;
        int32_t expected;
    } cases[] = {
        { 7000, 3000, 3, true, 2 },
        { 20000, 3000, 3, true, 2 },
        { 2999, 3000, 3, true, 0 },
        { 3000, 3000, 3, true, 1 },
        { 7000, 3000, 3, false, 0 },
        { 7000, 3000, 1, true, 0 },
        { 7000, 0, 4, true, 0 },
        { 7000, -5, 4, true, 0 },
        { 7000, NAN, 4, true, 0 },
        { 1e30f, 1e-30f, 4, true, 3 },
        { -100, 3000, 4, true, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStaticMeshLod(c.view, c.lodDistance, c.count, c.lodOn), c.expected)
            << c.view << " / " << c.lodDistance << " of " << c.count;
}

TEST(StaticModels, EnableSwitchRefusesIndicesOutsideTheRecords)
{
    LevelMap& map = LevelMaps[0];
    map.staticMeshes.assign(3, StaticMeshInstance());
    EXPECT_EQ(StaticMeshEnable(2, 0), 2);
    EXPECT_EQ(map.staticMeshes[2].enabled, 0);
    EXPECT_EQ(StaticMeshEnable(3, 0), -1);
    EXPECT_EQ(StaticMeshEnable(-1, 0), -1);
    // The smallest int, written as a subtraction because 2147483648 alone does not fit an int.
    EXPECT_EQ(StaticMeshEnable(-2147483647 - 1, 0), -1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(map.staticMeshes[size_t(i)].enabled, 1);
    map.staticMeshes.clear();
}

TEST(StaticModels, CollisionCellsPerTwoHundredUnitsAtMostThirtyTwo)
{
    // Triangle 0 lies in cell (0, 0, 0); triangle 1 spans three cells and goes to the first visited of them.
    const float positions[] = { 10, 10, 10, 20, 10, 10, 10, 20, 10, // in cell x 0
        450, 10, 10, 250, 10, 10, 10, 10, 49.5f }; // x cells 2, 1, 0
    // Three vertex indices make a triangle; the 2 passed below counts triangles, not indices.
    const uint32_t triangles[] = { 0, 1, 2, 3, 4, 5 };
    const float mn[3] = { 0, 0, 0 }, mx[3] = { 500, 50, 10000 };
    int counts[3];
    const std::vector<StaticMeshCell> cells = BuildStaticMeshCells(positions, triangles, 2, mn, mx, counts);
    EXPECT_EQ(counts[0], 3); // ceil(500 x 0.005)
    EXPECT_EQ(counts[1], 1); // 50 units: one cell
    EXPECT_EQ(counts[2], 32); // 10,000 units: 50 capped at 32
    ASSERT_EQ(cells.size(), 3u * 1 * 32);
    ASSERT_EQ(cells[0].triangles.size(), 2u);
    EXPECT_EQ(cells[0].triangles[1], 1u);
    // The box grows to hold whole triangles, even where they leave the cell: x runs from 10 to
    // 450, which puts the centre at (10 + 450) / 2 = 230.
    EXPECT_FLOAT_EQ(cells[0].boxMax[0], 450.0f);
    EXPECT_FLOAT_EQ(cells[0].centre[0], 230.0f);
    // An empty cell keeps the start bounds.
    EXPECT_FLOAT_EQ(cells[1].boxMin[0], 10000000.0f);
}

TEST(StaticModels, GeometryHelpers)
{
    const float mn[3] = { 0, 0, 0 }, mx[3] = { 1, 1, 1 };
    // The faces belong to the box: a point at exactly 1 is inside, and 1.0001 is not.
    const float on[3] = { 1, 0, 1 }, off[3] = { 1.0001f, 0, 0 };
    EXPECT_TRUE(IsPointInBox(mn, mx, on));
    EXPECT_FALSE(IsPointInBox(mn, mx, off));

    gfx::Matrix m = gfx::Matrix::Identity();
    m.m[3][0] = 100; // translation
    const float size[3] = { 1, 2, 3 };
    float corners[8][3];
    // The sizes are half extents, and a clear bit in the corner number means the negative side.
    // Corner 0 has x = 100 - 1 = 99; corner 5 is binary 101, hence (101, -2, 3).
    GetColliderBoxCorners(corners, size, m);
    EXPECT_FLOAT_EQ(corners[0][0], 99.0f);
    EXPECT_FLOAT_EQ(corners[0][1], -2.0f);
    EXPECT_FLOAT_EQ(corners[5][0], 101.0f); // bit 2: +x
    EXPECT_FLOAT_EQ(corners[5][1], -2.0f);
    EXPECT_FLOAT_EQ(corners[5][2], 3.0f); // bit 0: +z
    EXPECT_FLOAT_EQ(corners[2][1], 2.0f); // bit 1: +y

    const float verts[] = { 0, 0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0 };
    // The four distances are 1.2, 0.8, 0.2 and 0.2. A later vertex has to be strictly nearer to
    // replace the best one, so the tie stays with index 2.
    const float p[3] = { 1.2f, 0, 0 };
    EXPECT_EQ(FindNearestMeshVertex(verts, 4, p), 2); // the first of the two equal nearest
    EXPECT_EQ(FindNearestMeshVertex(verts, 0, p), -1);

    // The name is cut at its first dot, so a.b.msh loses its .b as well, before the level suffix
    // and the new extension are added.
    EXPECT_EQ(StaticMeshLodName("models/lamp.msh", 1), "models/lamp_l1.mda");
    EXPECT_EQ(StaticMeshLodName("models/a.b.msh", 3), "models/a_l3.mda");
    EXPECT_EQ(BoxFaceCorners[4], 6);
    EXPECT_EQ(BoxFaceCorners[23], 1);
}
