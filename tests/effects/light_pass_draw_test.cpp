// The deferred light pass's draws with the lighting effects loaded: the parameters of the lighting pass per
// light kind, the flashlight's projected texture, the shadow sampler, and the light-scattering pass.
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "effects/post_effects.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "platform/gfx/mesh_shapes.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

namespace {

// Radians per degree (pi / 180), so 30.0f * kDeg is about 0.5236.
constexpr float kDeg = 0.017453292f;

// Each test prepares a light, runs the global LightPass over it, and then reads the result from
// two places: the recorder, which holds the states and textures of each draw, and the effect in
// slot 0, which keeps its last parameter values and technique. Since LightPass and the console
// variables are globals, SetUp and TearDown put the ones used here into known states.
class LightPassDrawTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first and its tear-down last, so the light pass creates and
        // releases its device objects within the base fixture's lifetime.
        DeferredFixture::SetUp();
        ClearDynamicLights();
        ReleaseLevelLights(LevelMaps[0]);
        LightPass.RestoreDeviceObjects();
        // StencilVolume advances this counter for its volume draws and clears the stencil on
        // wrapping. Starting from the first value keeps that extra Clear out of the recordings.
        LightPass.stencilCounter = kFirstLightStencil;
        LightDisableDist = 5000.0f;
        // Zero leaves shadow maps on; a non-zero value switches them off.
        ShadowsEnabled = 0;
        DefLightMult = 1.0f;
        // -1 means that no frame light is the flashlight. Tests that want one store index 0, the
        // only light they commit.
        FlashlightLightIndex = -1;
    }
    void TearDown() override
    {
        ReleaseLightPassObjects();
        ReleaseLevelLights(LevelMaps[0]);
        ClearDynamicLights();
        FlashlightLightIndex = -1;
        ShadowsEnabled = 0;
        DepthTexDF24 = 0;
        DepthTexD24X8 = 0;
        DeferredFixture::TearDown();
    }
    // Reads a vector back from the effect after a pass. The checks are EXPECTs because ASSERT
    // needs a function returning void; on failure the -99 values come back and the caller's own
    // comparisons fail too.
    Vector4 Param(const char* name)
    {
        Effect* e = DeferredEffectSet.Slot(0);
        Vector4 v { -99, -99, -99, -99 };
        EXPECT_NE(e, nullptr);
        if (e) {
            EXPECT_TRUE(e->GetVector(e->GetParameterByName(name), v)) << name;
        }
        return v;
    }
    bool CurrentTechniqueIs(const char* name)
    {
        Effect* e = DeferredEffectSet.Slot(0);
        return e && e->GetCurrentTechnique() == e->GetTechniqueByName(name);
    }
    // Lights the committed frame light 0 as a later (blended) pass, ending the effect as the scene pass does.
    void DrawFrameLight(float distance)
    {
        // The set-up must come first, because the later steps work from the state it leaves in
        // LightPass. The third argument, 0, says that the ambient is no longer pending, which is
        // what selects blending.
        LightPass.SetupFrameLight(0, distance, 0, 0);
        LightPass.StencilVolume(0);
        LightPass.BeginStates();
        LightPass.Draw();
        deferred::EndPass(0);
    }
};

TEST_F(LightPassDrawTest, LightingParametersPerLightKind)
{
    const float cos30 = std::cos(30.0f * kDeg);
    struct Case {
        const char* what;
        uint8_t type;
        bool flashlight;
        uint8_t shadowsVar;
        float attenuationStart;
        // Holds radius, 1 / (radius - attenuation start), attenuation start and a cone term. For
        // the first row that is 1 / (400 - 100) = 1 / 300. The last component is 1 except for the
        // shadowed flashlight, where it is the cosine of the half angle.
        Vector4 range; // LightRange
        // The flashlight without shadows gets half the scale of the shadowed one.
        float colourScale; // of the colour byte / 255, before the fade (1 here)
    };
    const Case cases[] = {
        { "point", 0, false, 0, 100.0f, { 400.0f, 1.0f / 300.0f, 100.0f, 1.0f }, 2.0f },
        // Full intensity up to the radius would divide by zero: a finite 0 instead.
        { "point without fall-off", 0, false, 0, 400.0f, { 400.0f, 0.0f, 400.0f, 1.0f }, 2.0f },
        { "spot", 1, false, 0, 0.0f, { 400.0f, 1.0f / 400.0f, 0.0f, 1.0f }, 2.0f },
        { "shadowed flashlight", 3, true, 0, 0.0f, { 400.0f, 1.0f / 400.0f, 0.0f, cos30 }, 2.0f },
        { "flashlight without shadows", 3, true, 1, 0.0f, { 400.0f, 1.0f / 400.0f, 0.0f, 1.0f }, 1.0f },
    };
    for (const Case& c : cases) {
        // Clearing first makes the new light frame light 0, the index that DrawFrameLight and
        // FlashlightLightIndex rely on.
        ClearDynamicLights();
        // Already of unit length (0.36 + 0.64 = 1), so normalising it would not alter the expected
        // LightDir.
        const Vector3 direction { 0.0f, -0.6f, 0.8f };
        AddDynamicLight({ 10, 20, 1000 }, 400.0f, 0x00804020, c.type, 30.0f * kDeg, &direction, -1, c.attenuationStart);
        CommitDynamicLights();
        FlashlightLightIndex = c.flashlight ? 0 : -1;
        ShadowsEnabled = c.shadowsVar;
        // At distance 100 the fade is (5000 - 100) x 0.001, clamped to 1, so it does not affect
        // the colours.
        DrawFrameLight(100.0f);
        const Vector4 range = Param("LightRange");
        EXPECT_NEAR(range.x, c.range.x, 1e-4f) << c.what;
        EXPECT_NEAR(range.y, c.range.y, 1e-7f) << c.what;
        EXPECT_NEAR(range.z, c.range.z, 1e-4f) << c.what;
        EXPECT_NEAR(range.w, c.range.w, 1e-6f) << c.what;
        const Vector4 colour = Param("LightColor");
        // The red byte gives 128 / 255 x 2 = 1.004, so this also shows that the colour is not
        // clamped to 1.
        EXPECT_NEAR(colour.x, 0x80 / 255.0f * c.colourScale, 1e-5f) << c.what;
        EXPECT_NEAR(colour.y, 0x40 / 255.0f * c.colourScale, 1e-5f) << c.what;
        EXPECT_NEAR(colour.z, 0x20 / 255.0f * c.colourScale, 1e-5f) << c.what;
        // A point light has no cone, so only a finite value is required of w; for the spot kinds
        // it is 1 / (1 - 0.866) = 7.46.
        EXPECT_TRUE(std::isfinite(colour.w)) << c.what;
        if (c.type != 0) {
            EXPECT_NEAR(colour.w, 1.0f / (1.0f - cos30), 1e-3f) << c.what;
            const Vector4 dir = Param("LightDir");
            // LightDir is the negated light direction: (0, -0.6, 0.8) arrives as (0, 0.6, -0.8).
            EXPECT_NEAR(dir.y, 0.6f, 1e-6f) << c.what;
            EXPECT_NEAR(dir.z, -0.8f, 1e-6f) << c.what;
        }
        const Vector4 position = Param("LightPosition");
        EXPECT_FLOAT_EQ(position.z, 1000.0f) << c.what;
        const auto quads = QuadDraws();
        ASSERT_EQ(quads.size(), 1u) << c.what;
        EXPECT_EQ(quads[0].stride, 44u) << c.what;
        EXPECT_EQ(quads[0].type, PT_TRIANGLEFAN) << c.what;
        EXPECT_EQ(quads[0].primitiveCount, 2u) << c.what;
        EXPECT_EQ(quads[0].renderStates[RS_ALPHABLENDENABLE], 1u) << c.what;
        EXPECT_EQ(quads[0].renderStates[RS_SCISSORTESTENABLE], 1u) << c.what;
        // Without this the next round would find this round's quad as well and fail the count of
        // one.
        recorder->Clear();
    }
}

TEST_F(LightPassDrawTest, ShadowSamplerAndDepthConstantsPerShadowFormat)
{
    struct Case {
        uint8_t df24, d24x8;
        uint32_t filter, bias;
    };
    const Case cases[] = {
        { 1, 0, TEXF_POINT, MakeFourCC('G', 'E', 'T', '4') },
        { 0, 1, TEXF_LINEAR, 0 },
        { 0, 0, TEXF_POINT, 0 },
    };
    const Vector3 forward { 0, 0, 1 };
    AddDynamicLight({ 0, 0, 1000 }, 400.0f, 0x00ffffff, 1, 30.0f * kDeg, &forward, -1, 0.0f);
    CommitDynamicLights();
    for (const Case& c : cases) {
        DepthTexDF24 = c.df24;
        DepthTexD24X8 = c.d24x8;
        // Resetting the bias each round keeps the GET4 code of the first row from lingering into
        // the rows that expect 0.
        device->SetSamplerState(0, SAMP_MIPMAPLODBIAS, 0);
        recorder->Clear();
        DrawFrameLight(100.0f);
        const auto quads = QuadDraws();
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].samplerStates[0][SAMP_MINFILTER], c.filter) << int(c.df24) << int(c.d24x8);
        EXPECT_EQ(quads[0].samplerStates[0][SAMP_MAGFILTER], c.filter) << int(c.df24) << int(c.d24x8);
        EXPECT_EQ(quads[0].samplerStates[0][SAMP_MIPFILTER], uint32_t(TEXF_NONE));
        EXPECT_EQ(quads[0].samplerStates[0][SAMP_MIPMAPLODBIAS], c.bias) << int(c.df24);
        if (c.df24 || c.d24x8) {
            // Depth textures: (-n f / (f - n), f / (f - n), 1 / f, n) with "nearclip" 3 and "farclip" 7500.
            const Vector4 q = Param("cLightQ");
            EXPECT_NEAR(q.x, -3.0f * 7500.0f / 7497.0f, 1e-4f);
            EXPECT_NEAR(q.y, 7500.0f / 7497.0f, 1e-6f);
            EXPECT_NEAR(q.z, 1.0f / 7500.0f, 1e-9f);
            EXPECT_FLOAT_EQ(q.w, 3.0f);
        }
    }
}

TEST_F(LightPassDrawTest, FlashlightTextureIsProjectedAlongTheSpot)
{
    // Unequal sides give different half texels, 0.0078 across and 0.0156 down, so swapping width
    // and height would show.
    Ref<Texture> texture = MakeTexture(64, 32);
    // A borrowed pointer: the local Ref owns the texture, so the global is set back to null before
    // the test ends.
    FlashlightTexture = texture.get();
    const Vector3 forward { 0, 0, 1 };
    AddDynamicLight({ 0, 0, 500 }, 1000.0f, 0x00ffffff, 3, 30.0f * kDeg, &forward, -1, 0.0f);
    CommitDynamicLights();
    FlashlightLightIndex = 0;
    const uint8_t savedSpecular = MenuSpecular;
    MenuSpecular = 1;
    DrawFrameLight(100.0f);
    // Both globals are put back before the first ASSERT, which would leave the test early.
    MenuSpecular = savedSpecular;
    FlashlightTexture = nullptr;
    Effect* e = DeferredEffectSet.Slot(0);
    Matrix projection;
    ASSERT_TRUE(e->GetMatrix(e->GetParameterByName("ProjTexMat"), projection));
    // On the axis the texture's centre plus half a texel; at the top edge of the cone v is half a texel.
    const float h = std::tan(30.0f * kDeg) * 400.0f;
    struct Case {
        Vector3 world;
        float u, v;
    };
    for (const Case& c : { Case { { 0, 0, 900 }, 0.5f + 0.5f / 64.0f, 0.5f + 0.5f / 32.0f },
             Case { { 0, h, 900 }, 0.5f + 0.5f / 64.0f, 0.5f / 32.0f },
             Case { { h, 0, 900 }, 1.0f + 0.5f / 64.0f, 0.5f + 0.5f / 32.0f } }) {
        Vector3 t;
        // This transform divides by w, which makes the projection widen with distance from the
        // apex.
        Vec3TransformCoord(&t, &c.world, &projection);
        EXPECT_NEAR(t.x, c.u, 1e-4f) << c.world.x << " " << c.world.y;
        EXPECT_NEAR(t.y, c.v, 1e-4f) << c.world.x << " " << c.world.y;
    }
    const auto quads = QuadDraws();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].textures[5], texture.get());
    EXPECT_TRUE(CurrentTechniqueIs("SpotLightingSpecShadowsFonar"));
}

TEST_F(LightPassDrawTest, LightScatteringAddsUpInTheSunRayTarget)
{
    Ref<Surface> rays;
    ASSERT_EQ(
        device->CreateRenderTarget(640, 480, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, rays.put(), nullptr), GFX_OK);
    Surface* savedRays = SceneSurfaces[8];
    // The light-scattering pass draws into this slot. The Ref keeps ownership, and the old pointer
    // returns at the end, before the Ref releases the surface.
    SceneSurfaces[8] = rays.get();
    Surface* frame = nullptr;
    // GetRenderTarget adds a reference, so this pointer and the one fetched after each pass are
    // both released.
    device->GetRenderTarget(0, &frame);
    struct Case {
        uint8_t spot;
        uint8_t composed; // SunRaysComposed before the pass
        const char* technique;
        uint32_t blend;
    };
    const Case cases[] = {
        { 0, 1, "PointVolumetric", 0 }, // the first pass since the composition clears and overwrites
        { 0, 0, "PointVolumetric", 1 }, // later passes add
        { 1, 0, "SpotVolumetric", 1 },
    };
    for (const Case& c : cases) {
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w = AddWorldLight(c.spot, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 300, 60, 0, 0, 1, 0);
        MapLight& l = *GetWorldLight(w);
        // The volumetric fields must be written before SetupWorldLight, which derives
        // LightPass.volumetric from them.
        l.bytes[worldlight::kVolumetric] = 1;
        SetLightFloat(l, worldlight::kVolumeStrength, 150.0f);
        SetLightFloat(l, worldlight::kVolumeRange, 200.0f);
        // 700 is the distance from the view at the origin to the light's sphere: 1000 less the
        // radius of 300.
        LightPass.SetupWorldLight(uint32_t(w), 700.0f, 0, 0);
        ASSERT_EQ(LightPass.volumetric, 1);
        SunRaysComposed = c.composed;
        // Stage 0 still holds the shadow map: with D24X8 it is filtered linearly (the hardware comparison).
        DepthTexD24X8 = 1;
        // Starting from point filtering proves that the pass itself selects the linear filter.
        device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        // Cleared after the set-up, so that the quad count and the search for a Clear cover this
        // round's pass alone.
        recorder->Clear();
        LightPass.StencilVolume(1);
        LightPass.DrawVolumetric();
        EXPECT_TRUE(CurrentTechniqueIs(c.technique)) << c.technique;
        const auto quads = QuadDraws();
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].renderTargets[0], rays.get());
        EXPECT_EQ(quads[0].renderStates[RS_ALPHABLENDENABLE], c.blend);
        EXPECT_EQ(quads[0].renderStates[RS_ZFUNC], uint32_t(CMP_ALWAYS));
        EXPECT_EQ(quads[0].samplerStates[0][SAMP_MINFILTER], uint32_t(TEXF_LINEAR));
        // The pass resets the flag, so that further lights add to the target until the next
        // composition.
        EXPECT_EQ(SunRaysComposed, 0);
        const auto lines = recorder->Lines();
        const bool cleared
            = std::any_of(lines.begin(), lines.end(), [](const std::string& s) { return s.rfind("Clear", 0) == 0; });
        EXPECT_EQ(cleared, c.composed != 0);
        // VolumeParam = (s / 15, s + 1, 1 / s, 1 / r^2) with s = 1.5 (150 percent) and r = 200.
        const Vector4 v = Param("VolumeParam");
        EXPECT_NEAR(v.x, 0.1f, 1e-6f);
        EXPECT_NEAR(v.y, 2.5f, 1e-6f);
        EXPECT_NEAR(v.z, 1.0f / 1.5f, 1e-6f);
        EXPECT_NEAR(v.w, 1.0f / 40000.0f, 1e-10f);
        // The frame's target comes back.
        Surface* after = nullptr;
        device->GetRenderTarget(0, &after);
        EXPECT_EQ(after, frame);
        if (after)
            after->Release();
        // The depth test is ALWAYS during the quad and must be LESSEQUAL again afterwards, or
        // later geometry would ignore depth.
        EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));
    }
    if (frame)
        frame->Release();
    SceneSurfaces[8] = savedRays;
    // Leaves the target marked as composed, so a later scattering pass starts with a clear.
    SunRaysComposed = 1;
}

} // namespace
