// Rain on OpenGL: the drops are drawn where the occlusion map shows open sky and nowhere under its roof.
#include "core/app_window.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "effects/world_lights.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/scene_tables.h"

#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 96, kH = 64;

class GlWeatherTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        InitSceneEffects();
        CreateQuadIndexBuffers();
        // The shared corner stream: (0, 0), (0, 1), (1, 0), (1, 1) for each quad.
        ASSERT_EQ(device->CreateVertexBuffer(16384 * 32, 0, 0, POOL_DEFAULT, &QuadCornerStream, nullptr), GFX_OK);
        void* data = nullptr;
        ASSERT_EQ(QuadCornerStream->Lock(0, 0, &data, 0), GFX_OK);
        static const float kCorners[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
        for (uint32_t q = 0; q < 16384; ++q)
            std::memcpy(static_cast<float*>(data) + 8 * q, kCorners, sizeof kCorners);
        QuadCornerStream->Unlock();
        // An opaque white streak picture.
        m_streak = MakeSolidTexture(device.get(), 0xFFFFFFFF);
        ASSERT_TRUE(m_streak);
        RainStreakTexture = m_streak;
        m_savedFar = ZFar;
        ZFar = 5000.0f;
        // The camera at the origin looking along +z (screen left is -x), the view direction with it.
        LookFrom({ 0, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, float(kW) / float(kH), ZFar);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        CameraViewDirection[0] = 0.0f, CameraViewDirection[1] = 0.0f, CameraViewDirection[2] = 1.0f;
        FrameTiming.speedFactor = 1.0f;
        GameTime = 0.0f;
        GameSrand(11);
        WeatherKind = 1;
        Def_Rain = RainEffect();
        Def_Rain.Init(6000, 2000.0f);
        ASSERT_TRUE(Def_Rain.mapDepthSurface) << "the occlusion map of a device without depth textures";
        device->GetRenderTarget(0, &m_backBuffer);
        // The first update renders the occlusion map (nothing of a level in it: open sky) and fills the drops.
        Def_Rain.Update();
        ASSERT_EQ(Def_Rain.activeDrops, 6000u);
    }
    void TearDown() override
    {
        WeatherKind = 0;
        Def_Rain.ReleaseDeviceObjects();
        Def_Rain.splashes.clear();
        RainStreakTexture = nullptr;
        m_streak->Release();
        m_backBuffer->Release();
        QuadCornerStream->Release();
        QuadCornerStream = nullptr;
        ReleaseQuadIndexBuffers();
        ReleaseAllEffects();
        ZFar = m_savedFar;
        D3DDevice = nullptr;
    }

    // Open sky over the whole occlusion map but its columns [0, split), which get a roof at the top of the map's
    // depth range.
    void RoofOver(int32_t split)
    {
        Ref<Surface> depth;
        device->GetDepthStencilSurface(depth.put());
        device->SetDepthStencilSurface(nullptr); // smaller than the map
        device->SetRenderTarget(0, Def_Rain.mapDepthSurface);
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        const Rect roof { 0, 0, split, Def_Rain.mapSize };
        if (split > 0)
            device->Clear(1, &roof, CLEAR_TARGET, 0x00000000u, 1.0f, 0);
        device->SetRenderTarget(0, m_backBuffer);
        device->SetDepthStencilSurface(depth.get());
    }

    // Rain pixels (anything but the black clear) in the columns [from, to).
    int RainPixels(const std::vector<uint32_t>& px, uint32_t from, uint32_t to)
    {
        int n = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = from; x < to; ++x)
                n += (At(px, x, y) & 0xFFFFFF) != 0;
        return n;
    }

    std::vector<uint32_t> DrawRain()
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
        device->SetRenderState(RS_STENCILENABLE, 0);
        device->BeginScene();
        Def_Rain.Draw();
        device->EndScene();
        return ReadTarget();
    }

    EffectFilesFolder m_data { "effects.psh" };
    Texture* m_streak = nullptr;
    Surface* m_backBuffer = nullptr;
    float m_savedFar = 0.0f;
};

TEST_F(GlWeatherTest, RainFallsUnderOpenSkyOnly)
{
    // Open sky everywhere: streaks on both halves of the screen.
    RoofOver(0);
    std::vector<uint32_t> px = DrawRain();
    EXPECT_GT(RainPixels(px, 0, kW / 2 - 2), 20);
    EXPECT_GT(RainPixels(px, kW / 2 + 2, kW), 20);
    // A roof over the world's -x half (the map's left columns, the screen's left half): no drop below it.
    RoofOver(Def_Rain.mapSize / 2);
    px = DrawRain();
    EXPECT_EQ(RainPixels(px, 0, kW / 2 - 2), 0);
    EXPECT_GT(RainPixels(px, kW / 2 + 2, kW), 20);
    // The sky queries of the first frame calibrated the rain loop; under the half roof fewer near pixels are open.
    Def_Rain.ReadRainVisibility();
    EXPECT_TRUE(Def_Rain.calibrated);
    ASSERT_GT(Def_Rain.nearReference, 0u);
    EXPECT_LT(Def_Rain.nearCount, Def_Rain.nearReference);
    EXPECT_GT(Def_Rain.farCount, 0u);
}

TEST_F(GlWeatherTest, SnowShowsUnderOpenSkyOnly)
{
    // A grey level ambient lights the flakes; the flake picture is the white streak texture.
    const int32_t savedAmbient = AmbientColor;
    AmbientColor = 0x00808080;
    SnowFlakeTexture = m_streak;
    WeatherKind = 2;
    CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = 0.0f;
    Def_Snow.Init(4000, 2000.0f);
    auto drawSnow = [&] {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
        device->SetRenderState(RS_STENCILENABLE, 0);
        device->BeginScene();
        Def_Snow.Draw();
        device->EndScene();
        return ReadTarget();
    };
    // The first frame of snow fills the flakes; the update writes them into their buffer.
    drawSnow();
    EXPECT_EQ(Def_Snow.activeFlakes, 4000u);
    Def_Snow.Update();
    RoofOver(0);
    std::vector<uint32_t> px = drawSnow();
    EXPECT_GT(RainPixels(px, 0, kW / 2 - 2), 20);
    EXPECT_GT(RainPixels(px, kW / 2 + 2, kW), 20);
    RoofOver(Def_Rain.mapSize / 2);
    px = drawSnow();
    EXPECT_EQ(RainPixels(px, 0, kW / 2 - 2), 0);
    EXPECT_GT(RainPixels(px, kW / 2 + 2, kW), 20);
    // The grey ambient alone leaves the flakes grey; the level's sun adds its red to every flake in the open.
    auto reddish = [&](const std::vector<uint32_t>& p, uint32_t from, uint32_t to) {
        int n = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = from; x < to; ++x)
                n += int((At(p, x, y) >> 16) & 0xFF) > int((At(p, x, y) >> 8) & 0xFF) + 16;
        return n;
    };
    EXPECT_EQ(reddish(px, 0, kW), 0);
    auto& lights = LevelMaps[kMainMapSlot].lights;
    lights.push_back(std::make_unique<MapLight>());
    SetLightVec(*lights.back(), worldlight::kBaseColor, Vector3(0.5f, 0.0f, 0.0f));
    const int32_t savedSun = SunLightIndex;
    SunLightIndex = int32_t(lights.size()) - 1;
    px = drawSnow();
    EXPECT_EQ(RainPixels(px, 0, kW / 2 - 2), 0);
    EXPECT_GT(reddish(px, kW / 2 + 2, kW), 20);
    SunLightIndex = savedSun;
    lights.pop_back();
    Def_Snow.ReleaseDeviceObjects();
    SnowFlakeTexture = nullptr;
    AmbientColor = savedAmbient;
}

} // namespace
