// The environment pass: the lerp factor's turns, the effect slot per variant and the empty environment.
#include "../render/recording_device_fixture.h"
#include "effects/console_vars.h"
#include "effects/environment.h"
#include "world/level_map.h"

namespace {

TEST(EnvironmentTest, LerpFactorIsHeldAtEachEndForOneFrame)
{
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

TEST(EnvironmentTest, SlotPerToneAndFog)
{
    EXPECT_EQ(EnvironmentSlot(true, false), 38);
    EXPECT_EQ(EnvironmentSlot(true, true), 39);
    EXPECT_EQ(EnvironmentSlot(false, true), 40);
    EXPECT_EQ(EnvironmentSlot(false, false), 0);
}

class EnvironmentDrawTest : public RecordingDeviceTest { };

TEST_F(EnvironmentDrawTest, LevelWithoutEnvironmentDrawsNothing)
{
    auto map = std::make_unique<LevelMap>();
    const float before = EnvLerpFactor;
    recorder->Clear();
    RenderEnvironment(map.get());
    RenderEnvironment(nullptr);
    EXPECT_TRUE(recorder->Lines().empty());
    EXPECT_EQ(EnvLerpFactor, before);
}

} // namespace
