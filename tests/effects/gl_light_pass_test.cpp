// The light pass on OpenGL: a G-buffer of a floor seen from above, half of it marked as scene geometry in the
// stencil buffer, lit by one point light as the frame's first lighting pass.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/console_vars.h"
#include "effects/frame_lights.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "effects/screen_quad.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"
#include "world/map_visibility.h"

#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 128, kH = 96;

class GlLightPassTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        std::filesystem::create_directories(m_data.path() + "pshaders");
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/deffered.psh",
            m_data.path() + "pshaders/deffered.psh", std::filesystem::copy_options::overwrite_existing);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_savedMode = RendererMode;
        RendererMode = 1;
        CreateDeferredEffects();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        m_saved = { ZFar, Fov, Aspect };
        ZFar = 1000.0f;
        Fov = 90.0f;
        Aspect = float(kW) / float(kH);
        // Looking straight down; screen right is +x, screen up is +z.
        const Vector3 eye { 0, 0, 0 }, at { 0, -1, 0 }, up { 0, 0, 1 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, Aspect, 1.0f, ZFar);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        LightPass.RestoreDeviceObjects();
        FillScreenQuad();
    }
    void TearDown() override
    {
        LightPass.ReleaseDeviceObjects();
        if (LightPass.sliceBuffer)
            LightPass.sliceBuffer->Release();
        LightPass.sliceBuffer = nullptr;
        for (Texture*& t : SceneTextures)
            if (t) {
                t->Release();
                t = nullptr;
            }
        ReleaseAllEffects();
        RendererMode = m_savedMode;
        ZFar = m_saved[0];
        Fov = m_saved[1];
        Aspect = m_saved[2];
        ClearDynamicLights();
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }
    Texture* Target(int slot, Format format, Color clear)
    {
        EXPECT_EQ(
            device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &SceneTextures[slot], nullptr),
            GFX_OK);
        Ref<Surface> s;
        SceneTextures[slot]->GetSurfaceLevel(0, s.put());
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        device->Clear(0, nullptr, CLEAR_TARGET, clear, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
        return SceneTextures[slot];
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    uint8_t m_savedMode = 0;
    std::array<float, 3> m_saved {};
};

int Brightness(uint32_t argb)
{
    return int((argb >> 16) & 255) + int((argb >> 8) & 255) + int(argb & 255);
}

TEST_F(GlLightPassTest, PointLightLightsTheSceneGeometryAndLeavesTheSky)
{
    // Albedo grey, normals up, the floor 102 units below (depth 26/255 of zfar 1000).
    Target(kGBufferColourSlot, FMT_A8R8G8B8, 0x00808080);
    Target(kGBufferNormalSlot, FMT_A8R8G8B8, 0x0080FF80);
    Target(kGBufferDepthSlot, FMT_G16R16F, 0x001A0000);
    // The left half is scene geometry (stencil 2), the right half sky (0).
    const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->Clear(1, &left, CLEAR_STENCIL, 0, 1.0f, 2);

    // A point light 60 units above the floor over the middle of the left half.
    ClearDynamicLights();
    AddDynamicLight({ -70.0f, -42.0f, 0.0f }, 150.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    DefLightMult = 0.5f; // colour x 2 x 0.5 = white
    DeferredEffectSet.Slot(0)->SetVector(
        DeferredEffectSet.Slot(0)->GetParameterByName("Ambient"), { 0.1f, 0.1f, 0.1f, 1.0f });
    DeferredEffectSet.Slot(0)->SetVector(
        DeferredEffectSet.Slot(0)->GetParameterByName("EyeVector"), { 0.0f, 0.0f, 0.0f, 1.0f / ZFar });
    LightPass.SetupFrameLight(0, 50.0f, 1, 0);
    LightPass.castsShadows = 0;
    LightPass.StencilVolume(0);
    LightPass.BeginStates();
    LightPass.Draw();
    DeferredEffectSet.Slot(0)->EndPass();
    DeferredEffectSet.Slot(0)->End();
    DefLightMult = 1.0f;

    const std::vector<uint32_t> px = ReadTarget();
    // Under the light: x = 64 - 70 / 136 x 64, about 31.
    const int under = Brightness(At(px, 31, kH / 2));
    const int corner = Brightness(At(px, 1, 1));
    // Albedo 0.5 x (ambient 0.1 + N.L 1 x fall-off 1 - 60 / 150): about 0.35 under the light; the corner
    // is farther than the radius from the light's foot and gets little more than the ambient 0.05.
    EXPECT_NEAR(under, 3 * 89, 3 * 6);
    EXPECT_LT(corner, under - 90);
    EXPECT_GE(corner, 3 * 12);
    // The brightest pixel of the middle row lies under the light.
    uint32_t brightest = 0;
    for (uint32_t x = 0; x < kW; ++x)
        if (Brightness(At(px, x, kH / 2)) > Brightness(At(px, brightest, kH / 2)))
            brightest = x;
    EXPECT_NEAR(int(brightest), 31, 3);
    // The sky half is untouched.
    EXPECT_EQ(At(px, kW - 10, kH / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, kW / 2 + 2, 5) & 0xFFFFFF, 0u);
}

} // namespace
