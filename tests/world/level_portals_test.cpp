/*
 * Tests the portals between levels: exits, which are boxes that send the hero on, and arrival
 * points, where he is placed. Each test fills the global LevelPortals table and calls the portal
 * functions on it; the results show in LevelCounters, ArrivalPointName, LoadThreadControl and the
 * hero's position. Taking an exit stores the arrival name that PlaceHeroAtArrivalPoint later looks
 * up. The fixture resets the portal state between tests, while load requests and persons are
 * tidied up by the tests that use them.
 */
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/game_flags.h"
#include "world/level_portals.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// The target is the fixture's current level, so taking this exit requests no load unless a test
// changes it. Each list must hold a full corner's floats, because memcpy reads the size of the
// corner and not the length of the list.
LevelPortal Exit(float yaw, std::initializer_list<float> c1, std::initializer_list<float> c2)
{
    LevelPortal p;
    p.enabled = 1;
    std::memcpy(p.corner1, c1.begin(), sizeof(p.corner1));
    std::memcpy(p.corner2, c2.begin(), sizeof(p.corner2));
    p.yaw = yaw;
    std::strcpy(p.targetLevel, "levels/sample/same.txt");
    return p;
}

LevelPortal Arrival(const char* name, float x)
{
    LevelPortal p;
    p.enabled = 1;
    p.isArrivalPoint = 1;
    std::strcpy(p.name, name);
    p.position[0] = x;
    p.yaw = 0.5f;
    return p;
}

class LevelPortalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CurrentLevelName = "sample/same.txt"; // as the loader keeps it: relative to the levels folder
        std::memset(LevelCounters, 0, sizeof(LevelCounters));
    }
    // These are globals: a name or cursor left here would decide where a later test's hero is
    // placed.
    void TearDown() override
    {
        LevelPortals.clear();
        ArrivalCursor = 0;
        ArrivalPointName[0] = 0;
        std::memset(LevelCounters, 0, sizeof(LevelCounters));
    }
};

// The target ends after its first extension even though another dot follows, and a name without a
// dot stays as it is. Corners are sorted axis by axis with the larger value in corner1: x -50 and
// 50 change places, while y and z are already in order.
TEST_F(LevelPortalsTest, PreparationCutsTheTargetAndSortsCorners)
{
    LevelPortal p = Exit(0, { -50, 200, 50 }, { 50, 0, -50 });
    std::strcpy(p.targetLevel, "levels/a.txtjunk.more");
    LevelPortal q = p;
    std::strcpy(q.targetLevel, "levels/nodot");
    LevelPortals = { p, q };
    InitZonePortals();
    EXPECT_STREQ(LevelPortals[0].targetLevel, "levels/a.txt");
    EXPECT_STREQ(LevelPortals[1].targetLevel, "levels/nodot");
    EXPECT_EQ(LevelPortals[0].corner1[0], 50);
    EXPECT_EQ(LevelPortals[0].corner2[0], -50);
    EXPECT_EQ(LevelPortals[0].corner1[1], 200);
    EXPECT_EQ(LevelPortals[0].corner1[2], 50);
}

// The point tested lies 10 above the hero's position, and a point on a face is outside: y 185
// gives 195, below the top at 200, but 190 gives 200 and fails. After a quarter turn the long
// side, 100 each way in x, runs along z, so z 50 is inside and x 50 is not.
TEST_F(LevelPortalsTest, ExitBoxIsStrictAndTurnsWithTheYaw)
{
    struct Case {
        float yaw;
        float c1[3], c2[3];
        float hero[3];
        bool inside;
    } cases[] = {
        { 0, { -50, 0, -50 }, { 50, 200, 50 }, { 0, 185, 0 }, true }, // test point 195
        { 0, { -50, 0, -50 }, { 50, 200, 50 }, { 0, 190, 0 }, false }, // test point on the top face
        { 0, { -50, 0, -50 }, { 50, 200, 50 }, { 0, -10, 0 }, false }, // test point on the floor face
        { 0, { -50, 0, -50 }, { 50, 200, 50 }, { 49.9f, 0, 0 }, true },
        { 0, { -50, 0, -50 }, { 50, 200, 50 }, { 50, 0, 0 }, false },
        { std::numbers::pi_v<float> / 2, { -100, 0, -10 }, { 100, 200, 10 }, { 0, 0, 50 }, true },
        { std::numbers::pi_v<float> / 2, { -100, 0, -10 }, { 100, 200, 10 }, { 50, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        LevelPortals = { Exit(c.yaw, { c.c1[0], c.c1[1], c.c1[2] }, { c.c2[0], c.c2[1], c.c2[2] }) };
        LevelPortals[0].exitCounter = 7;
        // Has to run before the check, because the cases list the smaller corner first and the
        // sorting exchanges them.
        InitZonePortals();
        LevelCounters[7] = 0;
        EXPECT_EQ(CheckLevelPortalsAt(c.hero), c.inside) << c.hero[0] << "," << c.hero[1] << "," << c.hero[2];
        EXPECT_EQ(LevelCounters[7], c.inside ? 1 : 0);
    }
}

// Each copy changes one field of the base exit. A refusal must leave no trace, so counter 3 and
// the arrival name are checked after the loop.
TEST_F(LevelPortalsTest, OnlyEnabledWalkableExitsAreTaken)
{
    const float hero[3] = { 0, 50, 0 };
    LevelPortal base = Exit(0, { -50, 0, -50 }, { 50, 200, 50 });
    base.exitCounter = 3;
    std::strcpy(base.arrivalName, "door");
    LevelPortal disabled = base, off = base, scripted = base, scripted2 = base, arrival = base;
    disabled.enabled = 0;
    off.off = 2;
    scripted.scriptedExit = 1;
    scripted2.scriptedExit2 = 1;
    arrival.isArrivalPoint = 1;
    for (const LevelPortal& p : { disabled, off, scripted, scripted2, arrival }) {
        LevelPortals = { p };
        EXPECT_FALSE(CheckLevelPortalsAt(hero));
    }
    EXPECT_EQ(LevelCounters[3], 0);
    EXPECT_EQ(ArrivalPointName[0], 0);
    // A scripted exit is still taken by the trigger action's path.
    LevelPortals = { scripted };
    TakeLevelPortal(0);
    EXPECT_EQ(LevelCounters[3], 1);
    EXPECT_STREQ(ArrivalPointName, "door");
    // Counter indices 0 and 2048 are ignored.
    for (int32_t counter : { 0, 2048, -1 }) {
        LevelPortals[0].exitCounter = counter;
        TakeLevelPortal(0);
    }
    EXPECT_EQ(LevelCounters[0], 0);
}

// The target is compared with the current level regardless of letter case, slash direction and a
// leading levels folder, but otherwise in full: same.tx and mylevels/sample/same.txt count as
// other levels.
TEST_F(LevelPortalsTest, AnExitIntoTheCurrentLevelLoadsNothing)
{
    struct Case {
        const char* target;
        bool loads;
    } cases[] = {
        { "levels/sample/same.txt", false },
        { "Levels\\Sample\\SAME.txt", false },
        { "sample/same.txt", false },
        { "levels/sample/other.txt", true },
        { "levels/sample/same.tx", true },
        { "mylevels/sample/same.txt", true },
    };
    LoadThreadControlBlock& c = LoadThreadControl;
    for (const Case& k : cases) {
        LevelPortal p = Exit(0, { 1, 1, 1 }, { -1, -1, -1 });
        std::strcpy(p.targetLevel, k.target);
        std::strcpy(p.arrivalName, "door");
        p.exitCounter = 4;
        LevelPortals = { p };
        // Taking an exit only posts a request, made of this flag and the path as written. Both are
        // cleared for each case so that an earlier request cannot pass for a new one.
        c.loadPending = 0;
        c.levelPath[0] = 0;
        LevelCounters[4] = 0;
        ArrivalPointName[0] = 0;
        TakeLevelPortal(0);
        EXPECT_EQ(c.loadPending, k.loads ? 1 : 0) << k.target;
        EXPECT_STREQ(c.levelPath, k.loads ? k.target : "") << k.target;
        // The counter and the arrival name are taken either way.
        EXPECT_EQ(LevelCounters[4], 1) << k.target;
        EXPECT_STREQ(ArrivalPointName, "door");
    }
    c.loadPending = 0;
    c.levelPath[0] = 0;
}

// A condition is a kind, a counter index and a value, and one that holds is enough: counter 6 at
// 10 meets the second while the first still fails. When the counter falls back to 0 the portal
// stays enabled, so the test has to clear the flag by hand before the next condition.
TEST_F(LevelPortalsTest, ConditionsOnlyEnable)
{
    LevelPortal p = Exit(0, { 1, 1, 1 }, { -1, -1, -1 });
    p.enabled = 0;
    p.conditions[0] = { 1, 5, 3 };
    p.conditions[1] = { 2, 6, 10 };
    p.conditions[2] = { 1, 2048, 0 }; // out of range: never evaluated
    LevelPortals = { p };
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 0);
    LevelCounters[6] = 10;
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 1);
    LevelCounters[6] = 0;
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 1);
    LevelPortals[0].enabled = 0;
    LevelCounters[5] = 3;
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 1);
    // A negative counter is a large unsigned number for "at least"; an arrival point is never enabled this way.
    LevelPortals[0].enabled = 0;
    LevelCounters[5] = 0;
    LevelCounters[6] = -1;
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 1);
    LevelPortals[0].enabled = 0;
    LevelPortals[0].isArrivalPoint = 1;
    UpdateLevelPortals();
    EXPECT_EQ(LevelPortals[0].enabled, 0);
}

// The name must match in full: "A" passes over "AB" at x 10 and lands at x 20. An unknown name
// falls back to the next usable point, skipping the exit at index 0. ArrivalCursor then holds the
// index after the point used, so point 1 leaves 2.
TEST_F(LevelPortalsTest, ArrivalByExactNameOrTheNextPoint)
{
    LevelPortals = { Exit(0, { 1, 1, 1 }, { -1, -1, -1 }), Arrival("AB", 10), Arrival("A", 20), Arrival("C", 30) };
    LevelPortals[3].off = 1;
    std::strcpy(ArrivalPointName, "A");
    PlaceHeroAtArrivalPoint();
    EXPECT_EQ(HeroPosition.x, 20);
    EXPECT_FLOAT_EQ(HeroYaw, 0.5f);
    std::strcpy(ArrivalPointName, "nowhere");
    PlaceHeroAtArrivalPoint();
    EXPECT_EQ(HeroPosition.x, 10);
    EXPECT_EQ(ArrivalCursor, 2u);
    TeleportHeroToNextPortal();
    EXPECT_EQ(HeroPosition.x, 20);
    // Past the last arrival point (3 is off): the cursor resets and the hero stays.
    TeleportHeroToNextPortal();
    EXPECT_EQ(ArrivalCursor, 0u);
    EXPECT_EQ(HeroPosition.x, 20);
    TeleportHeroToNextPortal();
    EXPECT_EQ(HeroPosition.x, 10);
    TeleportHeroToPortal(99); // outside the table: nothing
    EXPECT_EQ(HeroPosition.x, 10);
}

} // namespace

namespace {

// The choices in order are the named arrival point, an exit whose target is the previous level,
// and the first arrival point. The previous level is given without the levels folder and still
// matches the exit's target. The last two cases both give x 10, so a repeated fallback does not
// walk on through the table.
TEST_F(LevelPortalsTest, TheExitsArrivalPointComesFirstThenTheExitBack)
{
    // Arrival points "start" and "door", and an exit back to the level left standing at x 50.
    LevelPortals = { Arrival("start", 10), Arrival("door", 20), Exit(0, { 1, 1, 1 }, { -1, -1, -1 }) };
    LevelPortals[2].position[0] = 50;
    std::strcpy(LevelPortals[2].targetLevel, "levels/sample/left.txt");
    struct Case {
        const char* arrival;
        const char* previous;
        float x;
    } cases[] = {
        { "door", "sample/left.txt", 20 }, // the exit taken named its arrival point
        { "nowhere", "sample/left.txt", 50 }, // no such point: the exit back to the level left
        { "", "sample/left.txt", 50 },
        { "", "sample/other.txt", 10 }, // no exit back either: the first arrival point
        { "", nullptr, 10 },
    };
    for (const Case& c : cases) {
        // A position that no portal has, so a call that moves nobody is noticed.
        HeroPosition = vector3(-1, -1, -1);
        std::strcpy(ArrivalPointName, c.arrival);
        PlaceHeroAtArrivalPoint(c.previous);
        EXPECT_EQ(HeroPosition.x, c.x) << c.arrival << " from " << (c.previous ? c.previous : "(none)");
    }
}

// Placing the hero also sets the goal of his living, enabled followers to within 5 units of the
// portal on x and z. The others must keep the goal of 500 they start with.
TEST_F(LevelPortalsTest, FollowersWalkToThePortalTheHeroIsPlacedAt)
{
    // Person 0 is the hero; 1 follows; 2 does not; 3 follows but is dead; 4 follows but is switched off.
    const int kPersons = 5;
    for (int i = 0; i < kPersons; ++i) {
        Person* p = AllocPerson(i);
        ASSERT_NE(p, nullptr);
        p->inUse = p->enabled = p->draw = 1;
        // True for person 0 as well, so this flag alone does not keep the hero out of his own
        // followers; MainHeroIndex tells him apart.
        p->followsHero = i != 2;
        p->position = vector3(500, 0, 500);
        p->goalPoint = p->position;
    }
    PersonCount = kPersons;
    const int hero = MainHeroIndex;
    MainHeroIndex = 0;
    Models[3]->isDead = 1;
    Models[4]->enabled = 0;
    LevelPortals = { Arrival("start", 100) };
    LevelPortals[0].position[2] = 40;
    TeleportHeroToPortal(0);
    const vector3 follower = Models[1]->goalPoint;
    EXPECT_LE(std::fabs(follower.x - 100), 5.0f);
    EXPECT_LE(std::fabs(follower.z - 40), 5.0f);
    EXPECT_FALSE(follower.x == 100 && follower.z == 40) << "a random offset keeps followers apart";
    for (int i : { 0, 2, 3, 4 })
        EXPECT_EQ(Models[i]->goalPoint.x, 500) << "person " << i << " stays";
    // The fixture's TearDown does not cover the hero index or the persons, so both are put back
    // here.
    MainHeroIndex = hero;
    ReleasePersons();
    PersonCount = 0;
}

} // namespace
