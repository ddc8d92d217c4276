// The level wind's random walk: still while off, turns that finish in five frame units, strengths within their
// bounds, and a new level that starts from the angle the last one left.
#include "core/config.h"
#include "core/game_rand.h"
#include "effects/level_start.h"
#include "effects/level_wind.h"
#include "world/level_description.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class LevelWindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameSrand(7);
        RendererMode = 1;
        LevelWind = WindEffect();
        LevelLoader.wind = 1;
    }
    void TearDown() override
    {
        LevelWind = WindEffect();
        LevelLoader.wind = 0;
    }
};

TEST_F(LevelWindTest, OffMeansExactlyNoWind)
{
    InitLevelWind();
    LevelWind.Update(1.0f);
    ASSERT_NE(LevelWindDrift().x, 0.0f);
    LevelWind.enabled = 0;
    LevelWind.strengthFrom = LevelWind.strengthTo = 5.0f;
    LevelWind.Update(1.0f);
    EXPECT_EQ(LevelWind.wind.x, 0.0f);
    EXPECT_EQ(LevelWind.wind.z, 0.0f);
    EXPECT_EQ(LevelWindDrift().x, 0.0f);
    EXPECT_EQ(LevelWindDrift().z, 0.0f);

    // The fixed-function renderer sets nothing up: the level key is taken, the walk is not started.
    RendererMode = 0;
    LevelWind = WindEffect();
    InitLevelWind();
    EXPECT_EQ(LevelWind.enabled, 1);
    EXPECT_EQ(LevelWind.strengthTo, 0.0f);
    EXPECT_EQ(LevelWind.angleTo, 0.0f);
}

TEST_F(LevelWindTest, WindFollowsDirectionAndStrength)
{
    InitLevelWind();
    for (int frame = 0; frame < 2000; ++frame) {
        const float strengthFrom = LevelWind.strengthFrom, strengthTo = LevelWind.strengthTo;
        LevelWind.Update(frame % 7 == 0 ? 2.0f : 0.5f);
        const gfx::Vector3 w = LevelWind.wind;
        const float strength = std::sqrt(w.x * w.x + w.z * w.z);
        ASSERT_EQ(w.y, 0.0f);
        ASSERT_GE(strength, std::min(strengthFrom, strengthTo) - 1e-4f);
        ASSERT_LE(strength, std::max(strengthFrom, strengthTo) + 1e-4f);
        ASSERT_LE(strength, 10.0f);
        ASSERT_NEAR(LevelWindDrift().x, w.x * 0.001f, 1e-7f);
        ASSERT_NEAR(LevelWindDrift().z, w.z * 0.001f, 1e-7f);
        // The direction is (sin, 0, cos) of the angle reached.
        ASSERT_NEAR(LevelWind.direction.x, std::sin(LevelWind.angle), 1e-5f);
        ASSERT_NEAR(LevelWind.direction.z, std::cos(LevelWind.angle), 1e-5f);
        ASSERT_GE(LevelWind.strengthTo, 0.0f);
        ASSERT_LE(LevelWind.strengthTo, 10.0f);
    }
}

TEST_F(LevelWindTest, TurnsFinishInFiveFrameUnitsAndCarryOverToTheNextLevel)
{
    InitLevelWind();
    const float from = LevelWind.angleFrom, to = LevelWind.angleTo;
    EXPECT_LE(std::fabs(to - from), 0.5f);
    // One long frame of 40 units: the blend stops at the target, it does not overshoot.
    const float blendBefore = LevelWind.angleBlend;
    EXPECT_EQ(blendBefore, 0.0f);
    LevelWind.Update(40.0f);
    if (LevelWind.angleBlend != 0.0f) { // no new turn was drawn in that frame
        EXPECT_EQ(LevelWind.angleBlend, 1.0f);
        EXPECT_FLOAT_EQ(LevelWind.angle, to);
    }
    for (int frame = 0; frame < 300; ++frame)
        LevelWind.Update(1.0f);
    const float turnStart = LevelWind.angleFrom;
    // A new level: the walk starts again from where the last level's current turn started.
    InitLevelWind();
    EXPECT_FLOAT_EQ(LevelWind.angle, turnStart);
    EXPECT_FLOAT_EQ(LevelWind.angleFrom, turnStart);
    EXPECT_LE(std::fabs(LevelWind.angleTo - turnStart), 0.5f);
    EXPECT_EQ(LevelWind.angleBlend, 0.0f);
    EXPECT_EQ(LevelWind.strengthFrom, 0.0f);
    EXPECT_LE(LevelWind.strengthTo, 2.0f);
}

} // namespace
