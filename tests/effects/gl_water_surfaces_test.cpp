// The water surface on OpenGL: a shader-water pool seen from above is drawn in its water colour where it lies
// and nowhere else.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/level_start.h"
#include "effects/water_passes.h"
#include "effects/water_surfaces.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/os/paths.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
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

// A pool 100 x 100 around the origin, its surface at height 20, red water.
PVolume RedPool()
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
    r[600] = 1; // shader water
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

} // namespace
