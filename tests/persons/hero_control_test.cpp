#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/console_vars.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/render_frames.h"
#include "menu/menu_state.h"
#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame_tags.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "world/level_map.h"
#include "world/load3d.h"
#include "world/pvolumes.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// Key codes of the game's default bindings: arrows for the four directions, right Ctrl to crouch, the right
// mouse button to jump; run and sneak, unbound by default, get keys here.
constexpr uint8_t kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD, kCtrl = 0x9D, kShift = 0x2A, kAlt = 0x38;
constexpr int kRightButton = 1;

// A water volume around the origin, where the hero stands: the hero's water tests find him in it.
void FloodAroundOrigin()
{
    PVolume water;
    water.enabled = 1;
    water.type = 5;
    for (int a = 0; a < 3; ++a)
        water.halfSize[a] = 500.0f;
    PVolumes = { water };
    BuildPVolumes();
}

// The main hero (person 0) with idle, walk and run clips, and the input read as the frame reads it.
class HeroControlTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        set->frameCount = 200;
        for (int clip : { 0, 9, 13 }) {
            set->clips[clip].exists = 1;
            set->clips[clip].startFrame = float(clip) * 10.0f;
            set->clips[clip].endFrame = float(clip) * 10.0f + 9.0f;
            set->clips[clip].holdFrame = -1.0f;
        }
        Animations[0] = set;
        AnimationCount = 1;
        Person* p = AllocPerson(0);
        p->inUse = 1;
        p->usesAnimFile = 1;
        p->animFileIndex = 0;
        p->health = 100.0f;
        PersonCount = 1;
        MainHeroIndex = 0;
        // The hero holds the weapon of the first slot: a hero without one has no body clip.
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        HeroWeaponSlots.slots[0][0].owned = 1;

        m_savedUnits[0] = FrameUnits;
        m_savedUnits[1] = AnimFrameUnits;
        m_savedUnits[2] = GameTime;
        ResetActionInputForTests();
        const uint8_t bindings[] = { kUp, kDown, kLeft, kRight, kCtrl, kControlMouseRight };
        std::memcpy(ActionKeyTable, bindings, sizeof bindings);
        ActionKeyTable[35] = kShift;
        ActionKeyTable[43] = kAlt;
        auto backend = std::make_unique<input::SnapshotBackend>();
        m_input = backend.get();
        input::SetBackend(std::move(backend));
        ASSERT_EQ(InitDirectInput(), 0);
        MouseSensitivity = 0.005f;
        InvertMouse = 0;
        ResetHeroGlobals();
    }
    void TearDown() override
    {
        ReleaseDirectInput();
        input::SetBackend(nullptr);
        ResetHeroGlobals();
        // The frame's mouse look turned the controller's weapon sway; later tests start from a fresh one.
        MainHero_Controller = MainHeroController();
        FrameUnits = m_savedUnits[0];
        AnimFrameUnits = m_savedUnits[1];
        GameTime = m_savedUnits[2];
        PersonFixture::TearDown();
    }

    static void ResetHeroGlobals()
    {
        ResetHeroControl();
        HeroYaw = HeroPitch = HeroYawAccumulator = HeroPitchAccumulator = 0.0f;
        HeroYawKick = HeroPitchKick = 0.0f;
        HeroPosition = HeroImpulse = HeroMoveInput = HeroLastMoveInput = HeroMotion = vector3();
        ViewShake = vector3();
        HeroCrouched = LandingDip = JumpState = HeroInWater = HeroUnderwater = 0;
        HeroLanded = 1;
        CrouchBlend = LandingDipTimer = LastJumpTime = 0.0f;
        HeroStamina = 100.0f;
        MainHeroRotDisabled = MainHeroControlDisabled = 0;
        NoClip = SlowMotion = 0;
        WeaponBob = 0;
        DeathCamera = 0;
        FixedCamera = CameraPathPlaying = 0;
        CameraPathPaused = 0;
        CurrentCameraPath = 0;
        FixedCameraEyeVolume = FixedCameraTargetVolume = 0;
        ZoomActive = 0;
        ZoomAmount = 0.0f;
        MotionScale = 1.0f;
        GameSpeedPercent = 100;
        FrameUnits = AnimFrameUnits = 1.0f;
        GameTime = 10.0f;
        MenuState = 0;
        PVolumes.clear();
        for (CameraPath& path : CameraPaths)
            path = CameraPath();
    }

    // One frame of the hero: input as the frame reads it, then the two hero steps.
    void Frame(const std::vector<uint8_t>& keys, int32_t dx = 0, int32_t dy = 0, bool rightButton = false)
    {
        m_input->ClearKeys();
        for (uint8_t key : keys)
            m_input->SetKey(key, true);
        m_input->SetMouse(dx, dy, 0);
        m_input->SetButton(kRightButton, rightButton);
        ReadFrameInput();
        UpdateHeroViewAngles();
        UpdateHeroControl();
    }

    static vector3 Eye() { return { CameraPosition[0], CameraPosition[1], CameraPosition[2] }; }
    static vector3 Target() { return { CameraLookAt[0], CameraLookAt[1], CameraLookAt[2] }; }
    Person& Hero() { return *Models[0]; }

    input::SnapshotBackend* m_input = nullptr;
    float m_savedUnits[3] = {};
};

} // namespace

TEST_F(HeroControlTest, ViewAnglesFollowTheMouseWithinTheirLimits)
{
    struct Case {
        const char* name;
        int32_t dx, dy;
        float sensitivity;
        int32_t invert;
        float zoomAmount; // of a 60 degree field of view, with the zoom on
        float yaw, pitch;
    };
    Fov = 60.0f;
    const Case cases[] = {
        { "right", 100, 0, 0.005f, 0, 0.0f, 0.5f, 0.0f },
        { "down", 0, 100, 0.005f, 0, 0.0f, 0.0f, 0.5f },
        { "down inverted", 0, 100, 0.005f, 1, 0.0f, 0.0f, -0.5f },
        { "sensitivity", 50, -50, 0.01f, 0, 0.0f, 0.5f, -0.5f },
        { "zoom halves the turn", 100, 100, 0.005f, 0, 30.0f, 0.25f, 0.25f },
        { "pitch just below the top", 0, 305, 0.005f, 0, 0.0f, 0.0f, 1.525f },
        { "pitch past the top", 0, 307, 0.005f, 0, 0.0f, 0.0f, 1.53f },
        { "pitch just above the bottom", 0, -299, 0.005f, 0, 0.0f, 0.0f, -1.495f },
        { "pitch past the bottom", 0, -301, 0.005f, 0, 0.0f, 0.0f, -1.5f },
        { "yaw past the right limit", 175, 0, 0.005f, 0, 0.0f, 0.87266463f, 0.0f },
        { "yaw just inside the right limit", 174, 0, 0.005f, 0, 0.0f, 0.87f, 0.0f },
        { "yaw past the left limit", -1000, 0, 0.005f, 0, 0.0f, -1.5f, 0.0f },
        { "yaw just inside the left limit", -299, 0, 0.005f, 0, 0.0f, -1.495f, 0.0f },
        { "yaw just past the left limit", -301, 0, 0.005f, 0, 0.0f, -1.5f, 0.0f },
        { "inverted up past the top", 0, -307, 0.005f, 1, 0.0f, 0.0f, 1.53f },
    };
    for (const Case& c : cases) {
        ResetHeroGlobals();
        MouseSensitivity = c.sensitivity;
        InvertMouse = c.invert;
        ZoomActive = c.zoomAmount != 0.0f;
        ZoomAmount = c.zoomAmount;
        Frame({}, c.dx, c.dy);
        EXPECT_NEAR(HeroYaw, c.yaw, 1e-5f) << c.name;
        EXPECT_NEAR(HeroPitch, c.pitch, 1e-5f) << c.name;
        // A clamped angle takes its target along, so turning back answers at once.
        EXPECT_NEAR(HeroYawAccumulator, c.yaw, 1e-5f) << c.name;
        EXPECT_NEAR(HeroPitchAccumulator, c.pitch, 1e-5f) << c.name;
    }
}

TEST_F(HeroControlTest, RecoilKickDecaysAndLockedRotationKeepsTheAngles)
{
    HeroYawKick = 0.1f;
    HeroPitchKick = -0.005f;
    Frame({}, 20, 0);
    EXPECT_NEAR(HeroYaw, 0.2f, 1e-6f); // target 0.1 plus the kick
    EXPECT_NEAR(HeroYawKick, 0.09f, 1e-6f);
    EXPECT_FLOAT_EQ(HeroPitchKick, 0.0f); // stops at 0

    // While the fire clip plays the kick holds.
    Hero().channels[kChannelB].anim = 98;
    Frame({});
    EXPECT_NEAR(HeroYawKick, 0.09f, 1e-6f);

    MainHeroRotDisabled = 1;
    const float yaw = HeroYaw;
    Frame({}, 100, 100);
    EXPECT_FLOAT_EQ(HeroYaw, yaw);
    EXPECT_FLOAT_EQ(HeroYawAccumulator, 0.1f);
}

TEST_F(HeroControlTest, HeadBoneModelTurnsAllTheWayRound)
{
    Hero().headCamera = 1;
    MainHero_Controller.Init(); // yaw limits of a whole turn either way
    HeroYawAccumulator = 4.0f;
    Frame({});
    EXPECT_NEAR(HeroYaw, 4.0f - 2.0f * kPi, 1e-5f);
    EXPECT_NEAR(HeroYawAccumulator, HeroYaw, 1e-6f);
    HeroYawAccumulator = -kPi - 0.25f;
    Frame({});
    EXPECT_NEAR(HeroYaw, kPi - 0.25f, 1e-5f);
}

TEST_F(HeroControlTest, ActionsGiveTheMoveInputStateAndBodyClips)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        float yaw;
        int32_t speedPercent;
        float stamina;
        vector3 input; // after the speed factors
        int32_t state;
        vector3 motion; // the frame's motion before gravity, on the ground
        float staminaAfter;
        int clip; // channel B of the hero
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        { "still", {}, 0.0f, 100, 100.0f, { 0, 0, 0 }, kHeroStill, { 0, 0, 0 }, 100.0f, -1 },
        { "forward", { kUp }, 0.0f, 100, 100.0f, { 0, 0, 13 }, kHeroWalking, { 0, 0, 13 }, 100.0f, 9 },
        { "back", { kDown }, 0.0f, 100, 100.0f, { 0, 0, -6 }, kHeroWalking, { 0, 0, -6 }, 100.0f, 9 },
        { "left", { kLeft }, 0.0f, 100, 100.0f, { -10, 0, 0 }, kHeroWalking, { -10, 0, 0 }, 100.0f, 9 },
        { "right", { kRight }, 0.0f, 100, 100.0f, { 10, 0, 0 }, kHeroWalking, { 10, 0, 0 }, 100.0f, 9 },
        { "forward turned left", { kUp }, -0.4f * kPi, 100, 100.0f, { 0, 0, 13 }, kHeroWalking,
            { 13 * std::sin(-0.4f * kPi), 0, 13 * std::cos(-0.4f * kPi) }, 100.0f, 9 },
        { "right turned left", { kRight }, -0.4f * kPi, 100, 100.0f, { 10, 0, 0 }, kHeroWalking,
            { 10 * std::cos(-0.4f * kPi), 0, -10 * std::sin(-0.4f * kPi) }, 100.0f, 9 },
        { "forward turned 45", { kUp }, 0.25f * kPi, 100, 100.0f, { 0, 0, 13 }, kHeroWalking, { 13 * s, 0, 13 * s },
            100.0f, 9 },
        { "speed 150", { kUp }, 0.0f, 150, 100.0f, { 0, 0, 19.5f }, kHeroWalking, { 0, 0, 19.5f }, 100.0f, 9 },
        { "run", { kUp, kShift }, 0.0f, 100, 100.0f, { 0, 0, 32.5f }, kHeroRunning, { 0, 0, 32.5f }, 99.7f, 13 },
        { "run out of stamina", { kUp, kShift }, 0.0f, 100, 0.2f, { 0, 0, 13 }, kHeroRunning, { 0, 0, 13 }, 0.0f, 9 },
        { "run without stamina", { kUp, kShift }, 0.0f, 100, 0.0f, { 0, 0, 13 }, kHeroWalking, { 0, 0, 13 }, 0.0f, 9 },
        { "crouch", { kUp, kCtrl }, 0.0f, 100, 100.0f, { 0, 0, 6.5f }, kHeroSneaking, { 0, 0, 3.25f }, 100.0f, 9 },
        { "sneak", { kUp, kAlt }, 0.0f, 100, 100.0f, { 0, 0, 6.5f }, kHeroSneaking, { 0, 0, 6.5f }, 100.0f, 9 },
    };
    for (const Case& c : cases) {
        ResetHeroGlobals();
        Hero().channels[kChannelB] = PersonAnimChannel();
        Hero().channels[kChannelA] = PersonAnimChannel();
        Hero().groundCounter = 0;
        HeroYawAccumulator = c.yaw;
        HeroStamina = c.stamina;
        GameSpeedPercent = c.speedPercent;
        Frame(c.keys);
        EXPECT_NEAR(HeroMoveInput.x, c.input.x, 1e-4f) << c.name;
        EXPECT_NEAR(HeroMoveInput.z, c.input.z, 1e-4f) << c.name;
        EXPECT_EQ(HeroMoveState, c.state) << c.name;
        EXPECT_NEAR(HeroStamina, c.staminaAfter, 1e-4f) << c.name;
        // The frame's motion: the turned input (halved again when crouched) with the impulse of this frame:
        // one frame of gravity pressing the hero on the ground.
        EXPECT_NEAR(HeroMotion.x, c.motion.x, 1e-4f) << c.name;
        EXPECT_NEAR(HeroMotion.y, -2.5f, 1e-4f) << c.name;
        EXPECT_NEAR(HeroMotion.z, c.motion.z, 1e-4f) << c.name;
        EXPECT_TRUE(Hero().motionVector == HeroMotion) << c.name;
        EXPECT_NEAR(Hero().yaw, c.yaw - kPi / 2.0f, 1e-5f) << c.name;
        EXPECT_EQ(Hero().channels[kChannelB].anim, c.clip) << c.name;
    }
}

TEST_F(HeroControlTest, ReleasingTheKeysStopsTheWalkAndPushesOnce)
{
    Frame({ kUp });
    ASSERT_EQ(Hero().channels[kChannelB].anim, 9);
    ASSERT_EQ(Hero().groundCounter, 4);
    Frame({});
    EXPECT_EQ(Hero().channels[kChannelB].anim, 0);
    EXPECT_EQ(HeroMoveState, kHeroStill);
    // Half of the last input, turned by the view, is carried on.
    EXPECT_NEAR(HeroImpulse.z, 6.5f, 1e-5f);
    EXPECT_NEAR(HeroMotion.z, 6.5f, 1e-5f);
}

TEST_F(HeroControlTest, JumpNeedsGroundAndHalfASecond)
{
    Frame({}); // landed: ground counter 4
    HeroLanded = 0; // the next frames are in the air
    Frame({}, 0, 0, true);
    EXPECT_EQ(JumpState, 1);
    EXPECT_FLOAT_EQ(LastJumpTime, 10.0f);
    EXPECT_NEAR(HeroImpulse.y, 20.0f - 2.5f, 1e-5f); // the jump and one frame of gravity
    EXPECT_EQ(Hero().groundCounter, 3);

    // Landing ends the jump with a dip of the view.
    HeroLanded = 1;
    GameTime = 10.2f;
    Frame({});
    EXPECT_EQ(JumpState, 0);
    EXPECT_EQ(LandingDip, 1);
    EXPECT_EQ(Hero().groundCounter, 4);

    // Again within half a second: nothing.
    Frame({}, 0, 0, true);
    EXPECT_EQ(JumpState, 0);
    EXPECT_FLOAT_EQ(LastJumpTime, 10.0f);

    // A crouched jump is lower.
    Frame({});
    GameTime = 10.6f;
    HeroImpulse = vector3();
    HeroLanded = 0;
    Frame({ kCtrl }, 0, 0, true);
    EXPECT_EQ(JumpState, 1);
    EXPECT_NEAR(HeroImpulse.y, 14.0f - 2.5f, 1e-5f);
}

TEST_F(HeroControlTest, FallingOffAnEdgeLeavesAFewFramesToJump)
{
    Frame({});
    HeroLanded = 0;
    for (int frame = 0; frame < 3; ++frame) {
        Frame({});
        EXPECT_FLOAT_EQ(HeroImpulse.y, -0.5f) << frame; // held on the slope while the counter lasts
    }
    EXPECT_EQ(Hero().groundCounter, 1);
    Frame({});
    EXPECT_EQ(Hero().groundCounter, 0);
    EXPECT_FLOAT_EQ(HeroImpulse.y, -3.0f);
    Frame({}, 0, 0, true);
    EXPECT_EQ(JumpState, 0) << "no jump once the ground counter ran out";
}

TEST_F(HeroControlTest, SpeedComesFromTheStartUpPercentageOnce)
{
    GameSpeedPercent = 100;
    Frame({ kUp });
    EXPECT_FLOAT_EQ(HeroSpeedFactor, 1.0f);
    EXPECT_FLOAT_EQ(HeroMoveInput.z, 13.0f) << "walking is not a hundred times too fast";
    SetHeroSpeedFromStartup(80);
    EXPECT_FLOAT_EQ(HeroSpeedFactor, 0.8f);
}

TEST_F(HeroControlTest, FixedCameraVolumesAreCheckedOnBothSides)
{
    struct Case {
        int32_t eye, target;
        bool eyeMoves, targetMoves;
    };
    const Case cases[] = {
        { 0, 1, true, true },
        { 1, 0, true, true },
        { -1, 1, false, true },
        { 1, -1, true, false },
        { 2, 1, false, true }, // one past the table
        { 1, 2, true, false },
        { -2147483647 - 1, 2147483647, false, false },
    };
    for (const Case& c : cases) {
        ResetHeroGlobals();
        for (int i = 0; i < 2; ++i) {
            PVolume v;
            v.centre[0] = 100.0f * float(i + 1);
            v.centre[1] = 50.0f;
            v.centre[2] = -20.0f;
            PVolumes.push_back(v);
        }
        const vector3 eyeBefore(1.0f, 2.0f, 3.0f), targetBefore(4.0f, 5.0f, 6.0f);
        CameraPosition[0] = eyeBefore.x, CameraPosition[1] = eyeBefore.y, CameraPosition[2] = eyeBefore.z;
        CameraLookAt[0] = targetBefore.x, CameraLookAt[1] = targetBefore.y, CameraLookAt[2] = targetBefore.z;
        FixedCamera = 1;
        ZoomActive = 1;
        FixedCameraEyeVolume = c.eye;
        FixedCameraTargetVolume = c.target;
        Frame({});
        EXPECT_EQ(ZoomActive, 0);
        const vector3 eye = c.eyeMoves ? vector3(100.0f * float(c.eye + 1), 50.0f, -20.0f) : eyeBefore;
        const vector3 target = c.targetMoves ? vector3(100.0f * float(c.target + 1), 50.0f, -20.0f) : targetBefore;
        EXPECT_TRUE(Eye() == eye) << c.eye << " " << c.target;
        EXPECT_TRUE(Target() == target) << c.eye << " " << c.target;
    }
}

TEST_F(HeroControlTest, EyeAndLookAtFollowTheHeroAndItsView)
{
    HeroPosition = vector3(100.0f, 0.0f, 200.0f);
    Frame({}, 0, 0);
    EXPECT_TRUE(Eye() == HeroPosition);
    EXPECT_NEAR(Target().x, 100.0f, 1e-3f);
    EXPECT_NEAR(Target().z, 700.0f, 1e-3f);
    // Turned right a quarter and looking down a little: ahead is +x, below the eye.
    HeroYawAccumulator = 0.5f;
    HeroPitchAccumulator = 0.3f;
    Frame({});
    EXPECT_NEAR(Target().x, 100.0f + 500.0f * std::cos(0.3f) * std::sin(0.5f), 1e-2f);
    EXPECT_NEAR(Target().y, -500.0f * std::sin(0.3f), 1e-2f);
    EXPECT_NEAR(Target().z, 200.0f + 500.0f * std::cos(0.3f) * std::cos(0.5f), 1e-2f);
}

TEST_F(HeroControlTest, CameraPathPlaysToItsLastKeysAndCutsAcrossJumps)
{
    CameraPath& path = CameraPaths[2];
    path.frameCount = 10;
    for (uint32_t k = 0; k < 10; ++k) {
        // Keys 50 apart along x, except a cut between keys 5 and 6.
        path.positions.insert(path.positions.end(), { float(k) * 50.0f + (k >= 6 ? 1000.0f : 0.0f), 100.0f, 0.0f });
        path.quaternions.insert(path.quaternions.end(), { 0.0f, 0.0f, 0.0f, 1.0f });
    }
    CurrentCameraPath = 2;
    CameraPathPlaying = 1;
    ZoomActive = 1;
    AnimFrameUnits = 0.5f;
    Frame({});
    EXPECT_EQ(ZoomActive, 0);
    EXPECT_NEAR(Eye().x, 25.0f, 1e-4f); // half way from key 0 to key 1
    EXPECT_NEAR(Eye().y, 100.0f, 1e-4f);
    // The path's y axis, turned by the key's rotation and the fixed axis swap, is the view's forward: -z for
    // the identity rotation.
    EXPECT_NEAR(Target().z - Eye().z, -1.0f, 1e-5f);
    for (int f = 0; f < 10; ++f)
        Frame({});
    ASSERT_FLOAT_EQ(path.playback, 5.5f);
    EXPECT_NEAR(Eye().x, 1300.0f, 1e-3f) << "across the cut the eye jumps to the later key";
    for (int f = 0; f < 4; ++f)
        Frame({});
    EXPECT_EQ(CameraPathPlaying, 1);
    EXPECT_FLOAT_EQ(path.playback, 7.5f);
    Frame({});
    EXPECT_EQ(CameraPathPlaying, 0) << "the path stops at the key count minus 2";
    EXPECT_FLOAT_EQ(path.playback, 0.0f);
    CameraPathPlaying = 1;
    CameraPathPaused = 1;
    Frame({});
    EXPECT_FLOAT_EQ(path.playback, 0.0f);
}

TEST_F(HeroControlTest, CrouchLowersTheBoxAndBobFollowsTheSteps)
{
    WeaponBob = 1;
    Frame({ kUp, kCtrl });
    EXPECT_EQ(HeroCrouched, 1);
    EXPECT_NEAR(CrouchBlend, 0.15f, 1e-6f);
    EXPECT_NEAR(HeroBody.boxMax.y, 180.0f - 80.0f * 0.15f, 1e-4f);
    EXPECT_FLOAT_EQ(HeroBody.boxMax.x, 30.0f);
    EXPECT_NEAR(BobPhase, 0.15f, 1e-6f); // half speed crouched
    EXPECT_FLOAT_EQ(BobAmount, 2.0f);
    for (int f = 0; f < 10; ++f)
        Frame({ kUp, kCtrl });
    EXPECT_FLOAT_EQ(CrouchBlend, 1.0f);
    EXPECT_FLOAT_EQ(HeroBody.boxMax.y, 100.0f);
    EXPECT_FLOAT_EQ(BobAmount, 5.0f);
    Frame({});
    EXPECT_FLOAT_EQ(BobAmount, 3.0f);
}

TEST(HeroMatrices, PhysicsOrientationBecomesTheUpperBlockTransposed)
{
    const float m33[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    gfx::Matrix m;
    m.m[3][0] = 42.0f;
    ASSERT_EQ(MatrixFromMat33(&m, m33), &m);
    const float expected[4][4] = { { 1, 4, 7, 0 }, { 2, 5, 8, 0 }, { 3, 6, 9, 0 }, { 0, 0, 0, 1 } };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
}

TEST_F(HeroControlTest, DeathCameraStaysAtTheHeroWithoutADeathBody)
{
    HeroPosition = vector3(10.0f, 20.0f, 30.0f);
    DeathCamera = 1;
    ZoomActive = 1;
    Frame({ kUp });
    EXPECT_EQ(ZoomActive, 0);
    EXPECT_EQ(Hero().isDead, 1);
    EXPECT_TRUE(Eye() == HeroPosition);
}

namespace {

// Counts the strikes that the hero motion's frame tags hand to the weapons.
struct StrikeCounter : DischargeSink {
    int strikes = 0;
    int TryHeroReload(bool) override { return 1; }
    void FireHitScanShot(int, int32_t, bool) override { ++strikes; }
};

} // namespace

// A weapon change: the old hero model plays its switch-out clip, then hands the hero to the weapon's model,
// which plays the switch-in clip; the change ends once that clip is over.
TEST_F(HeroControlTest, WeaponChangeHandsTheHeroToTheNewModelAfterTheSwitchClips)
{
    AnimationFileSet& set = *Animations[0];
    for (int clip : { 0, 9, 13 })
        set.clips[clip].speed = 1.0f;
    for (int clip : { 95, 96 }) {
        AnimClip& c = set.clips[clip];
        c.exists = 1;
        c.startFrame = clip == 96 ? 150.0f : 160.0f;
        c.endFrame = c.startFrame + 2.0f;
        c.holdFrame = -1.0f;
        c.speed = 1.0f;
    }
    Person* next = AllocPerson(1);
    next->usesAnimFile = 1;
    next->animFileIndex = 0;
    next->health = 100.0f;
    PersonCount = 2;
    Hero().position = HeroPosition = vector3(10.0f, 0.0f, 20.0f);
    Hero().toolEntries[0] = { 7, 1 };
    HeroWeaponSlots.slots[1][0].owned = 1;
    HeroSwitchGroup = 1;
    HeroSwitchSlot = 0;
    HeroSwitchPending = 1;
    HeroPreviousPerson = 0;
    HeroSwitchTarget = 1;
    Hero().channels[kChannelB].anim = Hero().channels[kChannelB].prevAnim = 96;
    Hero().channels[kChannelB].frame = 150.0f;
    Hero().heroEffect = 3;
    Hero().heroEffectValue = 0.75f;
    MainHero_Controller.aiming = 1;
    // The level's entities: the player's on the old hero person.
    CEntityManager entities(PersonCount);
    entities.Attach(Models);
    CEntity* player = entities.GetPlayer();
    ASSERT_NE(player, nullptr);
    game.m_pEM = &entities;

    Frame({});
    EXPECT_EQ(MainHero_Controller.aiming, 0);
    EXPECT_EQ(MainHeroIndex, 0);
    Frame({});
    EXPECT_EQ(next->secondUpdate, 0);
    Frame({}); // past frame 152 the switch-out clip goes on with the idle: the change completes
    game.m_pEM = nullptr;
    ASSERT_EQ(MainHeroIndex, 1);
    // The player's entity now drives the new person from its slot; the old slot is empty.
    EXPECT_EQ(entities.GetPlayer(), player);
    EXPECT_EQ(player->GetPerson(), next);
    EXPECT_EQ(player->GetPersonSlot(), 1);
    EXPECT_EQ(entities.GetEntity(1), player);
    EXPECT_EQ(entities.GetEntity(0), nullptr);
    // The model's effect goes with the hero, and the new model was updated a second time.
    EXPECT_EQ(next->heroEffect, 3);
    EXPECT_EQ(next->heroEffectValue, 0.75f);
    EXPECT_EQ(next->secondUpdate, 1);
    EXPECT_EQ(HeroWeaponSlots.group, 1);
    EXPECT_EQ(HeroWeaponSlots.slot, 0);
    EXPECT_EQ(Models[0]->inUse, 0);
    EXPECT_EQ(next->inUse, 1);
    EXPECT_TRUE(next->position == vector3(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(next->toolEntries[0].id, 7);
    EXPECT_EQ(next->channels[kChannelB].anim, 95);
    EXPECT_EQ(HeroSwitchPending, 1);
    for (int frame = 0; frame < 4 && HeroSwitchPending; ++frame)
        Frame({});
    EXPECT_EQ(HeroSwitchPending, 0);
    EXPECT_EQ(next->channels[kChannelB].anim, 0);

    // Without a weapon in hand the body plays no clip.
    HeroWeaponSlots.slots[1][0].owned = 0;
    next->channels[kChannelB].anim = 13;
    Frame({});
    EXPECT_EQ(next->channels[kChannelB].anim, 0);
}

// A tagged frame of the switch-out clip fires once in the frame: through the motion step for a model that
// does not view from its head bone, through the controller's channel advance for one that does.
TEST_F(HeroControlTest, ATaggedFrameFiresOnceWhicheverStepAdvancesTheHero)
{
    AnimationFileSet& set = *Animations[0];
    set.frameTags.assign(set.frameCount, 0);
    set.frameTags[150] = 4; // a strike without the ammunition check
    AnimClip& out = set.clips[96];
    out.exists = 1;
    out.startFrame = 150.0f;
    out.endFrame = 159.0f;
    out.holdFrame = -1.0f;
    out.speed = 1.0f;
    CreatePersonMotion(0);
    StrikeCounter weapons;
    SetDischargeSink(&weapons);
    struct Row {
        int32_t headCamera;
        int motionStrikes; // through the motion step
        float heat; // the controller's channel advance heats the weapon on every event it fires
    };
    for (const Row& r : { Row { 0, 1, 0.0f }, Row { 1, 0, 0.33f } }) {
        SCOPED_TRACE(r.headCamera);
        weapons.strikes = 0;
        Hero().headCamera = r.headCamera;
        Hero().weaponHeat = 0.0f;
        HeroSwitchPending = 1;
        HeroPreviousPerson = 0;
        HeroSwitchTarget = 0;
        PersonAnimChannel playing;
        playing.anim = playing.prevAnim = 96;
        playing.frame = 150.5f;
        Hero().channels[kChannelB] = playing;
        MainHero_Controller.channelA = MainHero_Controller.channelB = playing;
        MainHero_Controller.primaryBusy = 1; // the switch-out clip holds channel A against the idle
        Frame({});
        EXPECT_EQ(MainHero_Controller.channelA.anim, 96);
        EXPECT_EQ(weapons.strikes, r.motionStrikes);
        EXPECT_NEAR(Hero().weaponHeat, r.heat, 1e-5f);
    }
    SetDischargeSink(nullptr);
}

// In a created car the view looks less far up and down, the hero cannot walk, and the eye sits 20 below the
// top of the hero's box above his feet.
TEST_F(HeroControlTest, CarNarrowsThePitchStopsTheFeetAndSeatsTheEye)
{
    Physics physics;
    physics.Vehicles.assign(2, Vehicle {});
    physics.Vehicles[1].created = 1;
    struct Row {
        int nak;
        float pitchMax, pitchMin;
    };
    for (const Row& r :
        { Row { -1, 1.53f, -1.5f }, Row { 0, 1.53f, -1.5f }, Row { 1, 0.8f, -0.5f }, Row { 7, 1.53f, -1.5f } }) {
        SCOPED_TRACE(r.nak);
        ResetHeroGlobals();
        PlayerVehicleNak = r.nak;
        HeroPosition = vector3(100.0f, 50.0f, -20.0f);
        HeroPitchAccumulator = 3.0f;
        Frame({ kUp });
        EXPECT_FLOAT_EQ(HeroPitch, r.pitchMax);
        HeroPitchAccumulator = -3.0f;
        Frame({ kUp });
        EXPECT_FLOAT_EQ(HeroPitch, r.pitchMin);
        if (r.nak != -1) {
            EXPECT_EQ(HeroCanMove, 0);
            EXPECT_TRUE(HeroMoveInput == vector3());
            EXPECT_NEAR(Eye().x, 100.0f, 1e-4f);
            EXPECT_NEAR(Eye().y, 50.0f + 160.0f, 1e-4f);
            EXPECT_NEAR(Eye().z, -20.0f, 1e-4f);
        } else {
            EXPECT_EQ(HeroCanMove, 1);
        }
    }
    PlayerVehicleNak = -1;
}

// In water the under-water loop plays at the eye; leaving the water plays one splash and stops the loop.
TEST_F(HeroControlTest, WaterLoopsUnderWaterAndSplashesOnTheWayOut)
{
    audio::SetDeviceFactory(
        [](bool) -> std::unique_ptr<audio::SoundDevice> { return std::make_unique<audio::RecordingDevice>(); });
    SoundOn = 1;
    InitDSound();
    const std::vector<int16_t> click(22050, 3000);
    const char* splashName = "sounds/persons/voices_hero/water_splash.wav";
    const char* loopName = "sounds/persons/voices_hero/underwater_stereo_l.wav";
    for (const char* name : { splashName, loopName })
        Write(name, audio::EncodeWav(click, 1, 22050, 16));
    // As the level loader loads them.
    HeroLevelSounds[1] = LoadSample(splashName, -1, -1, 0, 0, nullptr, 0, 0, 0, 0, 0);
    HeroLevelSounds[2] = LoadSample(loopName, -1, -1, 0, 0, nullptr, 1, 0, 0, 0, 0);
    ASSERT_NE(HeroLevelSounds[1], -1);
    ASSERT_NE(HeroLevelSounds[2], -1);
    auto playing = [](int voice) { return (GetSampleStatus(voice) & audio::kStatusPlaying) != 0; };

    Frame({});
    EXPECT_FALSE(playing(HeroLevelSounds[1]));
    EXPECT_FALSE(playing(HeroLevelSounds[2]));
    FloodAroundOrigin();
    Frame({});
    EXPECT_EQ(HeroInWater, 1);
    Frame({});
    EXPECT_TRUE(playing(HeroLevelSounds[2]));
    EXPECT_TRUE(GetSampleStatus(HeroLevelSounds[2]) & audio::kStatusLooping);
    EXPECT_FALSE(playing(HeroLevelSounds[1]));
    PVolumes[0].enabled = 0; // the water is switched off
    Frame({});
    EXPECT_EQ(HeroInWater, 0);
    EXPECT_TRUE(playing(HeroLevelSounds[1]));
    EXPECT_FALSE(playing(HeroLevelSounds[2]));

    ReleaseAllSamples();
    HeroLevelSounds[1] = HeroLevelSounds[2] = -1;
    ReleaseDirectSound();
    audio::SetDeviceFactory(nullptr);
}

// On a ladder the forward and backward keys climb: looking down, forward climbs down while in the air but
// walks on the ground; not looking down, backward climbs down in the air and forward climbs up.
TEST(HeroLadder, ForwardAndBackwardInputClimbByPitchAndGround)
{
    struct Case {
        const char* name;
        vector3 input;
        float pitch;
        bool inAir;
        vector3 out;
    };
    const Case cases[] = {
        { "looking down, forward in the air", { 0, 0, 13 }, 0.71f, true, { 0, -10, 0 } },
        { "looking down, forward on the ground", { 0, 0, 13 }, 0.71f, false, { 0, 0, 13 } },
        { "looking down, backward in the air", { 0, 0, -6 }, 0.71f, true, { 0, 0, -6 } },
        { "pitch 0.7 is not looking down", { 0, 0, 13 }, 0.7f, true, { 0, 10, 0 } },
        { "backward in the air", { 0, 0, -6 }, 0.7f, true, { 0, -10, 0 } },
        { "backward on the ground", { 0, 0, -6 }, 0.0f, false, { 0, 0, -6 } },
        { "forward on the ground", { 0, 0, 13 }, 0.0f, false, { 0, 10, 0 } },
        { "sideways input is kept", { 10, 0, 13 }, -0.5f, true, { 10, 10, 0 } },
        { "no input", { 0, 0, 0 }, 1.0f, true, { 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(HeroLadderClimbInput(c.input, c.pitch, c.inAir) == c.out) << c.name;
}

// In water the impulse fades by 0.95 a frame, by 0.9 once its squared length passes 75 x 75, and a component
// left below 0.001 becomes 0.
TEST_F(HeroControlTest, ImpulseUnderWaterFadesFasterAboveSeventyFive)
{
    struct Case {
        float x, after;
    };
    const Case cases[] = { { 60.0f, 57.0f }, { 75.0f, 71.25f }, { 75.01f, 67.509f }, { 80.0f, 72.0f },
        { 0.00105f, 0.0f }, { 0.0011f, 0.001045f } };
    for (const Case& c : cases) {
        ResetHeroGlobals();
        FloodAroundOrigin();
        HeroImpulse = vector3(c.x, 0.0f, 0.0f);
        Frame({});
        EXPECT_NEAR(HeroImpulse.x, c.after, 1e-5f) << c.x;
    }
}

// While a weapon change is under way the body keeps its clip: the walk is not stopped for the idle.
TEST_F(HeroControlTest, BodyClipsWaitForTheWeaponChange)
{
    Hero().channels[kChannelB].anim = Hero().channels[kChannelB].prevAnim = 9;
    Hero().channels[kChannelB].frame = 90.0f;
    HeroSwitchPending = 1;
    HeroPreviousPerson = 0;
    HeroSwitchTarget = 1;
    Frame({});
    EXPECT_EQ(Hero().channels[kChannelB].anim, 9);
    HeroSwitchPending = 0;
    Frame({});
    EXPECT_EQ(Hero().channels[kChannelB].anim, 0);
}
