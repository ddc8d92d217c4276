// The sun rays on OpenGL: drawn into scene target 8 as strong as the view faces the sun, then blurred and added
// onto the frame once.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/post_effects.h"
#include "effects/screen_quad.h"
#include "effects/shadow_passes.h"
#include "effects/weather.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "test_support.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

// Draws the sun rays into scene target 8 and adds them onto the back buffer, checking the grey at
// the middle of each. SunRaysComposed links the two steps: DrawSunRays clears it when it has
// drawn, and ComposeSunRays sets it so that a repeated call adds nothing. The fixture saves the
// globals it overrides and supplies the view and both render targets.
constexpr uint32_t kW = 64, kH = 48;

class GlSunRaysTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        InitSceneEffects();
        InitPostProcessEffect();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        // TearDown restores these by position, so the order here and the indices there must change
        // together; the same goes for the flags below.
        m_saved = { ZFar, Fov, Aspect, SunRaysForce };
        m_savedFlags = { SunRays, HdrEnabled, MenuHdr, MenuSunrays, WeatherKind, SunRaysComposed };
        m_savedSun = SunLightIndex;
        ZFar = 1000.0f;
        Fov = 90.0f;
        Aspect = float(kW) / float(kH);
        SunRaysForce = 1.0f;
        SunRays = HdrEnabled = MenuHdr = MenuSunrays = 1;
        WeatherKind = 0;
        SunLightIndex = -1; // no directional light: grey rays, the disc placed straight up
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        // Look reads Aspect and ZFar, so both are set by now.
        Look({ 0, 0, 1 }, { 0, 1, 0 });
        for (int slot : { 0, 8 }) {
            ASSERT_EQ(device->CreateTexture(
                          kW, kH, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &SceneTextures[slot], nullptr),
                GFX_OK);
            SceneTextures[slot]->GetSurfaceLevel(0, &SceneSurfaces[slot]);
        }
    }
    void TearDown() override
    {
        for (int slot : { 0, 8 }) {
            // GetSurfaceLevel handed out a reference of its own, so the surface and its texture
            // are each released.
            SceneSurfaces[slot]->Release();
            SceneSurfaces[slot] = nullptr;
            SceneTextures[slot]->Release();
            SceneTextures[slot] = nullptr;
        }
        ReleaseScreenQuad();
        ReleaseAllEffects();
        ZFar = m_saved[0];
        Fov = m_saved[1];
        Aspect = m_saved[2];
        SunRaysForce = m_saved[3];
        SunRays = m_savedFlags[0];
        HdrEnabled = m_savedFlags[1];
        MenuHdr = m_savedFlags[2];
        MenuSunrays = m_savedFlags[3];
        WeatherKind = m_savedFlags[4];
        SunRaysComposed = m_savedFlags[5];
        SunLightIndex = m_savedSun;
        D3DDevice = nullptr;
    }
    // The eye sits at the origin, so the forward direction doubles as the point looked at. `up`
    // must not be parallel to it, which is why the vertical views in the cases pass z as up.
    void Look(Vector3 forward, Vector3 up)
    {
        const Vector3 eye { 0, 0, 0 };
        MatrixLookAtLH(&ViewMatrix, &eye, &forward, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        // With the eye at the origin the inverse view has no translation, so the whole matrix can
        // serve as the rotation.
        InverseViewRotation = InverseViewMatrix;
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, Aspect, 1.0f, ZFar);
        FillScreenQuad();
    }
    // Clears a scene target (or the back buffer for -1) and reads it back.
    void Clear(int slot, Color colour)
    {
        // Keeps hold of the bound target so it can be put back; for -1 that target is the one
        // cleared, so it must be the back buffer.
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        if (slot >= 0)
            device->SetRenderTarget(0, SceneSurfaces[slot]);
        device->Clear(0, nullptr, CLEAR_TARGET, colour, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    }
    int Centre(int slot)
    {
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        if (slot >= 0)
            device->SetRenderTarget(0, SceneSurfaces[slot]);
        // ReadTarget takes no slot and reads what is bound, hence the switch before it and the
        // restoring after.
        const std::vector<uint32_t> px = ReadTarget();
        device->SetRenderTarget(0, back.get());
        return int((At(px, kW / 2, kH / 2) >> 8) & 255);
    }

    EffectFilesFolder m_data { "effects.psh", "postprocess.psh" };
    std::array<float, 4> m_saved {};
    std::array<uint8_t, 6> m_savedFlags {};
    int32_t m_savedSun = -1;
};

TEST_F(GlSunRaysTest, RaysAreAsStrongAsTheViewFacesTheSun)
{
    // Grey 0.75 x (force 1 x k x 1.6) / 4 with k from 1 (facing the disc) down to 0.2 (facing away).
    struct {
        Vector3 forward, up;
        // On the 0..255 scale the formula is 76.5 x k: 77 for k = 1, 46 for k = 0.6 with the disc
        // at right angles to the view, and 15 for k = 0.2.
        int grey;
    } const cases[]
        = { { { 0, 1, 0 }, { 0, 0, 1 }, 77 }, { { 0, 0, 1 }, { 0, 1, 0 }, 46 }, { { 0, -1, 0 }, { 0, 0, 1 }, 15 } };
    for (const auto& c : cases) {
        Look(c.forward, c.up);
        Clear(8, 0xFF000000);
        // Set beforehand so that the 0 expected below can only come from DrawSunRays itself.
        SunRaysComposed = 1;
        DrawSunRays(0);
        EXPECT_EQ(SunRaysComposed, 0);
        EXPECT_NEAR(Centre(8), c.grey, 3) << c.forward.y;
    }
    // Rain, or the sun-ray option off, draws nothing.
    for (int off = 0; off < 2; ++off) {
        // Each round turns off one condition alone: first rain with the option on, then dry
        // weather with the option off.
        WeatherKind = off == 0 ? 1 : 0;
        MenuSunrays = off == 0 ? 1 : 0;
        Clear(8, 0xFF000000);
        SunRaysComposed = 1;
        DrawSunRays(0);
        // A skipped draw leaves the flag at 1, so a later compose has nothing new to add.
        EXPECT_EQ(SunRaysComposed, 1);
        EXPECT_EQ(Centre(8), 0);
    }
}

TEST_F(GlSunRaysTest, ComposedRaysAreAddedOnce)
{
    Clear(-1, 0xFF202020);
    Clear(8, 0xFF000000);
    DrawSunRays(0);
    ComposeSunRays();
    EXPECT_EQ(SunRaysComposed, 1);
    // The frame's 32 plus the 46 of a view at right angles to the sun gives 78.
    EXPECT_NEAR(Centre(-1), 0x20 + 46, 3);
    ComposeSunRays();
    // Adding the rays a second time would give about 124, far outside the tolerance.
    EXPECT_NEAR(Centre(-1), 0x20 + 46, 3);
}

} // namespace
