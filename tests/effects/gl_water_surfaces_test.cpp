// The water surface on OpenGL: a shader-water pool seen from above is drawn in its water colour where it lies
// and nowhere else; seen at a low angle, shader water and plain water show their reflection cube.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/level_start.h"
#include "effects/water_passes.h"
#include "effects/water_surfaces.h"
#include "effects/weather.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/os/paths.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/pvolumes.h"

#include <cstring>
#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 96, kH = 96;

class GlWaterSurfacesTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        InitWaterEffect();
        InitSceneEffects();
        m_savedFar = ZFar;
        ZFar = 1000.0f;
        RendererMode = 1;
        ::PixelShaderVersion = 30;
        // The camera 300 above the origin looking straight down, 90 degrees.
        const Vector3 eye { 0, 300, 0 }, at { 0, 0, 0 }, up { 0, 0, 1 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, 1.0f, 1.0f, ZFar);
        BaseWorldMatrix = Matrix::Identity();
        CameraPosition[0] = 0;
        CameraPosition[1] = 300;
        CameraPosition[2] = 0;
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);
    }
    void TearDown() override
    {
        for (EnvCubeTexture& c : EnvCubeTextures)
            if (c.texture) {
                c.texture->Release();
                c.texture = nullptr;
            }
        if (SceneTextures[kGBufferDepthSlot]) {
            SceneTextures[kGBufferDepthSlot]->Release();
            SceneTextures[kGBufferDepthSlot] = nullptr;
        }
        ReleaseWaterSurfaces();
        ReleaseWaterPassObjects();
        PVolumes.clear();
        ViewCullFrustum = CullFrustum();
        ReleaseAllEffects();
        ZFar = m_savedFar;
        D3DDevice = nullptr;
    }

    EffectFilesFolder m_data { "water.psh", "effects.psh" };
    float m_savedFar = 0.0f;
};

// A pool 100 x 100 around the origin, its surface at height 20, red water; shader water or plain water.
PVolume RedPool(bool shaderWater = true)
{
    uint8_t r[kPVolumeRecordSize] = {};
    r[1] = 1;
    const float centre[3] = { 0, 0, 0 }, half[3] = { 50, 20, 50 };
    const int32_t type = 5;
    const uint32_t colour = 0xFFFF0000, grid = 4;
    std::memcpy(r + 4, centre, 12);
    std::memcpy(r + 16, half, 12);
    std::memcpy(r + 40, &type, 4);
    std::memcpy(r + 420, &colour, 4);
    r[426] = 1; // source alpha over inverse source alpha
    r[600] = shaderWater ? 1 : 0;
    std::memcpy(r + 604, &grid, 4);
    return PVolumeFromRecord(r, kPVolumeRecordSize);
}

TEST_F(GlWaterSurfacesTest, PoolIsDrawnInItsColourWhereItLies)
{
    PVolumes = { RedPool() };
    BuildPVolumes();
    InitWaterSurface();
    ASSERT_EQ(WaterSurfaceCount, 1);
    ASSERT_TRUE(WaterSurfaces[0].HasMesh());
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RS_STENCILENABLE, 0);
    DrawWaterSurfaces();
    std::vector<uint32_t> px = ReadTarget();
    // Seen from 280 above, the pool's half width of 50 covers about 18% of the half screen around the middle.
    const uint32_t middle = At(px, kW / 2, kH / 2);
    EXPECT_GT((middle >> 16) & 255, 150u) << std::hex << middle;
    EXPECT_LT((middle >> 8) & 255, 80u) << std::hex << middle;
    EXPECT_LT(middle & 255, 80u) << std::hex << middle;
    EXPECT_EQ(At(px, 4, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, kW - 5, kH / 2) & 0xFFFFFF, 0u);
    // The first drawing takes the shader water's fixed alpha.
    EXPECT_EQ(WaterSurfaces[0].alphaValue, 240);

    // No water in a mirrored view.
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ClipVolumeFirstPlane = 0;
    DrawWaterSurfaces();
    ClipVolumeFirstPlane = 1;
    px = ReadTarget();
    EXPECT_EQ(At(px, kW / 2, kH / 2) & 0xFFFFFF, 0u);
}

// The camera low over the pool's near edge, looking across it: the view grazes the water, which reflects most.
void LookAcrossThePool()
{
    const Vector3 eye { 0, 35, -90 }, at { 0, 20, 0 }, up { 0, 1, 0 };
    MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
    CameraPosition[0] = eye.x;
    CameraPosition[1] = eye.y;
    CameraPosition[2] = eye.z;
    const Matrix vp = ViewMatrix * ProjectionMatrix;
    ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);
}

// A cube of one colour in every face, in the first cube slot.
int32_t GreenCube(Device* device)
{
    CubeTexture* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube, nullptr), GFX_OK);
    for (int face = 0; face < 6; ++face) {
        LockedRect r;
        EXPECT_EQ(cube->LockRect(CubeFace(face), 0, &r, nullptr, 0), GFX_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = 0xFF00FF00;
        cube->UnlockRect(CubeFace(face), 0);
    }
    EnvCubeTextures[0].texture = cube;
    return 0;
}

TEST_F(GlWaterSurfacesTest, PoolShowsItsReflectionCube)
{
    MakeFarSceneDepth(device.get(), kW, kH);
    FogDef = 0;
    WeatherKind = 0;
    LookAcrossThePool();
    const int32_t cube = GreenCube(device.get());
    for (const bool shaderWater : { true, false }) {
        SCOPED_TRACE(shaderWater ? "shader water" : "plain water");
        ReleaseWaterSurfaces();
        PVolumes = { RedPool(shaderWater) };
        BuildPVolumes();
        InitWaterSurface();
        ASSERT_EQ(WaterSurfaceCount, 1);
        uint32_t green[2] = {};
        for (int withCube = 0; withCube < 2; ++withCube) {
            WaterSurfaces[0].cubeSlot = withCube ? cube : -1;
            device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
            device->SetRenderState(RS_STENCILENABLE, 0);
            // A cube left bound by an earlier draw must not stand in for the surface's own.
            device->SetTexture(1, nullptr);
            device->SetTexture(4, nullptr);
            DrawWaterSurfaces();
            const std::vector<uint32_t> px = ReadTarget();
            // The pool's centre lies in the middle of the screen, seen 9.5 degrees from its surface.
            const uint32_t middle = At(px, kW / 2, kH / 2);
            green[withCube] = (middle >> 8) & 255;
            EXPECT_GT((middle >> 16) & 255, 20u) << "the water's own red";
        }
        // Without its wave frames the plain water leans towards the camera and reflects about a fifth: 30 or more.
        EXPECT_LT(green[0], 10u);
        EXPECT_GT(green[1], green[0] + 20u);
    }
}

} // namespace
