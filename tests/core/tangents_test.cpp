#include "core/tangents.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace {

void ExpectVec(const gfx::Vector3& got, const gfx::Vector3& want, float eps = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

struct Vertex {
    vector3 p;
    gfx::Vector2 uv;
};

void Tangents(const std::array<Vertex, 3>& v, const vector3& normal, vector3* t, vector3* b)
{
    ComputeTriangleTangents(v[0].p, v[1].p, v[2].p, v[0].uv, v[1].uv, v[2].uv, normal, t, b);
}

} // namespace

TEST(TriangleTangents, FollowGrowingTextureCoordinates)
{
    const vector3 up(0, 1, 0);
    struct Case {
        const char* name;
        std::array<Vertex, 3> tri;
        vector3 tangent, binormal;
    };
    const Case cases[] = {
        { "u along +X, v along +Z",
            { { { { 0, 0, 0 }, { 0, 0 } }, { { 10, 0, 0 }, { 1, 0 } }, { { 0, 0, 10 }, { 0, 1 } } } }, { 1, 0, 0 },
            { 0, 0, 1 } },
        { "mirrored u", { { { { 0, 0, 0 }, { 0, 0 } }, { { 10, 0, 0 }, { -1, 0 } }, { { 0, 0, 10 }, { 0, 1 } } } },
            { -1, 0, 0 }, { 0, 0, 1 } },
        { "u along +Z, v along -X",
            { { { { 0, 0, 0 }, { 0, 0 } }, { { 0, 0, 4 }, { 2, 0 } }, { { -4, 0, 0 }, { 0, 2 } } } }, { 0, 0, 1 },
            { -1, 0, 0 } },
        // A sheared mapping, u = x + z: the lines of constant u run diagonally across the triangle.
        { "sheared", { { { { 0, 0, 0 }, { 0, 0 } }, { { 1, 0, 0 }, { 1, 0 } }, { { 0, 0, 1 }, { 1, 1 } } } },
            { 1, 0, 0 }, { -0.70710677f, 0, 0.70710677f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every vertex order gives the same answer.
        std::array<int, 3> order = { 0, 1, 2 };
        do {
            const std::array<Vertex, 3> tri = { c.tri[order[0]], c.tri[order[1]], c.tri[order[2]] };
            vector3 t, b;
            Tangents(tri, up, &t, &b);
            ExpectVec(t, c.tangent);
            ExpectVec(b, c.binormal);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(TriangleTangents, RemoveTheNormalComponent)
{
    // A tilted triangle with a normal that is not its own: the results lie in the normal's plane.
    const std::array<Vertex, 3> tri
        = { { { { 0, 0, 0 }, { 0, 0 } }, { { 1, 1, 0 }, { 1, 0 } }, { { 0, 2, 1 }, { 0, 1 } } } };
    vector3 t, b;
    Tangents(tri, { 0, 1, 0 }, &t, &b);
    ExpectVec(t, { 1, 0, 0 });
    ExpectVec(b, { 0, 0, 1 });
}

TEST(TriangleTangents, DegenerateCases)
{
    const vector3 up(0, 1, 0);
    vector3 t, b;

    // All three share one v: f = 1, the tangent runs from the middle vertex to the bottom vertex.
    Tangents({ { { { 0, 0, 0 }, { 0, 0.5f } }, { { 1, 0, 0 }, { 1, 0.5f } }, { { 1, 0, 3 }, { 2, 0.5f } } } }, up, &t,
        nullptr);
    ExpectVec(t, { 0, 0, 1 });

    // Tangent along the normal: nothing is left, (1, 0, 0) stands in.
    Tangents({ { { { 0, 0, 0 }, { 0, 0 } }, { { 0, 5, 0 }, { 1, 0 } }, { { 1, 0, 0 }, { 0, 1 } } } }, up, &t, &b);
    ExpectVec(t, { 1, 0, 0 });
    ExpectVec(b, { 1, 0, 0 });

    // Binormal along the normal: (0, 0, 1) stands in.
    Tangents({ { { { 0, 0, 0 }, { 0, 0 } }, { { 1, 0, 0 }, { 1, 0 } }, { { 0, 5, 0 }, { 0, 1 } } } }, up, &t, &b);
    ExpectVec(t, { 1, 0, 0 });
    ExpectVec(b, { 0, 0, 1 });

    // A triangle collapsed to a point.
    Tangents({ { { { 3, 3, 3 }, { 0, 0 } }, { { 3, 3, 3 }, { 1, 0 } }, { { 3, 3, 3 }, { 0, 1 } } } }, up, &t, &b);
    ExpectVec(t, { 1, 0, 0 });
    ExpectVec(b, { 0, 0, 1 });
}

TEST(TriangleTangents, PacksNormalTangentAndBinormal)
{
    const vector3 p0(0, 0, 0), p1(10, 0, 0), p2(0, 0, 10);
    const gfx::Vector2 uv0(0, 0), uv1(1, 0), uv2(0, 1);
    uint32_t packed[3] = {};
    ComputeMapTriangleTangents(p0, p1, p2, uv0, uv1, uv2, { 0, 1, 0 }, packed);
    EXPECT_EQ(packed[0], 0x007FFF7Fu);
    EXPECT_EQ(packed[1], 0x00FF7F7Fu);
    EXPECT_EQ(packed[2], 0x007F7FFFu);

    struct Case {
        vector3 normal;
        uint32_t want;
    };
    const Case normals[] = {
        { { 0, 0, 1 }, 0x007F7FFFu }, { { 0, 0, -1 }, 0x007F7F00u },
        { { 0, 0, 1.0001f }, 0x007F7FFFu }, // a hair above 1 stays in its channel
    };
    for (const Case& c : normals) {
        ComputeMapTriangleTangents(p0, p1, p2, uv0, uv1, uv2, c.normal, packed);
        EXPECT_EQ(packed[0], c.want) << c.normal.z;
    }
}
