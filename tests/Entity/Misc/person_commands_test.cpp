// The orders that scripts and triggers give single persons: bank switches, waiting for a base animation,
// tracer and shot-light switches, AI control, the straight move to a way point and slot swaps.
#include "Entity/Misc/person_orders.h"
#include "core/frame_timing.h"
#include "persons/anim_channels.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/waypoints.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// These tests give orders to a small table of three persons and check both the returned code and
// the fields the order changed. The fixture fills global tables (persons, one animation file, way
// points, game clock) before each test and puts them back afterwards. The move tests follow a
// chain: starting a move stores its state in the person's AI record, a per-frame step changes the
// position, and a separate check ends the move on arrival or time-out.
constexpr float kPi = 3.14159265f;
constexpr int kHero = 0, kNpc = 1, kOther = 2;

// All three persons share animation file 0 and start with the same health and sight values, so a
// test sets just the fields its case is about. The constants kHero, kNpc and kOther are slot
// numbers 0 to 2.
class PersonCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing comes first because the tables are global and may still hold entries from an
        // earlier test.
        ClearTables();
        auto* set = new AnimationFileSet();
        std::strcpy(set->name, "models/animation/base/00.anm");
        // Banks lie 128 clips apart, and a clip's index is bank plus clip. Each clip gets its own
        // ten frames: bank 128, clip 9 is index 137 and covers frames 1370 to 1379, so no two
        // clips overlap.
        for (int bank : { 0, 128, 256, 384 })
            for (int clip : { 0, 9, 98, 124 }) {
                set->clips[bank + clip].exists = 1;
                set->clips[bank + clip].startFrame = float(bank + clip) * 10.0f;
                set->clips[bank + clip].endFrame = float(bank + clip) * 10.0f + 9.0f;
            }
        Animations[0] = set;
        AnimationCount = 1;
        for (int i = 0; i < 3; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = p->enabled = p->draw = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = 0;
            p->maxHealth = p->health = 100.0f;
            p->sightRange = p->sightRange2 = 5000;
            // A cosine of 0.5 lets a person see 60 degrees to either side of the facing direction.
            p->fovCosine = 0.5f;
            p->attitudeToHero = -1;
            p->boxMax = vector3(20.0f, 180.0f, 20.0f);
        }
        PersonCount = 3;
        MainHeroIndex = kHero;
        m_savedTime = GameTime;
        GameTime = 10.0f;
        m_savedWaypoints = Waypoints;
        // Valid way point indexes are 0 and 1, which makes 2 the first missing one. Way point 1
        // lies 1000 along x from the origin.
        Waypoints.assign(2, Waypoint());
        Waypoints[1].position[0] = 1000.0f;
    }
    void TearDown() override
    {
        Waypoints = m_savedWaypoints;
        GameTime = m_savedTime;
        ClearTables();
    }
    static void ClearTables()
    {
        ReleasePersons();
        ResetPersonTables();
        ReleaseAnimations();
        MainHeroIndex = -1;
    }
    // The result of GetPerson is dereferenced unchecked, so use this only for slots 0 to 2, which
    // SetUp fills.
    static Person& P(int i) { return *GetPerson(i); }

    float m_savedTime = 0.0f;
    std::vector<Waypoint> m_savedWaypoints;
};

// Every order refuses an index at or above the person count, an empty slot and -1 from a script.
TEST_F(PersonCommandsTest, OrdersRefusePersonsThatDoNotExist)
{
    // The wrappers take an unsigned index so that one list fits orders with signed and unsigned
    // parameters; 0xFFFFFFFF reaches the signed ones as -1.
    const std::function<int(uint32_t)> orders[] = {
        [](uint32_t i) { return PersSetBase(i, 1, 5); },
        [](uint32_t i) { return PersWaitAnyBase(i); },
        [](uint32_t i) { return PersSetTraccer(i, 0); },
        [](uint32_t i) { return PersSetShootLight(i, 0); },
        [](uint32_t i) { return PersAiControl(i, 1); },
        [](uint32_t i) { return PersSeeHero(int32_t(i)); },
        [](uint32_t i) { return PersStartMoveToBase(int32_t(i), 1, 0.0f, 0, 1.0f, 1.0f); },
        [](uint32_t i) { return PersMoveToBase(int32_t(i)); },
        [](uint32_t i) { return PersCheckBaseReached(int32_t(i), 0); },
        [](uint32_t i) { return PersSyncMeshInstance(int32_t(i)); },
        [](uint32_t i) { return PersSwapSlots(int32_t(i), kNpc); },
    };
    for (uint32_t bad : { 3u, 159u, 160u, 0xFFFFFFFFu })
        for (size_t k = 0; k < std::size(orders); ++k)
            EXPECT_EQ(orders[k](bad), -1) << "order " << k << " person " << bad;
}

// Kinds 0 to 3 select bank kind * 128, so kind 2 gives 256. Keeping the bank, or passing another
// kind, still succeeds and stores the base value. Only the dying case, clip 124 on channel A,
// returns 0 and leaves the bank and the value alone.
TEST_F(PersonCommandsTest, SetBaseSwitchesTheBankUnlessKeptOrDying)
{
    struct Case {
        uint8_t kind;
        uint8_t keep;
        uint32_t bankBefore;
        int clipA; // channel A before, bank-relative
        int result;
        uint32_t bank;
    };
    const Case cases[] = {
        { 0, 0, 128, 9, 1, 0 }, { 1, 0, 0, 0, 1, 128 }, { 2, 0, 0, 0, 1, 256 }, { 3, 0, 0, 0, 1, 384 },
        { 4, 0, 128, 0, 1, 128 }, // another kind keeps the bank
        { 1, 1, 256, 0, 1, 256 }, // keep bank
        { 1, 0, 0, 124, 0, 0 }, // dying
    };
    for (const Case& c : cases) {
        // The trace number packs the case: 110 is kind 1 with the bank kept, 101 is kind 1 while
        // dying.
        SCOPED_TRACE(int(c.kind) * 100 + c.keep * 10 + (c.clipA == 124));
        Person& p = P(kNpc);
        p.animBank = c.bankBefore;
        p.ai.keepBank = c.keep;
        p.ai.baseValue = 0;
        p.channels[kChannelA].anim = int(c.bankBefore) + c.clipA;
        p.channels[kChannelB].anim = int(c.bankBefore) + c.clipA;
        EXPECT_EQ(PersSetBase(kNpc, c.kind, 7), c.result);
        EXPECT_EQ(p.animBank, c.bank);
        EXPECT_EQ(p.ai.baseValue, c.result == 1 ? 7 : 0);
        if (c.result == 1 && c.kind <= 3 && !c.keep) {
            EXPECT_EQ(p.channels[kChannelB].anim, int(c.bank)) << "the bank's first animation starts at once";
        }
    }
}

// The answer is 1 only while channel B plays index 0, 128 or 256 and both wait flags are clear.
// Index 384, the start of the fourth bank, does not count, and either flag alone turns a 1 into 0.
TEST_F(PersonCommandsTest, WaitAnyBaseAnswersForTheFirstAnimationsOfThreeBanks)
{
    struct Case {
        int clipB;
        uint8_t wait0, wait1;
        int result;
    };
    const Case cases[] = {
        { 0, 0, 0, 1 },
        { 128, 0, 0, 1 },
        { 256, 0, 0, 1 },
        { 384, 0, 0, 0 },
        { 9, 0, 0, 0 },
        { 0, 1, 0, 0 },
        { 128, 0, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipB);
        Person& p = P(kNpc);
        p.channels[kChannelB].anim = c.clipB;
        p.ai.waitFlags[0] = c.wait0;
        p.ai.waitFlags[1] = c.wait1;
        EXPECT_EQ(PersWaitAnyBase(kNpc), c.result);
    }
}

TEST_F(PersonCommandsTest, TracerAndShotLightSwitchesAnswerThePersonIndex)
{
    // The stored fields are "off" flags, so they hold the inverse of the argument, and any
    // non-zero value such as 7 means on. A successful call returns the person's index, here 2,
    // rather than 1.
    for (uint8_t on : { 0, 1, 0, 7 }) {
        SCOPED_TRACE(int(on));
        EXPECT_EQ(PersSetTraccer(kOther, on), kOther);
        EXPECT_EQ(P(kOther).ai.tracerOff, on == 0 ? 1 : 0);
        EXPECT_EQ(PersSetShootLight(kOther, on), kOther);
        EXPECT_EQ(P(kOther).ai.shotLightOff, on == 0 ? 1 : 0);
    }
}

// The NPC at the origin faces +x (yaw 0); the hero stands where the case puts him.
TEST_F(PersonCommandsTest, AiControlTurnsOnTheHeroOnlyWhenNotPlainlyUnseen)
{
    // The seen field has three values: 1 for a hero in view, 0 for one plainly unseen, -1 when the
    // question does not apply, as with a range of 9000 against 5000 or a friendly attitude. Only 0
    // stops AI control from targeting him.
    struct Case {
        const char* what;
        vector3 hero;
        int32_t attitude;
        int seen;
        int32_t target;
    };
    const Case cases[] = {
        { "hostile hero in front", vector3(500.0f, 0.0f, 0.0f), -1, 1, kHero },
        { "hero behind", vector3(-500.0f, 0.0f, 0.0f), -1, 0, -1 },
        { "hero beside, outside the view", vector3(0.0f, 0.0f, 500.0f), -1, 0, -1 },
        { "hero out of sight range", vector3(9000.0f, 0.0f, 0.0f), -1, -1, kHero },
        { "friendly hero in front", vector3(500.0f, 0.0f, 0.0f), 0, -1, kHero },
    };
    P(kOther).position = vector3(0.0f, 0.0f, 5000.0f); // out of the line of fire
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Person& p = P(kNpc);
        p.yaw = 0.0f;
        p.targetPerson = -1;
        p.ai.seenPerson = 7;
        p.attitudeToHero = c.attitude;
        P(kHero).position = c.hero;
        EXPECT_EQ(PersSeeHero(kNpc), c.seen);
        // The marker 7 is set again so that the value checked below must come from PersAiControl
        // and not from the direct query before it.
        p.ai.seenPerson = 7;
        EXPECT_EQ(PersAiControl(kNpc, 1), 1);
        EXPECT_EQ(p.aiControlOff, 0);
        EXPECT_EQ(p.aiControlOffB, 0);
        EXPECT_EQ(p.targetPerson, c.target);
        EXPECT_EQ(p.ai.seenPerson, c.seen == 1 ? kHero : -1);
        EXPECT_EQ(PersAiControl(kNpc, 0), 1);
        EXPECT_EQ(p.aiControlOff, 1);
        EXPECT_EQ(p.aiControlOffB, 1);
    }
    EXPECT_EQ(PersSeeHero(kHero), -1) << "the hero does not look for himself";
    P(kHero).isDead = 1;
    EXPECT_EQ(PersSeeHero(kNpc), -1);
}

TEST_F(PersonCommandsTest, AMoveToAWayPointTurnsAdvancesAndArrives)
{
    Person& p = P(kNpc);
    p.yaw = 1.0f;
    // Turn kinds: 0 keeps the yaw, 1 faces the way point (+x: yaw 0), 2 faces away (minus pi).
    const float yaws[] = { 1.0f, 0.0f, -kPi, -1.5f * kPi, -0.5f * kPi };
    for (uint8_t kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(int(kind));
        p.yaw = 1.0f;
        // Without this reset the second pass would count as already moving to the way point and
        // return 1, as the later repeated start does.
        p.ai.movingToWaypoint = 0;
        p.ai.waitFlags[0] = p.ai.waitFlags[1] = 1;
        EXPECT_EQ(PersStartMoveToBase(kNpc, 1, 30.0f, kind, 0.0f, 0.0f), 0);
        // The remainder by a full turn makes equal headings compare equal: -1.5 pi and 0.5 pi
        // differ by 2 pi, which leaves 0.
        const float wrapped = std::remainder(p.yaw - yaws[kind], 2.0f * kPi);
        EXPECT_NEAR(wrapped, 0.0f, 1e-4f);
        EXPECT_EQ(p.ai.waitFlags[0] + p.ai.waitFlags[1], 0);
    }
    EXPECT_FLOAT_EQ(p.ai.speedFactor, 1.0f) << "a speed factor of 0 is 1";
    EXPECT_FLOAT_EQ(p.ai.moveTimeout, 1.0f) << "a time-out of 0 is one second";
    EXPECT_FLOAT_EQ(p.ai.moveLength, 1000.0f);
    EXPECT_EQ(PersStartMoveToBase(kNpc, 1, 30.0f, 1, 2.0f, 5.0f), 1) << "already moving there";

    // Each frame moves the animation's amount times the speed factor, never past the way point.
    p.ai.speedFactor = 2.0f;
    // The sign of the amount is ignored: 300 * 2 moves the person from 0 to 600. A second step
    // would reach 1200 and is cut to 1000.
    p.ai.frameMoveAmount = -300.0f;
    p.moveState = 1;
    EXPECT_EQ(PersMoveToBase(kNpc), 1);
    EXPECT_FLOAT_EQ(p.position.x, 600.0f);
    EXPECT_EQ(p.moveState, 0);
    p.ai.stepBlend[0] = 0.5f; // the time-out waits for the step blend
    EXPECT_EQ(PersCheckBaseReached(kNpc, 0), 0);
    EXPECT_EQ(PersMoveToBase(kNpc), 1);
    EXPECT_FLOAT_EQ(p.position.x, 1000.0f);
    // Clip 9 is put on channel B so that the switch back to the bank's first animation on arrival
    // can be seen. It happens because the last argument is 0; with 1 the running clip stays.
    p.channels[kChannelB].anim = 9;
    EXPECT_EQ(PersCheckBaseReached(kNpc, 0), 1);
    EXPECT_EQ(p.ai.movingToWaypoint, 0);
    EXPECT_EQ(p.channels[kChannelB].anim, 0) << "the bank's first animation";
    EXPECT_EQ(PersMoveToBase(kNpc), 0) << "no move runs";
}

// No step is ever taken here, so only the clock can end the move. The first check starts the count
// at 10.0; at 10.9 the one-second default has not passed, at 11.1 it has.
TEST_F(PersonCommandsTest, AMoveEndsOnTheWayPointAfterItsTimeOut)
{
    Person& p = P(kNpc);
    ASSERT_EQ(PersStartMoveToBase(kNpc, 1, 0.0f, 0, 1.0f, 0.0f), 0);
    p.channels[kChannelB].anim = 9;
    EXPECT_EQ(PersCheckBaseReached(kNpc, 1), 0); // the count starts
    GameTime += 0.9f;
    EXPECT_EQ(PersCheckBaseReached(kNpc, 1), 0);
    GameTime += 0.2f;
    EXPECT_EQ(PersCheckBaseReached(kNpc, 1), 1);
    EXPECT_FLOAT_EQ(p.position.x, 1000.0f) << "put on the way point";
    EXPECT_EQ(p.channels[kChannelB].anim, 9) << "kept animation";
}

// The codes differ: a missing way point gives -1, a dying person 0, and neither starts a move. An
// existing but dead person also gets 0 from the later calls, not the -1 of an empty slot.
TEST_F(PersonCommandsTest, AMoveIsRefusedWhileDyingOrToAMissingWayPoint)
{
    Person& p = P(kNpc);
    EXPECT_EQ(PersStartMoveToBase(kNpc, 2, 0.0f, 0, 1.0f, 1.0f), -1);
    EXPECT_EQ(PersStartMoveToBase(kNpc, -1, 0.0f, 0, 1.0f, 1.0f), -1);
    EXPECT_EQ(p.ai.movingToWaypoint, 0);
    p.channels[kChannelA].anim = 124;
    EXPECT_EQ(PersStartMoveToBase(kNpc, 1, 0.0f, 0, 1.0f, 1.0f), 0);
    EXPECT_EQ(p.ai.movingToWaypoint, 0);
    p.isDead = 1;
    EXPECT_EQ(PersCheckBaseReached(kNpc, 0), 0);
    EXPECT_EQ(PersSyncMeshInstance(kNpc), 0);
}

TEST_F(PersonCommandsTest, SwapSlotsExchangesTheRecords)
{
    Person* npc = GetPerson(kNpc);
    Person* other = GetPerson(kOther);
    // The swap returns -1 even when it worked, so callers cannot tell success from refusal by the
    // result. The pointers show that the records themselves change slots.
    EXPECT_EQ(PersSwapSlots(kNpc, kOther), -1);
    EXPECT_EQ(GetPerson(kNpc), other);
    EXPECT_EQ(GetPerson(kOther), npc);
    EXPECT_EQ(PersSwapSlots(kNpc, kNpc), -1);
    EXPECT_EQ(GetPerson(kNpc), other);
}

} // namespace
