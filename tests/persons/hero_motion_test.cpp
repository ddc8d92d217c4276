#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/person_motion_update.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// The main hero (0) and its auxiliary person (1) on one in-memory set: clip n spans frames 10 n .. 10 n + 9
// at one frame per unit; clip 20 loops from 25, clip 30 chains to clip 40, clip 40 to clip 9.
class HeroMotionTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        m_set = new AnimationFileSet();
        std::strcpy(m_set->name, "models/animation/base/00.anm");
        m_set->frameCount = 1000;
        for (int clip : { 0, 1, 2, 3, 4, 9, 13, 20, 30, 33, 34, 40, 50 }) {
            AnimClip& c = m_set->clips[clip];
            c.exists = 1;
            c.startFrame = float(clip) * 10.0f;
            c.endFrame = float(clip) * 10.0f + 9.0f;
            c.holdFrame = -1.0f;
            c.speed = 1.0f;
        }
        m_set->clips[20].holdFrame = 205.0f;
        m_set->clips[30].nextClip = 40;
        m_set->clips[40].nextClip = 9;
        Animations[0] = m_set;
        AnimationCount = 1;
        for (int i = 0; i < 2; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->health = 100.0f;
            p->noToolRefresh = 1;
        }
        PersonCount = 2;
        MainHeroIndex = 0;
        HeroAuxIndex = 1;
        m_savedUnits[0] = FrameUnits;
        m_savedUnits[1] = AnimFrameUnits;
        m_savedUnits[2] = GameTime;
        FrameUnits = AnimFrameUnits = 1.0f;
        GameTime = 7.0f;
        // A sequence whose first rolls start no idle fidget (a fresh start's first roll would).
        GameSrand(12345);
    }

    void TearDown() override
    {
        FrameUnits = m_savedUnits[0];
        AnimFrameUnits = m_savedUnits[1];
        GameTime = m_savedUnits[2];
        PersonFixture::TearDown();
    }

    Person& P(int i) { return *Models[i]; }
    PersonAnimChannel& B(int i) { return P(i).channels[kChannelB]; }
    void Play(int i, int clip, float frame)
    {
        B(i).anim = B(i).prevAnim = clip;
        B(i).frame = frame;
    }
    void Step(int i) { UpdatePersonMotion(&P(i), i, &B(i), 0); }

    // A seed whose first roll, scaled to `range`, falls below 4 (or, with below false, at or above 4).
    static unsigned SeedForRoll(float range, bool below)
    {
        for (unsigned seed = 1;; ++seed) {
            GameSrand(seed);
            const int r = int(float(GameRand()) / 32767.0f * range);
            if ((r < 4) == below) {
                GameSrand(seed);
                return seed;
            }
        }
    }

    AnimationFileSet* m_set = nullptr;
    float m_savedUnits[3] = {};
};

} // namespace

TEST_F(HeroMotionTest, AimPitchEasesTowardItsTarget)
{
    struct Case {
        float pitch, target, after;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.04f },
        { 0.98f, 1.0f, 1.0f }, // stops at the target
        { 1.0f, 0.98f, 0.98f },
        { 0.5f, 0.0f, 0.46f },
        { -3.0f, 3.0f, -3.0f + 2.0f * kPi - 0.04f }, // a whole turn first, then down toward 3
        { 3.0f, -3.0f, 3.0f - 2.0f * kPi + 0.04f },
    };
    for (const Case& c : cases) {
        P(0).aimPitch = c.pitch;
        P(0).aimPitchTarget = c.target;
        Play(0, 0, 0.0f);
        Step(0);
        EXPECT_NEAR(P(0).aimPitch, c.after, 1e-5f) << c.pitch << " -> " << c.target;
    }
    // From -3 toward 3 the pitch arrives after (2 pi - 6) / 0.04 frames and stays.
    P(0).aimPitch = -3.0f;
    P(0).aimPitchTarget = 3.0f;
    for (int f = 0; f < 10; ++f)
        Step(0);
    EXPECT_FLOAT_EQ(P(0).aimPitch, 3.0f);
}

TEST_F(HeroMotionTest, DeathHandsOverOnce)
{
    P(1).health = 0.0f;
    P(1).pendingThrow = 2;
    Play(1, 0, 0.0f);
    Step(1);
    EXPECT_EQ(P(1).isDead, 1);
    EXPECT_FLOAT_EQ(P(1).deathTime, 7.0f);
    EXPECT_EQ(P(1).pendingThrow, 0);
    EXPECT_EQ(P(1).moveState, 0);
    GameTime = 9.0f;
    P(1).moveState = 1;
    Step(1);
    EXPECT_FLOAT_EQ(P(1).deathTime, 7.0f) << "the time of death is kept";
    EXPECT_EQ(P(1).moveState, 0);
}

TEST_F(HeroMotionTest, ClipEndsLoopChainOrReport)
{
    struct Case {
        const char* name;
        int clip;
        float frame;
        int queued;
        uint8_t report;
        int anim; // after one step
        float after;
        uint8_t finished;
    };
    const Case cases[] = {
        { "inside the clip", 9, 90.0f, 0, 0, 9, 91.0f, 0 },
        { "idle loops on itself", 0, 8.5f, 0, 0, 0, 0.0f, 0 },
        { "chains to its next clip", 30, 308.5f, 0, 0, 40, 400.0f, 0 },
        { "a queued clip goes first", 30, 308.5f, 13, 0, 13, 130.0f, 0 },
        { "a frame outside the clip starts it", 40, 3.0f, 0, 0, 40, 401.0f, 0 },
        { "reported end of a looping clip", 20, 208.5f, 0, 1, 0, 0.0f, 2 },
        { "reported end of a plain clip", 40, 408.5f, 0, 1, 9, 90.0f, 1 },
    };
    for (const Case& c : cases) {
        B(0) = PersonAnimChannel();
        Play(0, c.clip, c.frame);
        P(0).queuedAnim[0] = c.queued;
        P(0).clipEndReport = c.report;
        P(0).moveState = 0;
        Step(0);
        EXPECT_EQ(B(0).anim, c.anim) << c.name;
        EXPECT_FLOAT_EQ(B(0).frame, c.after) << c.name;
        EXPECT_EQ(B(0).finished, c.finished) << c.name;
        EXPECT_EQ(P(0).queuedAnim[0], 0) << c.name;
    }
}

TEST_F(HeroMotionTest, MissingClipFallsBackToTheIdle)
{
    Play(1, 77, 0.0f);
    Step(1);
    EXPECT_EQ(B(1).anim, 0);
    EXPECT_FLOAT_EQ(B(1).frame, 1.0f);
    m_set->clips[0].exists = 0;
    Play(1, 77, 0.0f);
    Step(1);
    EXPECT_EQ(B(1).anim, 0) << "without any idle clip the bank falls back to 0";
    EXPECT_EQ(P(1).animBank, 0u);
}

TEST_F(HeroMotionTest, TurnClipEndRestartsByTheRestoredMoveState)
{
    struct Case {
        int clip;
        uint8_t restored;
        int anim;
    };
    const Case cases[] = { { 33, 0, 0 }, { 34, 1, 9 }, { 33, 2, 13 } };
    for (const Case& c : cases) {
        P(0).channels[kChannelA] = B(0) = PersonAnimChannel();
        Play(0, c.clip, float(c.clip) * 10.0f + 8.5f);
        P(0).turnEndYaw = -1.25f;
        P(0).moveStateAfterTurn = c.restored;
        P(0).yaw = -3.0f;
        P(0).routePoint = vector3(0.0f, 0.0f, 1000.0f); // far: no arrival
        Step(0);
        EXPECT_FLOAT_EQ(P(0).yaw, -1.25f) << c.clip;
        EXPECT_EQ(P(0).moveState, c.restored) << c.clip;
        EXPECT_EQ(B(0).anim, c.anim) << c.clip;
    }
}

TEST_F(HeroMotionTest, IdleFidgetsAreRareForTheHeroAndOnlyAtTheStartForOthers)
{
    // The hero: a roll below 4 of 1024 starts fidget 1 + r.
    SeedForRoll(1024.0f, true);
    Play(0, 0, 3.0f);
    Step(0);
    EXPECT_GE(B(0).anim, 1);
    EXPECT_LE(B(0).anim, 4);
    SeedForRoll(1024.0f, false);
    Play(0, 0, 3.0f);
    Step(0);
    EXPECT_EQ(B(0).anim, 0);
    // Not while the weapon switch is pending.
    SeedForRoll(1024.0f, true);
    P(0).switchPending = 1;
    Play(0, 0, 3.0f);
    Step(0);
    EXPECT_EQ(B(0).anim, 0);
    P(0).switchPending = 0;
    // Nor while the hero's weapon change is under way.
    SeedForRoll(1024.0f, true);
    HeroSwitchPending = 1;
    Play(0, 0, 3.0f);
    Step(0);
    HeroSwitchPending = 0;
    EXPECT_EQ(B(0).anim, 0);

    // Another person rolls of 32, and only on the idle's first frame.
    SeedForRoll(32.0f, true);
    P(1).freezeFrames = 1;
    Play(1, 0, 0.0f);
    Step(1);
    EXPECT_NE(B(1).anim, 0);
    SeedForRoll(32.0f, true);
    Play(1, 0, 4.0f);
    Step(1);
    EXPECT_EQ(B(1).anim, 0);
}

TEST_F(HeroMotionTest, WalkAheadSetsARoutePointAndArrivalStops)
{
    m_set->clips[50].personData[0] = 1; // walks ahead
    P(1).yaw = -kPi / 2.0f;
    P(1).position = vector3(10.0f, 0.0f, 20.0f);
    Play(1, 50, 500.0f);
    Step(1);
    EXPECT_EQ(P(1).moveState, 1);
    EXPECT_NEAR(P(1).facingDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(P(1).facingDirection.z, 1.0f, 1e-5f);
    EXPECT_NEAR(P(1).routePoint.z, 1020.0f, 1e-3f);

    // Within 50 of the route point the person arrives and stops.
    m_set->clips[50].personData[0] = 0;
    P(1).routePoint = vector3(10.0f, 0.0f, 60.0f);
    P(1).moveState = 1;
    Play(1, 9, 90.0f);
    Step(1);
    EXPECT_EQ(P(1).moveState, 0);
}

TEST_F(HeroMotionTest, ClipChangeStartsItsBlendAndHolds)
{
    B(0).anim = 13;
    B(0).prevAnim = 9;
    B(0).frame = 94.6f;
    B(0).blendOnChange = 1;
    Step(0);
    EXPECT_EQ(B(0).blending, 1);
    EXPECT_FLOAT_EQ(B(0).blendFromFrame, 94.0f);
    EXPECT_FLOAT_EQ(B(0).blendToFrame, 130.0f);
    EXPECT_EQ(B(0).prevAnim, 13);
    EXPECT_FLOAT_EQ(B(0).frame, 94.6f);
    Step(0);
    EXPECT_FLOAT_EQ(B(0).frame, 94.6f) << "a blending channel waits for the pose to end the blend";
}

// Without a tool in hand a hero model that used a tool's set goes back to the default set, unless its
// always-animate byte keeps the set; the fixed-set byte of the channel advance does not count here. A default
// set that cannot be had leaves the person on its mesh's own clips.
TEST_F(HeroMotionTest, EmptyHandGoesBackToTheDefaultSetUnlessAlwaysAnimated)
{
    Meshes[0] = new Mesh();
    struct Case {
        const char* name;
        uint8_t alwaysAnimate, fixedSet;
        bool defaultExists;
        int32_t param;
        uint8_t usesFile;
    };
    const Case cases[] = {
        { "back to the default set", 0, 0, true, 0, 1 },
        { "the fixed-set byte is not read", 0, 1, true, 0, 1 },
        { "always animated keeps the set", 1, 0, true, 3, 1 },
        { "no default set", 0, 0, false, 3, 0 },
    };
    for (const Case& c : cases) {
        std::strcpy(m_set->name, c.defaultExists ? "models/animation/base/00.anm" : "models/animation/base/07.anm");
        Person& p = P(1);
        p.meshIndex = 0;
        p.noToolRefresh = 0;
        p.usesAnimFile = 1;
        p.animFileIndex = 0;
        p.animFileParam = 3;
        p.alwaysAnimate = c.alwaysAnimate;
        p.fixedAnimSet = c.fixedSet;
        Play(1, 9, 90.0f);
        Step(1);
        EXPECT_EQ(p.animFileParam, c.param) << c.name;
        EXPECT_EQ(p.usesAnimFile, c.usesFile) << c.name;
        if (c.usesFile)
            EXPECT_EQ(p.animFileIndex, 0) << c.name;
    }
}

// A dead person's death counter (a level counter 1..2047) counts once; other indices are left alone.
TEST_F(HeroMotionTest, DeathCountsTheLevelCounterOnce)
{
    struct Case {
        int32_t counter;
        bool counted;
    };
    for (const Case& c : { Case { 0, false }, Case { 1, true }, Case { 2047, true }, Case { 2048, false } }) {
        P(1).isDead = 1;
        P(1).health = 0.0f;
        P(1).deathCounter = c.counter;
        const int32_t before = c.counter >= 0 && c.counter < kGameFlagCount ? LevelCounters[c.counter] : 0;
        Play(1, 0, 0.0f);
        Step(1);
        Step(1);
        if (c.counter >= 0 && c.counter < kGameFlagCount) {
            EXPECT_EQ(LevelCounters[c.counter], before + (c.counted ? 1 : 0)) << c.counter;
            LevelCounters[c.counter] = before;
        }
        EXPECT_EQ(P(1).deathCounter, c.counted ? 0 : c.counter) << c.counter;
    }
}
