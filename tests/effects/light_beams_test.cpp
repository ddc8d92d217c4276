// The spot-light beams: which frame lights get one and the frame each beam is drawn in.
#include "core/app_window.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "render/console_vars.h"

#include <cmath>

using namespace gfx;

namespace {

// Checks which committed lights get a beam, the world matrix it is drawn with and the fog
// constants given to its effect. Each test commits lights to DynamicLights, sets their beam flag
// by hand, calls DrawSpotLightBeams, then reads the recorded draw calls or the effect's
// parameters. The flag must be set between commit and draw, because it lives on the committed
// entries.
class LightBeamsTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        InitSceneEffects();
        LightPass.RestoreDeviceObjects();
        CreateQuadIndexBuffers(); // as the device start-up makes them
        ClearDynamicLights();
    }
    void TearDown() override
    {
        // Looping over the addresses nulls the globals themselves, so no released pointer is left
        // for the next test.
        for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
            (*b)->Release();
            *b = nullptr;
        }
        ReleaseLightPassObjects();
        ClearDynamicLights();
        DeferredFixture::TearDown();
    }
    void Spot(Vector3 position, Vector3 direction, int32_t type, uint8_t beam)
    {
        AddDynamicLight(position, 500.0f, 0x00ff8000, uint8_t(type), 0.5f, &direction, -1, 0.0f);
        CommitDynamicLights();
        // The new light is the last committed entry; a count of zero here would index before the
        // array.
        DynamicLights[DynamicLightCount - 1].beam = beam;
    }
};

TEST_F(LightBeamsTest, OnlyVisibleSpotLightsOfTypeOneGetABeam)
{
    // Committing empties the list each time, so the lights are added together.
    const Vector3 forward { 0, 0, 1 };
    AddDynamicLight({ 0, 0, 500 }, 500.0f, 0x00ff8000, 1, 0.5f, &forward, -1, 0.0f); // beam
    AddDynamicLight({ 0, 0, 500 }, 500.0f, 0x00ff8000, 3, 0.5f, &forward, -1, 0.0f); // flashlight: none
    AddDynamicLight({ 0, 0, 500 }, 500.0f, 0x00ff8000, 1, 0.5f, &forward, -1, 0.0f); // not visible
    AddDynamicLight({ 0, 0, 500 }, 500.0f, 0x00ff8000, 0, 0.0f, nullptr, -1, 0.0f); // point light
    CommitDynamicLights();
    // Lights 1 and 3 carry the flag too, so only their types 3 and 0 can rule them out; light 2
    // has the right type and lacks only the flag. That leaves light 0 for the single draw.
    DynamicLights[0].beam = DynamicLights[1].beam = DynamicLights[3].beam = 1;
    recorder->Clear();
    DrawSpotLightBeams();
    const auto draws = recorder->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 32u);
    // One-plus-one blending adds the beam to the picture, and with depth writes off it cannot hide
    // what is drawn behind it later.
    EXPECT_EQ(draws[0].renderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(draws[0].renderStates[RS_SRCBLEND], uint32_t(BLEND_ONE));
    EXPECT_EQ(draws[0].renderStates[RS_DESTBLEND], uint32_t(BLEND_ONE));
    EXPECT_EQ(draws[0].renderStates[RS_ZWRITEENABLE], 0u);
    EXPECT_EQ(draws[0].renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
    // Afterwards depth writes are back and culling is clockwise.
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(State(RS_CULLMODE), uint32_t(CULL_CW));
}

TEST_F(LightBeamsTest, BeamFrameFollowsTheLightAlsoStraightUpOrDown)
{
    Effect* e = SceneEffectSet.Slot(0);
    ASSERT_NE(e, nullptr);
    // The last two directions are parallel to the usual (0, 1, 0) up vector, whose cross product
    // with them is zero and gives no side axis.
    for (const Vector3& direction : { Vector3 { 0, 0, 1 }, Vector3 { 0, -1, 0 }, Vector3 { 0, 1, 0 } }) {
        ClearDynamicLights();
        Spot({ 10, 20, 30 }, direction, 1, 1);
        DrawSpotLightBeams();
        Matrix world;
        ASSERT_TRUE(e->GetMatrix(e->GetParameterByName("World"), world));
        const Vector3 origin { 0, 0, 0 }, ahead { 0, 0, 1 };
        Vector3 o, a;
        Vec3TransformCoord(&o, &origin, &world);
        Vec3TransformCoord(&a, &ahead, &world);
        EXPECT_NEAR(o.x, 10.0f, 1e-3f);
        EXPECT_NEAR(o.y, 20.0f, 1e-3f);
        EXPECT_NEAR(o.z, 30.0f, 1e-3f);
        // Subtracting the transformed origin removes the translation, leaving the world direction
        // of the beam's local +z.
        EXPECT_NEAR(a.x - o.x, direction.x, 1e-4f);
        EXPECT_NEAR(a.y - o.y, direction.y, 1e-4f);
        EXPECT_NEAR(a.z - o.z, direction.z, 1e-4f);
        // The up vector's sign straight up (0, 0, -1) and straight down (0, 0, 1) keeps the beam's x along +x.
        const Vector3 side { 1, 0, 0 };
        Vector3 s;
        Vec3TransformCoord(&s, &side, &world);
        EXPECT_NEAR(s.x - o.x, 1.0f, 1e-4f) << direction.y;
        EXPECT_NEAR(s.z - o.z, 0.0f, 1e-4f) << direction.y;
    }
}

TEST_F(LightBeamsTest, FogEndIsLimitedToTheFarPlane)
{
    const float savedFar = ZFar, savedStart = FogStart, savedEnd = FogEnd;
    const uint8_t savedDef = FogDef;
    ZFar = 5000.0f;
    FogStart = 1000.0f;
    struct Case {
        uint8_t fog;
        float fogEnd;
        Vector4 values; // cZExtract (and FogValues with fog)
    };
    // The second value is 1 / (end - start) with the end capped at ZFar: 9000 becomes 5000, giving
    // 1 / (5000 - 1000) = 1 / 4000. Without fog the first two are zero, while the third stays
    // ZFar.
    const Case cases[] = {
        { 1, 3000.0f, { 3000.0f, 1.0f / 2000.0f, 5000.0f, 0.0f } },
        { 1, -1.0f, { 5000.0f, 1.0f / 4000.0f, 5000.0f, 0.0f } }, // -1: the far plane
        { 1, 9000.0f, { 5000.0f, 1.0f / 4000.0f, 5000.0f, 0.0f } }, // beyond the far plane
        { 0, 3000.0f, { 0.0f, 0.0f, 5000.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        FogDef = c.fog;
        FogEnd = c.fogEnd;
        ClearDynamicLights();
        Spot({ 0, 0, 500 }, { 0, 0, 1 }, 1, 1);
        DrawSpotLightBeams();
        // The fog setting doubles as the effect slot: 0 without fog, 1 with it.
        Effect* e = SceneEffectSet.Slot(c.fog);
        ASSERT_NE(e, nullptr);
        Vector4 z, f;
        ASSERT_TRUE(e->GetVector(e->GetParameterByName("cZExtract"), z));
        EXPECT_FLOAT_EQ(z.x, c.values.x) << c.fogEnd;
        // The expected values go down to 0.00025, so the tolerance has to be far smaller than
        // elsewhere.
        EXPECT_NEAR(z.y, c.values.y, 1e-9f) << c.fogEnd;
        EXPECT_FLOAT_EQ(z.z, c.values.z) << c.fogEnd;
        if (c.fog) {
            ASSERT_TRUE(e->GetVector(e->GetParameterByName("FogValues"), f));
            EXPECT_FLOAT_EQ(f.x, c.values.x) << c.fogEnd;
            EXPECT_NEAR(f.y, c.values.y, 1e-9f) << c.fogEnd;
        }
    }
    ZFar = savedFar;
    FogStart = savedStart;
    FogEnd = savedEnd;
    FogDef = savedDef;
}

} // namespace
