// World lights: the light effects over frames, script lights and the index checks.
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/world_lights.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace worldlight;

namespace {

class WorldLightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LevelMaps[0].lights.clear();
        FrameTiming.speedFactor = 1.0f;
        GameSrand(7);
    }
    void TearDown() override { LevelMaps[0].lights.clear(); }

    MapLight& Add(uint8_t effect, float phase, float speed)
    {
        const int32_t i = AddWorldLight(0, { 0, 0, 0 }, { 0, 0, 0 }, 0x00ffffff, 10, 500, 90, 0, 0, 1, 0);
        MapLight& l = *GetWorldLight(i);
        l.bytes[kEffect] = effect;
        SetLightFloat(l, kEffectPhase, phase);
        SetLightFloat(l, kEffectSpeed, speed);
        return l;
    }
    // The intensity byte of each of n frames.
    std::vector<int> Run(MapLight& l, int frames)
    {
        std::vector<int> v;
        for (int i = 0; i < frames; ++i) {
            UpdateMapLights(&LevelMaps[0]);
            v.push_back(int(LightGet<uint32_t>(l, kEffectIntensity) & 0xff));
            EXPECT_EQ(LightGet<uint32_t>(l, kEffectIntensity), uint32_t(v.back()) * 0x010101u);
        }
        return v;
    }
};

TEST_F(WorldLightsTest, PulsesOverTime)
{
    // Effect 1 at speed 0.05 climbs from 0 to 1 in 20 frames, then falls; each frame reports the phase
    // before its step. Effect 3 turns at 1 and at 0.4.
    MapLight& triangle = Add(1, 0.0f, 0.05f);
    const std::vector<int> up = Run(triangle, 24);
    for (int i = 0; i <= 19; ++i)
        EXPECT_NEAR(up[size_t(i)], int(i * 0.05f * 255.0f), 1) << i;
    EXPECT_GE(up[20], 242); // at the top
    EXPECT_LT(up[23], up[21]); // falling again

    MapLight& narrow = Add(3, 0.9f, 0.2f);
    const std::vector<int> v = Run(narrow, 6);
    const std::vector<int> expected
        = { int(0.9f * 255), 255, int(0.8f * 255), int(0.6f * 255), int(0.4f * 255), int(0.4f * 255) };
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], expected[i], 1) << i;
}

TEST_F(WorldLightsTest, FadesAndFixedKindsTable)
{
    struct Case {
        uint8_t effect;
        float phase, speed;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        { 9, 0.5f, 0.25f, { 191, 255, 255 } }, // fade in, held at 1
        { 10, 0.5f, 0.25f, { 63, 0, 0 } }, // fade out, held at 0
        { 4, 0.0f, 0.0f, { 255, 255 } }, { 7, 0.0f, 0.0f, { 255, 255 } }, { 8, 0.0f, 0.0f, { 0, 0 } },
        { 11, 0.0f, 0.0f, { 255, 255 } },
        { 5, 0.0f, 0.0f, std::vector<int>(200, 255) }, // drop-outs at probability 0: never dark
        { 6, 0.0f, 1.0f, std::vector<int>(200, 255) }, // flashes at probability 1: always lit
    };
    for (const Case& c : cases) {
        LevelMaps[0].lights.clear();
        MapLight& l = Add(c.effect, c.phase, c.speed);
        EXPECT_EQ(Run(l, int(c.bytes.size())), c.bytes) << int(c.effect);
        const gfx::Vector3 colour = LightVec(l, kCurrentColor);
        EXPECT_NEAR(colour.x, float(c.bytes.back()) / 255.0f, 1e-6f);
    }
}

TEST_F(WorldLightsTest, RandomDropOutsAndSmoothFlicker)
{
    MapLight& drops = Add(5, 0.0f, 0.5f);
    const std::vector<int> v = Run(drops, 400);
    int dark = 0;
    for (int b : v) {
        EXPECT_TRUE(b == 0 || b == 255);
        dark += b == 0;
    }
    EXPECT_NEAR(dark, 200, 50);

    // A smooth flicker made by AddWorldLight starts dark, then moves towards targets of 0.6..1 x 255.
    MapLight& smooth = Add(0, 0.0f, 0.0f);
    const std::vector<int> s = Run(smooth, 40);
    EXPECT_EQ(s[0], 0);
    EXPECT_GT(s[1], 0);
    for (size_t i = 10; i < s.size(); ++i)
        EXPECT_GE(s[i], 150) << i;
    EXPECT_FLOAT_EQ(LightFloat(smooth, kFlickerRate), 0.25f);
}

TEST_F(WorldLightsTest, ScriptLightsAndIndexChecks)
{
    LightDesc desc;
    desc.type = 1;
    desc.a = 255;
    desc.r = 300; // wraps to 44
    desc.g = 128;
    desc.b = 0;
    desc.atten_start = 20;
    desc.atten_end = 800;
    desc.fov = 60;
    desc.dinamic = 0;
    const int32_t plain = AddScriptWorldLight(desc, { 1, 2, 3 }, { 0, 0, 0 });
    desc.dinamic = 12;
    const int32_t fixed = AddScriptWorldLight(desc, { 1, 2, 3 }, { 0, 0, 0 });
    ASSERT_EQ(plain, 0);
    ASSERT_EQ(fixed, 1);
    MapLight& a = *GetWorldLight(plain);
    EXPECT_EQ(a.bytes[kEffect], kNoEffect);
    EXPECT_EQ(a.bytes[kKind], kSpot);
    EXPECT_NEAR(LightFloat(a, kBaseColor), 44.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(LightFloat(a, kCosHalfCone), std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_FLOAT_EQ(LightFloat(a, kShadowFar), 800.0f);
    EXPECT_FLOAT_EQ(LightFloat(a, kAttenEndSq), 640000.0f);
    EXPECT_FLOAT_EQ(LightVec(a, kDirection).y, 1.0f);
    MapLight& b = *GetWorldLight(fixed);
    EXPECT_EQ(b.bytes[kEffect], 11);
    UpdateMapLights(&LevelMaps[0]);
    EXPECT_EQ(LightGet<uint32_t>(b, kEffectIntensity), 0xffffffu);

    SetWorldLightEffect(2, 8); // equal to the size: ignored
    SetScriptLightPosition(2, { 9, 9, 9 });
    SetWorldLightEffect(1, 8);
    SetScriptLightPosition(0, { 9, 8, 7 });
    EXPECT_EQ(b.bytes[kEffect], 8);
    EXPECT_FLOAT_EQ(LightVec(a, kPosition).z, 7.0f);
    EXPECT_EQ(GetWorldLight(2), nullptr);
    EXPECT_EQ(GetWorldLight(-1), nullptr);
}

TEST_F(WorldLightsTest, EffectsWithoutARuleKeepTheirIntensity)
{
    // Scripts may store any byte; kinds 12 to 254 keep the intensity the light had instead of an undefined one.
    for (uint8_t effect : { uint8_t(12), uint8_t(200), uint8_t(254) }) {
        LevelMaps[0].lights.clear();
        MapLight& l = Add(1, 0.5f, 0.1f);
        UpdateMapLights(&LevelMaps[0]);
        const uint32_t before = LightGet<uint32_t>(l, kEffectIntensity);
        SetWorldLightEffect(0, effect);
        EXPECT_EQ(Run(l, 3), std::vector<int>(3, int(before & 0xff))) << int(effect);
        EXPECT_NEAR(LightVec(l, kCurrentColor).y, float(before & 0xff) / 255.0f, 1e-6f);
    }
}

TEST_F(WorldLightsTest, RemovedLightsAndRotation)
{
    MapLight& l = Add(0xff, 0, 0);
    SetLightVec(l, kRotationSpeed, { 0.1f, 0.0f, 0.0f });
    FrameTiming.speedFactor = 2.0f;
    UpdateMapLights(&LevelMaps[0]);
    EXPECT_FLOAT_EQ(LightVec(l, kRotationAngles).x, 0.2f);
    EXPECT_FLOAT_EQ(LightVec(l, kCurrentColor).x, 1.0f);
    l.bytes[kRemoved] = 1;
    UpdateMapLights(&LevelMaps[0]);
    EXPECT_FLOAT_EQ(LightVec(l, kRotationAngles).x, 0.2f);
}

} // namespace

#include "world/nak_model_table.h"

namespace {

TEST_F(WorldLightsTest, NakModelLightsFromTheirRecords)
{
    std::vector<NakModel> naks(3);
    for (NakModel& n : naks) {
        n.bytes[0] = n.bytes[1] = n.bytes[600] = 1; // in use, enabled, loaded
        n.bytes[0x7a0] = 1; // has a light
        n.bytes[0x7a1] = 1; // spot
        n.setPosition({ 100, 0, 0 });
        n.set<float>(0x18c, 3.14159265f / 2.0f); // model yaw
        n.set<float>(0x7a4, 20.0f);
        n.set<float>(0x7a8, 600.0f);
        n.set<float>(0x7ac, 60.0f);
        n.setVec3(0x7b0, { 10, 0, 0 });
        n.bytes[0x7bc] = 0x10; // blue, green, red
        n.bytes[0x7bd] = 0x20;
        n.bytes[0x7be] = 0x30;
        n.bytes[0x881] = 2; // shade quality
        n.bytes[0x882] = 8; // effect: dark
    }
    naks[1].bytes[2360] = 10; // broken: no light
    // A light mesh that does not load is dropped; its scale is kept in hundredths.
    naks[2].bytes[0x7e0] = 1;
    naks[2].setVec3(0x7e8, { 50, 100, 200 });
    std::memcpy(naks[2].bytes + 0x7f4, "models/no_such_lamp.mesh", 25);
    NakModel* savedModels = NakModels;
    const int savedCount = NakModelCount;
    NakModels = naks.data();
    NakModelCount = 3;
    LevelMaps[0].lights.clear();
    AddWorldLight(0, { 0, 0, 0 }, { 0, 0, 0 }, 0xffffff, 0, 100, 90, 0, 0, 1, 0); // an earlier light
    InitAttachedNakMdLights();
    NakModels = savedModels;
    NakModelCount = savedCount;

    ASSERT_EQ(WorldLightCount(), 3);
    EXPECT_EQ(naks[0].get<int32_t>(0x884), 1);
    EXPECT_EQ(naks[2].get<int32_t>(0x884), 2);
    const MapLight& l = *GetWorldLight(1);
    EXPECT_EQ(l.bytes[kKind], kSpot);
    EXPECT_EQ(LightGet<int32_t>(l, kOwnerNak), 0);
    // The offset turned with the model (yaw 90 degrees takes +x to -z), then moved to its position.
    const gfx::Vector3 p = LightVec(l, kPosition);
    EXPECT_NEAR(p.x, 100.0f, 1e-3f);
    EXPECT_NEAR(p.z, -10.0f, 1e-3f);
    EXPECT_NEAR(LightVec(l, kDirection).y, 1.0f, 1e-5f);
    EXPECT_NEAR(LightFloat(l, kCosHalfCone), std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_FLOAT_EQ(LightFloat(l, kShadowFar), 600.0f);
    EXPECT_NEAR(LightVec(l, kBaseColor).x, 0x30 / 255.0f, 1e-6f);
    EXPECT_NEAR(LightVec(l, kBaseColor).z, 0x10 / 255.0f, 1e-6f);
    EXPECT_EQ(l.bytes[kShadeQuality], 2);
    EXPECT_EQ(l.bytes[kFixedIntensity], 0);
    EXPECT_EQ(l.bytes[kShadows], 1);
    EXPECT_NEAR(naks[0].vec3(0x874).x, 10.0f, 1e-6f);
    const MapLight& withMesh = *GetWorldLight(2);
    EXPECT_EQ(withMesh.bytes[kHasMesh], 0);
    EXPECT_EQ(LightGet<int32_t>(withMesh, kMeshIndex), -1);
    EXPECT_NEAR(LightVec(withMesh, kMeshScale).z, 2.0f, 1e-6f);
    EXPECT_EQ(l.bytes[kHasMesh], 0);
}

} // namespace

namespace {

TEST_F(WorldLightsTest, EmissiveMapObjectsFlickerByMode)
{
    LevelMap& map = LevelMaps[0];
    map.materials.assign(5, MapMaterial());
    struct Case {
        uint8_t enabled, lit, mode;
        float phase, speed;
        uint8_t intensityAfter; // base intensity 0.5
    };
    const Case cases[] = {
        { 1, 1, 2, 0.6f, 0.1f, uint8_t(int(0.6f * 255.0f) * 0.5f) }, // pulse: the phase before the step
        { 1, 1, 9, 0.5f, 0.5f, 127 }, // fade in to 1
        { 1, 1, 0, 0.0f, 0.0f, 77 }, // mode 0: left alone
        { 0, 1, 9, 0.5f, 0.5f, 77 }, // not taking part
        { 1, 0, 9, 0.5f, 0.5f, 77 }, // switched off
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MapMaterial& o = map.materials[i];
        o.Byte(0x102) = cases[i].enabled;
        o.Byte(0x138) = cases[i].lit;
        o.Byte(0x13a) = cases[i].mode;
        o.Byte(0x139) = 77;
        o.SetFloat(0x13c, cases[i].phase);
        o.SetFloat(0x140, cases[i].speed);
        o.SetFloat(0x328, 0.5f);
    }
    UpdateMapLights(&map);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(map.materials[i].Byte(0x139), cases[i].intensityAfter) << i;
    EXPECT_NEAR(map.materials[0].Float(0x13c), 0.7f, 1e-6f);
    map.materials.clear();
}

} // namespace

#include "platform/audio/recording.h"
#include "sound/sound.h"
#include "world/pvolumes.h"

namespace {

TEST_F(WorldLightsTest, SoundVoiceFollowsTheLight)
{
    // The voice plays while the light is lit, or while it is dark when the light's sound is inverted.
    audio::RecordingDevice sounds;
    audio::BufferDesc desc;
    desc.bytes = 64;
    desc.format.channels = 1;
    desc.format.sampleRate = 22050;
    desc.format.bitsPerSample = 16;
    const int32_t savedEnabled = SoundEnabled;
    SoundEnabled = 1;
    SoundSamples.clear();
    SoundSamples.push_back(std::make_unique<SoundSample>());
    SoundSamples[0]->buffer = sounds.CreateBuffer(desc);
    ASSERT_NE(GetSoundSample(0), nullptr);
    struct Case {
        uint8_t effect, hasSound, inverted;
        int32_t voice;
        uint8_t before, playing;
    };
    const Case cases[] = {
        { 4, 1, 0, 0, 0, 1 }, // lit: plays
        { 8, 1, 0, 0, 1, 0 }, // dark: stops
        { 8, 1, 1, 0, 0, 1 }, // dark, inverted: plays
        { 4, 1, 1, 0, 1, 0 }, // lit, inverted: stops
        { 8, 0, 1, 0, 0, 0 }, // the light switches no sound
        { 8, 1, 1, -1, 0, 0 }, // no voice
    };
    for (const Case& c : cases) {
        LevelMaps[0].lights.clear();
        MapLight& l = Add(c.effect, 0.0f, 0.0f);
        l.bytes[kHasSound] = c.hasSound;
        l.bytes[kSoundInverted] = c.inverted;
        LightSet<int32_t>(l, kSoundVoice, c.voice);
        SoundSamples[0]->playRequested = c.before;
        UpdateMapLights(&LevelMaps[0]);
        EXPECT_EQ(SoundSamples[0]->playRequested, c.playing) << int(c.effect) << " " << int(c.inverted);
    }
    SoundSamples.clear();
    SoundEnabled = savedEnabled;
}

TEST_F(WorldLightsTest, EffectInVolumeReachesTheLightsInside)
{
    PVolumes.assign(1, PVolume());
    PVolume& v = PVolumes[0];
    v.enabled = 1;
    v.halfSize[0] = v.halfSize[1] = v.halfSize[2] = 100.0f;
    BuildPVolumes();
    const int32_t inside = AddWorldLight(0, { 50, 0, 0 }, { 0, 0, 0 }, 0xffffff, 0, 100, 90, 0, 0, 1, 0);
    const int32_t outside = AddWorldLight(0, { 150, 0, 0 }, { 0, 0, 0 }, 0xffffff, 0, 100, 90, 0, 0, 1, 0);
    const int32_t removed = AddWorldLight(0, { 0, 0, 0 }, { 0, 0, 0 }, 0xffffff, 0, 100, 90, 0, 0, 1, 0);
    GetWorldLight(removed)->bytes[kRemoved] = 1;
    SetWorldLightEffectInVolume(0, 6);
    EXPECT_EQ(GetWorldLight(inside)->bytes[kEffect], 6);
    EXPECT_EQ(GetWorldLight(outside)->bytes[kEffect], kNoEffect);
    EXPECT_EQ(GetWorldLight(removed)->bytes[kEffect], kNoEffect);
    // A volume index past the table changes nothing.
    SetWorldLightEffectInVolume(1, 9);
    SetWorldLightEffectInVolume(-1, 9);
    EXPECT_EQ(GetWorldLight(inside)->bytes[kEffect], 6);
    PVolumes.clear();
}

TEST_F(WorldLightsTest, SmoothFlickerDrawsATargetEveryThirtiethOfAFrameUnit)
{
    // At FrameFactor 0.01 the timer of 0.0333 runs out every fourth frame; the value moves a quarter of the way
    // per frame unit towards the target (0.0025 per frame here). Effect 0 draws targets of (0.6 + 0.4 r) x 255,
    // effect 2 of r x 255, with r from the game's generator.
    for (uint8_t effect : { uint8_t(0), uint8_t(2) }) {
        LevelMaps[0].lights.clear();
        FrameTiming.speedFactor = 0.01f;
        MapLight& l = Add(effect, 0.0f, 0.0f);
        GameSrand(11);
        std::vector<float> expectedTargets;
        {
            // The same generator, seeded alike: the targets the light must draw.
            uint32_t state = 11;
            for (int i = 0; i < 3; ++i) {
                state = state * 214013u + 2531011u;
                const float r = float((state >> 16) & 0x7fff) / 32767.0f;
                expectedTargets.push_back(effect == 0 ? (0.6f + 0.4f * r) * 255.0f : r * 255.0f);
            }
        }
        std::vector<int> drawnAt;
        float from = 0.0f, t = 0.0f, target = 0.0f;
        for (int frame = 1; frame <= 12; ++frame) {
            UpdateMapLights(&LevelMaps[0]);
            t = std::min(1.0f, t + 0.0025f);
            const int v = int((target - from) * t + from);
            EXPECT_EQ(int(LightGet<uint32_t>(l, kEffectIntensity) & 0xff), v & 0xff) << int(effect) << " " << frame;
            if (LightFloat(l, kFlickerTarget) != target) {
                drawnAt.push_back(frame);
                target = LightFloat(l, kFlickerTarget);
                from = float(v);
                t = 0.0f;
                ASSERT_LE(drawnAt.size(), expectedTargets.size());
                EXPECT_NEAR(target, expectedTargets[drawnAt.size() - 1], 1e-3f) << int(effect);
            }
        }
        EXPECT_EQ(drawnAt, (std::vector<int> { 1, 5, 9 })) << int(effect);
    }
}

TEST_F(WorldLightsTest, ScriptLightDirectionFromItsAngles)
{
    // (0, 1, 0) turned by yaw = angles.y, pitch = angles.x, roll = angles.z.
    constexpr float kQuarter = 1.5707963f;
    struct Case {
        gfx::Vector3 angles, direction;
    };
    const Case cases[] = {
        { { 0, 0, 0 }, { 0, 1, 0 } }, { { kQuarter, 0, 0 }, { 0, 0, 1 } }, // pitch
        { { 0, 0, kQuarter }, { -1, 0, 0 } }, // roll
        { { 0, kQuarter, 0 }, { 0, 1, 0 } }, // yaw leaves the vertical alone
        { { kQuarter, kQuarter, 0 }, { 1, 0, 0 } }, // pitched forward, then turned to +x
    };
    for (const Case& c : cases) {
        LevelMaps[0].lights.clear();
        const int32_t i = AddWorldLight(1, { 0, 0, 0 }, c.angles, 0xffffff, 0, 100, 60, 0, 0, 1, 0);
        const gfx::Vector3 d = LightVec(*GetWorldLight(i), kDirection);
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
    }
}

} // namespace
