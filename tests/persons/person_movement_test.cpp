#include "person_fixture.h"
#include "persons/anim_channels.h"
#include "persons/hero_position.h"
#include "persons/person_movement.h"
#include "world/nak_motion.h"
#include "world/waypoints.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Two persons on an in-memory clip set: person 0 has both turn clips, person 1 only walks and runs.
class PersonMovementTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        for (int s = 0; s < 2; ++s) {
            auto* set = new AnimationFileSet();
            std::strcpy(set->name, "models/animation/base/00.anm");
            for (int clip : { 0, 9, 13, 98, 125 })
                Define(*set, clip);
            if (s == 0) {
                Define(*set, 33);
                Define(*set, 34);
            }
            Animations[s] = set;
        }
        AnimationCount = 2;
        for (int i = 0; i < 2; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->usesAnimFile = 1;
            p->animFileIndex = i;
        }
        PersonCount = 2;
        Waypoints.clear();
        NextHopMatrix.clear();
    }
    void TearDown() override
    {
        Waypoints.clear();
        NextHopMatrix.clear();
        PersonFixture::TearDown();
    }
    static void Define(AnimationFileSet& set, int clip)
    {
        set.clips[clip].exists = 1;
        set.clips[clip].startFrame = float(clip) * 10.0f;
        set.clips[clip].endFrame = float(clip) * 10.0f + 9.0f;
    }
    static void AddWaypoint(float x, float z, std::vector<int32_t> links)
    {
        Waypoint w;
        w.position[0] = x;
        w.position[2] = z;
        w.enabled = 1;
        w.links = std::move(links);
        Waypoints.push_back(w);
    }
    Person& P(int i) { return *Models[i]; }
};

TEST_F(PersonMovementTest, AnglesOfDirections)
{
    struct Case {
        vector3 direction;
        float yaw;
    };
    const Case cases[] = {
        { { 1, 0, 0 }, -2 * kPi }, { { 0, 0, 1 }, -kPi / 2 }, { { 0, 0, 0 }, -2 * kPi }, { { -1, 0, 0 }, -kPi },
        { { 0, 0, -1 }, -3 * kPi / 2 }, { { 1, 0, 1 }, -kPi / 4 },
        { { 0.000005f, 0, -3 }, -3 * kPi / 2 }, // x at the tolerance counts as none
        { { 2, 7, 0 }, -2 * kPi }, // height is ignored after normalising
    };
    for (const Case& c : cases) {
        const float yaw = DirectionToYaw(c.direction);
        EXPECT_NEAR(yaw, c.yaw, 1e-5f) << c.direction.x << "," << c.direction.z;
        EXPECT_LT(yaw, 0.0f);
        EXPECT_GE(yaw, -2 * kPi - 1e-6f);
    }
    EXPECT_NEAR(WrapAnglePi(3 * kPi), kPi, 1e-5f); // one turn only
    EXPECT_NEAR(WrapAnglePi(kPi), -kPi, 1e-5f);
    EXPECT_NEAR(WrapAnglePi(-kPi), -kPi, 1e-5f);
    EXPECT_NEAR(WrapAnglePi(-kPi - 0.1f), kPi - 0.1f, 1e-5f);
}

TEST_F(PersonMovementTest, TurnsSnapOrPlayTheTurnClip)
{
    struct Case {
        int person;
        float change;
        int clip; // clip of channel A afterwards, -1 none
        bool snaps;
    };
    const Case cases[] = {
        { 0, 0.6f, -1, true }, { 0, 0.69f, -1, true }, { 0, 0.8f, 33, false }, { 0, -0.8f, 34, false },
        { 1, 0.8f, -1, true }, // no turn clips in its set
    };
    for (const Case& c : cases) {
        Person& p = P(c.person);
        p.channels[kChannelA] = PersonAnimChannel();
        p.channels[kChannelB] = PersonAnimChannel();
        p.yaw = -kPi;
        // The point whose heading is yaw + change.
        const float target = -kPi + c.change;
        const vector3 to(std::cos(-target) * 100.0f, 0.0f, std::sin(-target) * 100.0f);
        vector3 direction;
        ASSERT_TRUE(TurnPersonTo(vector3(0, 0, 0), to, &direction, c.person));
        EXPECT_NEAR(p.turnEndYaw, target, 1e-4f) << c.change;
        EXPECT_NEAR(p.yaw, c.snaps ? target : -kPi, 1e-4f) << c.change;
        EXPECT_EQ(p.channels[kChannelA].anim, c.clip) << c.change;
        EXPECT_NEAR(direction.x * direction.x + direction.z * direction.z, 1.0f, 1e-5f);
    }
    // Across the seam the turn takes the short way.
    P(1).yaw = -0.1f;
    TurnPersonTo(vector3(0, 0, 0), vector3(1, 0, -0.2f), nullptr, 1);
    EXPECT_LT(std::fabs(P(1).yaw + 0.1f), 0.3f);

    // Relation classes 43 and 44 and the dead neither turn nor face.
    for (int relation : { 43, 44 }) {
        P(1).relationClass = relation;
        P(1).yaw = -1.0f;
        EXPECT_FALSE(TurnPersonTo(vector3(0, 0, 0), vector3(0, 0, 1), nullptr, 1));
        FacePersonTo(vector3(0, 0, 0), vector3(0, 0, 1), 1);
        EXPECT_FLOAT_EQ(P(1).yaw, -1.0f);
    }
    P(1).relationClass = 0;
    FacePersonTo(vector3(0, 0, 0), vector3(0, 0, 1), 1);
    EXPECT_NEAR(P(1).yaw, -kPi / 2, 1e-5f);
}

TEST_F(PersonMovementTest, GoToStartsTheWalkOrRunAndHeadsForTheTarget)
{
    PersonGoTo(1, vector3(0, 0, 500), 0, 0, 0);
    EXPECT_EQ(P(1).channels[kChannelA].anim, kClipWalk);
    EXPECT_EQ(P(1).moveState, 1);
    EXPECT_NEAR(P(1).yaw, -kPi / 2, 1e-5f);
    EXPECT_NEAR(P(1).facingDirection.z, 1.0f, 1e-5f);
    EXPECT_EQ(P(1).routing, 0);

    PersonGoTo(1, vector3(-500, 0, 0), 0, 1, 0);
    EXPECT_EQ(P(1).channels[kChannelA].anim, kClipRun);
    EXPECT_EQ(P(1).moveState, 2);
    P(1).noRun = 1;
    PersonGoTo(1, vector3(-500, 0, 0), 0, 1, 0);
    EXPECT_EQ(P(1).moveState, 1);

    // A target within 10 on both axes keeps the yaw.
    P(1).yaw = -1.0f;
    PersonGoTo(1, vector3(5, 0, -9), 0, 0, 0);
    EXPECT_FLOAT_EQ(P(1).yaw, -1.0f);

    // Refused: locked, or channel A in the throw or other busy clips.
    P(0).movementLocked = 1;
    PersonGoTo(0, vector3(0, 0, 500), 0, 0, 0);
    EXPECT_EQ(P(0).moveState, 0);
    P(0).movementLocked = 0;
    for (int busy : { kClipThrow, 25, 58, 59 }) {
        P(0).channels[kChannelA].anim = busy;
        PersonGoTo(0, vector3(0, 0, 500), 0, 0, 0);
        EXPECT_EQ(P(0).moveState, 0) << busy;
    }
    // A turn-only person turns and stays.
    P(0).channels[kChannelA].anim = 0;
    P(0).turnOnly = 1;
    P(0).yaw = -kPi / 2;
    PersonGoTo(0, vector3(0, 0, -500), 0, 1, 0);
    EXPECT_EQ(P(0).moveState, 0);
    EXPECT_EQ(P(0).channels[kChannelA].anim, 34); // half a turn counts as a negative change
}

// Waypoints 0 -> 1 -> 2 -> 3 along a corridor with a dead end 4 off waypoint 1.
TEST_F(PersonMovementTest, RouteAlongWaypointsArrivesAtTheGoal)
{
    AddWaypoint(100, 0, { 1 });
    AddWaypoint(100, 400, { 0, 2, 4 });
    AddWaypoint(500, 400, { 1, 3 });
    AddWaypoint(500, 800, { 2 });
    AddWaypoint(-300, 400, { 1 });
    BuildNextHopMatrix();

    Person& p = P(1);
    p.position = vector3(0, 0, -100);
    const vector3 goal(520, 0, 830);
    PersonGoTo(1, goal, 1, 0, 0);
    ASSERT_EQ(p.routing, 1);
    EXPECT_EQ(p.goalWaypoint, 3);
    EXPECT_EQ(p.currentWaypoint, 0);

    std::vector<int> visited { p.currentWaypoint };
    for (int step = 0; step < 10 && p.moveState != 0; ++step) {
        p.position = p.routePoint; // the mover brings it there
        UpdatePersonArrival(1);
        if (p.routing)
            visited.push_back(p.currentWaypoint);
    }
    EXPECT_EQ(visited, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(p.moveState, 0); // stopped on arrival with the idle clip
    EXPECT_EQ(p.channels[kChannelA].anim, kClipIdle);
    EXPECT_NEAR(p.position.x, goal.x, 1.0f);
    EXPECT_NEAR(p.position.z, goal.z, 1.0f);
    EXPECT_FLOAT_EQ(p.facingDirection.x * p.facingDirection.x + p.facingDirection.z * p.facingDirection.z, 0.0f);

    // Just short of the arrival distance nothing changes; at 49 the person moves on.
    p.position = vector3(0, 0, -100);
    PersonGoTo(1, goal, 1, 0, 0);
    const vector3 point = p.routePoint;
    p.position = vector3(point.x, 0, point.z - 50.0f);
    UpdatePersonArrival(1);
    EXPECT_EQ(p.currentWaypoint, 0);
    p.position = vector3(point.x, 0, point.z - 49.0f);
    UpdatePersonArrival(1);
    EXPECT_EQ(p.currentWaypoint, 1);

    // A next-hop slot at the link count stops the person.
    NextHopMatrix[1 * Waypoints.size() + 3] = uint8_t(Waypoints[1].links.size());
    p.currentWaypoint = 1;
    p.position = p.routePoint;
    AdvancePersonRoute(p, 1);
    EXPECT_EQ(p.moveState, 0);
    EXPECT_EQ(p.routing, 0);
}

TEST_F(PersonMovementTest, NoWaypointsMeansTheDirectWay)
{
    PersonGoTo(1, vector3(0, 0, 900), 1, 0, 0);
    EXPECT_EQ(P(1).routing, 0);
    EXPECT_EQ(P(1).moveState, 1);
    EXPECT_FLOAT_EQ(P(1).routePoint.z, 900.0f);
    UpdatePersonArrival(1); // far from the point: still walking
    EXPECT_EQ(P(1).moveState, 1);
    P(1).position = vector3(0, 0, 860);
    P(1).pendingGoal = 1;
    P(1).pendingGoalPoint = vector3(300, 0, 860);
    UpdatePersonArrival(1); // the pending goal is taken
    EXPECT_EQ(P(1).pendingGoal, 0);
    EXPECT_FLOAT_EQ(P(1).routePoint.x, 300.0f);
    EXPECT_EQ(P(1).moveState, 1);
}

TEST_F(PersonMovementTest, PersonsAndTheHeroRideTheNakModelTheyStandOn)
{
    for (int i = 0; i < 2; ++i) {
        P(i).draw = P(i).enabled = 1;
        P(i).position = vector3(0, 100, 0);
    }
    P(0).groundNak = 3;
    P(1).groundNak = 4;
    MovePersonsOnNak(gfx::Vector3(10, 5, -5), 3);
    EXPECT_EQ(P(0).position, vector3(10, 105, -5));
    EXPECT_EQ(P(1).position, vector3(0, 100, 0)); // stands on another model

    // A hidden, disabled or excluded person stays; the main hero moves through HeroPosition.
    struct Case {
        uint8_t draw, enabled, excluded;
        bool moves;
    } cases[] = { { 1, 1, 0, true }, { 0, 1, 0, false }, { 1, 0, 0, false }, { 1, 1, 1, false } };
    for (const Case& c : cases) {
        P(0).position = vector3();
        P(0).draw = c.draw;
        P(0).enabled = c.enabled;
        P(0).excluded = c.excluded;
        MovePersonsOnNak(gfx::Vector3(1, 0, 0), 3);
        EXPECT_EQ(P(0).position.x, c.moves ? 1.0f : 0.0f);
    }

    // The hero is pressed onto a platform that goes down (2 more) or up (1 less).
    MainHeroIndex = 1;
    P(1).groundNak = 3;
    P(1).position = vector3();
    for (float dy : { -10.0f, 10.0f, 0.0f }) {
        HeroPosition = vector3(0, 100, 0);
        MovePersonsOnNak(gfx::Vector3(1, dy, 0), 3);
        EXPECT_EQ(HeroPosition, vector3(1, 100 + dy + (dy < 0 ? -2.0f : dy > 0 ? -1.0f : 0.0f), 0)) << dy;
    }
    EXPECT_EQ(P(1).position, vector3()); // the hero's person record follows the hero position, not the platform
    HeroPosition = vector3(0, 100, 0);
    MovePersonsOnNak(gfx::Vector3(1, 0, 0), -1); // no model: nothing moves
    EXPECT_EQ(HeroPosition, vector3(0, 100, 0));
}

} // namespace
