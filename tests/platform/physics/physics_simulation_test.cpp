// Rigid-body behaviour through the stand-in on real Bullet: resting, groups, triggers, contact reports,
// kinematic pushing, forces.
#include "physics_fixture.h"

#include <cmath>

using namespace phys;
using physics_test::PhysicsTest;

namespace {

// Raw addresses of the two shapes in one report; the tests compare them with the shapes they
// created and never read through them.
struct TriggerEvent {
    Shape* trigger;
    Shape* other;
    TriggerStatus status;
};

// Appends reports in the order the scene delivers them, so front() is the first status seen since
// the last clear and back() the latest. It only records from the moment it is passed to
// setUserTriggerReport.
class TriggerLog : public UserTriggerReport {
public:
    void onTrigger(Shape& t, Shape& o, TriggerStatus s) override { events.push_back({ &t, &o, s }); }
    std::vector<TriggerEvent> events;
};

// Keeps the event bits of every report, but only the details of the latest one: each call
// overwrites the force, actors, shapes and normal. Checks on those fields therefore describe the
// last step that reported.
class ContactLog : public UserContactReport {
public:
    void onContactNotify(ContactPair& pair, uint32_t ev) override
    {
        events.push_back(ev);
        lastForce = pair.sumNormalForce;
        actors[0] = pair.actors[0];
        actors[1] = pair.actors[1];
        // The totals restart with each report, so they can be compared with the force of a single
        // step instead of growing over the whole run.
        points = 0;
        pointForce = 0;
        ContactStreamIterator it(pair.stream);
        // The stream nests shape pairs, patches and points, and each level must be advanced before
        // its data is read: shapes belong to the pair, the normal to the patch, the force to the
        // point. With several pairs or patches the last one visited stays in shapes and normal.
        while (it.goNextPair()) {
            shapes[0] = it.getShape(0);
            shapes[1] = it.getShape(1);
            while (it.goNextPatch()) {
                normal = it.getPatchNormal();
                while (it.goNextPoint()) {
                    ++points;
                    // Adding plain magnitudes equals the total force only while all points push
                    // along the same normal, as for a box flat on a plane.
                    pointForce += it.getPointNormalForce();
                }
            }
        }
    }
    std::vector<uint32_t> events;
    Vec3 lastForce, normal;
    Actor* actors[2] = {};
    Shape* shapes[2] = {};
    int points = 0;
    float pointForce = 0;
};

} // namespace

TEST_F(PhysicsTest, BoxDroppedOnPlaneComesToRestAtItsHalfHeight)
{
    groundPlane();
    Actor* b = box({ 0, 2, 0 }, { 0.5f, 0.25f, 0.5f });
    ASSERT_NE(b, nullptr);
    // The dimensions are half extents, so the box is 1 by 0.5 by 1 and its volume 0.5; at the
    // default density of 1000 that makes 500.
    EXPECT_NEAR(b->getMass(), 1000.0f * 1.0f * 0.5f * 1.0f, 1e-2f);
    // A step lasts 1/60 s, so this is 4 s. Falling the 1.75 units from y = 2 to 0.25 takes about
    // 0.6 s, and the rest is for settling.
    step(240);
    EXPECT_NEAR(b->getGlobalPosition().y, 0.25f, 0.01f);
    EXPECT_NEAR(b->getGlobalPosition().x, 0.0f, 0.01f);
    EXPECT_LT(b->getLinearVelocity().magnitude(), 0.01f);
    // Sleep is checked only after another 4 s, because a body has to stay slow for a while before
    // it is put to sleep.
    step(240);
    EXPECT_TRUE(b->isSleeping());
}

TEST_F(PhysicsTest, GroupCollisionTableDecidesWhichPairsCollide)
{
    // One row of the table: the pair whose flag is cleared, the groups the two actors really get,
    // and whether the box should end up resting on the plane.
    struct Case {
        bool clearPair; // clear the flag of (clear0, clear1) before building
        uint16_t clear0, clear1;
        uint16_t boxGroup, groundGroup;
        bool rests;
    };
    const Case cases[] = {
        { false, 0, 0, 3, 5, true }, // every pair collides by default
        { true, 3, 5, 3, 5, false }, // switched off: the box falls through
        { true, 3, 5, 5, 3, false }, // the flag holds in both orders
        { true, 4, 4, 4, 4, false }, // a group against itself
        { true, 3, 5, 3, 6, true }, // other pairs are untouched
    };
    for (const Case& c : cases) {
        // Each case needs its own scene, or a flag cleared by an earlier row and the actors built
        // for it would affect the next one.
        freshScene();
        if (c.clearPair)
            scene->setGroupCollisionFlag(c.clear0, c.clear1, false);
        // Reads the pair in the opposite order to the one it was set in, which checks that the
        // table is symmetric. The first row clears nothing and so checks that the default is true.
        EXPECT_EQ(scene->getGroupCollisionFlag(c.clear1, c.clear0), !c.clearPair);
        groundPlane(c.groundGroup);
        Actor* b = box({ 0, 1, 0 }, { 0.5f, 0.5f, 0.5f }, 1000.0f, c.boxGroup);
        // In 1.5 s a free fall covers about 11 units, so a box that passes the plane is far below
        // -1, while one that collides has dropped its 0.5 units and come to rest.
        step(90);
        if (c.rests)
            EXPECT_NEAR(b->getGlobalPosition().y, 0.5f, 0.02f) << c.boxGroup << "/" << c.groundGroup;
        else
            EXPECT_LT(b->getGlobalPosition().y, -1.0f) << c.boxGroup << "/" << c.groundGroup;
    }
}

TEST_F(PhysicsTest, GroupFlagChangedWhileTouchingTakesEffect)
{
    groundPlane(1);
    // Placed exactly at resting height, so the pair is already in contact when the flag changes.
    // This covers contacts that exist, where the table test covers flags set before the actors are
    // built.
    Actor* b = box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f }, 1000.0f, 2);
    step(30);
    EXPECT_NEAR(b->getGlobalPosition().y, 0.5f, 0.02f);
    scene->setGroupCollisionFlag(1, 2, false);
    // If the old contact were kept, the box would still be at 0.5; falling freely for 1 s takes it
    // to about -4.4.
    step(60);
    EXPECT_LT(b->getGlobalPosition().y, -1.0f);
}

// Three separate ways to switch a collision off, one per box: a flag on the pair of actors, on the
// whole actor, and on a single shape. The boxes stand 3 units apart with a width of 1, so they
// can't disturb each other.
TEST_F(PhysicsTest, ActorPairIgnoreAndDisabledCollisionLetBodiesPass)
{
    Actor* ground = groundPlane();
    Actor* a = box({ 0, 1, 0 }, { 0.5f, 0.5f, 0.5f });
    Actor* b = box({ 3, 1, 0 }, { 0.5f, 0.5f, 0.5f });
    Actor* c = box({ 6, 1, 0 }, { 0.5f, 0.5f, 0.5f });
    scene->setActorPairFlags(*a, *ground, kIgnorePair);
    b->raiseActorFlag(kActorDisableCollision);
    c->getShapes()[0]->setFlag(kShapeDisableCollision, true);
    step(90);
    EXPECT_LT(a->getGlobalPosition().y, -1.0f);
    EXPECT_LT(b->getGlobalPosition().y, -1.0f);
    EXPECT_LT(c->getGlobalPosition().y, -1.0f);
}

TEST_F(PhysicsTest, TriggerReportsEnterStayAndLeaveInOrder)
{
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    // A static trigger box the sphere falls through.
    BoxShapeDesc zone;
    // Half extents again: the zone spans y from -0.5 to 0.5. A ball of radius 0.2 overlaps it
    // while its centre is between 0.7 and -0.7, roughly 14 steps of the fall from y = 2, which
    // leaves room for stay reports.
    zone.dimensions = { 1, 0.5f, 1 };
    zone.shapeFlags |= kTriggerEnable;
    ActorDesc desc;
    desc.shapes.push_back(&zone);
    desc.globalPose.t = { 0, 0, 0 };
    Actor* trigger = scene->createActor(desc);
    ASSERT_NE(trigger, nullptr);
    Actor* ball = sphere({ 0, 2, 0 }, 0.2f);
    step(120);
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front().status, kTriggerEnter);
    EXPECT_EQ(log.events.front().trigger, trigger->getShapes()[0]);
    EXPECT_EQ(log.events.front().other, ball->getShapes()[0]);
    EXPECT_EQ(log.events.back().status, kTriggerLeave);
    // Skips the first and last events, which were checked above. The assertion of at least three
    // events guarantees that one or more stay reports are looked at.
    for (size_t i = 1; i + 1 < log.events.size(); ++i)
        EXPECT_EQ(log.events[i].status, kTriggerStay);
    // The trigger does not stop the sphere.
    EXPECT_LT(ball->getGlobalPosition().y, -1.0f);
}

// A force a trigger report adds acts on the next step like one added between steps; a body kept inside a zone
// that pushes it up with twice its weight rises, and the force of one report is not kept beyond that step.
TEST_F(PhysicsTest, ForceAddedByATriggerReportActsOnTheNextStep)
{
    struct Lifter : UserTriggerReport {
        void onTrigger(Shape&, Shape& other, TriggerStatus) override
        {
            Actor& a = other.getActor();
            // Twice the weight upwards minus gravity leaves a net acceleration of 9.81 upwards.
            // The force is scaled by the mass because ForceMode::Force divides by it.
            a.addForce({ 0, 2.0f * 9.81f * a.getMass(), 0 }, ForceMode::Force, true);
            ++reports;
        }
        int reports = 0;
    } lifter;
    scene->setUserTriggerReport(&lifter);
    BoxShapeDesc zone;
    zone.dimensions = { 1, 1, 1 };
    zone.shapeFlags |= kTriggerEnable;
    ActorDesc desc;
    desc.shapes.push_back(&zone);
    scene->createActor(desc);
    Actor* ball = sphere({ 0, 0, 0 }, 0.2f);
    step(20);
    // The ball starts inside the zone, so every step reports, the first included. That first step
    // still falls, as no force has been added yet; the other 19 accelerate upwards, giving about
    // 18 * 9.81 / 60 = 2.9 units/s and a rise of about 0.46, still well inside the zone.
    EXPECT_EQ(lifter.reports, 20);
    EXPECT_GT(ball->getGlobalPosition().y, 0.1f);
    EXPECT_GT(ball->getLinearVelocity().y, 1.0f);

    // The last report's force acts for one step; then the body falls freely.
    scene->setUserTriggerReport(nullptr);
    // Taken after the 20th report has queued its force but before that force has acted. The next
    // step therefore gains 9.81 / 60, about 0.16, and the one after loses the same amount to
    // gravity, which brings the speed back to vy.
    const float vy = ball->getLinearVelocity().y;
    step(1);
    EXPECT_NEAR(ball->getLinearVelocity().y, vy + 9.81f / 60.0f, 0.02f);
    step(1);
    EXPECT_NEAR(ball->getLinearVelocity().y, vy, 0.02f);
}

TEST_F(PhysicsTest, TriggerFlagsChooseTheReportedStatuses)
{
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    BoxShapeDesc zone;
    zone.dimensions = { 1, 0.5f, 1 };
    // With kTriggerEnable the same fall also gives stay reports; naming only these two flags must
    // leave exactly one enter and one leave, however many steps the ball spends inside.
    zone.shapeFlags |= kTriggerOnEnter | kTriggerOnLeave; // no stay
    ActorDesc desc;
    desc.shapes.push_back(&zone);
    scene->createActor(desc);
    sphere({ 0, 2, 0 }, 0.2f);
    step(120);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].status, kTriggerEnter);
    EXPECT_EQ(log.events[1].status, kTriggerLeave);
}

TEST_F(PhysicsTest, TriggersReportKinematicBodiesButNotStaticGround)
{
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    BoxShapeDesc zone;
    zone.dimensions = { 1, 1, 1 };
    zone.shapeFlags |= kTriggerEnable;
    ActorDesc desc;
    desc.shapes.push_back(&zone);
    scene->createActor(desc);
    Actor* mover = box({ -5, 0, 0 }, { 0.3f, 0.3f, 0.3f });
    mover->raiseBodyFlag(kBodyKinematic);
    for (int i = 0; i < 60; ++i) {
        // A new target is given before every step. The mover advances 1/6 unit at a time and
        // overlaps the zone while its x is within 1.3 of the centre, so it can't skip over it;
        // using i + 1 makes the last target x = 5, outside, so that the last event is a leave.
        mover->moveGlobalPosition({ -5.0f + 10.0f * float(i + 1) / 60.0f, 0, 0 });
        step();
    }
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().status, kTriggerEnter);
    EXPECT_EQ(log.events.back().status, kTriggerLeave);
    // A kinematic trigger resting on static ground reports nothing; one that a kinematic body enters does.
    log.events.clear();
    // The plane also cuts through the first zone, which is still in the scene, so the empty log
    // below covers a static trigger against static ground as well.
    groundPlane();
    // With a half height of 0.1 at y = 0.05 the box reaches 0.05 below the plane. The overlap is
    // real, so silence can't come from the shapes merely being apart.
    Actor* mine = box({ 10, 0.05f, 0 }, { 0.1f, 0.1f, 0.1f });
    mine->raiseBodyFlag(kBodyKinematic);
    mine->getShapes()[0]->setFlag(kTriggerEnable, true);
    step(5);
    EXPECT_TRUE(log.events.empty());
    // Moves the first kinematic body straight onto the trigger. Both bodies are kinematic, and the
    // report must still name the flagged shape as the trigger and the mover as the other.
    mover->setGlobalPosition({ 10, 0.1f, 0 });
    step(2);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().trigger, mine->getShapes()[0]);
    EXPECT_EQ(log.events.front().other, mover->getShapes()[0]);
}

// The level's volumes are trigger shapes with collision switched off: they still report a kinematic body (a
// character's capsule) that enters them, while a solid shape with collision switched off reports nothing.
TEST_F(PhysicsTest, TriggerShapeWithoutCollisionStillReports)
{
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    BoxShapeDesc zone;
    zone.dimensions = { 1, 1, 1 };
    zone.shapeFlags |= kTriggerEnable | kShapeDisableCollision | kShapeDisableResponse;
    ActorDesc desc;
    desc.shapes.push_back(&zone);
    scene->createActor(desc);
    Actor* mover = box({ -5, 0, 0 }, { 0.3f, 0.3f, 0.3f });
    mover->raiseBodyFlag(kBodyKinematic);
    for (int i = 0; i < 30; ++i) {
        // Ends at x = 0, in the middle of the zone, so the mover is still inside when its
        // collision is switched off below.
        mover->moveGlobalPosition({ -5.0f + 5.0f * float(i + 1) / 30.0f, 0, 0 });
        step();
    }
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().status, kTriggerEnter);
    // The entering shape with its collision switched off is not seen.
    log.events.clear();
    mover->getShapes()[0]->setFlag(kShapeDisableCollision, true);
    // The mover is first taken out and stepped so that any report caused by leaving or by the flag
    // change falls into the log cleared next. Only then does the return to the zone test the entry
    // alone.
    mover->setGlobalPosition({ -5, 0, 0 });
    step(2);
    log.events.clear();
    mover->setGlobalPosition({ 0, 0, 0 });
    step(3);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PhysicsTest, ContactReportGivesTouchEventsAndTheRestingWeight)
{
    ContactLog log;
    scene->setUserContactReport(&log);
    Actor* ground = groundPlane();
    ground->setGroup(1);
    // Starts 0.1 above its resting height, so the first report is a real start of touch. The
    // volume is 1 and the density 100, so the mass is 100.
    Actor* b = box({ 0, 0.6f, 0 }, { 0.5f, 0.5f, 0.5f }, 100.0f);
    b->setGroup(2);
    // The flags are set with the groups in the order 2, 1, and the report must come whichever of
    // the two actors the scene lists first.
    scene->setActorGroupPairFlags(2, 1, kNotifyOnStartTouch | kNotifyOnTouch | kNotifyOnEndTouch);
    step(120);
    ASSERT_FALSE(log.events.empty());
    EXPECT_TRUE(log.events.front() & kNotifyOnStartTouch);
    // Compared for equality, not by bit: once the touch is established, a report must no longer
    // carry the start bit.
    EXPECT_EQ(log.events.back(), uint32_t(kNotifyOnTouch));
    float weight = b->getMass() * 9.81f;
    // At rest the contact has to carry the weight, here 100 * 9.81 = 981, with 10 percent allowed
    // for the solver. The same figure must come from the pair total and from the sum over the
    // points.
    EXPECT_NEAR(log.lastForce.magnitude(), weight, weight * 0.1f);
    EXPECT_NEAR(log.pointForce, weight, weight * 0.1f);
    EXPECT_GE(log.points, 1);
    // The sign is dropped because the normal may point from either of the two actors towards the
    // other.
    EXPECT_NEAR(std::fabs(log.normal.y), 1.0f, 1e-3f);
    // Lifting the box away ends the touch.
    log.events.clear();
    b->setGlobalPosition({ 0, 5, 0 });
    // With no velocity left, two steps from y = 5 can't bring the box back to the ground, so no
    // new touch is mixed with the end report.
    b->setLinearVelocity({ 0, 0, 0 });
    step(2);
    ASSERT_FALSE(log.events.empty());
    EXPECT_TRUE(log.events.front() & kNotifyOnEndTouch);
}

TEST_F(PhysicsTest, PairsWithoutNotifyFlagsAreNotReported)
{
    ContactLog log;
    scene->setUserContactReport(&log);
    groundPlane();
    box({ 0, 0.6f, 0 }, { 0.5f, 0.5f, 0.5f });
    // The box does land and rest on the plane in this time, so the log stays empty for want of
    // flags, not for want of contact.
    step(60);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PhysicsTest, ActorReleasedFromAReportIsReleasedAfterTheReports)
{
    // Releases the dynamic actor of every reported pair from inside the callback, while the scene
    // is still going through its reports.
    struct Releaser : UserContactReport {
        Scene* scene;
        int calls = 0;
        void onContactNotify(ContactPair& pair, uint32_t) override
        {
            ++calls;
            // The order of the two actors isn't assumed: the dynamic one is looked up, since
            // releasing the ground would also remove the other box's contact.
            scene->releaseActor(*pair.actors[pair.actors[0]->isDynamic() ? 0 : 1]);
        }
    } releaser;
    releaser.scene = scene;
    scene->setUserContactReport(&releaser);
    Actor* ground = groundPlane();
    box({ 0, 0.55f, 0 }, { 0.5f, 0.5f, 0.5f });
    box({ 3, 0.55f, 0 }, { 0.5f, 0.5f, 0.5f });
    // No actor here is given a group, so all are in group 0 and this one entry covers both boxes
    // against the ground.
    scene->setActorGroupPairFlags(0, 0, kNotifyOnTouch);
    step(30);
    // Both boxes fall the same 0.05 and land together. Two calls mean that releasing the first box
    // did not lose the second one's report, and that neither was reported again afterwards.
    EXPECT_EQ(releaser.calls, 2);
    ASSERT_EQ(scene->getNbActors(), 1u);
    EXPECT_EQ(scene->getActors()[0], ground);
}

TEST_F(PhysicsTest, ShapeReleasedFromATriggerReportGetsNoFurtherReports)
{
    // A static actor with a trigger shape and a solid one; two balls enter the trigger in the same step.
    struct Releaser : UserTriggerReport {
        Shape* released = nullptr;
        int after = 0; // reports naming the shape after its release
        void onTrigger(Shape& t, Shape& o, TriggerStatus s) override
        {
            if (released && (&t == released || &o == released)) {
                ++after;
                return;
            }
            if (!released && s == kTriggerEnter) {
                // Stored before the release, so that even a report delivered during releaseShape
                // would be counted.
                released = &t;
                t.getActor().releaseShape(t);
            }
        }
    } releaser;
    scene->setUserTriggerReport(&releaser);
    BoxShapeDesc zone;
    // Reaches from x = -2 to 2, so the balls at -1 and 1, dropped from equal heights, enter in the
    // same step. The second ball's report is then already due when the first one releases the
    // shape.
    zone.dimensions = { 2, 0.5f, 1 };
    zone.shapeFlags |= kTriggerEnable;
    // Gives the actor a second shape to keep after the release; at x = 5 it is out of the way of
    // both balls.
    BoxShapeDesc post;
    post.dimensions = { 0.1f, 0.1f, 0.1f };
    post.localPose.t = { 5, 0, 0 };
    ActorDesc desc;
    desc.shapes = { &zone, &post };
    Actor* holder = scene->createActor(desc);
    ASSERT_NE(holder, nullptr);
    sphere({ -1, 1, 0 }, 0.2f);
    sphere({ 1, 1, 0 }, 0.2f);
    step(60);
    ASSERT_NE(releaser.released, nullptr);
    EXPECT_EQ(releaser.after, 0);
    EXPECT_EQ(holder->getNbShapes(), 1u);
}

TEST_F(PhysicsTest, TriggerShapeReleasedFromAContactReportIsNotReportedLater)
{
    // The ground actor carries a trigger zone; the ball lands inside it, and its first contact releases the zone.
    struct Reports : UserContactReport, UserTriggerReport {
        Shape* zone = nullptr;
        bool released = false;
        int after = 0; // trigger reports naming the zone after its release
        void onContactNotify(ContactPair&, uint32_t) override
        {
            if (!released && zone) {
                released = true;
                zone->getActor().releaseShape(*zone);
            }
        }
        void onTrigger(Shape& t, Shape&, TriggerStatus) override
        {
            if (released && &t == zone)
                ++after;
        }
    } reports;
    scene->setUserContactReport(&reports);
    scene->setUserTriggerReport(&reports);
    scene->setActorGroupPairFlags(0, 0, kNotifyOnStartTouch);
    BoxShapeDesc ground;
    ground.dimensions = { 5, 0.5f, 5 };
    // Half a unit thick on each side of y = -0.5, so the top is at 0. The zone reaches from y = 0
    // to 2, and the ball starting at 0.5 is inside it from the first step until it lands.
    ground.localPose.t = { 0, -0.5f, 0 };
    BoxShapeDesc zone;
    zone.dimensions = { 1, 1, 1 };
    zone.localPose.t = { 0, 1, 0 };
    zone.shapeFlags |= kTriggerEnable;
    ActorDesc desc;
    desc.shapes = { &ground, &zone };
    Actor* holder = scene->createActor(desc);
    ASSERT_NE(holder, nullptr);
    // Relies on the shapes keeping the order of desc.shapes: index 1 is the zone, index 0 the
    // ground. It must be set before stepping, as the contact callback does nothing while zone is
    // null.
    reports.zone = holder->getShapes()[1];
    sphere({ 0, 0.5f, 0 }, 0.2f);
    step(60);
    EXPECT_TRUE(reports.released);
    EXPECT_EQ(reports.after, 0);
    EXPECT_EQ(holder->getNbShapes(), 1u);
}

TEST_F(PhysicsTest, KinematicActorPushesADynamicOne)
{
    groundPlane();
    Actor* pusher = box({ -2, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    pusher->raiseBodyFlag(kBodyKinematic);
    EXPECT_TRUE(pusher->readBodyFlag(kBodyKinematic));
    Actor* target = box({ 0, 0.5f, 0 }, { 0.4f, 0.4f, 0.4f }, 100.0f);
    // The target's half height is 0.4, so it starts 0.1 above the plane; these steps let it land
    // before the push begins.
    step(30);
    for (int i = 0; i < 120; ++i) {
        // Moves 3 units in 120 steps, 0.025 each. The faces meet when the pusher reaches x = -0.9,
        // and at the end its front face is at 1.5, which puts the target's centre near 1.9; the
        // check at 1.4 leaves a margin.
        pusher->moveGlobalPosition({ -2.0f + 3.0f * float(i + 1) / 120.0f, 0.5f, 0 });
        step();
    }
    // A kinematic body must reach its target exactly: neither gravity nor the box it pushes may
    // shift it, hence the tight tolerance.
    EXPECT_NEAR(pusher->getGlobalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(pusher->getGlobalPosition().y, 0.5f, 1e-4f);
    EXPECT_GT(target->getGlobalPosition().x, 1.4f);
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsTheirUnitsSay)
{
    scene->setGravity({ 0, 0, 0 });
    struct Case {
        ForceMode mode;
        float expectedVelocity; // after one 1/60 s step, from 10 units along x on a 2 kg body
    };
    // Force and Impulse are divided by the mass of 2, Force and Acceleration are multiplied by the
    // step time. From 10 units this gives about 0.083, 0.167, 5 and 10, far enough apart to tell a
    // mixed-up mode.
    const Case cases[] = {
        { ForceMode::Force, 10.0f / 2.0f / 60.0f },
        { ForceMode::Acceleration, 10.0f / 60.0f },
        { ForceMode::Impulse, 10.0f / 2.0f },
        { ForceMode::VelocityChange, 10.0f },
    };
    for (const Case& c : cases) {
        Actor* b = box({ 0, 0, 0 }, { 0.5f, 0.5f, 0.5f }, 2.0f);
        ASSERT_NEAR(b->getMass(), 2.0f, 1e-4f);
        b->setAngularDamping(0);
        b->addForce({ 10, 0, 0 }, c.mode);
        step();
        EXPECT_NEAR(b->getLinearVelocity().x, c.expectedVelocity, 1e-3f) << int(c.mode);
        // The force does not carry over into the next step.
        step();
        EXPECT_NEAR(b->getLinearVelocity().x, c.expectedVelocity, 1e-3f) << int(c.mode);
        // The next case builds its box at the same place, so this one has to go first or the two
        // would overlap and push each other.
        scene->releaseActor(*b);
    }
}

TEST_F(PhysicsTest, DampingAboveOneSlowsWithoutReversing)
{
    scene->setGravity({ 0, 0, 0 });
    Actor* b = box({ 0, 0, 0 }, { 0.5f, 0.5f, 0.5f });
    // Bullet's own damping is a fraction from 0 to 1, where 1 would stop the body at once and fail
    // the check above zero. Treated as a rate, 2.5 over half a second leaves about 10 * exp(-1.25)
    // = 2.9, inside both bounds.
    b->setLinearDamping(2.5f);
    b->setLinearVelocity({ 10, 0, 0 });
    step(30);
    float v = b->getLinearVelocity().x;
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 10.0f * 0.5f);
}

TEST_F(PhysicsTest, FixedTimingRunsWholeSubStepsOnly)
{
    uint32_t subSteps = 0;
    float dt;
    uint32_t maxIter;
    TimeStepMethod method;
    struct Case {
        float elapsed;
        uint32_t expected;
    };
    // The rows share one scene and depend on their order, because unused time is carried over: the
    // first 1/120 s runs nothing, the second completes a sub-step. A tenth of a second gives 6,
    // and a whole second would give 60 but is cut to the maximum of 8.
    const Case cases[]
        = { { 1.0f / 60.0f, 1 }, { 1.0f / 120.0f, 0 }, { 1.0f / 120.0f, 1 }, { 1.0f / 10.0f, 6 }, { 1.0f, 8 } };
    for (const Case& c : cases) {
        scene->simulate(c.elapsed);
        // Results are due after every simulate, even when too little time had built up for a
        // sub-step.
        EXPECT_TRUE(scene->fetchResults(kRigidBodyFinished, true));
        scene->getTiming(dt, maxIter, method, &subSteps);
        EXPECT_EQ(subSteps, c.expected) << c.elapsed;
    }
    EXPECT_FALSE(scene->fetchResults(kRigidBodyFinished, true)); // nothing pending
    // Variable timing splits the elapsed time into equal sub-steps no longer than the maximum.
    scene->setTiming(1.0f / 60.0f, 8, TimeStepMethod::Variable);
    // 0.05 s divided by the maximum of 1/60 s gives 3 equal sub-steps.
    scene->simulate(0.05f);
    scene->fetchResults(kRigidBodyFinished, true);
    scene->getTiming(dt, maxIter, method, &subSteps);
    EXPECT_EQ(method, TimeStepMethod::Variable);
    EXPECT_EQ(subSteps, 3u);
    // Cleared so that exactly two errors are left to count: one for the zero step size, one for
    // the negative elapsed time.
    output.errors.clear();
    scene->setTiming(0, 8, TimeStepMethod::Fixed);
    scene->simulate(-1);
    EXPECT_EQ(output.errors.size(), 2u);
}

TEST_F(PhysicsTest, StatisticsCountActorsShapesAndAwakeBodies)
{
    groundPlane();
    box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    box({ 3, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    step();
    SceneStats s;
    scene->getStats(s);
    // The plane counts as an actor too, with the one static shape.
    EXPECT_EQ(s.numActors, 3);
    EXPECT_EQ(s.numDynamicActors, 2);
    EXPECT_EQ(s.numStaticShapes, 1);
    EXPECT_EQ(s.numDynamicShapes, 2);
    EXPECT_EQ(s.numDynamicActorsInAwakeGroups, 2);
    EXPECT_GE(s.numContacts, 2);
    scene->releaseActor(*scene->getActors()[2]);
    // Read again without a step in between: the release shows in the actor count at once, while
    // the maximum keeps its value.
    scene->getStats(s);
    EXPECT_EQ(s.numActors, 2);
    EXPECT_EQ(s.maxActors, 3); // the highest count seen
}

TEST_F(PhysicsTest, DebugRenderableHasShapesWhenVisualisationIsOn)
{
    groundPlane();
    box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    step();
    EXPECT_EQ(scene->getDebugRenderable()->getNbLines(), 0u);
    // Both the scale and the shape parameter are raised from their defaults, and a further step is
    // run before the lines are read again.
    sdk->setParameter(Parameter::VisualizationScale, 1.0f);
    sdk->setParameter(Parameter::VisualizeCollisionShapes, 1.0f);
    step();
    EXPECT_GT(scene->getDebugRenderable()->getNbLines(), 0u);
    // The top byte of the packed colour must be fully set.
    EXPECT_EQ(scene->getDebugRenderable()->lines.front().color >> 24, 0xFFu);
}

TEST_F(PhysicsTest, GroupPairFlagsOnlyChooseReportsWhileActorPairFlagsCanIgnore)
{
    ContactLog log;
    scene->setUserContactReport(&log);
    Actor* ground = groundPlane();
    ground->setGroup(1);
    Actor* b = box({ 0, 0.55f, 0 }, { 0.5f, 0.5f, 0.5f });
    b->setGroup(2);
    // An ignore flag on a pair of actor groups switches reports off but keeps the collision.
    scene->setActorGroupPairFlags(1, 2, kIgnorePair);
    EXPECT_EQ(scene->getActorGroupPairFlags(2, 1), uint32_t(kIgnorePair));
    step(30);
    EXPECT_TRUE(log.events.empty());
    EXPECT_NEAR(b->getGlobalPosition().y, 0.5f, 0.02f);
    // Pair flags of the two actors add reports of their own.
    scene->setActorPairFlags(*b, *ground, kNotifyOnTouch);
    EXPECT_EQ(scene->getActorPairFlags(*ground, *b), uint32_t(kNotifyOnTouch));
    step(1);
    // One step gives one report for the pair, and because the box was already resting it holds the
    // touch bit alone, although the group entry still says ignore.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], uint32_t(kNotifyOnTouch));
}
