// Weapon swing trails: segments of a swing, the fade of the strip's alpha in both passes and the end of a trail.
#include "core/frame_timing.h"
#include "effects/level_reset.h"
#include "effects/weapon_trails.h"

#include <gtest/gtest.h>

using gfx::Vector3;

namespace {

class WeaponTrailsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedTime = GameTime;
        GameTime = 10.0f;
        ReleaseTrailEffects();
    }
    void TearDown() override
    {
        ReleaseTrailEffects();
        GameTime = m_savedTime;
    }
    static void Swing(int32_t owner, float x)
    {
        const Vector3 base { x, 0, 0 }, tip { x, 100, 0 };
        AddWeaponTrail(owner, &base, &tip);
    }
    float m_savedTime = 0.0f;
};

TEST_F(WeaponTrailsTest, SegmentsOfOneSwing)
{
    Swing(3, 0);
    Swing(3, 0); // the same blade position again: nothing new
    Swing(3, 10);
    Swing(4, 0); // another person: a trail of its own
    ASSERT_EQ(WeaponTrails.size(), 2u);
    const WeaponTrail& t = *WeaponTrails[0];
    ASSERT_EQ(t.segments.size(), 2u);
    // The near end moved a quarter of the way toward the tip.
    EXPECT_EQ(t.segments[0]->nearPoint, (Vector3 { 0, 25, 0 }));
    EXPECT_EQ(t.segments[0]->farPoint, (Vector3 { 0, 100, 0 }));
    EXPECT_FLOAT_EQ(t.segments[1]->created, 10.0f);
    EXPECT_FLOAT_EQ(t.segments[1]->life, 0.2f);
}

TEST_F(WeaponTrailsTest, AlphaFadesOverTheSegmentLifeInBothPasses)
{
    Swing(1, 0);
    const WeaponTrail& t = *WeaponTrails[0];
    const struct {
        float age;
        uint32_t colourAlpha, shaderAlpha;
        uint32_t expired;
    } cases[] = {
        { 0.0f, 25, 12, 0 }, // floor(25.5), floor(12.8)
        { 0.1f, 12, 6, 0 }, { 0.2f, 0, 0, 0 },
        { 0.25f, 0, 0, 1 }, // past its life: counted as expired by the colour pass
        { -1.0f, 25, 12, 0 }, // made "in the future" (a restored time): full
    };
    for (const auto& c : cases) {
        GameTime = 10.0f + c.age;
        TrailVertex v[4];
        uint32_t expired = 99;
        ASSERT_EQ(t.buildStrip(false, v, 4, &expired), 2u);
        EXPECT_EQ(v[0].colour >> 24, c.colourAlpha) << c.age;
        EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(v[1].colour, v[0].colour);
        EXPECT_EQ(v[1].position[1], 100.0f);
        EXPECT_EQ(expired, c.expired) << c.age;
        t.buildStrip(true, v, 4, &expired);
        EXPECT_EQ(v[0].colour >> 24, c.shaderAlpha) << c.age;
        EXPECT_EQ(expired, 0u) << c.age; // the shader pass never expires segments
    }
}

TEST_F(WeaponTrailsTest, TrailEndsInTheColourPassOnceAllSegmentsExpired)
{
    Swing(1, 0);
    Swing(1, 10);
    GameTime = 10.15f;
    Swing(1, 20); // newer segment
    GameTime = 10.3f; // the first two expired, the newest not yet
    DrawWeaponTrails(0);
    EXPECT_EQ(WeaponTrails[0]->active, 1);
    DrawWeaponTrails(1); // the shader pass never ends a trail
    GameTime = 10.36f;
    DrawWeaponTrails(1);
    EXPECT_EQ(WeaponTrails[0]->active, 1);
    DrawWeaponTrails(0);
    EXPECT_EQ(WeaponTrails[0]->active, 0);
    EXPECT_TRUE(WeaponTrails[0]->segments.empty());
    // The next swing starts a new trail; the old one stays in the list until the level start.
    Swing(1, 0);
    ASSERT_EQ(WeaponTrails.size(), 2u);
    EXPECT_EQ(WeaponTrails[1]->active, 1);
    ReleaseTrailEffects();
    EXPECT_TRUE(WeaponTrails.empty());
}

TEST_F(WeaponTrailsTest, StripCapacityLeavesLaterSegmentsOut)
{
    for (int i = 0; i < 5; ++i)
        Swing(1, float(i));
    TrailVertex v[6];
    EXPECT_EQ(WeaponTrails[0]->buildStrip(false, v, 6, nullptr), 6u);
    EXPECT_EQ(v[4].position[0], 2.0f);
}

} // namespace
