// The procedural person AI: the shared random integer, the group relations read from "txt/group.txt", the
// heading and aim helpers, and the step starters over persons with a small in-memory animation set.
#include "Entity/Misc/group_relations.h"
#include "Entity/Misc/person_ai.h"
#include "Entity/Misc/person_aim.h"
#include "Entity/Misc/person_moves.h"
#include "Entity/Misc/person_orders.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/screen_fade.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

// Gives each test three persons sharing one animation set, inside a temporary directory. Persons,
// animations, the file system and the clock are globals, so the tables are cleared both before and
// after a test.
class PersonAITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory changes before the file system is made anew, so relative names such as
        // "txt/group.txt" lead into the temporary directory.
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_dir.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        ClearTables();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        // Every clip exists in both banks, the second one 128 higher: clip 37 is also defined as
        // 165. The step tests check for these sums.
        for (int bank : { 0, 128 })
            for (int clip : { 0, 9, 13, 14, 15, 16, 17, 26, 28, 30, 31, 37, 38, 39, 40 })
                Define(*set, bank + clip);
        Animations[0] = set;
        AnimationCount = 1;
        for (int i = 0; i < 3; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->group = kFreeWay;
            p->maxHealth = p->health = 100.0f;
        }
        PersonCount = 3;
        MainHeroIndex = kHero;
        m_savedTime = GameTime;
        // Well above zero, so a `lastStepTime` of 0 counts as ten seconds ago and outlasts the
        // cooldowns used here.
        GameTime = 10.0f;
    }
    void TearDown() override
    {
        // Puts back the globals that tests change; a script camera or fade left on would make
        // later tests ignore the hero.
        GameTime = m_savedTime;
        ScriptCameraActive = 0;
        ScreenFade.mode = 0;
        ClearTables();
        DestroyFileSystem();
        m_cwd.reset();
    }
    static void ClearTables()
    {
        ReleasePersons();
        ResetPersonTables();
        ReleaseAnimations();
        MainHeroIndex = -1;
    }
    static void Define(AnimationFileSet& set, int clip)
    {
        // Ten frames per clip, none shared: clip 9 covers frames 90 to 99, clip 13 covers 130 to
        // 139.
        set.clips[clip].exists = 1;
        set.clips[clip].startFrame = float(clip) * 10.0f;
        set.clips[clip].endFrame = float(clip) * 10.0f + 9.0f;
    }
    void WriteGroups(const std::string& text) const { testing_support::WriteFile(m_dir / "txt/group.txt", text); }
    static Person& P(int i) { return *Models[i]; }
    // The clip the full-body channel plays; the channel is then emptied, so that the next set is taken at once
    // rather than cross-faded.
    static int Playing(int i)
    {
        // A second call returns -1 until another clip is set, so some tests call this merely to
        // empty the channel.
        PersonAnimChannel& b = P(i).channels[kChannelB];
        const int clip = b.anim;
        P(i).channels[kChannelA].blending = b.blending = 0;
        b.anim = -1;
        return clip;
    }

    static constexpr int kHero = 0, kNpc = 1, kOther = 2;
    static constexpr int kFreeWay = 30; // this group never tests its way
    testing_support::TempDir m_dir;
    // Declared after `m_dir` and so destroyed before it: the working directory is left before the
    // temporary one goes away.
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    float m_savedTime = 0.0f;
};

TEST(RandomIntTest, RangesOfPositiveZeroAndNegativeBounds)
{
    // A fixed seed makes the draws repeatable, and 2000 of them are plenty to meet each possible
    // value.
    GameSrand(7);
    std::set<int> ofOne, ofTwoAndHalf, ofMinusTwo;
    for (int i = 0; i < 2000; ++i) {
        ofOne.insert(RandomInt(1.0f));
        ofTwoAndHalf.insert(RandomInt(2.5f));
        ofMinusTwo.insert(RandomInt(-2.0f));
    }
    EXPECT_EQ(ofOne, (std::set<int> { 0 }));
    // A fractional bound still reaches its whole part, so 2.5 can give 2, whereas 1.0 gives just
    // 0. A negative bound includes itself and excludes zero.
    EXPECT_EQ(ofTwoAndHalf, (std::set<int> { 0, 1, 2 }));
    EXPECT_EQ(ofMinusTwo, (std::set<int> { -2, -1 }));
    EXPECT_EQ(RandomInt(0.0f), 0);
}

TEST_F(PersonAITest, GroupFileFillsRowsByLineAndKeepsWhatALineLeavesOut)
{
    // 70 lines: line k gives row k the values k*100 + column; only 64 rows exist.
    std::string text;
    for (int k = 0; k < 70; ++k) {
        text += std::to_string(k);
        for (int c = 0; c < 45; ++c)
            text += " " + std::to_string(k * 100 + c);
        text += "\n";
    }
    WriteGroups(text);
    ASSERT_TRUE(LoadGroupRelations());
    EXPECT_EQ(GetGroupRelation(0, 0), 0);
    EXPECT_EQ(GetGroupRelation(1, 44), 144);
    EXPECT_EQ(GetGroupRelation(63, 2), 6302);
    EXPECT_EQ(GetGroupRelation(63, 45), 0); // never filled from the file
    EXPECT_EQ(GetGroupRelation(64, 0), 0); // outside the matrix
    EXPECT_EQ(GetGroupRelation(-1, 0), 0);

    // A short line and an empty one change only what they give; a line counts even when empty.
    WriteGroups("9 -1 -2\n\n7 5\n");
    // The file has been replaced, so the file system is made anew; packs are switched off again
    // because that setting belongs to the old object.
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    ASSERT_TRUE(LoadGroupRelations());
    // The leading 9 does not choose the row: the first line fills row 0. Column 2 is not given and
    // keeps 0 * 100 + 2 = 2. The empty line uses up row 1, which keeps 100, so "7 5" lands in row
    // 2 and changes column 0 alone.
    EXPECT_EQ(GetGroupRelation(0, 0), -1);
    EXPECT_EQ(GetGroupRelation(0, 1), -2);
    EXPECT_EQ(GetGroupRelation(0, 2), 2);
    EXPECT_EQ(GetGroupRelation(1, 0), 100);
    EXPECT_EQ(GetGroupRelation(2, 0), 5);
    EXPECT_EQ(GetGroupRelation(2, 1), 201);

    // Without the file the matrix stays.
    std::remove((m_dir / "txt/group.txt").c_str());
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    EXPECT_FALSE(LoadGroupRelations());
    EXPECT_EQ(GetGroupRelation(2, 0), 5);
}

TEST_F(PersonAITest, RelationsBetweenGroupsAndWithTheHero)
{
    // After the leading line number, row 1 starts with 3: group 1 is friendly to group 0, while
    // group 0 is neutral to group 1. The matrix is not symmetric, and the first person's group
    // picks the row.
    WriteGroups("0 0 0 0\n1 3 0 0\n2 0 0 0\n");
    ASSERT_TRUE(LoadGroupRelations());
    P(kNpc).group = 1;
    P(kOther).group = 0;
    EXPECT_EQ(PersGetRelation(kNpc, kOther), 3);
    EXPECT_EQ(PersGetRelation(kNpc, -1), 0);
    PersWorsenRelation(kNpc, kOther); // a friendly entry is left alone
    EXPECT_EQ(PersGetRelation(kNpc, kOther), 3);
    // Each call lowers the entry by one, from 0 down to -3, where it stays.
    for (int expected : { -1, -2, -3, -3 }) {
        PersWorsenRelation(kOther, kNpc);
        EXPECT_EQ(PersGetRelation(kOther, kNpc), expected);
    }
    EXPECT_EQ(PersGetRelation(kNpc, kOther), 3); // only the entry of the victim's group changed
    P(kOther).group = 1;
    EXPECT_EQ(PersGetRelation(kOther, kNpc), 1); // one group
    // The entry of a group with itself can be written and read back, but between two members of
    // one group the relation remains 1 whatever the matrix holds.
    PersSetGroupRelation(kNpc, kOther, -5);
    EXPECT_EQ(GetGroupRelation(1, 1), -5);
    EXPECT_EQ(PersGetRelation(kOther, kNpc), 1);

    // Groups outside the matrix neither read nor write it.
    P(kOther).group = 200;
    EXPECT_EQ(PersGetRelation(kNpc, kOther), 0);
    PersWorsenRelation(kNpc, kOther);
    PersSetGroupRelation(kOther, kNpc, 9);

    // The hero: the other's attitude, unless he is ignored.
    P(kNpc).attitudeToHero = -2;
    // The attitude stored on the other person serves both directions; the group matrix plays no
    // part when the hero is involved.
    EXPECT_EQ(PersGetRelation(kHero, kNpc), -2);
    EXPECT_EQ(PersGetRelation(kNpc, kHero), -2);
    EXPECT_EQ(PersGetRelation(kHero, kHero), 0);
    ScriptCameraActive = 1;
    EXPECT_EQ(PersGetRelation(kHero, kNpc), 0);
    EXPECT_EQ(PersGetRelation(kNpc, kHero), 0);
    // Switched off first, so that the fade alone accounts for the next zero.
    ScriptCameraActive = 0;
    ScreenFade.mode = 2;
    EXPECT_EQ(PersGetRelation(kNpc, kHero), 0);
}

TEST_F(PersonAITest, HeadingsStayWithinHalfATurnOfTheYaw)
{
    struct Case {
        float yaw, toX, toZ, heading, yawAfter;
    };
    // Yaw 0 is along +x; +z lies at -pi/2 (the headings run in [-2 pi, 0)).
    const Case cases[] = {
        { -0.1f, 1, 0, 0.0f, -0.1f },
        { -6.0f, 1, 0, -2 * kPi, -6.0f },
        { 0.5f, 0, 1, -kPi / 2, 0.5f - 2 * kPi },
        { -7.0f, 0, -1, -3 * kPi / 2, -7.0f + 2 * kPi },
    };
    // PersHeadingTo also writes: it first folds the person's yaw into [-2 pi, 0), then shifts the
    // heading by whole turns to within pi of it. Yaw 0.5 becomes -5.78; the heading to +z, -1.57,
    // would be 4.21 away, so it becomes -7.85, which is 2.07 away.
    for (const Case& c : cases) {
        P(kNpc).yaw = c.yaw;
        const float heading = PersHeadingTo(vector3(), vector3(c.toX, 0, c.toZ), kNpc);
        // Compared by cosine and sine, because the result may differ from the listed heading by
        // whole turns.
        EXPECT_NEAR(std::cos(heading), std::cos(c.heading), 1e-4f) << c.yaw;
        EXPECT_NEAR(std::sin(heading), std::sin(c.heading), 1e-4f) << c.yaw;
        EXPECT_LE(std::fabs(heading - P(kNpc).yaw), kPi + 1e-4f) << c.yaw;
        EXPECT_NEAR(P(kNpc).yaw, c.yawAfter, 1e-5f) << c.yaw;
    }
}

TEST_F(PersonAITest, AimFollowsTheTargetPointByAngles)
{
    Person& p = P(kNpc);
    p.ai.aiming = 1;
    p.ai.aimsByAngles = 1;
    p.yaw = 0.0f;
    struct Case {
        vector3 target;
        float pitch, offset;
    };
    // The aim starts 160 above the person's position, so a target at y = 160 is level. One 1000
    // away and 1000 lower gives atan(1000 / 1000) = pi / 4.
    const Case cases[] = {
        { vector3(1000, 160, 0), 0.0f, 0.0f },
        { vector3(1000, 160 - 1000, 0), kPi / 4, 0.0f }, // below: a positive pitch
        { vector3(1000, 160 + 1000, 0), -kPi / 4, 0.0f },
        { vector3(0, 160, -1000), 0.0f, kPi / 2 }, // a quarter turn from the facing
        { vector3(200, 160, 0), 0.0f, 0.0f }, // too near: no aim
    };
    for (const Case& c : cases) {
        // Both angles start at a wrong value, so an expected 0 shows that it was really written,
        // also for the target that is too near.
        p.aimPitch = p.ai.aimYawOffset = 1.0f;
        p.ai.aimTarget = c.target;
        PersUpdateAim(kNpc);
        EXPECT_NEAR(p.aimPitch, c.pitch, 1e-4f) << c.target.x << " " << c.target.y << " " << c.target.z;
        EXPECT_NEAR(p.ai.aimYawOffset, c.offset, 1e-4f) << c.target.x << " " << c.target.y << " " << c.target.z;
    }
    // The aim direction from the angles.
    p.ai.aimTarget = vector3(0, 160 - 1000, -1000);
    // The target is 1000 along -z and 1000 below the aim height, so the unit direction has equal
    // parts of -sqrt(0.5) in y and z.
    PersUpdateAim(kNpc);
    const vector3 d = PersGetAimDir(kNpc);
    EXPECT_NEAR(d.x, 0.0f, 1e-4f);
    EXPECT_NEAR(d.y, -std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(d.z, -std::sqrt(0.5f), 1e-4f);
    // Without aiming nothing changes.
    p.ai.aiming = 0;
    p.aimPitch = 0.3f;
    PersUpdateAim(kNpc);
    EXPECT_FLOAT_EQ(p.aimPitch, 0.3f);
    // An index with no person gives a zero direction instead of reading past the table.
    EXPECT_EQ(PersGetAimDir(99).x, 0.0f);
}

TEST_F(PersonAITest, StepsPlayTheirClipsAndSetTheMoveState)
{
    Person& p = P(kNpc);
    struct Case {
        const char* name;
        bool (*start)(int32_t);
        uint32_t bank;
        int target;
        int clip; // -1: refused
        uint8_t state;
    };
    // Having a target changes the strafe clip, not the move state: 26 or 16 for side A, both with
    // state 3. The bank is added to the clip number, and far dodges exist only outside bank 0
    // here; a refused one leaves the state at 0.
    const Case cases[] = {
        { "strafe A at a target", PersStrafeA, 0, kHero, 26, 3 },
        { "strafe A alone", PersStrafeA, 0, -1, 16, 3 },
        { "strafe B at a target", PersStrafeB, 0, kHero, 28, 4 },
        { "strafe B alone", PersStrafeB, 0, -1, 17, 4 },
        { "dodge A", PersDodgeA, 0, -1, 38, 10 },
        { "dodge B", PersDodgeB, 128, -1, 128 + 37, 11 },
        { "far dodge A in bank 0", PersDodgeFarA, 0, -1, -1, 0 },
        { "far dodge A", PersDodgeFarA, 128, -1, 128 + 40, 6 },
        { "far dodge B", PersDodgeFarB, 128, -1, 128 + 39, 7 },
    };
    for (const Case& c : cases) {
        p.moveState = 0;
        p.animBank = c.bank;
        p.targetPerson = c.target;
        p.channels[kChannelB].anim = -1;
        // Both fields get values that a started step must overwrite: the time becomes GameTime and
        // the blend goes back to 0.
        p.ai.lastStepTime = 0.0f;
        p.ai.stepBlend[1] = 0.5f;
        const bool started = c.start(kNpc);
        EXPECT_EQ(started, c.clip != -1) << c.name;
        EXPECT_EQ(Playing(kNpc), c.clip) << c.name;
        EXPECT_EQ(p.moveState, c.state) << c.name;
        if (started) {
            EXPECT_FLOAT_EQ(p.ai.lastStepTime, GameTime) << c.name;
            EXPECT_FLOAT_EQ(p.ai.stepBlend[1], 0.0f) << c.name;
        }
    }
    // The move point lies 1000 along the side direction (yaw 0: the side is -z).
    p.yaw = 0.0f;
    p.moveState = 0;
    p.position = vector3(10, 0, 10);
    ASSERT_TRUE(PersStrafeA(kNpc));
    // From z = 10, going 1000 along -z ends at -990, with x unchanged.
    EXPECT_NEAR(p.ai.movePoint.z, 10.0f - 1000.0f, 1e-2f);
    EXPECT_NEAR(p.ai.movePoint.x, 10.0f, 1e-2f);
    // A running side step succeeds again without a new clip; PersStrafe tries the running side first.
    p.channels[kChannelB].anim = -1;
    EXPECT_TRUE(PersStrafeA(kNpc));
    EXPECT_EQ(Playing(kNpc), -1);
    p.moveState = 4;
    EXPECT_TRUE(PersStrafe(kNpc));
    EXPECT_EQ(Playing(kNpc), -1);
    EXPECT_EQ(p.moveState, 4);
}

TEST_F(PersonAITest, StepsAreRefusedWhileLockedBlockedCoolingOrDying)
{
    Person& p = P(kNpc);
    p.targetPerson = -1;
    p.ai.stepCooldown = 1.0f;
    // Half of the one-second cooldown has passed, so strafing and stepping back are refused.
    p.ai.lastStepTime = GameTime - 0.5f;
    EXPECT_FALSE(PersStrafeA(kNpc)); // the cooldown has not passed
    EXPECT_FALSE(PersStepBack(kNpc));
    EXPECT_TRUE(PersDodgeA(kNpc)); // dodges do not wait
    p.moveState = 0;
    // Exactly one second has passed, which is enough: the limit itself is allowed.
    p.ai.lastStepTime = GameTime - 1.0f;
    EXPECT_TRUE(PersStrafeB(kNpc));

    // Clears the other grounds for refusal, so that just the tested one remains: the last step
    // lies ten seconds back against a cooldown of one, and no step is running. State 18 is kept
    // because it is the blocked state under test.
    const auto refused = [&p](const char* why) {
        p.moveState = p.moveState == 18 ? 18 : 0;
        p.ai.lastStepTime = 0.0f;
        EXPECT_FALSE(PersStrafeA(kNpc)) << why;
        EXPECT_FALSE(PersDodgeB(kNpc)) << why;
        EXPECT_FALSE(PersStepForward(kNpc, 1)) << why;
    };
    p.trig.locked = 1;
    refused("locked");
    EXPECT_FALSE(PersCanMove(vector3(1, 0, 0), 100.0f, kNpc));
    p.trig.locked = 0;
    p.moveState = 18;
    refused("blocked");
    p.moveState = 0;
    // Takes the strafe clip of the step above off the channels, so the dying clip on channel A is
    // what decides next.
    Playing(kNpc);
    p.channels[kChannelA].anim = 103; // dying
    refused("dying");
    p.channels[kChannelA].anim = -1;
    EXPECT_TRUE(PersCanMove(vector3(1, 0, 0), 100.0f, kNpc)); // group 30 never tests its way
}

TEST_F(PersonAITest, StepForwardWalksWhenWoundedAndStepBackTakesTheFightingClips)
{
    Person& p = P(kNpc);
    struct Case {
        float health;
        uint8_t alwaysRun, alwaysWalk;
        int clip;
        uint8_t state;
    };
    // With full health at 100, 30 makes the person walk (clip 9, state 1) and 40 lets him run
    // (clip 13, state 2). `alwaysRun` overrides the wound, and `alwaysWalk` overrides good health.
    const Case cases[] = { { 30, 0, 0, 9, 1 }, { 40, 0, 0, 13, 2 }, { 30, 1, 0, 13, 2 }, { 90, 0, 1, 9, 1 } };
    for (const Case& c : cases) {
        p.health = c.health;
        p.ai.alwaysRun = c.alwaysRun;
        p.ai.alwaysWalk = c.alwaysWalk;
        p.moveState = 0;
        ASSERT_TRUE(PersStepForward(kNpc, 1)) << c.health;
        EXPECT_EQ(Playing(kNpc), c.clip) << c.health;
        EXPECT_EQ(p.moveState, c.state) << c.health;
    }
    p.moveState = 0;
    p.targetPerson = kHero;
    ASSERT_TRUE(PersStepBack(kNpc));
    const int fighting = Playing(kNpc);
    // With a target either of two clips may be played, so both are accepted; the move state is 5
    // in both cases.
    EXPECT_TRUE(fighting == 30 || fighting == 31) << fighting;
    EXPECT_EQ(p.moveState, 5);
}

TEST_F(PersonAITest, FollowerStopsOnlyWithinReachOfTheLeader)
{
    Person& p = P(kNpc);
    // The follower stands at the origin. At 260 he keeps walking; at 250 he stops, which resets
    // the move state and plays clip 0.
    P(kOther).position = vector3(260, 0, 0);
    p.moveState = 1; // walking
    Playing(kNpc);
    PersFollowPerson(kNpc, kOther);
    EXPECT_EQ(p.moveState, 1);
    P(kOther).position = vector3(250, 0, 0);
    PersFollowPerson(kNpc, kOther);
    EXPECT_EQ(p.moveState, 0);
    EXPECT_EQ(Playing(kNpc), 0);
}

TEST_F(PersonAITest, ActivityTellsStepsFromTurns)
{
    Person& p = P(kNpc);
    p.animBank = 128;
    // The clip counts relative to the person's bank: 161 is clip 33 of bank 128 and reports 1,
    // while a plain 33 with that bank set reports 0.
    p.channels[kChannelB].anim = 128 + 33;
    EXPECT_EQ(PersGetActivity(kNpc), 1);
    p.channels[kChannelB].anim = 33;
    EXPECT_EQ(PersGetActivity(kNpc), 0);
    // A running step reports 2 even though the clip on the channel has not changed.
    p.moveState = 5;
    EXPECT_EQ(PersGetActivity(kNpc), 2);
    EXPECT_EQ(PersGetActivity(99), 0);
}

} // namespace

namespace {

TEST_F(PersonAITest, ClearLineOfFireAimsAtTheMiddleAndRemembersTheSide)
{
    // The remembered side is kept only for the shooter's current target, so this has to name the
    // person passed to PersCanShoot.
    P(kNpc).targetPerson = kOther;
    const vector3 feet(1000, 0, 0), top(1000, 170, 0);
    for (int32_t remembered : { 1, 2, 3 }) {
        int32_t side = remembered;
        // `aim` is both input and output: it goes in as the shooter's point and comes back as the
        // middle between feet and top, (0 + 170) / 2 = 85. The flags start at 7 to show that a
        // clear line resets them.
        vector3 aim(0, 160, 0);
        uint32_t flags = 7;
        EXPECT_EQ(PersCanShoot(&aim, feet, top, kOther, kNpc, &flags, &side), 2);
        EXPECT_EQ(side, remembered); // the remembered side was used again
        EXPECT_EQ(flags, 0u);
        EXPECT_FLOAT_EQ(aim.x, 1000.0f);
        EXPECT_FLOAT_EQ(aim.y, 85.0f);
        EXPECT_FLOAT_EQ(aim.z, 0.0f);
    }
    // A new side is drawn when none is remembered or the target is another one.
    GameSrand(3);
    for (int i = 0; i < 20; ++i) {
        int32_t side = 0;
        vector3 aim(0, 160, 0);
        ASSERT_EQ(PersCanShoot(&aim, feet, top, kOther, kNpc, nullptr, &side), 2);
        EXPECT_TRUE(side >= 1 && side <= 3) << side;
        // Side 2 is remembered, but the hero is not the shooter's target, so a side is drawn anew.
        // The draw may give 2 again, so just the range 1 to 3 is checked.
        side = 2;
        ASSERT_EQ(PersCanShoot(&aim, feet, top, kHero, kNpc, nullptr, &side), 2);
        EXPECT_TRUE(side >= 1 && side <= 3) << side;
    }
    vector3 aim(0, 160, 0);
    // The flags and side pointers may be null; a target index without a person gives 0, not the 2
    // of a clear line.
    EXPECT_EQ(PersCanShoot(&aim, feet, top, 99, kNpc, nullptr, nullptr), 0); // no such target
}

} // namespace
