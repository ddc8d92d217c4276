// The legacy renderer's grass on OpenGL: near polygons sway through the grass programs by their blades' weights,
// the tips circling a fixed distance about their baked places; farther polygons, garden grass and a renderer
// without the programs draw the baked vertices where they lie.
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/grass.h"
#include "world/level_map.h"
#include "world/scene_tables.h"

#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

constexpr uint32_t kSize = 128;
constexpr int kGrassTexture = 30;

class GlLegacyGrass : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kSize, kSize);
        D3DDevice = device.get();
        m_savedMode = RendererMode;
        RendererMode = 0;
        GrassEnabled = 1;
        MenuGrass = 1;
        GrassAnimation = 1;
        GrassBakedForShader = false;
        const std::string dir = testing_support::RepoDataDir() + "/vshader/";
        ASSERT_EQ(
            device->CreateVertexShader(testing_support::ReadFile(dir + "grass1.vsh").c_str(), &BumpVertexShaders[0]),
            GFX_OK);
        ASSERT_EQ(
            device->CreateVertexShader(testing_support::ReadFile(dir + "grass1_fog.vsh").c_str(), &VertexShaders[61]),
            GFX_OK);
        ASSERT_EQ(device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Model, 0), &ModelVertexDecls[0]),
            GFX_OK);
        // A white, opaque grass picture for the ordinary and the garden grass.
        MdlTexture& t = MdlTextures[kGrassTexture];
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t.texture, nullptr), GFX_OK);
        LockedRect r;
        ASSERT_EQ(t.texture->LockRect(0, &r, nullptr, 0), GFX_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = 0xFFFFFFFFu;
        t.texture->UnlockRect(0);
        t.frameCount = 1;
        t.loaded = true;
        GrassTypes[0].texture = GrassTypes[10].texture = kGrassTexture;
        // The view: 20 units above the ground looking straight down, 90 degrees.
        const Vector3 eye { 0, 20, 0 }, at { 0, 0, 0 }, up { 0, 0, 1 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, 1.0f, 1.0f, 1000.0f);
        device->SetTransform(TS_VIEW, ViewMatrix.data());
        device->SetTransform(TS_PROJECTION, ProjectionMatrix.data());
        for (float& c : CameraPosition)
            c = 0.0f;
        // One node, one object, one polygon with one material.
        LevelMap& map = LevelMaps[kMainMapSlot];
        map.objects.resize(1);
        MapObject& o = map.objects[0];
        o.polygons.resize(1);
        o.polygonBounds.resize(1);
        o.polygonVisible = { 1 };
        o.polygonVisible2 = { 1 };
        o.polygonPlaneDistance = { 0.0f };
        map.materials.resize(1);
        map.usedMaterials[0].material = 0;
        map.objectCount = 1;
        map.objectVisible = { 1 };
        map.nodes[0].objectCount = 1;
        map.nodes[0].objectList = { 0 };
        map.nodeVisible[0] = 1;
        LevelPolygonGrass.assign(1, std::vector<PolygonGrass>(1));
    }
    void TearDown() override
    {
        ReleaseLevelGrass();
        LevelMap& map = LevelMaps[kMainMapSlot];
        map.objects.clear();
        map.objectVisible.clear();
        map.materials.clear();
        map.objectCount = 0;
        map.nodes[0] = MapNode();
        map.nodeVisible[0] = 0;
        GrassTypes[0].texture = GrassTypes[10].texture = -1;
        MdlTexture& t = MdlTextures[kGrassTexture];
        if (t.texture)
            t.texture->Release();
        t = MdlTexture();
        ReleaseShaderTables();
        FogEnabled = 0;
        RendererMode = m_savedMode;
        D3DDevice = nullptr;
    }

    // A polygon's grass: a 4 x 4 square on the ground round (x, 0, 0) whose vertices all weigh `weight`.
    void BakeSquare(float weight, size_t polygon = 0, float x = 0.0f)
    {
        PolygonGrass& g = LevelPolygonGrass[0][polygon];
        g.vertexCount = 4;
        g.triangleCount = 2;
        ASSERT_EQ(device->CreateVertexBuffer(
                      4 * kGrassVertexStride, USAGE_WRITEONLY, 0, POOL_MANAGED, &g.vertexBuffer, nullptr),
            GFX_OK);
        ASSERT_EQ(
            device->CreateIndexBuffer(12, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &g.indexBuffer, nullptr), GFX_OK);
        uint8_t* v = nullptr;
        ASSERT_EQ(g.vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), 0), GFX_OK);
        const float corners[4][2] = { { -2, -2 }, { 2, -2 }, { 2, 2 }, { -2, 2 } };
        for (const auto& c : corners) {
            const float position[3] = { x + c[0], 0.0f, c[1] }, uv[2] = { 0.5f, 0.5f };
            const uint32_t colour = 0xFFFFFFFFu;
            std::memcpy(v, position, 12);
            std::memcpy(v + 12, &colour, 4);
            std::memcpy(v + 16, uv, 8);
            std::memcpy(v + 24, &weight, 4);
            v += kGrassVertexStride;
        }
        g.vertexBuffer->Unlock();
        uint16_t* i = nullptr;
        ASSERT_EQ(g.indexBuffer->Lock(0, 0, reinterpret_cast<void**>(&i), 0), GFX_OK);
        const uint16_t indices[6] = { 0, 1, 2, 0, 2, 3 };
        std::memcpy(i, indices, sizeof indices);
        g.indexBuffer->Unlock();
    }

    // The centre of the drawn pixels, in pixels.
    std::pair<float, float> DrawnCentre() { return DrawnCentres(kSize)[0]; }
    // The centres of the drawn pixels left of column `split` and from it on (the second {-1, -1} for a split at the
    // right edge).
    std::vector<std::pair<float, float>> DrawnCentres(uint32_t split)
    {
        device->BeginScene();
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        DrawGrass();
        device->EndScene();
        const std::vector<uint32_t> px = ReadTarget();
        return { Centre(px, 0, split), split < kSize ? Centre(px, split, kSize) : std::pair { -1.0f, -1.0f } };
    }
    std::pair<float, float> Centre(const std::vector<uint32_t>& px, uint32_t x0, uint32_t x1)
    {
        float sx = 0.0f, sy = 0.0f;
        int n = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if ((At(px, x, y) & 0xFFFFFFu) != 0) {
                    sx += float(x) + 0.5f;
                    sy += float(y) + 0.5f;
                    ++n;
                }
        EXPECT_GT(n, 20);
        return { n ? sx / float(n) : -1.0f, n ? sy / float(n) : -1.0f };
    }

    // Pixels a world distance on the ground spans in the view.
    static float PixelsPerUnit()
    {
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        const Vector3 a { 0, 0, 0 }, b { 1, 0, 0 };
        Vector3 pa, pb;
        Vec3TransformCoord(&pa, &a, &vp);
        Vec3TransformCoord(&pb, &b, &vp);
        return std::fabs(pb.x - pa.x) * 0.5f * float(kSize);
    }

    uint8_t m_savedMode = 0;
};

} // namespace

TEST_F(GlLegacyGrass, NearBladesSwayByTheirWeightOthersStayBaked)
{
    struct Case {
        const char* what;
        float weight;
        float distance; // of the polygon's bounds centre from the eye
        bool garden, fog, programs;
        float sway; // units the square moves
    };
    const Case cases[] = {
        { "roots stay", 0.0f, 100.0f, false, false, true, 0.0f },
        { "tips circle 4 units out", 1.0f, 100.0f, false, false, true, 4.0f },
        { "half-way up, half as far", 0.5f, 100.0f, false, false, true, 2.0f },
        { "the fog program sways alike", 1.0f, 100.0f, false, true, true, 4.0f },
        { "just within 3,000 units", 1.0f, 2999.0f, false, false, true, 4.0f },
        { "beyond 3,000 units as baked", 1.0f, 3001.0f, false, false, true, 0.0f },
        { "garden grass as baked", 1.0f, 100.0f, true, false, true, 0.0f },
        { "without the programs as baked", 1.0f, 100.0f, false, false, false, 0.0f },
    };
    const float scale = PixelsPerUnit();
    ASSERT_GT(scale, 1.0f);
    // Where the baked square lies: about the middle of the view.
    BakeSquare(0.0f);
    const auto [restX, restY] = DrawnCentre();
    EXPECT_NEAR(restX, float(kSize) * 0.5f, 1.0f);
    EXPECT_NEAR(restY, float(kSize) * 0.5f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseLevelGrass();
        LevelPolygonGrass.assign(1, std::vector<PolygonGrass>(1));
        BakeSquare(c.weight);
        LevelMap& map = LevelMaps[kMainMapSlot];
        map.objects[0].polygonBounds[0].centre[0] = c.distance;
        map.materials[0].SetFlags(c.garden ? 2 : 1);
        FogEnabled = c.fog ? 1 : 0;
        GrassAnimation = c.programs ? 1 : 0;
        const auto [x, y] = DrawnCentre();
        const float moved = std::hypot(x - restX, y - restY) / scale;
        EXPECT_NEAR(moved, c.sway, 0.25f) << "centre at " << x << ", " << y;
    }
    // The renderer is left without a program.
    VertexShader* left = reinterpret_cast<VertexShader*>(1);
    device->GetVertexShader(&left);
    EXPECT_EQ(left, nullptr);
}

// One walk over near and far polygons switches between the program and the baked vertices as it goes, in either
// order.
TEST_F(GlLegacyGrass, AWalkSwitchesBetweenSwayingAndBakedPolygons)
{
    LevelMap& map = LevelMaps[kMainMapSlot];
    MapObject& o = map.objects[0];
    o.polygons.resize(2);
    o.polygonBounds.resize(2);
    o.polygonVisible = { 1, 1 };
    o.polygonVisible2 = { 1, 1 };
    o.polygonPlaneDistance = { 0.0f, 0.0f };
    map.materials[0].SetFlags(1);
    const float scale = PixelsPerUnit();
    // Left and right of the middle, 12 units out: apart however they sway.
    auto bake = [&] {
        ReleaseLevelGrass();
        LevelPolygonGrass.assign(1, std::vector<PolygonGrass>(2));
        BakeSquare(1.0f, 0, -12.0f);
        BakeSquare(1.0f, 1, 12.0f);
    };
    bake();
    GrassAnimation = 0;
    const auto rest = DrawnCentres(kSize / 2);
    GrassAnimation = 1;
    for (int nearFirst : { 1, 0 }) {
        SCOPED_TRACE(nearFirst ? "near, then far" : "far, then near");
        bake();
        o.polygonBounds[0].centre[0] = nearFirst ? 100.0f : 5000.0f - 1.0f;
        o.polygonBounds[1].centre[0] = nearFirst ? 4000.0f : 100.0f;
        const auto got = DrawnCentres(kSize / 2);
        for (int i : { 0, 1 }) {
            const bool near = (i == 0) == (nearFirst == 1);
            const float moved = std::hypot(got[i].first - rest[i].first, got[i].second - rest[i].second) / scale;
            EXPECT_NEAR(moved, near ? 4.0f : 0.0f, 0.25f) << "polygon " << i;
        }
    }
}
