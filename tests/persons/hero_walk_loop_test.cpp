// The hero on the sample level through the frame's own steps: the action keys, the game tick (the player's
// mover, the controller pass and the post-update), then the camera and the hero control.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/render_frames.h"
#include "data_level_fixture.h"
#include "persons/anim_files.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/console_vars.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr int kForward = 0, kCrouch = 4, kJump = 5;
constexpr float kTick = 1.0f / 60.0f;

class HeroWalkLoopTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
        ResetActionInputForTests();
        ResetHeroControl();
        for (int action = 0; action < 48; ++action)
            ActionKeyTable[action] = uint8_t(0x10 + action);
        ConsoleOpen = 0;
        m_saved[0] = FrameUnits;
        m_saved[1] = AnimFrameUnits;
        m_saved[2] = GameTime;
        m_saved[3] = MouseSensitivity;
        m_savedRenderer = RendererMode;
        FrameUnits = AnimFrameUnits = 1.0f;
        MouseSensitivity = 0.005f;
        InvertMouse = 0;
        RendererMode = 1; // the shader renderer: the head-bone hero's camera is its own
        GameTime = 10.0f;
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
        ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
        ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
        // Room A, clear of the pillar, looking along +z toward the wall at z = 800.
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 200.0f), 0.0f);
        for (int i = 0; i < 10; ++i)
            Frame({}); // the abilities start and the hero settles on the floor
    }
    void TearDown() override
    {
        ResetActionInputForTests();
        HeroCrouched = 0;
        CrouchBlend = 0.0f;
        JumpState = HeroLanded = 0;
        HeroImpulse = vector3();
        HeroPosition = vector3();
        HeroYaw = HeroPitch = HeroYawAccumulator = HeroPitchAccumulator = 0.0f;
        MouseState = input::MouseSnapshot();
        FrameUnits = m_saved[0];
        AnimFrameUnits = m_saved[1];
        GameTime = m_saved[2];
        MouseSensitivity = m_saved[3];
        RendererMode = m_savedRenderer;
        DataLevelFixture::TearDown();
    }

    // One frame of the given tick time with the keys of the listed actions held (every other key up) and the
    // mouse moved by (dx, dy), read as the frame reads its input; the view is built after the hero control.
    void Frame(std::initializer_list<int> actions, float tick = kTick, int32_t dx = 0, int32_t dy = 0)
    {
        std::memset(KeyboardState, 0, sizeof(KeyboardState));
        for (int action : actions)
            KeyboardState[ActionKeyTable[action]] = 0x80;
        MouseState = input::MouseSnapshot();
        MouseState.x = dx;
        MouseState.y = dy;
        ReadFrameInput();
        game.update(tick);
        GameTime += tick;
        CameraBeginFrame();
        UpdateHeroViewAngles();
        UpdateHeroControl();
        CameraUpdateView();
    }

    // The view's forward direction, from the inverse of the view matrix the camera built.
    static vector3 ViewForward()
    {
        return vector3(InverseViewMatrix._31, InverseViewMatrix._32, InverseViewMatrix._33);
    }

    float EyeY() const { return CameraPosition[1]; }

    float m_saved[4] = {};
    uint8_t m_savedRenderer = 0;
};

} // namespace

TEST_F(HeroWalkLoopTest, ForwardKeyWalksTheHeroAlongTheViewAndTheCameraFollows)
{
    struct Case {
        float yaw;
    };
    for (const Case c : { Case { 0.0f }, Case { -0.6f } }) {
        SCOPED_TRACE(c.yaw);
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 200.0f), c.yaw);
        Frame({});
        const vector3 start = HeroPosition;
        for (int i = 0; i < 30; ++i)
            Frame({ kForward });
        const vector3 walked = HeroPosition;
        const float dx = walked.x - start.x, dz = walked.z - start.z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        // Half a second at the walking speed (4 m/s in persons/mhero.xml), less the start.
        EXPECT_GT(distance, 100.0f);
        EXPECT_LT(distance, 250.0f);
        EXPECT_NEAR(dx / distance, std::sin(c.yaw), 0.02f);
        EXPECT_NEAR(dz / distance, std::cos(c.yaw), 0.02f);
        EXPECT_NEAR(walked.y, 0.0f, 2.0f) << "on the floor";
        EXPECT_EQ(GetPerson(MainHeroIndex)->position, walked);
        EXPECT_NEAR(CameraPosition[0], walked.x, 0.5f) << "the eye stands above the feet";
        EXPECT_NEAR(CameraPosition[2], walked.z, 0.5f);
        EXPECT_NEAR(MainHero_Controller.movementKind, 1, 0) << "the walk is told to the controller";
        for (int i = 0; i < 60; ++i)
            Frame({}); // the glide ends
    }
}

// The distance covered depends on the game time, not on how many frames show it: frames that come before
// the next fixed step move nothing.
TEST_F(HeroWalkLoopTest, WalkedDistanceFollowsTheTickTimeNotTheFrameCount)
{
    struct Case {
        int frames;
        float tick;
    };
    float distances[3] = {};
    int n = 0;
    for (const Case c : { Case { 20, kTick }, Case { 40, kTick * 0.5f }, Case { 80, 0.0f } }) {
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 200.0f), 0.0f);
        for (int i = 0; i < 60; ++i)
            Frame({});
        const float z0 = HeroPosition.z;
        for (int i = 0; i < c.frames; ++i)
            Frame({ kForward }, c.tick);
        distances[n++] = HeroPosition.z - z0;
    }
    EXPECT_GT(distances[0], 50.0f);
    EXPECT_NEAR(distances[1], distances[0], 2.0f);
    EXPECT_NEAR(distances[2], 0.0f, 0.01f) << "frames of no game time";
}

TEST_F(HeroWalkLoopTest, WalkingIntoTheWallStopsTheHeroInFrontOfIt)
{
    PlaceMainHeroPerson(vector3(200.0f, 0.0f, 600.0f), 0.0f);
    for (int i = 0; i < 90; ++i)
        Frame({ kForward });
    EXPECT_LT(HeroPosition.z, 800.0f - 30.0f) << "the capsule's radius keeps it off the wall at z = 800";
    EXPECT_GT(HeroPosition.z, 700.0f);
}

// Walking into the wall at z = 800, facing it or with the back to it, and then looking all the way down and all
// the way up there: the eye never comes nearer to the wall than the scene's near plane, so the wall is drawn
// and nothing behind it.
TEST_F(HeroWalkLoopTest, NoPitchBringsTheEyePastTheWall)
{
    constexpr float kWall = 800.0f, kPi = 3.14159265f;
    for (const float yaw : { 0.0f, kPi }) {
        SCOPED_TRACE(yaw);
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 650.0f), yaw);
        Frame({});
        const int toWall = yaw == 0.0f ? kForward : 1; // backward against the wall
        for (int i = 0; i < 150; ++i) {
            Frame(i < 90 ? std::initializer_list<int> { toWall } : std::initializer_list<int> {}); // the walk's clip
            EXPECT_GT(kWall - InverseViewMatrix._43, ZNear) << "frame " << i;
        }
        ASSERT_GT(HeroPosition.z, kWall - 60.0f) << "against the wall";
        float highest = 0.0f, lowest = 0.0f, nearest = kWall;
        // Up to one limit and down to the other, 0.1 a frame.
        for (const int32_t dy : { -20, 20, -20 })
            for (int i = 0; i < 35; ++i) {
                Frame({}, kTick, 0, dy);
                highest = std::fmax(highest, HeroPitch);
                lowest = std::fmin(lowest, HeroPitch);
                const float eyeZ = InverseViewMatrix._43;
                nearest = std::fmin(nearest, kWall - eyeZ);
                EXPECT_GT(kWall - eyeZ, ZNear) << "pitch " << HeroPitch;
            }
        float limits[4] = {};
        ASSERT_TRUE(GetHeroViewLimits(limits));
        EXPECT_FLOAT_EQ(highest, limits[0]) << "looked fully down";
        EXPECT_FLOAT_EQ(lowest, limits[1]) << "and fully up";
        EXPECT_LT(nearest, 60.0f) << "close to the wall";
        HeroPitch = HeroPitchAccumulator = 0.0f;
    }
}

TEST_F(HeroWalkLoopTest, CrouchKeyLowersTheEyeAndReleasingItRaisesItAgain)
{
    const float standing = EyeY();
    EXPECT_GT(standing, 100.0f);
    float lowest = standing;
    for (int i = 0; i < 60; ++i) {
        Frame({ kCrouch });
        lowest = std::fmin(lowest, EyeY());
    }
    EXPECT_EQ(HeroCrouched, 1);
    EXPECT_EQ(MainHero_Controller.crouched, 1) << "the mover tells the controller";
    EXPECT_EQ(MainHero_Controller.tableMode, 1) << "which plays from its crouch table";
    EXPECT_EQ(MainHero_Controller.channelB.anim, 256) << "the crouched idle, after the clip going down";
    // persons/mhero.xml: the capsule shrinks from 0.9 to 0.3 metres.
    EXPECT_NEAR(EyeY(), standing - 60.0f, 1.0f);
    EXPECT_NEAR(HeroPosition.y, 0.0f, 2.0f) << "the feet stay on the floor";
    for (int i = 0; i < 60; ++i)
        Frame({});
    EXPECT_EQ(HeroCrouched, 0);
    EXPECT_EQ(MainHero_Controller.crouched, 0);
    EXPECT_EQ(MainHero_Controller.tableMode, 0);
    EXPECT_EQ(MainHero_Controller.channelB.anim, 0) << "the idle, after the clip getting up";
    EXPECT_NEAR(EyeY(), standing, 1.05f) << "the idle's breath lifts the figure by up to 1";
}

// The jump key lifts the hero on the jump curve of the player's parameters (persons/mhero.xml): v t + g t^2
// above the take-off, so the apex is -v^2 / 4g after -v / 2g seconds and the hero is down again after -v / g.
TEST_F(HeroWalkLoopTest, JumpKeyLiftsTheHeroToTheCurvesApexAndLandsOnTime)
{
    ASSERT_EQ(HeroLanded, 1) << "the mover reports the floor";
    const CRpgAb* rpg = game.m_pEM->GetPlayer()->GetAbility<CRpgAb>(kRpgSlot);
    ASSERT_NE(rpg, nullptr);
    const float v = rpg->GetParamFloat(RpgParamIndex().at("PL_JumpVelocity"));
    const float g = rpg->GetParamFloat(RpgParamIndex().at("PL_JumpGravity"));
    ASSERT_GT(v, 0.0f);
    ASSERT_LT(g, 0.0f);
    const float apex = -v * v / (4.0f * g) * 100.0f, landing = -v / g; // centimetres, seconds
    EXPECT_GT(apex, 40.0f) << "a jump a player can clear a crate with";
    // The hero control counts its impulse in frame units of 1/30 s: a 60 Hz frame is half a unit.
    FrameUnits = AnimFrameUnits = 30.0f * kTick;
    const float floorY = HeroPosition.y;
    Frame({ kJump });
    EXPECT_EQ(JumpState, 1);
    float highest = floorY, highestAt = 0.0f, airTime = 0.0f, impulseTurnsAt = -1.0f;
    for (int i = 1; i <= 90; ++i) {
        Frame({ kJump }); // held: one press makes one jump
        if (HeroPosition.y > highest) {
            highest = HeroPosition.y;
            highestAt = float(i) * kTick;
        }
        if (HeroPosition.y > floorY + 0.5f)
            airTime += kTick;
        if (impulseTurnsAt < 0.0f && HeroImpulse.y <= 0.0f)
            impulseTurnsAt = float(i) * kTick;
    }
    EXPECT_NEAR(highest - floorY, apex, 0.03f * apex);
    EXPECT_NEAR(airTime, landing, 3.0f * kTick);
    // The control's account of the jump agrees with the capsule that moves the hero: its vertical impulse
    // stops rising when the hero does.
    EXPECT_NEAR(impulseTurnsAt, highestAt, 2.0f * kTick);
    EXPECT_NEAR(HeroPosition.y, floorY, 0.5f) << "and it lands";
    EXPECT_EQ(HeroLanded, 1);
    EXPECT_EQ(JumpState, 0);
}

// The sample hero views from its head bone: the mouse turns it all the way round either way, past the limits
// of a view without one (-1.5 .. 0.87), and the view built from the head bone looks where the hero turned.
TEST_F(HeroWalkLoopTest, MouseTurnsTheHeroAllTheWayRound)
{
    ASSERT_TRUE(HeroViewsFromHeadBone()) << "the sample hero views from its head bone";
    constexpr float kPi = 3.14159265f;
    for (const int32_t dx : { 40, -40 }) { // 0.2 rad a frame
        SCOPED_TRACE(dx);
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 200.0f), 0.0f);
        Frame({});
        float turned = 0.0f, last = HeroYaw, highest = HeroYaw, lowest = HeroYaw;
        for (int i = 0; i < 40; ++i) {
            Frame({}, kTick, dx, 0);
            float step = HeroYaw - last;
            step += step > kPi ? -2.0f * kPi : step < -kPi ? 2.0f * kPi : 0.0f;
            turned += step;
            last = HeroYaw;
            highest = std::fmax(highest, HeroYaw);
            lowest = std::fmin(lowest, HeroYaw);
            EXPECT_GT(HeroYaw, -kPi - 1e-4f);
            EXPECT_LE(HeroYaw, kPi + 1e-4f);
            const vector3 forward = ViewForward();
            EXPECT_NEAR(forward.x, std::sin(HeroYaw), 0.02f) << i;
            EXPECT_NEAR(forward.z, std::cos(HeroYaw), 0.02f) << i;
        }
        EXPECT_NEAR(turned, float(dx) * 0.005f * 40.0f, 1e-3f) << "no limit held back any of the turn";
        EXPECT_GT(highest, 0.87266463f + 0.1f);
        EXPECT_LT(lowest, -1.5f - 0.1f);
        EXPECT_NEAR(GetPerson(MainHeroIndex)->yaw, HeroYaw - kPi / 2.0f, 1e-5f) << "the body turns with the view";
    }
}

// Up and down the mouse pitches the view through the hero's neck, within the controller's limits.
TEST_F(HeroWalkLoopTest, MousePitchesTheHeadBoneViewWithinTheControllersLimits)
{
    ASSERT_TRUE(HeroViewsFromHeadBone());
    struct Case {
        int32_t dy; // each of 10 frames
        float pitch;
    };
    for (const Case c : { Case { 8, 0.4f }, Case { -8, -0.4f }, Case { 100, 1.0f }, Case { -100, -1.5f } }) {
        SCOPED_TRACE(c.dy);
        PlaceMainHeroPerson(vector3(200.0f, 0.0f, 200.0f), 0.0f);
        Frame({});
        for (int i = 0; i < 10; ++i)
            Frame({}, kTick, 0, c.dy);
        EXPECT_NEAR(HeroPitch, c.pitch, 1e-4f);
        const vector3 forward = ViewForward();
        EXPECT_NEAR(forward.y, -std::sin(c.pitch), 0.02f) << "a positive pitch looks down";
        EXPECT_NEAR(forward.z, std::cos(c.pitch), 0.02f);
    }
}

// A tagged frame of the walk fires its weapon event once each time the walk passes it: the sample hero's
// channels A and B play the same walk, and of the steps that advance them only the controller's advance of
// channel A fires (every event fired heats the weapon by 0.33).
TEST_F(HeroWalkLoopTest, TaggedFrameOfTheWalkFiresOncePerPass)
{
    Person* hero = GetPerson(MainHeroIndex);
    ASSERT_TRUE(hero->usesAnimFile);
    ASSERT_GE(hero->animFileIndex, 0);
    AnimationFileSet* set = Animations[hero->animFileIndex];
    ASSERT_NE(set, nullptr);
    const std::vector<uint8_t> savedTags = set->frameTags;
    set->frameTags.assign(set->frameCount, 0);
    set->frameTags[20] = 4; // the middle of the walk (10..29): a strike without the ammunition check
    hero->weaponHeat = 0.0f;
    int passes = 0;
    for (int i = 0; i < 30; ++i) {
        const PersonAnimChannel before = MainHero_Controller.channelA;
        Frame({ kForward });
        const PersonAnimChannel& after = MainHero_Controller.channelA;
        if (before.anim == 9 && after.anim == 9 && int(before.frame) <= 20 && int(after.frame) > 20)
            ++passes;
    }
    set->frameTags = savedTags;
    EXPECT_EQ(MainHero_Controller.channelB.anim, 9) << "the legs walk too";
    ASSERT_EQ(passes, 1) << "30 frames of the walk (20 frames long) pass frame 20 once";
    EXPECT_NEAR(hero->weaponHeat, 0.33f, 1e-5f) << "the tagged frame fired once";
}
