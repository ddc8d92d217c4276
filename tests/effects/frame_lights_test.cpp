// Frame lights: the radius limit, the two lists and what a commit carries over.
#include "effects/frame_effects.h"
#include "effects/frame_lights.h"

#include <gtest/gtest.h>

namespace {

class FrameLightsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearDynamicLights(); }
    void TearDown() override { ClearDynamicLights(); }
};

TEST_F(FrameLightsTest, RadiusMustBeAboveOne)
{
    struct Case {
        float radius;
        int32_t index;
    };
    const Case cases[] = { { 1.0f, -1 }, { -20.0f, -1 }, { 0.999f, -1 }, { 1.0001f, 0 }, { 200.0f, 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(AddDynamicLight({ 1, 2, 3 }, c.radius, 0xffffffff, 0, 0.0f, nullptr, -1, 0.0f), c.index) << c.radius;
    EXPECT_EQ(NewDynamicLightCount, 2u);
    EXPECT_FLOAT_EQ(NewDynamicLights[1].radiusSq, 40000.0f);
    EXPECT_FLOAT_EQ(NewDynamicLights[1].halfInvRadius, 1.0f / 400.0f);
    AddDynamicLightNow({ 0, 0, 0 }, 1.0f, 0xff);
    EXPECT_EQ(DynamicLightCount, 0);
}

TEST_F(FrameLightsTest, CommitCarriesTheAddedLightsForOnePeriod)
{
    const gfx::Vector3 down { 0, -1, 0 };
    AddDynamicLight({ 10, 20, 30 }, 300.0f, 0x00ff8040, 1, 0.5f, &down, 7, 25.0f);
    AddDynamicLightNow({ 5, 5, 5 }, 50.0f, 0x00112233); // shows in the frame being drawn only
    EXPECT_EQ(DynamicLightCount, 1);
    CommitDynamicLights();
    ASSERT_EQ(DynamicLightCount, 1);
    EXPECT_EQ(NewDynamicLightCount, 0u);
    const DynamicLight& l = DynamicLights[0];
    EXPECT_EQ(l.colour, 0x00ff8040u);
    EXPECT_EQ(l.type, 1);
    EXPECT_FLOAT_EQ(l.direction.y, -1.0f);
    EXPECT_FLOAT_EQ(l.coneAngle, 0.5f);
    EXPECT_EQ(l.ownerPerson, 7);
    EXPECT_FLOAT_EQ(l.attenuationStart, 25.0f);
    EXPECT_FLOAT_EQ(l.position.z, 30.0f);
    // A frame without adds ends with no committed lights.
    CommitDynamicLights();
    EXPECT_EQ(DynamicLightCount, 0);
}

TEST_F(FrameLightsTest, FullListRefusesTheNextLight)
{
    for (int i = 0; i < kMaxDynamicLights; ++i)
        ASSERT_EQ(AddDynamicLight({ 0, 0, 0 }, 10.0f, 0, 0, 0.0f, nullptr, -1, 0.0f), i);
    EXPECT_EQ(AddDynamicLight({ 0, 0, 0 }, 10.0f, 0, 0, 0.0f, nullptr, -1, 0.0f), -1);
    CommitDynamicLights();
    for (int i = 0; i < kMaxDynamicLights + 5; ++i)
        AddDynamicLightNow({ 0, 0, 0 }, 10.0f, 0);
    EXPECT_EQ(DynamicLightCount, kMaxDynamicLights);
}

} // namespace
