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
    // A point light added without a direction keeps the direction its slot held.
    EXPECT_EQ(AddDynamicLight({ 0, 0, 0 }, 50.0f, 0, 0, 0.0f, nullptr, -1, 0.0f), 0);
    EXPECT_FLOAT_EQ(NewDynamicLights[0].direction.y, -1.0f);
    // A light added straight to the committed set is gone after the next commit, whatever was added meanwhile.
    CommitDynamicLights();
    AddDynamicLightNow({ 5, 5, 5 }, 50.0f, 0x00112233);
    ASSERT_EQ(DynamicLightCount, 2);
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

#include "persons/camera.h"

namespace {

TEST_F(FrameLightsTest, AttenuationTextureCoordinatesFollowTheOffsetFromTheLight)
{
    // A camera moved to (10, 20, 30): the matrices take camera-space positions back to the world first.
    gfx::MatrixTranslation(&ViewMatrix, -10.0f, -20.0f, -30.0f);
    gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    AddDynamicLight({ 100, 50, 200 }, 80.0f, 0xffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    SetupDynamicLightProjections();
    const DynamicLight& l = DynamicLights[0];
    const gfx::Vector3 offsets[] = { { 0, 0, 0 }, { 40, 0, 0 }, { 0, -80, 20 }, { -80, 10, 80 } };
    for (const gfx::Vector3& d : offsets) {
        const gfx::Vector3 world = l.position + d;
        gfx::Vector3 camera, t0, t1;
        gfx::Vec3TransformCoord(&camera, &world, &ViewMatrix);
        gfx::Vec3TransformCoord(&t0, &camera, &l.projection0);
        gfx::Vec3TransformCoord(&t1, &camera, &l.projection1);
        EXPECT_NEAR(t0.x, 0.5f - d.x / 160.0f, 1e-5f);
        EXPECT_NEAR(t0.y, 0.5f - d.z / 160.0f, 1e-5f);
        EXPECT_NEAR(t1.x, 0.5f - d.y / 160.0f, 1e-5f);
        EXPECT_NEAR(t1.y, 0.5f - d.y / 160.0f, 1e-5f);
    }
    ViewMatrix = gfx::Matrix::Identity();
    InverseViewMatrix = gfx::Matrix::Identity();
}

} // namespace
