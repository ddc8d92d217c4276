// The view frustum and clip-volume tests, the occluder volumes and the camera visibility pass on the two-room test map.
#include "effects/render_passes.h"
#include "map_fixture.h"
#include "render/static_models.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/map_visibility.h"

#include <cmath>
#include <numbers>

namespace {

// The identity as view-projection: the frustum is the cube [-1, 1] on every axis.
CullFrustum UnitCube()
{
    gfx::Matrix m;
    gfx::MatrixIdentity(&m);
    CullFrustum f;
    f.SetFromMatrix(&m.m[0][0]);
    return f;
}

ClipPlane Plane(float a, float b, float c, float d)
{
    ClipPlane p;
    p.normal[0] = a;
    p.normal[1] = b;
    p.normal[2] = c;
    p.d = d;
    p.dot = -d;
    return p;
}

// Clip volume state shared by the tests: planes, flags and occluders restored after each test.
class ClipVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(0); }
    void TearDown() override
    {
        ClipVolumePlanes.clear();
        OccluderVolumePlanes.clear();
        OcclusionPortals.clear();
        OccluderVolumes.clear();
        ActiveOccluderCount = 0;
        BuiltOccluderCount = 0;
        MainViewFlag = 1;
        PortalsEnabled = 1;
        ShadowPassKind = 0;
        NodeInsideFlag = LeafInsideFlag = 0;
    }
    void Reset(size_t quads)
    {
        ClipVolumePlanes.assign(11 + 5 * quads, ClipPlane());
        OccluderVolumePlanes.assign(5 * quads, ClipPlane());
        OcclusionPortals.assign(quads, OcclusionPortal());
    }
    // The cube [-1, 1] as view planes 5..10.
    void UnitCubePlanes()
    {
        const ClipPlane cube[6] = { Plane(0, 0, 1, 1), Plane(1, 0, 0, 1), Plane(-1, 0, 0, 1), Plane(0, 0, -1, 1),
            Plane(0, 1, 0, 1), Plane(0, -1, 0, 1) };
        for (int i = 0; i < 6; ++i)
            ClipVolumePlanes[5 + i] = cube[i];
    }
    void SetQuad(int index, const float corners[4][3])
    {
        OcclusionPortal& q = OcclusionPortals[size_t(index)];
        for (int c = 0; c < 4; ++c)
            for (int a = 0; a < 3; ++a)
                RecordSet(q.bytes, size_t(c * 12 + a * 4), corners[c][a]);
        // Plane through c0, c1, c2 and the centre, as the map loader computes them.
        float e1[3], e2[3], n[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = corners[1][a] - corners[0][a];
            e2[a] = corners[2][a] - corners[0][a];
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& v : n)
            v /= len;
        for (int a = 0; a < 3; ++a) {
            RecordSet(q.bytes, size_t(48 + 4 * a), n[a]);
            RecordSet(
                q.bytes, size_t(72 + 4 * a), (corners[0][a] + corners[1][a] + corners[2][a] + corners[3][a]) * 0.25f);
        }
        RecordSet(q.bytes, 60, -(n[0] * corners[0][0] + n[1] * corners[0][1] + n[2] * corners[0][2]));
    }
    // Camera at the origin looking along +z, 90 degrees, 800 x 600.
    void LookAlongZ(float eyeZ = 0.0f, float screenWidth = 800.0f)
    {
        gfx::Matrix view, projection, world;
        const gfx::Vector3 eye(0, 0, eyeZ), at(0, 0, eyeZ + 1), up(0, 1, 0);
        gfx::MatrixLookAtLH(&view, &eye, &at, &up);
        gfx::MatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 2, 800.0f / 600.0f, 1.0f, 5000.0f);
        gfx::MatrixIdentity(&world);
        const float e[3] = { 0, 0, eyeZ };
        UpdateViewClipVolumeFrom(&view.m[0][0], &projection.m[0][0], &world.m[0][0], e, 0, 0, 800, 600, screenWidth);
    }
};

// A square quad in the plane z = z0 with corners in order around it, of half size h.
void SquareAt(float z0, float h, float out[4][3], float cx = 0.0f)
{
    const float c[4][3] = { { cx - h, -h, z0 }, { cx - h, h, z0 }, { cx + h, h, z0 }, { cx + h, -h, z0 } };
    std::memcpy(out, c, sizeof c);
}

} // namespace

TEST(CullFrustum, PlanesMasksAndCornersFromTheMatrix)
{
    gfx::Matrix m;
    gfx::MatrixIdentity(&m);
    m._11 = -2.0f; // a mirrored x axis makes the right and left planes negative in a
    CullFrustum f;
    f.SetFromMatrix(&m.m[0][0]);
    EXPECT_FLOAT_EQ(f.planes[0][0], 1.0f); // (2, 0, 0, 1) normalised
    EXPECT_FLOAT_EQ(f.planes[0][3], 0.5f);
    EXPECT_EQ(f.signMasks[0], 0u);
    EXPECT_EQ(f.signMasks[1], 1u);
    EXPECT_EQ(f.signMasks[4], 4u); // far: (0, 0, -1, 1)
    EXPECT_EQ(f.signMasks[5], 0u);
    const CullFrustum cube = UnitCube();
    // Corner i: bit 0 far/near, bit 1 bottom/top, bit 2 right/left.
    const float want[8][3] = { { -1, 1, -1 }, { -1, 1, 1 }, { -1, -1, -1 }, { -1, -1, 1 }, { 1, 1, -1 }, { 1, 1, 1 },
        { 1, -1, -1 }, { 1, -1, 1 } };
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(cube.corners[i][a], want[i][a]) << i;
}

TEST(CullFrustum, IntersectThreePlanesRefusesParallelPlanesAndKeepsThePoint)
{
    const float x1[4] = { 1, 0, 0, -2 }, x2[4] = { 1, 0, 0, 3 }, y[4] = { 0, 1, 0, -4 }, z[4] = { 0, 0, 1, 5 };
    float point[3] = { 7, 7, 7 };
    EXPECT_EQ(IntersectThreePlanes(x1, x2, y, point), 0);
    EXPECT_EQ(point[0], 7.0f);
    const float tiny[4] = { 1e-39f, 0, 0, 0 }; // denormal determinant
    EXPECT_EQ(IntersectThreePlanes(tiny, y, z, point), 0);
    const float inf[4] = { INFINITY, 0, 0, 0 };
    EXPECT_EQ(IntersectThreePlanes(inf, y, z, point), 0);
    ASSERT_EQ(IntersectThreePlanes(x1, y, z, point), 1);
    EXPECT_FLOAT_EQ(point[0], 2.0f);
    EXPECT_FLOAT_EQ(point[1], 4.0f);
    EXPECT_FLOAT_EQ(point[2], -5.0f);
}

TEST(CullFrustum, BoxSpherePointsAgainstTheUnitCube)
{
    const CullFrustum f = UnitCube();
    struct Case {
        float mn[3], mx[3];
        int want;
    } boxes[] = {
        { { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 1 },
        { { 0.5f, -0.5f, -0.5f }, { 1.5f, 0.5f, 0.5f }, 2 },
        { { 1.5f, -0.5f, -0.5f }, { 2.0f, 0.5f, 0.5f }, 0 },
        { { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, 1 }, // touching from inside: behind is strictly below zero
        { { 1.0f, 0.0f, 0.0f }, { 2.0f, 0.5f, 0.5f }, 2 }, // touching from outside
        { { std::nextafter(1.0f, 2.0f), 0, 0 }, { 2.0f, 0.5f, 0.5f }, 0 },
        { { -3, -3, -3 }, { 3, 3, 3 }, 2 },
    };
    for (const Case& c : boxes) {
        EXPECT_EQ(f.TestBox(c.mx, c.mn), c.want) << c.mn[0];
        EXPECT_EQ(f.TestBoxOccluded(c.mx, c.mn), c.want) << c.mn[0];
    }
    struct SphereCase {
        float centre[3], radius;
        bool want;
    } spheres[] = { { { 0, 0, 0 }, 0.1f, true }, { { 2, 0, 0 }, 1.0f, true }, { { 2, 0, 0 }, 0.99f, false },
        { { 0, -3, 0 }, 1.0f, false } };
    for (const SphereCase& s : spheres)
        EXPECT_EQ(f.TestSphere(s.centre, s.radius), s.want) << s.centre[0] << " " << s.radius;

    const float inside[2][3] = { { 0, 0, 0 }, { 5, 5, 5 } };
    const float beyondRight[2][3] = { { 2, 0, 0 }, { 3, 0.5f, 0 } };
    const float straddling[2][3] = { { 2, 0, 0 }, { -2, 0, 0 } }; // each plane has one point inside
    EXPECT_EQ(f.TestPoints(&inside[0][0], 2), 1);
    EXPECT_EQ(f.TestPoints(&beyondRight[0][0], 2), 0);
    EXPECT_EQ(f.TestPoints(&straddling[0][0], 2), 1);
    EXPECT_EQ(f.TestPoints(nullptr, 0), 0);
}

TEST(CullFrustum, NegativeZeroSignBits)
{
    // A normal component of -0 picks the minimum corner in TestBox (sign bit) but the maximum from the sign mask.
    CullFrustum f;
    for (auto& p : f.planes)
        p[3] = 1.0f;
    f.planes[0][0] = -0.0f;
    f.planes[0][1] = 1.0f;
    f.planes[0][3] = 0.0f;
    f.signMasks[0] = 0;
    const float mn[3] = { -5, 1, 0 }, mx[3] = { 5, 2, 1 };
    EXPECT_EQ(f.TestBox(mx, mn), 1);
    EXPECT_EQ(f.TestBoxOccluded(mx, mn), 1);
    // p-vertex distance of exactly -0: not outside for TestBox (strictly below zero).
    CullFrustum g;
    for (auto& p : g.planes)
        p[3] = 10.0f;
    g.planes[0][0] = 1.0f;
    g.planes[0][3] = -0.0f;
    const float bmn[3] = { -1, -1, -1 }, bmx[3] = { -0.0f, -0.5f, -0.5f };
    EXPECT_EQ(g.TestBox(bmx, bmn), 2);
}

TEST_F(ClipVolumeTest, ViewPlaneTestsWithTheSignBitRule)
{
    UnitCubePlanes();
    struct Case {
        float mn[3], mx[3];
        int culled;
    } cases[] = {
        { { -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, 0 },
        { { 2, 2, 2 }, { 3, 3, 3 }, 1 },
        { { 0.9f, 0, 0 }, { 3, 0.5f, 0.5f }, 0 },
        { { -3, -3, -3 }, { -1.5f, 3, 3 }, 1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBoxCulled(c.mn, c.mx), c.culled) << c.mn[0];
        EXPECT_EQ(IsBoxCulledEx(c.mn, c.mx), c.culled) << c.mn[0];
    }
    // Inside check: a box touching a plane from inside (n-vertex distance 0) is not wholly inside.
    const float touchMin[3] = { -1, -0.5f, -0.5f }, touchMax[3] = { 0.5f, 0.5f, 0.5f };
    EXPECT_EQ(IsBoxCulledEx(touchMin, touchMax), 0);
    EXPECT_EQ(NodeInsideFlag, 0);
    const float inMin[3] = { -0.9f, -0.5f, -0.5f };
    EXPECT_EQ(IsBoxCulledEx(inMin, touchMax), 0);
    EXPECT_EQ(NodeInsideFlag, 1);

    // A p-vertex distance of -0 is culled here but not by CullFrustum::TestBox.
    ClipVolumePlanes[6] = Plane(1, 0, 0, -0.0f);
    const float zmn[3] = { -1, -1, -1 }, zmx[3] = { -0.0f, -0.5f, -0.5f };
    EXPECT_EQ(IsBoxCulled(zmn, zmx), 1);

    // Spheres (strictly below -radius), quads and point sets (on or behind).
    UnitCubePlanes();
    const float c[3] = { 2, 0, 0 };
    EXPECT_EQ(IsSphereVisible(c, 1.0f), 1);
    EXPECT_EQ(IsSphereVisible(c, 0.99f), 0);
    const float onPlane[4][3] = { { 1, 0, 0 }, { 1, 1, 0 }, { 1, 0, 1 }, { 1, 1, 1 } };
    EXPECT_EQ(IsQuadInClipVolume(&onPlane[0][0]), 0);
    EXPECT_FALSE(IsPointSetInClipVolume(&onPlane[0][0], 4, 12));
    EXPECT_FALSE(IsPointSetInClipVolume(nullptr, 0, 12));
    const float spread[2][4] = { { 0.5f, 0, 0, 99 }, { 5, 0, 0, 99 } }; // stride 16
    EXPECT_TRUE(IsPointSetInClipVolume(&spread[0][0], 2, 16));
    EXPECT_EQ(IsPointSetVisible(&spread[0][0], 2, 16), 1);
    const ClipPlane blocks[2] = { Plane(0, 1, 0, 10), Plane(1, 0, 0, -5) };
    const float bmn[3] = { 0, 0, 0 }, bmx[3] = { 4, 1, 1 };
    EXPECT_EQ(IsBoxOutsidePlanes(bmn, bmx, blocks, 1), 0);
    EXPECT_EQ(IsBoxOutsidePlanes(bmn, bmx, blocks, 2), 1);
}

TEST_F(ClipVolumeTest, MirrorPlanesTakePartOnlyWithoutTheMainViewFlag)
{
    UnitCubePlanes();
    ClipVolumePlanes[0] = Plane(0, 1, 0, 0); // the mirror: only y > 0 is seen
    const float mn[3] = { -0.5f, -0.5f, -0.5f }, mx[3] = { 0.5f, -0.1f, 0.5f };
    const float quad[4][3] = { { -0.5f, -0.5f, 0 }, { 0.5f, -0.5f, 0 }, { -0.5f, -0.2f, 0 }, { 0.5f, -0.2f, 0 } };
    MainViewFlag = 1;
    EXPECT_EQ(IsBoxCulled(mn, mx), 0);
    MainViewFlag = 0;
    EXPECT_EQ(IsBoxCulled(mn, mx), 1);
    EXPECT_EQ(IsQuadInClipVolume(&quad[0][0]), 0);
    EXPECT_EQ(IsQuadVisible(&quad[0][0]), 1); // always from plane 5
}

TEST_F(ClipVolumeTest, AnOnScreenQuadHidesWhatLiesWhollyBehindIt)
{
    Reset(1);
    float q[4][3];
    SquareAt(100, 50, q);
    SetQuad(0, q);
    LookAlongZ();
    ASSERT_EQ(ActiveOccluderCount, 1u);
    EXPECT_EQ(OcclusionPortals[0].bytes[90], 1); // picked
    EXPECT_FLOAT_EQ(RecordGet<float>(OcclusionPortals[0].bytes, 84), 100.0f);

    const float behindMin[3] = { -20, -20, 200 }, behindMax[3] = { 20, 20, 220 };
    const float frontMin[3] = { -20, -20, 50 }, frontMax[3] = { 20, 20, 60 };
    const float wideMin[3] = { -200, -20, 200 }, wideMax[3] = { 200, 20, 220 };
    EXPECT_EQ(IsBoxCulled(behindMin, behindMax), 1);
    EXPECT_EQ(IsBoxCulled(frontMin, frontMax), 0);
    EXPECT_EQ(IsBoxCulled(wideMin, wideMax), 0);
    EXPECT_EQ(IsBoxVisibleToOccluders(behindMax, behindMin), 0);
    EXPECT_EQ(ViewCullFrustum.TestBoxOccluded(behindMax, behindMin), 0);
    EXPECT_EQ(ViewCullFrustum.TestBox(behindMax, behindMin), 1);
    const float centre[3] = { 0, 0, 300 };
    EXPECT_EQ(IsSphereVisible(centre, 10), 0);
    EXPECT_EQ(IsSphereVisible(centre, 200), 1);

    // The built set (every switched-on quad) serves the point and sphere tests.
    const float eye[3] = { 0, 0, 0 };
    BuildOccluderVolumesFrom(eye);
    ASSERT_EQ(BuiltOccluderCount, 1u);
    const float pts[2][3] = { { 0, 0, 300 }, { 10, 10, 400 } };
    EXPECT_EQ(IsPointSetVisible(&pts[0][0], 2, 12), 0);
    EXPECT_EQ(IsSphereVisibleEx(centre, 10), 0);
    EXPECT_EQ(IsSphereVisibleEx(centre, 200), 1);

    // "portals" 0 switches every occluder test off; a switched-off quad leaves both sets.
    PortalsEnabled = 0;
    EXPECT_EQ(IsBoxCulled(behindMin, behindMax), 0);
    EXPECT_EQ(IsSphereVisibleEx(centre, 10), 1);
    PortalsEnabled = 1;
    ASSERT_TRUE(SetOccluderDisabled(0, 1));
    EXPECT_FALSE(SetOccluderDisabled(1, 1));
    LookAlongZ();
    BuildOccluderVolumesFrom(eye);
    EXPECT_EQ(ActiveOccluderCount, 0u);
    EXPECT_EQ(BuiltOccluderCount, 0u);
    EXPECT_EQ(IsBoxCulled(behindMin, behindMax), 0);
}

TEST_F(ClipVolumeTest, QuadSelectionBySizeKindDistanceAndSide)
{
    Reset(5);
    float q[4][3];
    SquareAt(300, 50, q, 0); // far
    SetQuad(0, q);
    SquareAt(100, 50, q, -120); // near, same distance as quad 2
    SetQuad(1, q);
    SquareAt(100, 50, q, 120);
    SetQuad(2, q);
    // A quad whose edges project to less than 800 x 0.046875 = 37.5 pixels: half size 2 at distance 100 spans
    // 4 / 100 x 300 = 12 pixels.
    SquareAt(100, 2, q, 0);
    SetQuad(3, q);
    SquareAt(150, 50, q, 0); // a light portal, nearer than quads 1 and 2
    SetQuad(4, q);
    OcclusionPortals[4].bytes[89] = 1;
    LookAlongZ();
    ASSERT_EQ(ActiveOccluderCount, 3u);
    EXPECT_EQ(OccluderVolumes[0].portal, 1); // nearest first, the lower index on a tie
    EXPECT_EQ(OccluderVolumes[1].portal, 2);
    EXPECT_EQ(OccluderVolumes[2].portal, 0);
    EXPECT_EQ(OcclusionPortals[3].bytes[90], 0);
    // The light portal joins in omni shadow passes only, and its volume is skipped by the tests.
    ShadowPassKind = 2;
    LookAlongZ();
    ASSERT_EQ(ActiveOccluderCount, 4u);
    EXPECT_EQ(OccluderVolumes[0].portal, 4);
    EXPECT_EQ(OccluderVolumes[0].skip, 1);
    EXPECT_EQ(OccluderVolumes[1].skip, 0);
    const float mn[3] = { -10, -10, 200 }, mx[3] = { 10, 10, 210 }; // behind the light portal only
    EXPECT_EQ(IsBoxCulled(mn, mx), 0);
    ShadowPassKind = 0;
    // Map slots other than the main one use no occluders.
    CurrentMapSlot = 1;
    LookAlongZ();
    EXPECT_EQ(ActiveOccluderCount, 0u);
    CurrentMapSlot = 0;

    // Seen from behind (camera beyond the far quad, looking on): the quad still hides what lies beyond it.
    Reset(1);
    SquareAt(100, 50, q);
    SetQuad(0, q);
    float reversed[4][3];
    for (int i = 0; i < 4; ++i)
        std::memcpy(reversed[i], q[3 - i], 12);
    SetQuad(0, reversed);
    LookAlongZ();
    ASSERT_EQ(ActiveOccluderCount, 1u);
    EXPECT_LT(RecordGet<float>(OcclusionPortals[0].bytes, 68), 0.0f);
    const float bmn[3] = { -20, -20, 200 }, bmx[3] = { 20, 20, 220 };
    EXPECT_EQ(IsBoxCulled(bmn, bmx), 1);
}

TEST_F(ClipVolumeTest, NodeAndLeafTestsWithTheDebugPortalMode)
{
    Reset(1);
    float q[4][3];
    SquareAt(100, 50, q);
    SetQuad(0, q);
    LookAlongZ();
    const float nodeMin[3] = { -20, -20, 200 }, nodeMax[3] = { 20, 20, 220 };
    NodeInsideFlag = 0;
    EXPECT_EQ(IsNodeBoxCulled(nodeMin, nodeMax), 1);
    PortalsEnabled = 2;
    NodeInsideFlag = 0;
    EXPECT_EQ(IsNodeBoxCulled(nodeMin, nodeMax), 1); // the node is still culled by the occluder
    LeafInsideFlag = 0;
    VisibleMin[0] = VisibleMin[1] = VisibleMin[2] = 1e9f;
    VisibleMax[0] = VisibleMax[1] = VisibleMax[2] = -1e9f;
    EXPECT_EQ(IsLeafBoxCulled(nodeMin, nodeMax), 0); // the leaf ignores occluders with "portals" 2
    EXPECT_EQ(VisibleMin[2], 200.0f);
    EXPECT_EQ(VisibleMax[2], 220.0f);
    PortalsEnabled = 1;
    // A node beside the quad's volume marks it as outside; its leaf then skips that occluder.
    const float besideMin[3] = { 150, -20, 200 }, besideMax[3] = { 190, 20, 220 };
    NodeInsideFlag = 0;
    EXPECT_EQ(IsNodeBoxCulled(besideMin, besideMax), 0);
    EXPECT_EQ(OccluderVolumes[0].outsideFlag, 1u);
    LeafInsideFlag = 0;
    EXPECT_EQ(IsLeafBoxCulled(nodeMin, nodeMax), 0);
    OccluderVolumes[0].outsideFlag = 0;
    EXPECT_EQ(IsLeafBoxCulled(nodeMin, nodeMax), 1);
}

// The camera pass over the two-room test map of the data tree: two rooms side by side (x 0..1000 and 1000..2000).
class CullMapTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        const std::string repo = testing_support::RepoDataDir();
        for (const char* name : { "maps/rooms.map", "maps/rooms_00.cam", "textures/sample/floor.bmp",
                 "textures/sample/wall.bmp", "txt/materialnum.txt", "txt/total.txt" })
            WriteText(name, testing_support::ReadFile(repo + "/" + name));
        HardwareTnL = 1;
        ASSERT_TRUE(Load("maps/rooms.map"));
        InitStaticMesh(&LevelMaps[0]);
        PrepareNodeOccluderLists();
    }
    void TearDown() override
    {
        ClearNodeVisibleLists();
        MapFixture::TearDown();
    }
    // Culls the main map for a camera at eye looking toward at (y up, 90 degrees); the visible object bytes.
    std::vector<uint8_t> Cull(gfx::Vector3 eye, gfx::Vector3 at)
    {
        gfx::Matrix view, projection, world;
        const gfx::Vector3 up(0, 1, 0);
        gfx::MatrixLookAtLH(&view, &eye, &at, &up);
        gfx::MatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 2, 4.0f / 3.0f, 10.0f, 10000.0f);
        gfx::MatrixIdentity(&world);
        D3DDevice->SetTransform(gfx::TS_VIEW, &view.m[0][0]);
        D3DDevice->SetTransform(gfx::TS_PROJECTION, &projection.m[0][0]);
        D3DDevice->SetTransform(gfx::TS_WORLD, &world.m[0][0]);
        LevelMap* m = &LevelMaps[0];
        for (uint32_t i = 0; i < m->usedMaterialCount; ++i)
            m->buffers[i].primitiveCount = 0;
        UpdateViewClipVolume();
        CullMap(m);
        for (uint32_t i = 0; i < m->usedMaterialCount; ++i)
            if (m->buffers[i].lockFlag) {
                m->indexBuffers[i]->Unlock();
                m->buffers[i].lockFlag = 0;
            }
        return m->objectVisible;
    }
    uint32_t Primitives() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < LevelMaps[0].usedMaterialCount; ++i)
            n += LevelMaps[0].buffers[i].primitiveCount;
        return n;
    }
};

TEST_F(CullMapTest, FacesWindAlongTheirNormalsAndTheOccluderGoesAroundItsQuad)
{
    // The collision and the map's culling of clockwise faces take (c1 - c2) x (c0 - c2) as the front.
    const auto at = [](const float* v) { return gfx::Vector3(v[0], v[1], v[2]); };
    int faces = 0;
    for (const MapObject& o : LevelMaps[0].objects)
        for (const MapPolygon& p : o.polygons) {
            ASSERT_LE(p.firstVertex + p.CornerCount(), o.vertices.size());
            const gfx::Vector3 c0 = at(o.vertices[p.firstVertex].position);
            const gfx::Vector3 c1 = at(o.vertices[p.firstVertex + 1].position);
            const gfx::Vector3 c2 = at(o.vertices[p.firstVertex + 2].position);
            gfx::Vector3 n;
            const gfx::Vector3 a = c1 - c2, b = c0 - c2;
            gfx::Vec3Cross(&n, &a, &b);
            gfx::Vec3Normalize(&n, &n);
            EXPECT_NEAR(n.x * p.normal[0] + n.y * p.normal[1] + n.z * p.normal[2], 1.0f, 1e-5f) << faces;
            ++faces;
        }
    EXPECT_EQ(faces, 10);
    // Occluder corners follow each other around the quad: each side is an edge, never a diagonal.
    ASSERT_EQ(OcclusionPortals.size(), 1u);
    const OcclusionPortal& q = OcclusionPortals[0];
    for (int c = 0; c < 4; ++c) {
        int differing = 0;
        for (int axis = 0; axis < 3; ++axis)
            differing += q.Corner(c, axis) != q.Corner((c + 1) % 4, axis) ? 1 : 0;
        EXPECT_EQ(differing, 1) << "side " << c;
    }
}

TEST_F(CullMapTest, CamerasInsideAndOutsideTheRoomsSeeTheExpectedObjects)
{
    struct Case {
        const char* what;
        gfx::Vector3 eye, at;
        std::vector<uint8_t> visible;
    } cases[] = {
        { "first room toward the second", { 500, 150, 500 }, { 1500, 150, 500 }, { 1, 1 } },
        { "first room toward its west wall", { 500, 150, 500 }, { -500, 150, 500 }, { 1, 0 } },
        { "second room toward its east wall", { 1500, 150, 500 }, { 2500, 150, 500 }, { 0, 1 } },
        { "outside, looking away", { -500, 150, 500 }, { -1500, 150, 500 }, { 0, 0 } },
        { "outside, looking at the level", { -3000, 150, 500 }, { 0, 150, 500 }, { 1, 1 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cull(c.eye, c.at), c.visible) << c.what;
        const bool any = c.visible[0] || c.visible[1];
        EXPECT_EQ(Primitives() > 0, any) << c.what;
        if (any) {
            EXPECT_LE(VisibleMin[0], VisibleMax[0]) << c.what;
        }
    }
    // One-sided walls seen from behind are left out: from outside, west of the level, the first room's west
    // wall faces away; its floor still shows.
    Cull({ -3000, 150, 500 }, { 0, 150, 500 });
    const MapObject& room = LevelMaps[0].objects[0];
    ASSERT_GE(room.polygonVisible.size(), 4u);
    EXPECT_EQ(room.polygonVisible[3], 0); // the west wall faces +x
}

TEST_F(CullMapTest, NothingIsCulledWithoutDrawWorldAndStoredBytesAreReused)
{
    Cull({ 500, 150, 500 }, { 1500, 150, 500 });
    const uint32_t seen = Primitives();
    ASSERT_GT(seen, 0u);
    // Without recompute the last result counts again though the camera turned away.
    RecomputeVisibility = 0;
    MapVisibleStats = MapVisibilityStats();
    EXPECT_EQ(Cull({ 500, 150, 500 }, { -500, 150, 500 }), (std::vector<uint8_t> { 1, 1 }));
    EXPECT_GT(MapVisibleStats.triangles, 0u);
    RecomputeVisibility = 1;
    DrawWorld = 0;
    MapVisibleStats = MapVisibilityStats();
    Cull({ 500, 150, 500 }, { 1500, 150, 500 });
    EXPECT_EQ(MapVisibleStats.nodes, 0u);
    DrawWorld = 1;

    // A worker job writes only its own counts and lists.
    CullFrustum job;
    gfx::Matrix view, projection, vp;
    const gfx::Vector3 eye(500, 150, 500), at(1500, 150, 500), up(0, 1, 0);
    gfx::MatrixLookAtLH(&view, &eye, &at, &up);
    gfx::MatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 2, 1.0f, 10.0f, 10000.0f);
    gfx::MatrixMultiply(&vp, &view, &projection);
    job.SetFromMatrix(&vp.m[0][0]);
    const float point[3] = { 500, 150, 500 };
    CullMapInFrustum(&LevelMaps[0], nullptr, 3, job, point);
    uint32_t jobCount = 0;
    for (uint32_t i = 0; i < LevelMaps[0].usedMaterialCount; ++i) {
        jobCount += LevelMaps[0].jobPrimitiveCounts[3][i];
        EXPECT_EQ(LevelMaps[0].jobPrimitiveCounts[2][i], 0u);
    }
    EXPECT_GT(jobCount, 0u);
    DrawWorld = 0;
    CullMapInFrustum(&LevelMaps[0], nullptr, 3, job, point);
    DrawWorld = 1;
    for (uint32_t i = 0; i < LevelMaps[0].usedMaterialCount; ++i)
        EXPECT_EQ(LevelMaps[0].jobPrimitiveCounts[3][i], 0u);
}
