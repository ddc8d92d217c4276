// Light queries: the colour and level of the light at a point, the lazy attenuation of world lights, the frame
// lights near the camera, the occluded sun and the dominant light of a polygon.
#include "effects/console_vars.h"
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"
#include "effects/light_queries.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "level_physics_fixture.h"
#include "persons/console_vars.h"

#include <cmath>
#include <gtest/gtest.h>

using gfx::Vector3;
using namespace worldlight;

namespace {

uint32_t Channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xff;
}

class LightQueriesTest : public LevelPhysicsFixture {
protected:
    void SetUp() override
    {
        LevelPhysicsFixture::SetUp();
        ReleaseLevelLights(LevelMaps[0]);
        DynamicLightCount = 0;
        m_ambient = AmbientColor;
        m_multiplier = MhAmbientMul;
        m_sun = SunLightIndex;
        AmbientColor = 0;
        MhAmbientMul = 100.0f;
        SunLightIndex = -1;
        CameraPosition[0] = CameraPosition[1] = CameraPosition[2] = 0.0f;
    }
    void TearDown() override
    {
        ReleaseLevelLights(LevelMaps[0]);
        DynamicLightCount = 0;
        AmbientColor = m_ambient;
        MhAmbientMul = m_multiplier;
        SunLightIndex = m_sun;
        LevelPhysicsFixture::TearDown();
    }

    // A point light of grey `level` (0..1 as a float colour), no effect, attenuated from the start.
    static MapLight& Point(const Vector3& at, float level, float start, float end)
    {
        MapLight& l = *GetWorldLight(AddWorldLight(0, at, {}, 0, start, end, 90, 0, 0, 1, 0));
        SetLightVec(l, kBaseColor, Vector3(level, level, level));
        l.bytes[kUseAttenuation] = 1;
        return l;
    }
    // An unattenuated directional light shining down (its direction points up, towards the light), grey `level`.
    static MapLight& Directional(float level)
    {
        MapLight& l = *GetWorldLight(AddWorldLight(0, { 0, 5000, 0 }, {}, 0, 0, 0, 90, 0, 0, 1, 0));
        l.bytes[kKind] = kDirectional;
        SetLightVec(l, kBaseColor, Vector3(level, level, level));
        SetLightVec(l, kDirection, Vector3(0, 1, 0));
        return l;
    }
    static void FrameLight(const Vector3& at, float radius, uint32_t colour)
    {
        DynamicLight& f = DynamicLights[DynamicLightCount++];
        f = DynamicLight();
        f.position = at;
        f.radius = radius;
        f.radiusSq = radius * radius;
        f.colour = colour;
    }

    int32_t m_ambient = 0;
    float m_multiplier = 0.0f;
    int32_t m_sun = -1;
};

TEST(AccumulateLightTest, FalloffBetweenStartAndEnd)
{
    struct Case {
        float d, start, end, expected;
    } cases[] = {
        { 5, 10, 20, 1.0f }, // nearer than the start: full
        { 15, 10, 20, 0.5f }, // half way
        { 20, 10, 20, 0.0f }, // at the end
        { 20.5f, 10, 20, 0.0f }, // beyond the end: nothing at all
        { 7, 7, 7, 0.0f }, // no span
        { 0, 1, 1, 1.0f }, // the unattenuated form
    };
    for (const Case& c : cases) {
        float r = 0.25f, g = 0.0f, b = 0.0f;
        AccumulateLight(c.d, c.start, c.end, 1.0f, 0.5f, 0.0f, &r, &g, &b);
        EXPECT_FLOAT_EQ(r, 0.25f + c.expected) << c.d;
        EXPECT_FLOAT_EQ(g, 0.5f * c.expected) << c.d;
        EXPECT_FLOAT_EQ(b, 0.0f) << c.d;
    }
}

TEST_F(LightQueriesTest, ColourScalesTheMeanOfTheCountedLightsAndAddsTheAmbient)
{
    Directional(0.2f);
    EXPECT_EQ(GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0), 0x00999999u); // 0.2 x 3 x 255 = 153
    AmbientColor = int32_t(0x20202080u);
    const uint32_t c = GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0);
    EXPECT_EQ(c, 0x20b9b9ffu) << std::hex << c; // the top byte is the ambient's, blue saturates
    EXPECT_EQ(AmbientColor, int32_t(0x20202080u));

    // Nothing reaches a point far from an attenuated light: the ambient colour itself.
    ReleaseLevelLights(LevelMaps[0]);
    Point({ 0, 0, 0 }, 1.0f, 100, 200);
    EXPECT_EQ(GetLightColorAt({ 0, 0, 1000 }, 25, 0, 0, 0), 0x20202080u);
}

TEST_F(LightQueriesTest, ALightJustBeyondItsReachCountsWithinTheTolerance)
{
    Directional(1.0f);
    Point({ 0, 0, 0 }, 1.0f, 0, 100); // reach² 10000; the point lies at 100.1 cm, d² ~ 10020
    // Both count: min(1, 1 / 2 x 3) = 1 on every channel.
    EXPECT_EQ(GetLightColorAt({ 100.1f, 0, 0 }, 25, 0, 0, 0), 0x00ffffffu);
    // Without the tolerance the point light stays out: one light of 1.0 alone is 255 as well, so use a dim one.
    ReleaseLevelLights(LevelMaps[0]);
    Directional(0.1f);
    Point({ 0, 0, 0 }, 1.0f, 0, 100);
    EXPECT_EQ(Channel(GetLightColorAt({ 100.1f, 0, 0 }, 25, 0, 0, 0), 0), uint32_t(0.1f / 2 * 3 * 255));
    EXPECT_EQ(Channel(GetLightColorAt({ 100.1f, 0, 0 }, 0, 0, 0, 0), 0), uint32_t(0.1f * 3 * 255));
}

TEST_F(LightQueriesTest, AtMostFiveWorldLightsCount)
{
    for (int i = 0; i < 5; ++i)
        Directional(0.2f);
    Directional(1.0f); // the sixth is never reached
    EXPECT_EQ(GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0), 0x00999999u);
    // A frame light is not reached either once five world lights counted.
    FrameLight({ 0, 0, 0 }, 500, 0x00ffffff);
    EXPECT_EQ(GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0), 0x00999999u);
}

TEST_F(LightQueriesTest, TheFirstQueryTurnsANewPointLightsAttenuationOnOrRemovesIt)
{
    const int32_t index = AddWorldLight(0, { 0, 0, 0 }, {}, 0x00333333, 100, 200, 90, 0, 0, 1, 0);
    const int32_t dead = AddWorldLight(0, { 0, 0, 0 }, {}, 0x00ffffff, 0, 0, 90, 0, 0, 1, 0);
    // The first query counts the new light at full strength, far beyond its reach, and skips the dead one.
    EXPECT_EQ(GetLightColorAt({ 0, 0, 5000 }, 25, 0, 0, 0), 0x00999999u);
    EXPECT_EQ(GetWorldLight(index)->bytes[kUseAttenuation], 1);
    EXPECT_FLOAT_EQ(LightFloat(*GetWorldLight(index), kAttenEndSq), 40000.0f);
    EXPECT_EQ(GetWorldLight(dead)->bytes[kRemoved], 1);
    EXPECT_EQ(GetWorldLight(dead)->bytes[kEnabled], 0);
    // From then on it falls off: nothing at 5000 cm, half at 150 cm.
    EXPECT_EQ(GetLightColorAt({ 0, 0, 5000 }, 25, 0, 0, 0), 0u);
    EXPECT_EQ(Channel(GetLightColorAt({ 0, 0, 150 }, 25, 0, 0, 0), 8), uint32_t(0.2f * 0.5f * 3 * 255));
}

TEST_F(LightQueriesTest, SpotLightsCountInsideTheirCone)
{
    MapLight& spot = Point({ 0, 100, 0 }, 0.2f, 0, 1000);
    spot.bytes[kKind] = kSpot;
    SetLightVec(spot, kDirection, Vector3(0, 1, 0)); // world lights point back towards themselves
    SetLightFloat(spot, kCosHalfCone, std::cos(0.5f));
    EXPECT_GT(GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0), 0u); // straight below
    EXPECT_EQ(GetLightColorAt({ 100, 99, 0 }, 25, 0, 0, 0), 0u); // beside it

    ReleaseLevelLights(LevelMaps[0]);
    DynamicLight& f = DynamicLights[DynamicLightCount++];
    f = DynamicLight();
    f.position = Vector3(0, 100, 0);
    f.radius = 500;
    f.radiusSq = 250000;
    f.colour = 0x00ffffff;
    f.type = 1;
    f.direction = Vector3(0, -1, 0); // frame lights point where they shine
    f.coneAngle = 0.5f;
    EXPECT_GT(GetLightColorAt({ 0, 0, 0 }, 25, 0, 0, 0), 0u);
    EXPECT_EQ(GetLightColorAt({ 100, 99, 0 }, 25, 0, 0, 0), 0u);
}

TEST_F(LightQueriesTest, FrameLightsReachPointsUpTo5000CmFromTheEye)
{
    struct Case {
        float distance;
        bool lit;
    } cases[] = { { 4999, true }, { 5000, true }, { 5001, false } };
    for (const Case& c : cases) {
        DynamicLightCount = 0;
        FrameLight({ c.distance, 0, 0 }, 100, 0x00402000);
        const uint32_t colour = GetLightColorAt({ c.distance, 0, 0 }, 25, 0, 0, 0);
        const uint32_t red = uint32_t(64.0f / 255.0f * 3.0f * 255.0f), green = uint32_t(32.0f / 255.0f * 3.0f * 255.0f);
        EXPECT_EQ(colour, c.lit ? (red << 16 | green << 8) : 0u) << c.distance << " " << std::hex << colour;
    }
}

TEST_F(LightQueriesTest, AnOccludedSunGivesAnEighthOrNothing)
{
    ASSERT_TRUE(LoadMapFile(FloorMap())); // a floor at height 0: the map's own polygons occlude
    MapLight& sun = Directional(0.8f);
    sun.bytes[kShadows] = 2;
    SetLightVec(sun, kSunPlane, Vector3(0, 1, 0));
    SetLightFloat(sun, kSunPlane + 12, -900.0f); // the plane y = 900
    SunLightIndex = 0;
    const Vector3 above(10, 50, 10), below(10, -50, 10);

    EXPECT_EQ(GetLightColorAt(above, 25, 1, 1, 0), 0x00ffffffu); // 0.8 x 3 clamps
    EXPECT_EQ(GetLightColorAt(below, 25, 1, 1, 0), uint32_t(0.1f * 3 * 255) * 0x010101u);
    // The eighth stays in the sun's current colour until the next query that reaches it.
    EXPECT_FLOAT_EQ(LightVec(sun, kCurrentColor).x, 0.1f);
    EXPECT_EQ(GetLightColorAt(below, 25, 1, 1, 1), 0u);
    EXPECT_EQ(GetLightColorAt(below, 25, 1, 0, 0), 0x00ffffffu); // no occlusion test asked

    // The level below the floor is the ambient part alone.
    AmbientColor = 0x20202020;
    EXPECT_NEAR(GetLightLevelAt(below, 25), 32.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(GetLightLevelAt(above, 25), 1.0f, 1e-5f);
    MhAmbientMul = 50.0f;
    EXPECT_NEAR(GetLightLevelAt(below, 25), 16.0f / 255.0f, 1e-5f);
    EXPECT_EQ(AmbientColor, 0x20202020);
}

TEST_F(LightQueriesTest, TheDominantLightOfAPolygon)
{
    const Vector3 quad[4] = { { 0, 0, 0 }, { 100, 0, 0 }, { 100, 0, 100 }, { 0, 0, 100 } };
    const Vector3 up[4] = { { 0, 1, 0 }, { 0, 1, 0 }, { 0, 1, 0 }, { 0, 1, 0 } };
    Point({ 0, 300, 0 }, 1, 0, 1000); // 0: above, 300 cm
    Point({ 0, -100, 0 }, 1, 0, 1000); // 1: below, behind the polygon
    Point({ 0, 180, 240 }, 1, 0, 1000); // 2: above its far side, 300 cm away, the same distance as light 0
    Point({ 0, 50, 0 }, 1, 0, 1000).bytes[kSpecular] = 0; // 3: near but not a specular light

    Vector3 position;
    int32_t index = -2;
    float weight = 0;
    // Lights 0 and 2 both face the polygon at the same distance: the later index wins.
    ASSERT_TRUE(FindDominantLight(quad, &position, &index, nullptr, 0, up, &weight, 4));
    EXPECT_EQ(index, 2);
    EXPECT_NEAR(weight, 1.0f - 300.0f / 1000.0f, 1e-5f);
    const int32_t excluded[] = { 2 };
    ASSERT_TRUE(FindDominantLight(quad, &position, &index, excluded, 1, up, &weight, 4));
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(position.y, 300.0f);
    const int32_t both[] = { 2, 0 };
    EXPECT_FALSE(FindDominantLight(quad, &position, &index, both, 2, up, &weight, 4)); // light 1 faces its back
    EXPECT_EQ(index, -1);

    // An unattenuated directional light with shadows 2 wins at once, after nearer candidates.
    MapLight& sun = Directional(1.0f);
    sun.bytes[kShadows] = 2;
    ASSERT_TRUE(FindDominantLight(quad, &position, &index, nullptr, 0, up, &weight, 4));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(weight, 1.0f);
}

} // namespace
