// The behaviour set, the move, look-at and dummy behaviours and the two patrols, on small way-point webs with
// a person that the test walks by hand (no clips play in these tests).
#include "../entity_fixture.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/PatrolPaths.h"
#include "Entity/Misc/ai_services.h"
#include "core/GameMgr.h"
#include "core/xml_tree.h"
#include "web_fixture.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using web_test::MakeWaypoint;

// Fixture for one walker: a person in model slot 0 and the entity built on it. Behaviours under
// test are ticked by hand and the person is moved by the test, so distances and times in the cases
// are exact. Much of the state is global (Models, Waypoints, Walls, the clock, the event queue,
// the game's object manager), so whatever a test changes there has to be undone in TearDown.
class BehaviorTest : public web_test::WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        m_person = entity_test::MakePerson("persons/walker.per");
        Models[0] = m_person.get(); // the path finds its walker's position by the person slot
        PersonCount = 1;
        // The 0 is the same slot as in Models above; a second entity needs its own person in the
        // matching slot, as the two-patroller test does with slot 1.
        m_entity = std::make_unique<CEntity>(m_person.get(), 0);
    }
    void TearDown() override
    {
        // The entity holds a raw pointer to the person, so it goes first. Queued events carry
        // entity pointers as sender and target, so the queue is emptied before another test can
        // read them.
        m_entity.reset();
        GetEventQueue()->Clear();
        // True only if Route swapped the manager in. The game pointer must leave m_objects here,
        // since that member dies with the fixture.
        if (game.m_pAIObjects == &m_objects)
            game.m_pAIObjects = m_savedObjects;
        DestroyPatrolPaths();
        WebFixture::TearDown();
    }
    Person& P() { return *m_person; }
    CEntity* E() { return m_entity.get(); }
    // Moves the clock only; no behaviour or event runs until the test calls Update itself.
    static void Advance(float seconds) { GetSimClock().time += seconds; }
    // Moves the person `step` towards the point in the x-z plane.
    void WalkTowards(const vector3& point, float step)
    {
        // Height is left alone. From (0, 0) towards (1000, 0) with step 20 the person lands on
        // (20, 0).
        const float dx = point.x - P().position.x, dz = point.z - P().position.z;
        const float d = std::hypot(dx, dz);
        // Within one step the person snaps onto the point. This prevents overshooting and also
        // keeps d = 0 away from the division below.
        if (d <= step) {
            P().position.x = point.x;
            P().position.z = point.z;
        } else {
            P().position.x += dx / d * step;
            P().position.z += dz / d * step;
        }
    }
    // A chain of navigation points named `name` at the positions, each linked to the next, as the patrol
    // paths of the game.
    std::vector<AIObjNavigation*> Route(const char* name, const std::vector<vector3>& at)
    {
        std::vector<AIObjNavigation*> points;
        for (const vector3& p : at) {
            auto* point = new AIObjNavigation();
            point->SetPosition(p);
            point->SetPathName(name);
            m_objects.Register(point);
            if (!points.empty()) {
                // Links go both ways, because a patrol walks the chain backwards too. The first
                // point gets no predecessor and the last no successor, which is what marks the
                // ends.
                points.back()->SetNext(point);
                point->SetPrev(points.back());
            }
            points.push_back(point);
        }
        // The guard keeps a second Route call in one test from saving &m_objects over the game's
        // real manager.
        if (game.m_pAIObjects != &m_objects) {
            m_savedObjects = game.m_pAIObjects;
            game.m_pAIObjects = &m_objects;
        }
        // Runs last, once the points are named, linked and registered and the game points at their
        // manager.
        RebuildPatrolPaths();
        return points;
    }
    // An L-shaped web 0 (origin) - 1 (1000, 0) - 2 (1000, 1000) whose corner the smoothing cannot cut.
    static void CornerWeb()
    {
        // Arguments are x, z and the indices of the linked way points; links are written on both
        // sides, so each leg can be walked either way.
        Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(1000, 0, { 0, 2 }), MakeWaypoint(1000, 1000, { 1 }) };
        // A wall is a segment x1, z1, x2, z2. The straight line from (0, 0) to (1000, 1000)
        // crosses x = 500 at z = 500, inside the wall's 400 to 700, so the shortcut is blocked.
        web_test::Walls = { { 500, 400, 500, 700 } };
    }

    entity_test::DataFolder m_data;
    std::unique_ptr<Person> m_person;
    std::unique_ptr<CEntity> m_entity;
    AIObjectManager m_objects;
    // The manager the game had before Route; meaningful only while the game points at m_objects.
    AIObjectManager* m_savedObjects = nullptr;
};

// A "behavior" element with at most one attribute ("" for none); null element for a null name.
std::unique_ptr<CBehavior> Create(const char* key, const char* pathAttribute)
{
    // The element lives only until this helper returns, so a path name that a test reads
    // afterwards must already be held by the behaviour itself.
    std::unique_ptr<XmlNode> node;
    if (pathAttribute) {
        node = std::make_unique<XmlNode>("behavior");
        if (*pathAttribute)
            node->AddAttribute("path", pathAttribute);
    }
    return std::unique_ptr<CBehavior>(GetBehaviorFactory().Create(key, node.get()));
}

// Pins the string keys and numeric type ids together. The ids are compared as plain numbers, so
// renumbering a behaviour fails here even if the code still builds.
TEST_F(BehaviorTest, FactoryKeysMakeTheirClassesWithTheirTypeIds)
{
    struct Case {
        const char* key;
        // Handed to Create as the path attribute: nullptr means no element at all, "" an element
        // without the attribute.
        const char* element;
        int type;
        const char* className;
    };
    const Case cases[] = {
        { "Dummy", nullptr, 0, "CDummyBehavior" },
        { "Move", nullptr, 2, "CMoveBehavior" },
        { "LookAt", nullptr, 3, "CLookAtBehavior" },
        { "Patrol", "east wing", 4, "CPatrolBehavior" },
        { "PatrolAtPoint", "", 5, "CPatrolAtPointBehavior" },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBehavior> b = Create(c.key, c.element);
        ASSERT_NE(b, nullptr) << c.key;
        EXPECT_EQ(b->GetType(), c.type) << c.key;
        EXPECT_EQ(b->GetClassName(), c.className) << c.key;
        EXPECT_TRUE(b->IsInterruptible()) << c.key;
    }
    // The temporary behaviour lives to the end of the full expression, so the name is still valid
    // during the comparison. The next two lines show that a missing attribute and a missing
    // element both give an empty name.
    EXPECT_EQ(static_cast<CPatrolBehavior*>(Create("Patrol", "east wing").get())->GetPathName(), "east wing");
    EXPECT_EQ(static_cast<CPatrolBehavior*>(Create("Patrol", "").get())->GetPathName(), "");
    EXPECT_EQ(static_cast<CPatrolBehavior*>(Create("Patrol", nullptr).get())->GetPathName(), "");
    // Without an element the range falls back to 1000, and the look-at below to heading mode with
    // heading 0.
    auto roam = Create("PatrolAtPoint", nullptr);
    EXPECT_FLOAT_EQ(static_cast<CPatrolAtPointBehavior*>(roam.get())->GetRangeValue(), 1000.0f);
    auto look = Create("LookAt", nullptr);
    EXPECT_EQ(static_cast<CLookAtBehavior*>(look.get())->GetMode(), CLookAtBehavior::kHeading);
    EXPECT_FLOAT_EQ(static_cast<CLookAtBehavior*>(look.get())->GetHeading(), 0.0f);
    // Keys are case-sensitive: "patrol" is unknown although "Patrol" exists, and an unknown key
    // gives null.
    for (const char* unknown : { "Stray", "patrol", "" })
        EXPECT_EQ(Create(unknown, nullptr), nullptr) << unknown;
}

TEST_F(BehaviorTest, ADummyNeverFinishesWhileItsOwnerHasAPersonAndClipWaitsNeedAnAnimationAbility)
{
    CDummyBehavior dummy;
    EXPECT_TRUE(dummy.Update()); // no owner, so no person
    dummy.SetOwner(E());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dummy.Update());
    // No clip has ended on the person: the wait goes on; without the ability only the "or none" form ends.
    EXPECT_FALSE(dummy.IsAnimationDone());
    EXPECT_FALSE(dummy.IsAnimationDoneOrNone());
    // From here on the two forms differ: with no ability the strict one still reports false, so a
    // behaviour waiting on it would go on waiting.
    E()->DeleteAbility(kAnimationSlot);
    EXPECT_FALSE(dummy.IsAnimationDone());
    EXPECT_TRUE(dummy.IsAnimationDoneOrNone());
}

TEST_F(BehaviorTest, ABehaviourOfTheCurrentTypeRequestedFromTheHolderDoesNotRestartIt)
{
    CornerWeb();
    auto* holder = E()->GetAbility<CBehaviorAb>(kBehaviorSlot);
    // Created raw and handed to the holder; the test keeps the pointer only to look at it and does
    // not delete it.
    auto* patrol = new CPatrolAtPointBehavior(vector3(), 5.0f);
    holder->SetCurrentBehavior(patrol);
    // This tick makes the patrol start a sub-behaviour, whose address later shows whether the
    // patrol was restarted.
    holder->Update();
    const CBehavior* walk = patrol->GetSubBehavior();
    ASSERT_NE(walk, nullptr);
    // Has the same type as the running patrol but another centre and range. It is neither queued
    // nor swapped in, and its parameters are dropped: the range stays 5, not 1, and the walk is
    // the same object.
    holder->SetNextBehavior(new CPatrolAtPointBehavior(vector3(500.0f, 0.0f, 0.0f), 1.0f));
    EXPECT_EQ(holder->GetCurrent(), patrol);
    EXPECT_EQ(holder->GetNext(), nullptr);
    EXPECT_FLOAT_EQ(patrol->GetRangeValue(), 5.0f);
    EXPECT_EQ(patrol->GetSubBehavior(), walk);
}

TEST_F(BehaviorTest, AMoveWalksItsPathPointByPointAndEndsWithinTheTolerance)
{
    CornerWeb();
    CMoveBehavior move(vector3(1000.0f, 0.0f, 1000.0f));
    move.SetOwner(E());
    move.Start();
    std::vector<vector3> nextPoints;
    int ticks = 0;
    // Each round ticks the move first and then walks towards the point it gave. The 200 bound
    // stops a move that does not end from hanging the test.
    for (; ticks < 200 && !move.Update(); ++ticks) {
        // Records a point only when it lies more than 1 from the last one noted, so the list holds
        // one entry per leg rather than one per tick.
        if (nextPoints.empty()
            || std::hypot(nextPoints.back().x - move.GetNextPoint().x, nextPoints.back().z - move.GetNextPoint().z)
                > 1.0f)
            nextPoints.push_back(move.GetNextPoint());
        WalkTowards(move.GetNextPoint(), 20.0f);
    }
    ASSERT_EQ(nextPoints.size(), 2u);
    EXPECT_FLOAT_EQ(nextPoints[0].x, 1000.0f); // the corner first: the wall hides the goal from the start
    EXPECT_FLOAT_EQ(nextPoints[0].z, 0.0f);
    EXPECT_FLOAT_EQ(nextPoints[1].z, 1000.0f);
    // The last point is passed (and the path used up) once closer than 25.
    EXPECT_LT(std::hypot(P().position.x - 1000.0f, P().position.z - 1000.0f), CMoveBehavior::kPassDistance);
    // 49 steps reach x = 980, which is 20 from the corner and passes it. Another 49 leave about
    // 20.2 to the goal, so the loop ends near 98 ticks, within 2 of the expected 99.
    EXPECT_NEAR(float(ticks), 1980.0f / 20.0f, 2.0f);
}

TEST_F(BehaviorTest, AMoveEndsAtOnceWhenItsTargetIsNearOrUnreachable)
{
    CornerWeb();
    web_test::Walls.push_back({ 900, 1100, 1100, 1100 }); // hides (1000, 1200) from the last way point
    struct Case {
        vector3 target;
        bool planned;
    };
    // The near targets get a path that is used up in the same tick. For (480, 550) the nearest way
    // point is (1000, 1000), about 688 away and behind the wall at x = 500; no path is expected,
    // although the origin itself sees the point.
    for (const Case& c : { Case { vector3(10.0f, 0.0f, 0.0f), true }, Case { vector3(19.0f, 0.0f, 0.0f), true },
             Case { vector3(480.0f, 0.0f, 550.0f), false }, Case { vector3(1000.0f, 0.0f, 1200.0f), false } }) {
        P().position = vector3();
        CMoveBehavior move(c.target);
        move.SetOwner(E());
        // Start is not called: the first Update plans the path by itself. It returns true both for
        // arrival and for failure, so only GetPath tells them apart.
        EXPECT_TRUE(move.Update()) << c.target.x << " " << c.target.z;
        EXPECT_EQ(move.GetPath() != nullptr, c.planned) << c.target.x << " " << c.target.z;
        EXPECT_FLOAT_EQ(P().position.x, 0.0f);
    }
}

TEST_F(BehaviorTest, APathPointIsPassedOnlyWhenCloserThan25)
{
    CornerWeb();
    // 1000 - 25 is exact in float, so the first case sits right on the limit and shows that the
    // comparison is strict: at 25 the corner stays next (z 0), at 24.9 the goal takes over (z
    // 1000).
    for (const float gap : { 25.0f, 24.9f }) {
        P().position = vector3();
        CMoveBehavior move(vector3(1000.0f, 0.0f, 1000.0f));
        move.SetOwner(E());
        ASSERT_FALSE(move.Update());
        P().position = vector3(1000.0f - gap, 0.0f, 0.0f);
        EXPECT_FALSE(move.Update());
        EXPECT_FLOAT_EQ(move.GetNextPoint().z, gap < 25.0f ? 1000.0f : 0.0f) << gap;
    }
}

TEST_F(BehaviorTest, AMoveThatGainsLessThan100InOneStuckPeriodEnds)
{
    CornerWeb();
    struct Case {
        float moved;
        bool perception;
        bool ends;
    };
    // The case without perception comes last because the deleted ability is not put back between
    // cases.
    for (const Case& c : { Case { 99.0f, true, true }, Case { 100.0f, true, false }, Case { 0.0f, false, true } }) {
        P().position = vector3();
        if (!c.perception)
            E()->DeleteAbility(kPerceptionSlot);
        CMoveBehavior move(vector3(1000.0f, 0.0f, 1000.0f));
        move.SetOwner(E());
        ASSERT_FALSE(move.Update());
        // What counts is distance covered, not progress: the 100 units here lead away from the
        // corner and still keep the move alive.
        P().position.z = -c.moved; // away from the way, so that no point is passed
        // The checks fall 4.9 and 5.1 seconds after the first Update, one on each side of the
        // period's end. The clock runs on between cases, so each move has to time from its own
        // start.
        Advance(4.9f);
        EXPECT_FALSE(move.Update()) << c.moved;
        Advance(0.2f);
        EXPECT_EQ(move.Update(), c.ends) << c.moved;
    }
}

TEST_F(BehaviorTest, MergingAMoveKeepsThePathUnlessTheTargetMovedAtLeast50FromItsGoal)
{
    CornerWeb();
    const vector3 goal(1000.0f, 0.0f, 1000.0f);
    for (const float shift : { 49.0f, 50.0f }) {
        P().position = vector3();
        CMoveBehavior move(goal);
        move.SetOwner(E());
        ASSERT_FALSE(move.Update());
        const vector3 target(1000.0f, 0.0f, 1000.0f - shift);
        // The target is taken over in both cases; only the replanning depends on the shift. At 49
        // the path still leads to z = 1000, at 50 it is rebuilt to z = 950. The merged move is not
        // deleted here.
        move.Merge(new CMoveBehavior(target));
        EXPECT_FLOAT_EQ(move.GetTarget().z, target.z) << shift;
        ASSERT_NE(move.GetPath(), nullptr) << shift;
        EXPECT_FLOAT_EQ(move.GetPath()->GetGoal().z, shift < 50.0f ? goal.z : target.z) << shift;
        EXPECT_EQ(move.GetState(), CMoveBehavior::kMove) << shift;
    }
}

TEST_F(BehaviorTest, ALookAtEndsWithin5DegreesOfItsHeadingOrAtOnceWithoutAnimationAbility)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    struct Case {
        float facingOff; // radians between the facing and the heading to the point
        bool animation;
        bool done;
    };
    // 5 degrees is about 0.0873 radians, so 0.08 (4.6 degrees) is done and 0.09 (5.2 degrees) is
    // not. The last case faces 90 degrees off and ends only because the ability is gone, which
    // stays so for the rest of the test.
    for (const Case& c : { Case { 0.0f, true, true }, Case { 0.08f, true, true }, Case { 0.09f, true, false },
             Case { kPi * 0.5f, false, true } }) {
        if (!c.animation)
            E()->DeleteAbility(kAnimationSlot);
        // The point lies along +z (heading 0); the person faces yaw + pi/2.
        P().yaw = -kPi * 0.5f + c.facingOff;
        CLookAtBehavior look(vector3(0.0f, 0.0f, 500.0f));
        look.SetOwner(E());
        look.Start();
        EXPECT_EQ(look.Update(), c.done) << c.facingOff;
        EXPECT_FLOAT_EQ(look.GetHeading(), 0.0f);
        // The turn state is 1 even when the facing is already close enough; it stays 0 only
        // without the animation ability.
        EXPECT_EQ(look.GetTurnState(), c.animation ? 1 : 0);
    }
}

TEST_F(BehaviorTest, APatrolStartedNextToTheLastPointWalksTheChainToItsEndsAndBack)
{
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(1000, 0, { 0, 2 }), MakeWaypoint(2000, 0, { 1 }) };
    const std::vector<AIObjNavigation*> route
        = Route("yard", { vector3(0, 0, 0), vector3(1000, 0, 0), vector3(2000, 0, 0) });
    // About 14 from the last point, so Start takes that one instead of the head of the chain.
    P().position = vector3(1990.0f, 0.0f, 10.0f);
    CPatrolBehavior patrol("yard");
    patrol.SetOwner(E());
    patrol.Start();
    ASSERT_EQ(patrol.GetCurrentPoint(), route[2]);
    std::vector<AIObjNavigation*> visited;
    // One Update both notes the arrival and picks the next point, so placing the person on that
    // point replaces the walk. The direction turns at each end without repeating the end point: 2,
    // 1, 0, 1, 2, 1, 0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(patrol.Update());
        visited.push_back(patrol.GetCurrentPoint());
        P().position = patrol.GetCurrentPoint()->GetPosition(); // the walk arrives
    }
    EXPECT_EQ(visited, (std::vector<AIObjNavigation*> { route[1], route[0], route[1], route[2], route[1], route[0] }));
    EXPECT_EQ(patrol.GetCurrentPointId(), route[0]->GetId());
}

TEST_F(BehaviorTest, APatrolEndsWithoutItsPathAndAfterTheOnlyPointOfAOnePointPath)
{
    Waypoints = { MakeWaypoint(0, 0, {}) };
    Route("solo", { vector3(0, 0, 0) });
    CPatrolBehavior lost("nowhere");
    lost.SetOwner(E());
    lost.Start();
    EXPECT_EQ(lost.GetPath(), nullptr);
    // A missing path shows up as a finished behaviour on the first tick, not as an error in Start.
    EXPECT_TRUE(lost.Update());

    P().position = vector3(5.0f, 0.0f, 0.0f);
    CPatrolBehavior solo("solo");
    solo.SetOwner(E());
    solo.Start();
    EXPECT_FALSE(solo.Update()); // arrives; no look-out clip, so on to a next point that does not exist
    // Running out of points takes two ticks: this one clears the current point and still returns
    // false, and the next sees null and ends.
    EXPECT_EQ(solo.GetCurrentPoint(), nullptr);
    EXPECT_TRUE(solo.Update());
}

TEST_F(BehaviorTest, AWalkingPatrolSpeaksItsMotionLineOncePer30Seconds)
{
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(1000, 0, { 0 }) };
    Route("yard", { vector3(0, 0, 0), vector3(1000, 0, 0) });
    P().position = vector3(0.0f, 0.0f, 500.0f);
    CPatrolBehavior patrol("yard");
    patrol.SetOwner(E());
    patrol.Start();
    auto lines = [] {
        int n = 0;
        // Nothing in this test takes events out of the queue, so the count is a running total.
        // Events of other types are skipped.
        for (CEvent* e : GetEventQueue()->Events()) {
            if (e->type == kSpeakerEvent) {
                const auto* d = static_cast<const TSpeakerDesc*>(e->GetData());
                EXPECT_EQ(d->line, "motionsound");
                EXPECT_FALSE(d->force);
                EXPECT_EQ(e->sender, e->target);
                ++n;
            }
        }
        return n;
    };
    struct Step {
        float advance;
        int lines;
    };
    // The ticks fall at 0, 29.9, 30.1, 30.1, 59.8 and 60.2 seconds. The first line comes at 30.1
    // and not at the start, a second tick at the same time adds none, and 59.8 is only 29.7 after
    // it, so the second line waits for 60.2.
    for (const Step& s : { Step { 0.0f, 0 }, Step { 29.9f, 0 }, Step { 0.2f, 1 }, Step { 0.0f, 1 }, Step { 29.7f, 1 },
             Step { 0.4f, 2 } }) {
        Advance(s.advance);
        patrol.Update();
        EXPECT_EQ(lines(), s.lines) << GetSimClock().time;
        EXPECT_EQ(patrol.GetState(), CPatrolBehavior::kMove);
    }
    EXPECT_EQ(GetEventQueue()->Events().front()->sender, E());
}

TEST_F(BehaviorTest, APatrolAtPointRoamsAroundWhereItStartsAndReservesItsWayPoint)
{
    // A star: the centre way point and two arms of 500 (inside the default path-cost window).
    Waypoints = { MakeWaypoint(0, 0, { 1, 2 }), MakeWaypoint(500, 0, { 0 }), MakeWaypoint(-500, 0, { 0 }) };
    P().position = vector3(0.0f, 0.0f, 0.0f);
    CPatrolAtPointBehavior first(vector3(), 10.0f);
    first.SetOwner(E());
    first.Start();
    EXPECT_FLOAT_EQ(first.GetCentre().x, 0.0f);
    EXPECT_FALSE(first.Update());
    ASSERT_EQ(first.GetState(), CPatrolAtPointBehavior::kMove);
    const auto* walk = static_cast<const CMoveBehavior*>(first.GetSubBehavior());
    // The choice between the arms is left open, so the test reads it from the sign of x: way point
    // 1 lies at +500, 2 at -500.
    const int chosen = walk->GetTarget().x > 0.0f ? 1 : 2;
    EXPECT_FLOAT_EQ(std::fabs(walk->GetTarget().x), 500.0f);
    EXPECT_FLOAT_EQ(Waypoints[size_t(chosen)].busyUntil, 5.0f);
    // 3 - chosen turns 1 into 2 and 2 into 1, the arm that was not taken and so carries no
    // reservation.
    EXPECT_FLOAT_EQ(Waypoints[size_t(3 - chosen)].busyUntil, 0.0f);

    // A second patroller choosing at the same moment takes the other arm.
    auto other = entity_test::MakePerson("persons/other.per");
    Models[1] = other.get();
    PersonCount = 2;
    // Declared after its person, so it is destroyed before it.
    CEntity second(other.get(), 1);
    CPatrolAtPointBehavior next(vector3(), 10.0f);
    next.SetOwner(&second);
    next.Start();
    EXPECT_FALSE(next.Update());
    const auto* otherWalk = static_cast<const CMoveBehavior*>(next.GetSubBehavior());
    ASSERT_NE(otherWalk, nullptr);
    // Way point 1 or 2 is still reserved by the first patroller, which leaves the arm with the
    // opposite x. The first walk can still be read because its patrol has not been ticked since.
    EXPECT_FLOAT_EQ(otherWalk->GetTarget().x, -walk->GetTarget().x);
}

TEST_F(BehaviorTest, APatrolAtPointWithoutParametersNeverLeavesItsFirstState)
{
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(500, 0, { 0 }) };
    // The web still offers a linked way point to roam to, so the missing ability is what holds the
    // patrol back. Start still sets the centre; Update keeps returning false and starts no walk.
    E()->DeleteAbility(kRpgSlot);
    P().position = vector3(100.0f, 0.0f, 100.0f);
    CPatrolAtPointBehavior roam(vector3(), 1000.0f);
    roam.SetOwner(E());
    roam.Start();
    EXPECT_FLOAT_EQ(roam.GetCentre().x, 100.0f); // a zero centre: where the owner stands
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(roam.Update());
        EXPECT_EQ(roam.GetState(), CPatrolAtPointBehavior::kNothing);
        EXPECT_EQ(roam.GetSubBehavior(), nullptr);
    }
}

} // namespace
