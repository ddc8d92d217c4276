// The environment pass: the lerp factor's turns, the effect slot per variant, the empty environment and the
// sample map drawn as an environment on the recording device.
#include "../render/recording_device_fixture.h"
#include "effects/console_vars.h"
#include "effects/environment.h"
#include "sample_map_fixture.h"
#include "world/level_description.h"
#include "world/level_map.h"

#include <cstring>

using namespace gfx;

namespace {

// StepEnvLerp moves the factor by speed times its argument, and turns only when a step would pass
// an end. Landing exactly on 0 does not turn it: the sixth call gives 0.25 - 0.25 = 0 still
// falling, the seventh would give -0.25, so it stays at 0 and flips, and the eighth rises to 0.25.
// That is why 0 appears twice in the table and 1 once.
TEST(EnvironmentTest, LerpFactorIsHeldAtEachEndForOneFrame)
{
    // The speed is a global console variable, so it is put back at the end. The EXPECT checks do
    // not leave the function, so the restoring lines run even after a mismatch.
    const float savedSpeed = EnvLrpSpd;
    EnvLrpSpd = 0.25f;
    EnvLerpFactor = 0.6f;
    EnvLerpFalling = 0;
    const float expected[] = { 0.85f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.25f };
    const uint8_t falling[] = { 0, 1, 1, 1, 1, 1, 0, 0 };
    // 0.6 + 0.25 + 0.25 passes 1: held at 1 and turned; falls to 0, where 0 - 0.25 is held at 0 and turned.
    for (size_t i = 0; i < std::size(expected); ++i) {
        StepEnvLerp(1.0f);
        EXPECT_NEAR(EnvLerpFactor, expected[i], 1e-6f) << i;
        EXPECT_EQ(EnvLerpFalling, falling[i]) << i;
    }
    EnvLrpSpd = savedSpeed;
    EnvLerpFactor = 0.0f;
    EnvLerpFalling = 0;
}

// The first argument is the tone, the second the fog. With neither, the pass uses slot 0, away
// from the run of 38 to 40.
TEST(EnvironmentTest, SlotPerToneAndFog)
{
    EXPECT_EQ(EnvironmentSlot(true, false), 38);
    EXPECT_EQ(EnvironmentSlot(true, true), 39);
    EXPECT_EQ(EnvironmentSlot(false, true), 40);
    EXPECT_EQ(EnvironmentSlot(false, false), 0);
}

// A suite of its own, because googletest does not allow TEST and TEST_F under one suite name, and
// the arithmetic tests above need no device.
class EnvironmentDrawTest : public RecordingDeviceTest { };

// Both an empty map and a null pointer must return before the lerp factor is stepped, so the
// factor is compared as well as the recorded calls.
TEST_F(EnvironmentDrawTest, LevelWithoutEnvironmentDrawsNothing)
{
    auto map = std::make_unique<LevelMap>();
    const float before = EnvLerpFactor;
    // Drops the calls recorded during set-up; otherwise the check for an empty recording would
    // fail whatever the pass does.
    recorder->Clear();
    RenderEnvironment(map.get());
    RenderEnvironment(nullptr);
    EXPECT_TRUE(recorder->Lines().empty());
    EXPECT_EQ(EnvLerpFactor, before);
}

} // namespace

// The sample map as the level's environment map, drawn through the pass with the camera in the first room.
class EnvironmentMapTest : public SampleMapFixture {
protected:
    void SetUp() override
    {
        SampleMapFixture::SetUp();
        // The sample goes into the environment slot, not the main one, so the tests can tell
        // whether the pass hands the current slot back.
        LoadSample(kEnvironmentMapSlot);
        // The loader state is global and decides the tone and the fog colour. It is reset here and
        // again in TearDown so that one test's tone texture cannot change the variant in the next.
        LevelLoader = LevelLoaderState();
    }
    void TearDown() override
    {
        LevelLoader = LevelLoaderState();
        SampleMapFixture::TearDown();
    }
};

TEST_F(EnvironmentMapTest, DrawsOnlyIntoEmptyPixelsAndHandsTheCameraBack)
{
    const Matrix view = ViewMatrix, inverse = InverseViewMatrix;
    // Marker values in the main map's visible box. Culling the environment must not leave its own
    // box here, and the test looks for 12 and 34 again after the pass.
    VisibleMin[0] = 12.0f;
    VisibleMax[0] = 34.0f;
    RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
    const auto draws = Draws();
    ASSERT_FALSE(draws.empty());
    const LevelMap& map = LevelMaps[kEnvironmentMapSlot];
    for (const RecordedDraw& d : draws) {
        // Stencil 0 only, over whatever depth, without touching depth or alpha.
        EXPECT_EQ(d.renderStates[RS_STENCILENABLE], 1u);
        EXPECT_EQ(d.renderStates[RS_STENCILFUNC], uint32_t(CMP_EQUAL));
        EXPECT_EQ(d.renderStates[RS_STENCILREF], 0u);
        EXPECT_EQ(d.renderStates[RS_STENCILPASS], uint32_t(STENCILOP_KEEP));
        EXPECT_EQ(d.renderStates[RS_ZFUNC], uint32_t(CMP_ALWAYS));
        EXPECT_EQ(d.renderStates[RS_ZWRITEENABLE], 0u);
        // The mask 7 is red 1 + green 2 + blue 4; alpha, 8, is left out. After the pass the mask
        // must be 15 again.
        EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 7u);
        EXPECT_EQ(d.renderStates[RS_SCISSORTESTENABLE], 0u);
        EXPECT_EQ(d.renderStates[RS_ALPHABLENDENABLE], 0u);
        // The fixed-function stages: base texture, then twice the lightmap over it.
        EXPECT_EQ(d.stageStates[0][TSS_COLOROP], uint32_t(TOP_SELECTARG1));
        EXPECT_EQ(d.stageStates[0][TSS_COLORARG1], uint32_t(TA_TEXTURE));
        EXPECT_EQ(d.stageStates[0][TSS_TEXCOORDINDEX], 0u);
        // The doubling makes a lightmap value of 0.5 neutral: base x 0.5 x 2 = base.
        EXPECT_EQ(d.stageStates[1][TSS_COLOROP], uint32_t(TOP_MODULATE2X));
        EXPECT_EQ(d.stageStates[1][TSS_COLORARG1], uint32_t(TA_TEXTURE));
        EXPECT_EQ(d.stageStates[1][TSS_COLORARG2], uint32_t(TA_CURRENT));
        EXPECT_EQ(d.stageStates[1][TSS_TEXCOORDINDEX], 1u);
        // Sampler 3 is left out of the filter checks and tested for its addressing only; it is the
        // one that takes the tone texture.
        for (uint32_t s : { 0u, 1u, 2u, 4u }) {
            EXPECT_EQ(d.samplerStates[s][SAMP_MAGFILTER], uint32_t(TEXF_LINEAR)) << s;
            EXPECT_EQ(d.samplerStates[s][SAMP_MIPFILTER], uint32_t(TEXF_LINEAR)) << s;
        }
        EXPECT_EQ(d.samplerStates[4][SAMP_ADDRESSU], uint32_t(TADDRESS_WRAP));
        EXPECT_EQ(d.samplerStates[2][SAMP_ADDRESSV], uint32_t(TADDRESS_CLAMP));
        EXPECT_EQ(d.samplerStates[3][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP));
        EXPECT_EQ(d.stride, 28u);
        EXPECT_NE(d.program, nullptr);
    }
    // The view has the camera's turn and no translation.
    Matrix turned = view;
    // With row vectors the translation sits in the fourth row. Clearing it leaves the rotation
    // alone, so the environment turns with the camera but never comes nearer.
    turned._41 = turned._42 = turned._43 = 0.0f;
    const Matrix wvp = Param(0, "WorldViewProj"), expected = turned * ProjectionMatrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(wvp.m[r][c], expected.m[r][c], 1e-5f) << r << c;
    // The fog mask and tone placement span the map's x-z extent.
    const Vector4 fog = Vec(0, "MaxEnvFogSize");
    // The scale is the reciprocal of a length, a small number, so it needs a much tighter
    // tolerance than the centre coordinate below it.
    EXPECT_NEAR(fog.x, 1.0f / ((map.boxMax[0] - map.boxMin[0]) * FogMaskSize), 1e-9f);
    EXPECT_NEAR(fog.w, (map.boxMin[2] + map.boxMax[2]) / 2.0f, 1e-3f);

    // Afterwards: the camera, its inverses and the clip volume's eye are the frame's again; every buffer the
    // culling locked is unlocked; the main map's visible box and slot are untouched; the usual depth states.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(ViewMatrix.m[r][c], view.m[r][c]);
            EXPECT_EQ(InverseViewMatrix.m[r][c], inverse.m[r][c]);
        }
    // These repeat the camera the fixture sets up and must change together with it.
    const float eye[3] = { 100.0f, 150.0f, 400.0f }, at[3] = { 800.0f, 120.0f, 400.0f };
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(CameraPosition[a], eye[a]);
        EXPECT_EQ(CameraLookAt[a], at[a]);
        EXPECT_NEAR(ViewPosition[a], eye[a], 1e-2f);
    }
    EXPECT_EQ(VisibleMin[0], 12.0f);
    EXPECT_EQ(VisibleMax[0], 34.0f);
    EXPECT_EQ(CurrentMapSlot, kMainMapSlot);
    EXPECT_EQ(MapVisibleStats.lockedBuffers, 0u);
    for (uint32_t i = 0; i < map.usedMaterialCount; ++i)
        EXPECT_EQ(map.buffers[i].lockFlag, 0u) << i;
    // Read from the device itself, since a recorded draw holds only the states in force while it
    // was drawn.
    uint32_t v = 0;
    D3DDevice->GetRenderState(RS_STENCILENABLE, &v);
    EXPECT_EQ(v, 0u);
    D3DDevice->GetRenderState(RS_ZFUNC, &v);
    EXPECT_EQ(v, uint32_t(CMP_LESSEQUAL));
    D3DDevice->GetRenderState(RS_COLORWRITEENABLE, &v);
    EXPECT_EQ(v, 15u);
}

// The index lists show which triangles survived culling, and in what order, so equal lists mean
// the same visible set.
TEST_F(EnvironmentMapTest, MovingTheCameraKeepsTheEnvironmentTurningItDoesNot)
{
    auto drawn = [&](const float eye[3], const float at[3]) {
        LookAt(eye, at);
        GetRecorder(D3DDevice)->Clear();
        RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
        std::vector<uint32_t> out;
        for (const RecordedDraw& d : Draws())
            out.insert(out.end(), d.indices.begin(), d.indices.end());
        return out;
    };
    // Both eyes look along the same direction: at1 - eye1 and at2 - eye2 are each (700, -30, 0).
    // The third view stays at eye1 but looks along (0, -30, 700), a quarter turn about the y axis.
    const float eye1[3] = { 100.0f, 150.0f, 400.0f }, at1[3] = { 800.0f, 120.0f, 400.0f };
    const float eye2[3] = { -3000.0f, 900.0f, 2500.0f }, at2[3] = { -2300.0f, 870.0f, 2500.0f };
    const float at3[3] = { 100.0f, 120.0f, 1100.0f };
    const auto first = drawn(eye1, at1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(drawn(eye2, at2), first);
    EXPECT_NE(drawn(eye1, at3), first);
}

TEST_F(EnvironmentMapTest, TheMainMapsOccludersDoNotHideTheEnvironment)
{
    RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
    const size_t open = Draws().size();
    ASSERT_GT(open, 0u);
    // A wall of an occluder a few units ahead of the origin, across the whole view of the environment.
    OcclusionPortal wall;
    // Four corners of three floats fill the first 48 bytes, so the plane starts at byte 48. It
    // reads x - 10 = 0, which each corner satisfies.
    const float corners[4][3] = { { 10, -5000, -5000 }, { 10, 5000, -5000 }, { 10, 5000, 5000 }, { 10, -5000, 5000 } };
    std::memcpy(wall.bytes, corners, sizeof corners);
    const float plane[4] = { 1, 0, 0, -10 }, centre[3] = { 10, 0, 0 };
    std::memcpy(wall.bytes + 48, plane, sizeof plane);
    std::memcpy(wall.bytes + 72, centre, sizeof centre);
    OcclusionPortals = { wall };
    ClipVolumePlanes.assign(16, ClipPlane());
    GetRecorder(D3DDevice)->Clear();
    RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
    EXPECT_EQ(Draws().size(), open);
}

// A null file means no tone texture is requested. toneAfter is the expected state after the pass,
// both of the loader's flag and of the texture bound at stage 3.
struct ToneCase {
    const char* file;
    uint8_t fog;
    int slot;
    bool toneAfter;
};

// The tone texture is loaded before the slot is chosen, so a missing file with fog ends in slot 40
// rather than 39.
TEST_F(EnvironmentMapTest, ToneTextureAndFogChooseTheVariant)
{
    const ToneCase cases[] = {
        { nullptr, 0, 0, false }, { nullptr, 1, 40, false }, { "textures/samples/checker.bmp", 0, 38, true },
        { "textures/samples/checker.bmp", 1, 39, true },
        { "textures/samples/missing.bmp", 1, 40, false }, // a failed load switches the tone off
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.slot);
        LevelLoader = LevelLoaderState();
        // The bytes are red 0x33, green 0x66 and blue 0x99, giving 0.2, 0.4 and 0.6 after division
        // by 255. The top byte is 0, yet the effect's w must be 1.
        LevelLoader.fogColour = 0x00336699;
        if (c.file) {
            LevelLoader.skyToneTexture = c.file;
            LevelLoader.skyToneTexturePresent = 1;
        }
        FogDef = c.fog;
        // Only the slot in use gets this frame's values.
        if (Effect* e = DeferredEffectSet.Slot(c.slot))
            e->SetVector(e->GetParameterByName("FogColor"), { 0, 0, 0, 0 });
        GetRecorder(D3DDevice)->Clear();
        RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
        const auto draws = Draws();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(LevelLoader.skyToneTexturePresent != 0, c.toneAfter);
        EXPECT_EQ(draws.front().textures[3] != nullptr, c.toneAfter);
        const Vector4 fog = Vec(c.slot, "FogColor");
        EXPECT_FLOAT_EQ(fog.x, 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(fog.y, 0x66 / 255.0f);
        EXPECT_FLOAT_EQ(fog.z, 0x99 / 255.0f);
        EXPECT_FLOAT_EQ(fog.w, 1.0f);
    }
}

namespace {

// The rain technique needs weather 1 and no fog. Fog wins over rain and selects slot 40 with the
// plain technique, and weather 2 draws as if dry.
TEST_F(EnvironmentMapTest, RainWithoutFogTakesTheRainTechniqueDarkWithoutAFlash)
{
    struct Case {
        uint8_t weather, fog;
        const char* technique;
        int slot;
    };
    const Case cases[] = {
        { 0, 0, "EnvDraw", 0 },
        { 1, 0, "EnvDrawRain", 0 },
        { 1, 1, "EnvDraw", 40 },
        { 2, 0, "EnvDraw", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        WeatherKind = c.weather;
        FogDef = c.fog;
        Effect* e = DeferredEffectSet.Slot(c.slot);
        ASSERT_NE(e, nullptr);
        // Starts at white so that a zero read back proves the pass wrote the colour itself.
        e->SetVector(e->GetParameterByName("LightColor"), { 1, 1, 1, 1 });
        RenderEnvironment(&LevelMaps[kEnvironmentMapSlot]);
        EXPECT_EQ(e->GetCurrentTechnique(), e->GetTechniqueByName(c.technique));
        if (c.weather == 1 && !c.fog) {
            const Vector4 flash = Vec(c.slot, "LightColor");
            EXPECT_EQ(flash.x + flash.y + flash.z + flash.w, 0.0f);
        }
    }
}

} // namespace
