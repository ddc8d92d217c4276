// Wound decals on a synthetic skinned mesh: which triangles are selected, how they are projected into the
// atlas cell, and the limits of the person's decal buffer and of repeated decals.
#include "effects/person_decals.h"

#include <gtest/gtest.h>
#include <vector>

using gfx::Vector3;
using gfx::Vector4;

namespace {

// Triangles in the plane z = 0 around the origin; a front face has (B - C) x (A - C) pointing to -z, so that a
// decal direction of +z selects it (n . d < 0).
struct SyntheticMesh {
    std::vector<Vector3> skinned;
    std::vector<Vector4> bind;
    std::vector<Vector4> weights;
    std::vector<uint32_t> bones;
    std::vector<uint16_t> indices;

    // A triangle (a, b, c); `front` keeps the corner order that faces -z, else it is reversed.
    void Add(Vector3 a, Vector3 b, Vector3 c, bool front)
    {
        if (!front)
            std::swap(a, b);
        for (const Vector3& p : { a, b, c }) {
            indices.push_back(uint16_t(skinned.size()));
            skinned.push_back(p);
            bind.push_back({ p.x + 1000, p.y, p.z, 1 }); // the bind pose differs from the skinned one
            weights.push_back({ 0.5f, 0.5f, 0, 0 });
            bones.push_back(0x00000201u);
        }
    }
    PersonDecalMesh View() const
    {
        PersonDecalMesh m;
        m.skinned = skinned.data();
        m.bindPositions = bind.data();
        m.weights = weights.data();
        m.boneIndices = bones.data();
        m.indices = indices.data();
        m.vertexCount = uint32_t(skinned.size());
        m.triangleCount = uint32_t(indices.size() / 3);
        return m;
    }
};

// (B - C) x (A - C) for A (0,0), B (1,0), C (0,1): (1,-1,0) x (0,-1,0) = (0, 0, -1): facing -z.
void AddFront(SyntheticMesh& m, float x, float y, bool front = true)
{
    m.Add({ x, y, 0 }, { x + 1, y, 0 }, { x, y + 1, 0 }, front);
}

PersonWoundDecal Request(float radius, float size, uint32_t capacity)
{
    PersonWoundDecal s;
    s.radius = radius;
    s.size = size;
    s.capacity = capacity;
    return s;
}

// The decal direction (the reverse of the shot) that selects the front faces.
const Vector3 kShotBack { 0, 0, 1 };

TEST(PersonWoundDecal, OnlyNearTrianglesFacingTheShooterAreSelected)
{
    SyntheticMesh m;
    AddFront(m, 0, 0); // near, facing the shooter
    AddFront(m, 0.5f, 0.5f, false); // near, turned away
    AddFront(m, 50, 0); // far
    PersonWoundDecal s = Request(3.0f, 8.0f, 10);
    const std::vector<PersonDecalVertex> v = BuildPersonDecalTriangles(m.View(), { 0, 0, 0 }, kShotBack, 0, s);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(s.triangles, std::vector<uint32_t> { 0 });
    // Corners in the order a, b, c, in bind pose with their skinning inputs.
    EXPECT_EQ(v[1].position[0], 1001.0f);
    EXPECT_EQ(v[1].weights[0], 0.5f);
    EXPECT_EQ(v[1].bones, 0x00000201u);
    EXPECT_EQ(s.count, 0u); // the count is the caller's, after the upload
}

TEST(PersonWoundDecal, ProjectionIntoTheAtlasCell)
{
    SyntheticMesh m;
    AddFront(m, 0, 0);
    // Cell 5: column 1, row 1. Normal along z: projected on x and y; e = (P - p) x 2 / size.
    PersonWoundDecal s = Request(3.0f, 8.0f, 10);
    const std::vector<PersonDecalVertex> v = BuildPersonDecalTriangles(m.View(), { 0, 0, 0 }, kShotBack, 5, s);
    ASSERT_EQ(v.size(), 3u);
    const struct {
        float u, v;
    } want[3] = { { (1 + 0.5f) / 4, (1 + 0.5f) / 4 }, { (1 + 0.75f) / 4, (1 + 0.5f) / 4 },
        { (1 + 0.5f) / 4, (1 + 0.75f) / 4 } };
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(v[size_t(k)].u, want[k].u) << k;
        EXPECT_FLOAT_EQ(v[size_t(k)].v, want[k].v) << k;
        EXPECT_EQ(v[size_t(k)].column, 1.0f);
        EXPECT_EQ(v[size_t(k)].row, 1.0f);
        EXPECT_GE(v[size_t(k)].u, 0.25f);
        EXPECT_LE(v[size_t(k)].u, 0.5f);
    }
    // A triangle wholly outside the cell on one side is left out, though selected.
    SyntheticMesh wide;
    wide.Add({ 2.5f, 0, 0 }, { 9, 0, 0 }, { 2.5f, 1, 0 }, true); // u >= (column + 1) / 4 at all corners
    PersonWoundDecal w = Request(3.0f, 8.0f, 10);
    EXPECT_TRUE(BuildPersonDecalTriangles(wide.View(), { 0, 0, 0 }, kShotBack, 5, w).empty());
    EXPECT_TRUE(w.triangles.empty());
}

TEST(PersonWoundDecal, BufferCapacityAndRepeatLimit)
{
    SyntheticMesh m;
    for (int i = 0; i < 4; ++i)
        AddFront(m, 0.1f * float(i), 0);
    // One triangle left in the buffer: one is selected and written.
    PersonWoundDecal s = Request(3.0f, 8.0f, 5);
    s.count = 4;
    EXPECT_EQ(BuildPersonDecalTriangles(m.View(), { 0, 0, 0 }, kShotBack, 0, s).size(), 3u);
    s.count = 5; // full: dropped
    EXPECT_TRUE(BuildPersonDecalTriangles(m.View(), { 0, 0, 0 }, kShotBack, 0, s).empty());

    // Size 15.5: up to 23 repeats pass, the 24th drops the whole request (earlier numbers stay recorded).
    SyntheticMesh one;
    AddFront(one, 0, 0);
    AddFront(one, 0.2f, 0);
    const struct {
        size_t onFirst, onSecond;
        size_t written, appended;
    } cases[] = { { 11, 12, 6, 2 }, { 12, 12, 0, 1 } }; // 23 repeats pass; at 24 the second triangle drops all
    for (const auto& c : cases) {
        PersonWoundDecal r = Request(3.0f, 15.5f, 100);
        r.triangles.assign(c.onFirst, 0);
        r.triangles.insert(r.triangles.end(), c.onSecond, 1);
        const size_t before = r.triangles.size();
        EXPECT_EQ(BuildPersonDecalTriangles(one.View(), { 0, 0, 0 }, kShotBack, 0, r).size(), c.written) << c.onFirst;
        EXPECT_EQ(r.triangles.size(), before + c.appended) << c.onFirst;
    }
}

TEST(PersonWoundDecal, ProjectionAxisFollowsTheSummedNormal)
{
    // A floor-like triangle (normal along y): projected on x and z.
    SyntheticMesh m;
    m.Add({ 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 0 }, true);
    PersonWoundDecal s = Request(3.0f, 8.0f, 10);
    const std::vector<PersonDecalVertex> v = BuildPersonDecalTriangles(m.View(), { 0, 0, 0 }, { 0, 1, 0 }, 0, s);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[1].v, (0.5f + 0.25f) / 4); // corner b at z = 1
    EXPECT_FLOAT_EQ(v[2].u, (0.5f + 0.25f) / 4); // corner c at x = 1
}

} // namespace
