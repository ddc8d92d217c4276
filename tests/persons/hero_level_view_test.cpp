// The camera after the sample level's load: the hero placed at the arrival point by the level flow's teleport,
// the view at the eye of the player's controller, against view matrices worked out by hand.
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "data_level_fixture.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/hero_timed_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/level_portals.h"
#include "world/load3d.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class HeroLevelViewTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
    }
    void TearDown() override
    {
        DataLevelFixture::TearDown();
        HeroYaw = HeroPitch = HeroYawAccumulator = HeroPitchAccumulator = 0.0f;
    }

    // The level load and the level flow's placement at the first arrival point; the feet there.
    vector3 LoadAndArrive()
    {
        EXPECT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
        EXPECT_NE(GetPerson(MainHeroIndex), nullptr);
        ArrivalCursor = 0;
        TeleportHeroToNextPortal();
        EXPECT_GE(ArrivalCursor, 1u);
        const LevelPortal& arrival = LevelPortals[ArrivalCursor - 1];
        return vector3(arrival.position[0], arrival.position[1], arrival.position[2]);
    }
};

// The left-handed look-at view of an eye looking along yaw and pitch with the up vector (0, 1, 0): its columns
// are the right, up and forward axes, its last row the eye moved into view space.
gfx::Matrix HandView(const vector3& e, float yaw, float pitch)
{
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    const vector3 x(cy, 0, -sy), y(sp * sy, cp, sp * cy), z(cp * sy, -sp, cp * cy);
    auto dot = [&](const vector3& a) { return a.x * e.x + a.y * e.y + a.z * e.z; };
    return gfx::Matrix(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -dot(x), -dot(y), -dot(z), 1);
}

void ExpectMatrixNear(const gfx::Matrix& got, const gfx::Matrix& want)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 2e-3f) << "row " << r << " column " << c;
}

} // namespace

// A hero model that does not view from its head bone sees from the eye of the player's controller.
TEST_F(HeroLevelViewTest, ViewStandsAtTheHeroEyeAfterTheSampleLevelLoads)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
    GetPerson(MainHeroIndex)->headCamera = 0;
    ASSERT_NE(game.m_pEM, nullptr);
    ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
    // The level flow's placement at the first arrival point.
    ArrivalCursor = 0;
    TeleportHeroToNextPortal();
    ASSERT_GE(ArrivalCursor, 1u);
    const LevelPortal& arrival = LevelPortals[ArrivalCursor - 1];
    const vector3 feet(arrival.position[0], arrival.position[1], arrival.position[2]);
    EXPECT_EQ(HeroPosition, feet);
    EXPECT_EQ(GetPerson(MainHeroIndex)->position, feet);
    EXPECT_EQ(HeroYaw, arrival.yaw);
    EXPECT_EQ(HeroYawAccumulator, arrival.yaw);

    // The eye is the controller's: above the feet by the capsule's height less half a radius.
    const auto* post = game.m_pEM->GetPlayer()->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
    ASSERT_NE(post, nullptr);
    const vector3 eye = post->GetEyePosition();
    EXPECT_NEAR(eye.x, feet.x, 0.05f);
    EXPECT_NEAR(eye.z, feet.z, 0.05f);
    EXPECT_GT(eye.y, feet.y + 100.0f);
    EXPECT_LT(eye.y, feet.y + 200.0f);
    EXPECT_NEAR(CameraPosition[0], eye.x, 1e-3f);
    EXPECT_NEAR(CameraPosition[1], eye.y, 1e-3f);
    EXPECT_NEAR(CameraPosition[2], eye.z, 1e-3f);
    // The first-person model stands below the eye by its eye offset.
    const Person& hero = *GetPerson(MainHeroIndex);
    EXPECT_NEAR(hero.viewRoot.y, eye.y - hero.eyeOffset.y, 1e-3f);
    EXPECT_NEAR(hero.viewMatrix._42, hero.viewRoot.y - hero.eyeOffset.y, 1e-3f);

    // The frame's first camera steps: the view is the hand-worked one at the eye along the arrival yaw.
    CameraUpVector[0] = CameraUpVector[2] = 0.0f;
    CameraUpVector[1] = 1.0f;
    CameraBeginFrame();
    CameraUpdateView();
    ExpectMatrixNear(ViewMatrix, HandView(eye, arrival.yaw, 0.0f));
    gfx::Matrix product = ViewMatrix * InverseViewMatrix;
    ExpectMatrixNear(product, gfx::Matrix::Identity());
    EXPECT_EQ(InverseViewRotation._41, 0.0f);
    EXPECT_NEAR(InverseViewMatrix._42, eye.y, 1e-2f);

    // Other angles: the look-at offset turned by pitch, then yaw.
    const struct {
        float yaw, pitch;
    } cases[] = { { 0.0f, 0.0f }, { 0.7f, 0.0f }, { -2.0f, 0.4f }, { 1.2f, -1.5f } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        PlaceMainHeroPerson(feet, c.yaw);
        EXPECT_EQ(HeroPitch, 0.0f);
        const vector3 at
            = vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]) + HeroLookOffset(c.yaw, c.pitch);
        for (int i = 0; i < 3; ++i)
            CameraLookAt[i] = (&at.x)[i];
        CameraUpdateView();
        ExpectMatrixNear(ViewMatrix, HandView(eye, c.yaw, c.pitch));
    }
}

// The sample hero views from its head bone: after the frame's hero steps the eye stands where a person's eyes
// are, inside the player's capsule, and the view pitch turns it about a joint a little below it (the neck): it
// moves forward and down when the hero looks down, back and down when he looks up, the same distance from that
// joint at every pitch; the view is the hand-worked one at that eye.
TEST_F(HeroLevelViewTest, HeadBoneViewSeesFromAPersonsEyeAndPitchesAboutTheNeck)
{
    const vector3 feet = LoadAndArrive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(HeroViewsFromHeadBone());
    const auto* rpg = game.m_pEM->GetPlayer()->GetAbility<CRpgAb>(kRpgSlot);
    ASSERT_NE(rpg, nullptr);
    const auto param = [&](const char* name) { return rpg->GetParamFloat(RpgParamIndex().at(name)) * 100.0f; };
    const float radius = param("CC_CapRadius"), skin = param("CC_SkinWidth");
    const float capsuleTop = feet.y + 2.0f * (radius + skin) + param("CC_CapHeight");
    const float yaw = HeroYaw;
    const vector3 forward(std::sin(yaw), 0.0f, std::cos(yaw));
    const uint8_t savedRenderer = RendererMode;
    RendererMode = 1;
    CameraUpVector[0] = CameraUpVector[2] = 0.0f;
    CameraUpVector[1] = 1.0f;
    vector3 level;
    float firstReach = 0.0f;
    for (const float pitch : { 0.0f, 0.4f, -0.4f, 1.0f, -1.2f, -1.5f }) { // up to the limits 1 and -1.5
        SCOPED_TRACE(pitch);
        HeroPitchAccumulator = pitch;
        CameraBeginFrame();
        UpdateHeroViewAngles();
        UpdateHeroControl();
        CameraUpdateView();
        ASSERT_FLOAT_EQ(HeroPitch, pitch);
        const vector3 eye(InverseViewMatrix._41, InverseViewMatrix._42, InverseViewMatrix._43);
        ExpectMatrixNear(ViewMatrix, HandView(eye, yaw, pitch));
        EXPECT_LT(eye.y, capsuleTop) << "inside the capsule";
        const vector3 fromFeet = eye - feet;
        EXPECT_LT(std::hypot(fromFeet.x, fromFeet.z), radius) << "inside the capsule";
        if (pitch == 0.0f) {
            EXPECT_GT(fromFeet.y, 140.0f) << "a person's eye height";
            EXPECT_LT(fromFeet.y, 175.0f);
            EXPECT_LT(std::hypot(fromFeet.x, fromFeet.z), 0.05f) << "above the feet";
            level = eye;
            continue;
        }
        // Turned about a joint r below the level eye: r sin p ahead along the view, r (1 - cos p) lower.
        const vector3 moved = eye - level;
        const float ahead = moved.x * forward.x + moved.z * forward.z;
        const float r = ahead / std::sin(pitch);
        EXPECT_GT(r, 5.0f) << "the neck is below the eye";
        EXPECT_LT(r, 30.0f) << "and close to it";
        if (firstReach == 0.0f)
            firstReach = r;
        EXPECT_NEAR(r, firstReach, 0.1f) << "one joint for every pitch";
        EXPECT_NEAR(std::hypot(moved.x - forward.x * ahead, moved.z - forward.z * ahead), 0.0f, 0.05f)
            << "no sideways move";
        EXPECT_NEAR(-moved.y, r * (1.0f - std::cos(pitch)), 1.05f) << "the idle's breath lifts the figure by up to 1";
    }
    RendererMode = savedRenderer;
}

TEST_F(HeroLevelViewTest, StaminaRegeneratesAtThePlayerRateUpTo100)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
    auto* rpg = game.m_pEM->GetPlayer()->GetAbility<CRpgAb>(kRpgSlot);
    ASSERT_NE(rpg, nullptr);
    rpg->SetParamFloat(FindRpgParam("PL_StaminaIncSpeed"), 1.0f);
    const float saved = HeroStamina;
    const struct {
        float stamina, step, want;
    } cases[] = { { 50.0f, 0.25f, 50.25f }, { 99.5f, 1.0f, 100.0f }, { 99.0f, 0.5f, 99.5f }, { 100.0f, 1.0f, 100.0f } };
    for (const auto& c : cases) {
        HeroStamina = c.stamina;
        GetSimClock().frameStep = c.step;
        UpdateHeroTimedEffects();
        EXPECT_FLOAT_EQ(HeroStamina, c.want) << c.stamina << " + " << c.step;
    }
    HeroStamina = saved;
    GetSimClock().frameStep = 0.0f;
}
