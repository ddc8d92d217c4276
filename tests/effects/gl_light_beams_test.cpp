// The spot-light beams on OpenGL: the slices of a beam seen along its axis add up towards its middle.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"

#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 128, kH = 96;

class GlLightBeamsTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        InitSceneEffects();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        m_savedFar = ZFar;
        ZFar = 1000.0f;
        // The camera at the origin looking along +z, 90 degrees vertically.
        LookFrom({ 0, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, float(kW) / float(kH), ZFar);
        LightPass.RestoreDeviceObjects();
        CreateQuadIndexBuffers(); // as the device start-up makes them
        // A white glow texture and a scene depth at the far plane everywhere.
        m_glow = MakeSolidTexture(device.get(), 0xFFFFFFFF);
        ASSERT_TRUE(m_glow);
        BeamGlowTexture = m_glow;
        MakeFarSceneDepth(device.get(), kW, kH);
        ClearDynamicLights();
    }
    void TearDown() override
    {
        ClearDynamicLights();
        BeamGlowTexture = nullptr;
        m_glow->Release();
        SceneTextures[kGBufferDepthSlot]->Release();
        SceneTextures[kGBufferDepthSlot] = nullptr;
        ReleaseQuadIndexBuffers();
        ReleaseLightPassObjects();
        ReleaseAllEffects();
        ZFar = m_savedFar;
        D3DDevice = nullptr;
    }

    EffectFilesFolder m_data { "effects.psh" };
    Texture* m_glow = nullptr;
    float m_savedFar = 0.0f;
};

int Grey(uint32_t argb)
{
    return int((argb >> 8) & 255);
}

TEST_F(GlLightBeamsTest, SlicesAddUpTowardsTheBeamsAxis)
{
    // A spot 100 in front of the camera shining straight away from it: its 16 slices face the camera, and each
    // adds 0.2 x its colour, which falls from the light's colour to black over the slices.
    const Vector3 away { 0, 0, 1 };
    AddDynamicLight({ 0, 0, 100 }, 500.0f, 0x00202020, 1, 0.5f, &away, -1, 0.0f);
    CommitDynamicLights();
    DynamicLights[0].beam = 1;
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->SetRenderState(RS_STENCILENABLE, 0);
    DrawSpotLightBeams();
    const std::vector<uint32_t> px = ReadTarget();
    // On the axis every slice adds: 0x20 / 255 x 0.2 x (16 - 8) = 0.2 (51 of 255).
    const int middle = Grey(At(px, kW / 2, kH / 2));
    EXPECT_NEAR(middle, 51, 4);
    // The slices grow from 60 to 200 across while their distance grows from 105 to 386, so near the beam's edge
    // only the nearest, brightest two or three reach: about 15.
    const int aside = Grey(At(px, 90, kH / 2));
    EXPECT_GT(aside, 5);
    EXPECT_LT(aside, middle - 15);
    // The corners lie outside every slice.
    EXPECT_EQ(At(px, 1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, kW - 2, kH - 2) & 0xFFFFFF, 0u);
}

} // namespace
