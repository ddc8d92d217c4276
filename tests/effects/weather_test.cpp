// The weather without a device: lightning timing with its thunder clap, the rain loop's loudness from the sky
// queries, drops and flakes running out when the weather stops, splash ageing within the shared buffer, and snow
// flakes wrapping around the camera's box.
#include "core/app_window.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/render_passes.h"
#include "effects/weather.h"
#include "effects/weather_private.h"
#include "effects/world_lights.h"
#include "persons/console_vars.h"
#include "render/map_scene.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = D3DDevice;
        D3DDevice = nullptr;
        GameSrand(7);
        GameTime = 0.0f;
        FrameTiming.speedFactor = 1.0f;
        WeatherKind = 1;
        DisableSun = 0;
        SunBlockedByVolume = 0;
        SunLightIndex = -1;
        LevelMaps[0].lights.clear();
        LevelMaps[0].boxMin[0] = LevelMaps[0].boxMin[1] = LevelMaps[0].boxMin[2] = -1000.0f;
        LevelMaps[0].boxMax[0] = LevelMaps[0].boxMax[1] = LevelMaps[0].boxMax[2] = 1000.0f;
        LevelLoader.fogColour = 0x00204060u;
        Def_Rain = RainEffect();
        rain.Init(6000, 2000.0f);
        rain.InitLighting();
    }
    void TearDown() override
    {
        WeatherKind = 0;
        LevelMaps[0].lights.clear();
        Def_Rain = RainEffect();
        D3DDevice = m_device;
    }

    RainEffect& rain = Def_Rain;
    Device* m_device = nullptr;
};

TEST_F(WeatherTest, FlashesComeAfterThePauseAndEndWithThunderAndTheFogBack)
{
    // Without a directional light the flash gets a light of its own, switched off.
    ASSERT_EQ(rain.flashLight, 0);
    ASSERT_EQ(WorldLightCount(), 1);
    MapLight& light = *GetWorldLight(rain.flashLight);
    EXPECT_EQ(light.bytes[worldlight::kEnabled], 0);
    EXPECT_EQ(light.bytes[worldlight::kKind], worldlight::kDirectional);

    const float frame = 1.0f / 30.0f;
    float flashStartedAt = -1.0f, lastEnd = 0.0f;
    int flashes = 0, lastThunder = -1, lastBolt = -1;
    for (int f = 0; f < 30 * 120; ++f) {
        GameTime = f * frame;
        const uint8_t wasActive = rain.flashActive;
        rain.UpdateLightning();
        if (!wasActive && rain.flashActive) {
            // A flash never starts within ten seconds of the last one's end; its bolt differs from the last.
            EXPECT_GT(GameTime - lastEnd, 10.0f);
            EXPECT_NE(rain.currentBolt, lastBolt);
            lastBolt = rain.currentBolt;
            EXPECT_GE(rain.flashDuration, 1.0f);
            EXPECT_LE(rain.flashDuration, 1.5f);
            EXPECT_EQ(rain.currentThunder, lastThunder) << "no clap at the start of a flash";
            flashStartedAt = GameTime;
        } else if (wasActive && rain.flashActive) {
            // While it flashes the light is on and the fog is pulled towards the flash colour.
            EXPECT_EQ(light.bytes[worldlight::kEnabled], 1);
            EXPECT_NE(LevelLoader.fogColour, 0x00204060u);
        } else if (wasActive && !rain.flashActive) {
            // The clap comes when the flash ends, flashDuration after its start: a new one each time.
            EXPECT_GT(GameTime - flashStartedAt, rain.flashDuration);
            EXPECT_LE(GameTime - flashStartedAt, rain.flashDuration + frame + 1e-4f);
            EXPECT_GE(rain.currentThunder, 0);
            EXPECT_LT(rain.currentThunder, 4);
            EXPECT_NE(rain.currentThunder, lastThunder);
            lastThunder = rain.currentThunder;
            EXPECT_EQ(LevelLoader.fogColour, 0x00204060u);
            EXPECT_EQ(light.bytes[worldlight::kEnabled], 0);
            lastEnd = GameTime;
            ++flashes;
        }
    }
    EXPECT_GE(flashes, 3);

    // With one clap and one bolt loaded the same ones come again (no endless search for another).
    rain.thunderCount = 1;
    rain.boltCount = 1;
    int single = 0;
    for (int f = 0; f < 30 * 40; ++f) {
        GameTime = 200.0f + f * frame;
        const uint8_t wasActive = rain.flashActive;
        rain.UpdateLightning();
        if (wasActive && !rain.flashActive) {
            EXPECT_EQ(rain.currentThunder, 0);
            EXPECT_EQ(rain.currentBolt, 0);
            ++single;
        }
    }
    EXPECT_GE(single, 2);

    // Neither with the sun switched off nor with the hero in a sunless volume does a flash start.
    for (uint8_t* block : { &DisableSun, &SunBlockedByVolume }) {
        *block = 1;
        rain.flashActive = 0;
        rain.flashStart = 0.0f;
        for (int f = 0; f < 300; ++f) {
            GameTime = 1000.0f + f * frame;
            rain.UpdateLightning();
            ASSERT_EQ(rain.flashActive, 0);
        }
        *block = 0;
    }
}

TEST_F(WeatherTest, LevelDirectionalLightIsTheFlashLight)
{
    LevelMaps[0].lights.clear();
    LevelMaps[0].lights.push_back(std::make_unique<MapLight>());
    LevelMaps[0].lights.push_back(std::make_unique<MapLight>());
    SunLightIndex = 1;
    rain.InitLighting();
    EXPECT_EQ(rain.flashLight, 1);
    EXPECT_EQ(WorldLightCount(), 2);
    EXPECT_EQ(ActiveLightningFlashLight(), -1);
    rain.flashActive = 1;
    EXPECT_EQ(ActiveLightningFlashLight(), 1);
}

TEST_F(WeatherTest, RainLoopFollowsTheOpenSky)
{
    // The first pair after the level start is the reference and changes nothing.
    rain.ApplyRainVisibility(1000, 4000);
    EXPECT_EQ(rain.nearReference, 1000u);
    EXPECT_EQ(rain.farReference, 4000u);
    EXPECT_EQ(rain.fadeTo, -10000.0f);
    const struct {
        uint32_t nearCount, farCount, nearReference;
        float target;
    } cases[] = {
        { 1000, 4000, 1000, 0.0f }, // all open
        { 500, 4000, 1000, 0.0f }, // half open is loud already
        { 250, 0, 1000, -2500.0f }, { 100, 1000, 1000, -1000.0f }, // raised to 0.4 with open sky farther off
        { 0, 1000, 1000, -2000.0f }, // nothing near, some far: 0.3
        { 0, 0, 1000, -10000.0f }, // nothing anywhere: silent, not -5000
        { 10, 0, 0, 0.0f }, // a reference without near pixels says nothing: full
    };
    for (const auto& c : cases) {
        rain.nearReference = c.nearReference;
        rain.rainVolume = -1234;
        rain.fadeProgress = 0.7f;
        rain.ApplyRainVisibility(c.nearCount, c.farCount);
        EXPECT_NEAR(rain.fadeTo, c.target, 0.5f) << c.nearCount << " " << c.farCount;
        EXPECT_EQ(rain.fadeFrom, -1234.0f);
        EXPECT_EQ(rain.fadeProgress, 0.0f);
    }
}

TEST_F(WeatherTest, DropsRunOutOnlyWhenTheRainStops)
{
    ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
    rain.Update();
    ASSERT_EQ(rain.activeDrops, 6000u);
    // Another weather value keeps the drops falling; 0 lets every drop that leaves the bottom go.
    WeatherKind = 2;
    for (int f = 0; f < 40; ++f)
        rain.Update();
    EXPECT_EQ(rain.activeDrops, 6000u);
    WeatherKind = 0;
    uint32_t last = rain.activeDrops;
    bool fell = false;
    // A drop that leaves is put back at the top while the last one stops: the count falls by a share a frame.
    for (int f = 0; f < 1000 && rain.activeDrops > 0; ++f) {
        rain.Update();
        EXPECT_LE(rain.activeDrops, last);
        fell |= rain.activeDrops < last;
        last = rain.activeDrops;
    }
    EXPECT_TRUE(fell);
    EXPECT_EQ(rain.activeDrops, 0u);
}

TEST_F(WeatherTest, SplashesAgeWithinTheSharedBuffer)
{
    rain.splashes.clear();
    for (int i = 0; i < 700; ++i) {
        rain.splashes.push_back(std::make_unique<RainSplash>());
        rain.splashes.back()->active = 1;
        rain.splashes.back()->age = 6.5f;
    }
    std::vector<SplashVertex> out(700 * 4);
    // 682 fit (65,472 of 65,536 bytes); the rest neither age nor draw.
    EXPECT_EQ(AgeAndWriteSplashes(rain, out.data()), 682u);
    EXPECT_EQ(rain.splashes[681]->active, 0);
    EXPECT_EQ(out[4 * 681].frame, 7.0f) << "an ending splash shows its last frame once more";
    EXPECT_EQ(rain.splashes[682]->active, 1);
    EXPECT_EQ(rain.splashes[682]->age, 6.5f);
    // The next walk reaches the rest; ended records are skipped.
    EXPECT_EQ(AgeAndWriteSplashes(rain, out.data()), 18u);
    EXPECT_EQ(AgeAndWriteSplashes(rain, out.data()), 0u);
}

TEST(SnowTest, FlakesWrapAroundTheBoxOneAxisAFrame)
{
    Device* saved = D3DDevice;
    D3DDevice = nullptr;
    GameSrand(3);
    FrameTiming.speedFactor = 1.0f;
    CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = 0.0f;
    SnowEffect snow;
    snow.Init(4, 2000.0f);
    WeatherKind = 2;
    snow.activeFlakes = 4;
    for (SnowFlake& f : snow.flakes) {
        f.speed = 0.0f; // only the wrapping moves them
        f.dirFrom = f.dirTo = Vector3(0, -1, 0);
    }
    // Past a corner: x wraps this frame, z the next. Below the box: restarted at its top.
    snow.flakes[0].position = Vector3(2100.0f, 0.0f, -2100.0f);
    snow.flakes[1].position = Vector3(0.0f, -1100.0f, 0.0f);
    snow.Update();
    EXPECT_FLOAT_EQ(snow.flakes[0].position.x, -1900.0f);
    EXPECT_FLOAT_EQ(snow.flakes[0].position.z, -2100.0f);
    EXPECT_GE(snow.flakes[1].position.y, 950.0f);
    EXPECT_LE(snow.flakes[1].position.y, 1000.0f);
    snow.Update();
    EXPECT_FLOAT_EQ(snow.flakes[0].position.z, 1900.0f);
    EXPECT_EQ(snow.activeFlakes, 4u);
    // When the snow stops, every flake that leaves the box is one fewer.
    WeatherKind = 0;
    snow.flakes[2].position = Vector3(0.0f, 0.0f, 2500.0f);
    snow.Update();
    EXPECT_EQ(snow.activeFlakes, 3u);
    WeatherKind = 0;
    D3DDevice = saved;
}

} // namespace
