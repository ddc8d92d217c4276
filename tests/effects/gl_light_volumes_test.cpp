// The map spot lights' volumes on OpenGL: a lit spot light seen along its axis adds its slices up towards the
// middle; lights that are not lit spot lights this frame add nothing.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "effects/projectors.h"
#include "effects/world_lights.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"

#include <cmath>
#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 128, kH = 96;

class GlLightVolumesTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        std::filesystem::create_directories(m_data.path() + "pshaders");
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/effects.psh",
            m_data.path() + "pshaders/effects.psh", std::filesystem::copy_options::overwrite_existing);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        InitSceneEffects();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        m_savedFar = ZFar;
        ZFar = 1000.0f;
        // The camera at the origin looking along +z, 90 degrees vertically.
        const Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, float(kW) / float(kH), 1.0f, ZFar);
        LightPass.RestoreDeviceObjects();
        CreateQuadIndexBuffers();
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &m_glow, nullptr), GFX_OK);
        LockedRect r;
        ASSERT_EQ(m_glow->LockRect(0, &r, nullptr, 0), GFX_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = 0xFFFFFFFF;
        m_glow->UnlockRect(0);
        BeamGlowTexture = m_glow;
        MakeFarSceneDepth(device.get(), kW, kH);
        LevelMaps[0].lights.clear();
    }
    void TearDown() override
    {
        LevelMaps[0].lights.clear();
        BeamGlowTexture = nullptr;
        m_glow->Release();
        SceneTextures[kGBufferDepthSlot]->Release();
        SceneTextures[kGBufferDepthSlot] = nullptr;
        for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
            (*b)->Release();
            *b = nullptr;
        }
        ReleaseLightPassObjects();
        ReleaseAllEffects();
        ZFar = m_savedFar;
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }

    // A spot light 100 in front of the camera shining away from it, lit this frame; reach 500, half-angle 0.5.
    MapLight& AddSpot()
    {
        using namespace worldlight;
        auto light = std::make_unique<MapLight>();
        MapLight& l = *light;
        l.bytes[kEnabled] = 1;
        l.bytes[kKind] = kSpot;
        l.bytes[kFrameVisible] = 1;
        SetLightVec(l, kPosition, { 0, 0, 100 });
        SetLightVec(l, kDirection, { 0, 0, -1 }); // the stored direction points back at the light
        SetLightFloat(l, kAttenEnd, 500.0f);
        SetLightFloat(l, kCosHalfCone, std::cos(0.5f));
        SetLightVec(l, kCurrentColor, { 0.125f, 0.125f, 0.125f });
        LevelMaps[0].lights.push_back(std::move(light));
        return l;
    }

    std::vector<uint32_t> Draw()
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
        device->SetRenderState(RS_STENCILENABLE, 0);
        DrawLightVolumes();
        return ReadTarget();
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    Texture* m_glow = nullptr;
    float m_savedFar = 0.0f;
};

int Grey(uint32_t argb)
{
    return int((argb >> 8) & 255);
}

TEST_F(GlLightVolumesTest, ALitSpotLightsSlicesAddUpAlongItsCone)
{
    AddSpot();
    const std::vector<uint32_t> px = Draw();
    // On the axis all 16 slices add 0.2 x the colour, which falls from 0.125 to black: 0.125 x 0.2 x 8 (51).
    const int middle = Grey(At(px, kW / 2, kH / 2));
    EXPECT_NEAR(middle, 51, 4);
    // A quarter of the way out the slices nearer than about 80 from the light are too narrow to reach: about 33.
    const int aside = Grey(At(px, 75, kH / 2));
    EXPECT_GT(aside, 20);
    EXPECT_LT(aside, middle - 8);
    // Beyond the cone's far end nothing is drawn.
    EXPECT_EQ(At(px, kW - 8, kH / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, 1, 1) & 0xFFFFFF, 0u);
}

TEST_F(GlLightVolumesTest, OnlyLitSpotLightsGetAVolume)
{
    using namespace worldlight;
    const struct {
        const char* what;
        size_t offset;
        uint8_t value;
    } cases[] = {
        { "a point light", kKind, kPoint },
        { "a directional light", kKind, kDirectional },
        { "a switched-off light", kEnabled, 0 },
        { "a removed light", kRemoved, 1 },
        { "a light not lit this frame", kFrameVisible, 0 },
    };
    for (const auto& c : cases) {
        LevelMaps[0].lights.clear();
        AddSpot().bytes[c.offset] = c.value;
        const std::vector<uint32_t> px = Draw();
        EXPECT_EQ(At(px, kW / 2, kH / 2) & 0xFFFFFF, 0u) << c.what;
    }
    // A spot light after a light without a volume is still drawn.
    LevelMaps[0].lights.clear();
    AddSpot().bytes[kKind] = kPoint;
    AddSpot();
    EXPECT_NEAR(Grey(At(Draw(), kW / 2, kH / 2)), 51, 4);
}

} // namespace
