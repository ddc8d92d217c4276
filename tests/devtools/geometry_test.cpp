// Geometry tests, n-gon pairing, the bounds grid and the lightmap sizes on known geometry.
#include "build_fixture.h"
#include "devtools/geometry_tests.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

TEST(GeometryTests, BoxTriangleAndRounding)
{
    EXPECT_TRUE(PointInBox(0, 10, 0, 10, 0, 10, Vector3(10, 0, 5))); // on a face
    EXPECT_FALSE(PointInBox(0, 10, 0, 10, 0, 10, Vector3(10.001f, 0, 5)));
    EXPECT_FALSE(PointInBox(0, 10, 0, 10, 0, 10, Vector3(NAN, 0, 5)));

    // Line through the centroid, either way; parallel misses.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    EXPECT_TRUE(LineHitsTriangle(Vector3(0.3f, 5, 0.3f), Vector3(0, -1, 0), a, b, c));
    EXPECT_TRUE(LineHitsTriangle(Vector3(0.3f, 5, 0.3f), Vector3(0, 1, 0), a, b, c));
    EXPECT_FALSE(LineHitsTriangle(Vector3(0.3f, 5, 0.3f), Vector3(1, 0, 0), a, b, c));
    EXPECT_FALSE(LineHitsTriangle(Vector3(0.8f, 5, 0.8f), Vector3(0, -1, 0), a, b, c));

    struct Round {
        float x, expected;
    } rounds[] = { { 2.5f, 3 }, { -2.5f, -2 }, { -2.6f, -3 }, { 2.4f, 2 }, { 0.49999997f, 0 } };
    for (const Round& r : rounds)
        EXPECT_EQ(RoundHalfUp(r.x), r.expected) << r.x;

    float v1[5] = { 1, 2, 3, 0.5f, 0.25f }, v2[5] = { 1, 2, 3, 0.5f, 0.25f };
    EXPECT_TRUE(SameVertex(v1, v2));
    v2[4] = 0.2500001f;
    EXPECT_FALSE(SameVertex(v1, v2));
}

// A unit-square floor polygon for the projection-plane tests.
struct OneFloor : BuildFixture {
    OneFloor()
        : BuildFixture(Scene())
    {
        EXPECT_TRUE(Prepare());
    }
    static ase::Scene Scene()
    {
        ase::Scene s;
        s.materials = { Mat("m") };
        s.objects = { Floor("floor", 100) };
        return s;
    }
};

// Later copies of a triangle: the same three corners in any order, 0 and -0 alike; a NaN matches nothing.
TEST(GeometryTests, LaterCopiesOfATriangle)
{
    const Vector3 a(0, 0, 0), b(100, 0, 0), c(0, 0, 100), d(100, 0, 100), negZero(-0.0f, 0, -0.0f);
    const Vector3 nan(NAN, 0, 0);
    const Vector3 corners[] = {
        a, b, c, // copied twice below
        b, c, d, // shares two corners only
        c, a, b, //
        nan, b, c, // never a copy
        b, negZero, c, //
        nan, b, c, //
    };
    const std::vector<uint32_t> later = CountLaterCopies(corners, std::size(corners) / 3);
    EXPECT_EQ(later, (std::vector<uint32_t> { 2, 0, 1, 0, 0, 0 }));
    EXPECT_TRUE(CountLaterCopies(corners, 0).empty());
}

TEST(GeometryTests, PolygonTriangleTestsUseTheProjectionPlane)
{
    OneFloor f;
    ASSERT_EQ(f.scene.polygonCount, 1u);
    EXPECT_EQ(f.scene.polygons[0].axisCode, 2);
    const Vector3 a(0, 0, 0), b(100, 0, 0), c(0, 0, 100);
    HitWeights w;
    // Just outside the edge a-c (s is the weight of c, t of b): inside within the tolerance.
    EXPECT_TRUE(PointInPolygonTriangle(Vector3(-0.05f, 0, 50), a, b, c, f.ctx, 0, w));
    EXPECT_FALSE(PointInPolygonTriangle(Vector3(-0.2f, 0, 50), a, b, c, f.ctx, 0, w));
    EXPECT_NEAR(w.third, 0.5f, 1e-5f); // still written on a miss
    EXPECT_NEAR(w.second, -0.002f, 1e-5f);
    // The line from below the floor pointing away still crosses it (the line extends both ways).
    EXPECT_TRUE(LineHitsPolygonTriangle(Vector3(20, -50, 30), Vector3(0, -1, 0), a, b, c, f.ctx, 0, w));
    EXPECT_NEAR(w.third, 0.3f, 1e-5f);
    EXPECT_NEAR(w.second, 0.2f, 1e-5f);
    EXPECT_FALSE(LineHitsPolygonTriangle(Vector3(20, -50, 30), Vector3(1, 0, 0), a, b, c, f.ctx, 0, w));
}

ase::Object TwoTriangles(const char* name, ase::Vec p[4], int mat0, int mat1, bool seam)
{
    ase::Object o;
    o.name = name;
    o.vertices = { p[0], p[1], p[2], p[3] };
    o.faces = { { 0, 1, 2, mat0, 0 }, { 0, 2, 3, mat1, 0 } };
    o.tverts = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0.5f, 0.5f } };
    o.tfaces = { { 0, 1, 2 }, { seam ? 4 : 0, 2, 3 } };
    return o;
}

TEST(NGons, PairsCoplanarTrianglesOfOneMaterial)
{
    ase::Vec square[4] = { { 0, 0, 0 }, { 0, 0, 100 }, { 100, 0, 100 }, { 100, 0, 0 } };
    ase::Vec bent[4] = { { 0, 0, 0 }, { 0, 0, 100 }, { 100, 0, 100 }, { 100, 2, 0 } }; // normals differ by ~1 degree
    struct Case {
        const char* what;
        ase::Object object;
        uint32_t quads, polygons;
    } cases[] = {
        { "square", TwoTriangles("sq", square, 0, 0, false), 1, 1 },
        { "texture seam on the diagonal", TwoTriangles("seam", square, 0, 0, true), 0, 2 },
        { "different materials", TwoTriangles("mats", square, 0, 1, false), 0, 2 },
        { "bent beyond the tolerance", TwoTriangles("bent", bent, 0, 0, false), 0, 2 },
    };
    for (Case& c : cases) {
        ase::Scene s;
        s.materials = { Mat("a", "C:\\textures\\a.bmp"), Mat("b", "C:\\textures\\b.bmp") };
        s.objects = { c.object };
        BuildFixture b(s);
        ASSERT_TRUE(b.Import()) << c.what;
        EXPECT_EQ(FindNGons(b.ctx), c.quads) << c.what;
        EXPECT_EQ(b.scene.polygonCount, c.polygons) << c.what;
    }

    // The square's corners: shared edge a2-a0 of the first triangle gives (b, a0, a2, a1).
    ase::Scene s;
    s.materials = { Mat("a") };
    s.objects = { TwoTriangles("sq", square, 0, 0, false) };
    BuildFixture b(s);
    ASSERT_TRUE(b.Import());
    ASSERT_EQ(FindNGons(b.ctx), 1u);
    const BuildPolygon& q = b.scene.polygons[0];
    EXPECT_EQ(q.flags & kPolyQuad, kPolyQuad);
    const Vector3 expected[4] = { { 100, 0, 0 }, { 0, 0, 0 }, { 100, 0, 100 }, { 0, 0, 100 } };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(b.scene.polyPositions[q.firstCorner + k], expected[k]) << k;
    EXPECT_EQ(b.scene.vertexCountAfterNGons, 4u);
}

TEST(NGons, FanJoinsGreedilyAndNormalTolerance)
{
    // Three coplanar triangles around the origin: the first two join, the third stays a triangle.
    ase::Scene s;
    s.materials = { Mat("a") };
    ase::Object fan;
    fan.name = "fan";
    fan.vertices = { { 0, 0, 0 }, { 100, 0, 0 }, { 100, 0, 100 }, { 0, 0, 100 }, { -100, 0, 100 } };
    fan.faces = { { 0, 2, 1 }, { 0, 3, 2 }, { 0, 4, 3 } };
    fan.tverts = { { 0, 0 } };
    fan.tfaces = { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
    s.objects = { fan };
    BuildFixture b(s);
    ASSERT_TRUE(b.Import());
    EXPECT_EQ(FindNGons(b.ctx), 1u);
    ASSERT_EQ(b.scene.polygonCount, 2u);
    EXPECT_EQ(b.scene.polygons[0].flags & kPolyQuad, kPolyQuad);
    EXPECT_EQ(b.scene.polygons[1].flags & kPolyQuad, 0u);
    EXPECT_EQ(b.scene.vertexCountAfterNGons, 7u);

    // Dot products of the face normals at 0.9999 join, at 0.999 do not.
    for (const auto& [dot, joined] : { std::pair { 0.9999f, true }, std::pair { 0.999f, false } }) {
        // Lifting the fourth corner by h tilts the second triangle: dot = 1 / sqrt(1 + 2 (h / 100)^2).
        const float h = 100 * std::sqrt((1 / (dot * dot) - 1) / 2);
        ase::Vec bent[4] = { { 0, 0, 0 }, { 0, 0, 100 }, { 100, 0, 100 }, { 100, h, 0 } };
        ase::Scene t;
        t.materials = { Mat("a") };
        t.objects = { TwoTriangles("t", bent, 0, 0, false) };
        BuildFixture c(t);
        ASSERT_TRUE(c.Import());
        EXPECT_EQ(FindNGons(c.ctx), joined ? 1u : 0u) << dot;
    }
}

// The pairing as the plain quadratic search: every later triangle of the material is compared (and its
// face normal stored) until the partner is found.
std::vector<int32_t> ReferencePairing(MapBuildScene& sc)
{
    const uint32_t n = sc.triangleCount;
    std::vector<int32_t> partner(n, -1);
    auto normal = [&](uint32_t t) {
        const Vector3* p = &sc.triPositions[3 * t];
        const Vector3 c = Cross(p[1] - p[2], p[0] - p[2]);
        return c == Vector3(0, 0, 0) ? Vector3(0, 1, 0) : Normalized(c);
    };
    auto corner = [&](uint32_t t, int k, float v[5]) {
        const Vector3& p = sc.triPositions[3 * t + k];
        v[0] = p.x, v[1] = p.y, v[2] = p.z, v[3] = sc.triTexture[3 * t + k].u, v[4] = sc.triTexture[3 * t + k].v;
    };
    for (uint32_t i = 0; i < n; ++i) {
        BuildPolygon& ti = sc.triangles[i];
        if (!ti.usable || partner[i] != -1)
            continue;
        for (uint32_t j = i + 1; j < n; ++j) {
            BuildPolygon& tj = sc.triangles[j];
            if (!tj.usable || partner[j] != -1 || tj.material != ti.material)
                continue;
            ti.faceNormal = normal(i);
            tj.faceNormal = normal(j);
            int shared = 0;
            for (int a = 0; a < 3; ++a) {
                float va[5];
                corner(i, a, va);
                for (int b = 0; b < 3; ++b) {
                    float vb[5];
                    corner(j, b, vb);
                    if (SameVertex(va, vb)) {
                        ++shared;
                        break;
                    }
                }
            }
            const bool flat = (ti.flags & kFlagSmooth) ? ti.faceNormal == tj.faceNormal
                                                       : Dot(ti.faceNormal, tj.faceNormal) >= 0.9998f;
            if (shared == 2 && flat) {
                partner[i] = static_cast<int32_t>(j);
                partner[j] = static_cast<int32_t>(i);
                break;
            }
        }
    }
    return partner;
}

TEST(NGons, IndexedSearchMatchesThePlainSearch)
{
    // A bumpy grid of two materials with some smooth-shaded rows and a few unusable (doubled) triangles.
    ase::Scene s;
    s.materials = { Mat("a", "C:\\textures\\a.bmp"), Mat("phong_b", "C:\\textures\\b.bmp") };
    uint32_t seed = 7;
    auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int z = 0; z < 6; ++z) {
        ase::Object row;
        row.name = "row" + std::to_string(z);
        for (int x = 0; x < 12; ++x) {
            const float h0 = static_cast<float>(rnd() % 3), h1 = static_cast<float>(rnd() % 3);
            const int base = static_cast<int>(row.vertices.size());
            row.vertices.insert(row.vertices.end(),
                { { x * 10.0f, h0, z * 10.0f }, { x * 10.0f + 10, h0, z * 10.0f },
                    { x * 10.0f + 10, h1, z * 10.0f + 10 }, { x * 10.0f, h1, z * 10.0f + 10 } });
            const int m = static_cast<int>(rnd() % 2);
            row.faces.push_back({ base, base + 2, base + 1, m, 0 });
            row.faces.push_back({ base, base + 3, base + 2, static_cast<int>(rnd() % 3 == 0) ? 1 - m : m, 0 });
            if (rnd() % 7 == 0)
                row.faces.push_back({ base + 2, base, base + 1, m, 0 }); // doubles the first
        }
        row.tverts = { { 0, 0 } };
        row.tfaces.assign(row.faces.size(), { 0, 0, 0 });
        s.objects.push_back(row);
    }
    // Triangles no search compares keep the export's normals: a material of one tilted triangle, and a
    // material whose first two triangles pair so that the third is never reached.
    s.materials.push_back(Mat("c", "C:\\textures\\c.bmp"));
    s.materials.push_back(Mat("d", "C:\\textures\\d.bmp"));
    ase::Object extra;
    extra.name = "extra";
    extra.vertices = { { 0, 0, 100 }, { 10, 1, 100 }, { 0, 2, 110 }, { 10, 3, 110 }, { 50, 1, 100 }, { 60, 2, 100 },
        { 50, 4, 110 } };
    extra.faces = { { 0, 2, 1, 2, 0 }, { 0, 2, 1, 3, 0 }, { 1, 2, 3, 3, 0 }, { 4, 6, 5, 3, 0 } };
    extra.tverts = { { 0, 0 } };
    extra.tfaces.assign(extra.faces.size(), { 0, 0, 0 });
    s.objects.push_back(extra);
    BuildFixture fast(s), plain(s);
    ASSERT_TRUE(fast.Import());
    ASSERT_TRUE(plain.Import());
    FindNGons(fast.ctx);
    const std::vector<int32_t> partner = ReferencePairing(plain.scene);
    uint32_t quads = 0;
    for (uint32_t i = 0; i < partner.size(); ++i)
        quads += partner[i] > static_cast<int32_t>(i) ? 1 : 0;
    ASSERT_GT(quads, 10u);
    uint32_t polygon = 0;
    for (uint32_t i = 0; i < partner.size(); ++i) {
        if (!plain.scene.triangles[i].usable || (partner[i] != -1 && partner[i] < static_cast<int32_t>(i)))
            continue;
        ASSERT_LT(polygon, fast.scene.polygonCount);
        const BuildPolygon& p = fast.scene.polygons[polygon++];
        EXPECT_EQ((p.flags & kPolyQuad) != 0, partner[i] != -1) << i;
        EXPECT_EQ(p.faceNormal, plain.scene.triangles[i].faceNormal) << i;
        EXPECT_EQ(std::memcmp(&p.faceNormal, &plain.scene.triangles[i].faceNormal, sizeof(Vector3)), 0) << i;
    }
    EXPECT_EQ(polygon, fast.scene.polygonCount);
}

TEST(BoundsGrid, CellCountsAndLowestCellWins)
{
    // A 1,000 x 200 x 100,000 box: 5, 5 (clamped up) and 32 (clamped down) cells.
    ase::Scene s;
    s.materials = { Mat("a") };
    ase::Object o;
    o.name = "strip";
    ase::AddQuad(o, { -400, 0, -49900 }, { 400, 0, -49900 }, { 400, 0, 49900 }, { -400, 0, 49900 }, { 0, 1, 0 });
    s.objects = { o };
    BuildFixture b(s);
    ASSERT_TRUE(b.Prepare());
    EXPECT_EQ(b.ctx.cellCount, 5u * 5u * 32u);
    // The quad spans the whole strip; it lies in the first cell (in y, x, z order) holding a corner.
    EXPECT_EQ(b.ctx.PolyCellIndex[0], (2 * 5 + 0) * 32 + 0);
    const BoundCell& cell = b.ctx.cells[static_cast<size_t>(b.ctx.PolyCellIndex[0])];
    EXPECT_EQ(cell.polygonCount, 1u);
    EXPECT_NEAR(cell.radius, 0.5f * std::sqrt(800.0f * 800 + 99800.0f * 99800), 1.0f);
}

TEST(LightmapAllocation, SizesByQualityAndFlags)
{
    struct Case {
        float du, dv;
        uint32_t flags;
        uint8_t quality;
        int width, height;
    } cases[] = {
        { 300, 200, 0, 0, 16, 12 }, { 300, 200, 0, 1, 32, 22 }, { 300, 200, kFlagHi, 0, 58, 42 },
        { 300, 200, kFlagLow, 0, 8, 6 }, { 5000, 10, 0, 1, 194, 4 }, { 0, 0, 0, 0, 4, 4 },
        { 300, 200, kFlag2x2, 1, 4, 4 }, { 3000, 3000, kFlagFullSelfIllum, 0, 4, 4 },
        { 300, 200, kFlagVeryLow, 2, 4, 4 }, { 300, 200, 0, 3, 8, 6 },
        { 79.9f, 80, 0, 0, 4, 6 }, // 3.99 lumels is below 4: the smallest lightmap
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        LightmapSize(c.du, c.dv, c.flags, c.quality, w, h);
        EXPECT_EQ(w, c.width) << c.du << " x " << c.dv << " flags " << c.flags;
        EXPECT_EQ(h, c.height) << c.du << " x " << c.dv << " flags " << c.flags;
    }
}

} // namespace
