// Contact, trigger and contact-modification dispatch of the physics manager.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/console_vars.h"
#include "render/debug_draw.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The handlers have no parameter through which a test could pass its own object, so what they see
// is collected in one global record. SetUp clears it before each test.
struct Seen {
    int contactCalls = 0;
    uint32_t contactEvents = 0;
    std::vector<uint32_t> triggerStatuses;
    phys::Shape* triggerShape = nullptr;
};
Seen g_seen;

void CountContact(phys::ContactPair&, uint32_t events)
{
    ++g_seen.contactCalls;
    // Events are merged over all calls, so a test can ask whether a touch ever began without
    // knowing in which step it happened.
    g_seen.contactEvents |= events;
}

void RecordTrigger(phys::Shape& trigger, phys::Shape&, uint32_t status)
{
    g_seen.triggerShape = &trigger;
    g_seen.triggerStatuses.push_back(status);
}

class ContactDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen {};
        // A fatal failure here makes the framework skip the test body, so the tests can use the
        // scene without checking it again.
        ASSERT_NE(m_physics.m_scene, nullptr);
    }

    // Creates a box actor from its centre and half sizes in metres. A static actor is one whose
    // description has no body; density is set for dynamic ones alone. The shape and body
    // descriptions are locals referred to by address, so the actor description must not outlive
    // this function.
    phys::Actor* AddBox(const phys::Vec3& pos, const phys::Vec3& half, bool dynamic, uint16_t actorGroup,
        uint16_t shapeGroup, void* userData = nullptr, uint32_t shapeFlags = phys::kShapeVisualization)
    {
        phys::BoxShapeDesc box;
        box.dimensions = half;
        box.group = shapeGroup;
        box.shapeFlags = shapeFlags;
        phys::BodyDesc body;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(pos);
        desc.shapes.push_back(&box);
        if (dynamic) {
            desc.body = &body;
            desc.density = 10;
        }
        desc.group = actorGroup;
        desc.userData = userData;
        phys::Actor* a = m_physics.m_scene->createActor(desc);
        EXPECT_NE(a, nullptr);
        return a;
    }

    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            // Each step is a simulate followed by its fetchResults, so results are in before the
            // next step starts.
            m_physics.simulate(1.0f / 60);
            m_physics.fetchResults();
        }
    }

    Physics m_physics;
};

TEST_F(ContactDispatchTest, AFallingBodyReportsItsContactsToItsGameObject)
{
    GameObject object;
    // Centre -0.5 and half height 0.5 put the floor's top at y = 0. The falling box has its
    // underside at 0.75, a drop of about 0.4 seconds under ordinary gravity, so sixty steps leave
    // time to land.
    AddBox(phys::Vec3(0, -0.5f, 0), phys::Vec3(10, 0.5f, 10), false, kActorGroupStatic, kGroupTerrain);
    AddBox(phys::Vec3(0, 1, 0), phys::Vec3(0.25f, 0.25f, 0.25f), true, kActorGroupDynamic, kGroupDynamic, &object);
    // The table is not symmetric and the order of the actors in a reported pair is not chosen by
    // the test, so the handler is entered for both orders.
    m_physics.m_contactReport.setHandler(kActorGroupDynamic, kActorGroupStatic, CountContact);
    m_physics.m_contactReport.setHandler(kActorGroupStatic, kActorGroupDynamic, CountContact);
    Step(60);
    EXPECT_GT(g_seen.contactCalls, 0);
    EXPECT_TRUE(g_seen.contactEvents & phys::kNotifyOnStartTouch);
    EXPECT_NE(object.contactEvents, 0);
}

TEST_F(ContactDispatchTest, ContactPointsBecomeGreenDebugLinesOnlyWhileVisualised)
{
    DebugRenderer* debug = GetDebugRenderer();
    ASSERT_NE(debug, nullptr);
    GameObject object;
    AddBox(phys::Vec3(0, -0.5f, 0), phys::Vec3(10, 0.5f, 10), false, kActorGroupStatic, kGroupTerrain);
    // Centre and half height are both 0.25, so the box starts resting on the floor and two steps
    // are enough to get contacts.
    AddBox(phys::Vec3(0, 0.25f, 0), phys::Vec3(0.25f, 0.25f, 0.25f), true, kActorGroupDynamic, kGroupDynamic, &object);
    for (float visualised : { 0.0f, 1.0f }) {
        SCOPED_TRACE(visualised);
        // The general scale stays non-zero in both passes, so the missing lines of the first pass
        // can be due to the contact point setting alone.
        m_physics.m_physSDK->setParameter(phys::Parameter::VisualizationScale, 0.5f);
        m_physics.m_physSDK->setParameter(phys::Parameter::VisualizeContactPoint, visualised);
        debug->lineVertexCount = 0;
        Step(2);
        if (visualised == 0) {
            EXPECT_EQ(debug->lineVertexCount, 0u);
            continue;
        }
        ASSERT_GE(debug->lineVertexCount, 2u);
        // From half a metre back along the patch normal (vertical here) to the contact, in centimetres.
        const DebugVertex& from = debug->lineVertices[0];
        const DebugVertex& to = debug->lineVertices[1];
        EXPECT_EQ(from.color, 0xFF00FF00u);
        EXPECT_NEAR(to.y, 0.0f, 2.0f);
        EXPECT_NEAR(std::fabs(to.y - from.y), 50.0f, 2.0f);
        EXPECT_NEAR(to.x, from.x, 0.1f);
    }
    debug->lineVertexCount = 0;
}

TEST_F(ContactDispatchTest, BodiesGetTheEventsUnlessAVehicleTakesThePairFirst)
{
    GameObject first, second;
    phys::Actor* body1
        = AddBox(phys::Vec3(0, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, kActorGroupDynamic, kGroupDynamic, &first);
    phys::Actor* body2
        = AddBox(phys::Vec3(3, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, kActorGroupDynamic, kGroupDynamic, &second);
    phys::Actor* vehicle
        = AddBox(phys::Vec3(6, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, kActorGroupVehicle, kGroupVehicle);
    // This one is static yet has actor group 2 and a game object, so being static is the one thing
    // that can keep the event from it.
    phys::Actor* still
        = AddBox(phys::Vec3(9, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), false, kActorGroupDynamic, kGroupStatic, &second);

    // The pairs are made by hand and handed to the report directly. No step is run, so the event
    // fields hold just what these calls put there.
    phys::ContactPair pair;
    pair.actors[0] = body1;
    pair.actors[1] = body2;
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnTouch);
    EXPECT_EQ(first.contactEvents, int32_t(phys::kNotifyOnTouch));
    EXPECT_EQ(second.contactEvents, int32_t(phys::kNotifyOnTouch));

    // A vehicle as actor 0 ends the notification: the body never hears of it.
    second.contactEvents = 0;
    // The order inside the pair decides: the actors are looked at from 0 to 1, and a vehicle met
    // first ends the work before the body is reached.
    pair.actors[0] = vehicle;
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnStartTouch);
    EXPECT_EQ(second.contactEvents, 0);
    // With the body first, the body is told, then the vehicle.
    pair.actors[0] = body2;
    pair.actors[1] = vehicle;
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnStartTouch);
    EXPECT_EQ(second.contactEvents, int32_t(phys::kNotifyOnStartTouch));

    // Only dynamic actors of group 2 carry a game object.
    second.contactEvents = 0;
    pair.actors[0] = still;
    // A pair may lack its second actor, and the report has to accept that.
    pair.actors[1] = nullptr;
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnTouch);
    EXPECT_EQ(second.contactEvents, 0);
}

TEST_F(ContactDispatchTest, HandlerTablesAreIndexedByBothActorGroupsAndRefuseOthers)
{
    // Entering (4, 5) does not enter (5, 4), as the next check shows; a caller who wants both
    // orders has to set both.
    EXPECT_TRUE(m_physics.m_contactReport.setHandler(4, 5, CountContact));
    EXPECT_EQ(m_physics.m_contactReport.getHandler(5, 4), nullptr);
    // Group 23 is already outside the table, as is -1. Both are refused with false, whichever of
    // the two indices is wrong.
    EXPECT_FALSE(m_physics.m_contactReport.setHandler(23, 0, CountContact));
    EXPECT_FALSE(m_physics.m_triggerReport.setHandler(0, -1, RecordTrigger));
    // The game's own entries.
    EXPECT_NE(m_physics.m_contactReport.getHandler(kActorGroupStatic, kActorGroupVehicle), nullptr);
    EXPECT_NE(m_physics.m_triggerReport.getHandler(kActorGroupGravity, kActorGroupDynamic), nullptr);
    EXPECT_EQ(m_physics.m_triggerReport.getHandler(kActorGroupGravity, kActorGroupStatic), nullptr);

    // An actor group past the table reaches no handler and breaks nothing.
    phys::Actor* a = AddBox(phys::Vec3(0, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, 4, kGroupDynamic);
    phys::Actor* b = AddBox(phys::Vec3(3, 5, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, 30, kGroupDynamic);
    phys::ContactPair pair;
    pair.actors[0] = a;
    pair.actors[1] = b;
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnTouch);
    EXPECT_EQ(g_seen.contactCalls, 0);
    // Same pair, new group: (4, 5) now meets the handler set at the top. The group is read when
    // the contact is reported, not when the actor is created.
    b->setGroup(5);
    m_physics.m_contactReport.onContactNotify(pair, phys::kNotifyOnTouch);
    EXPECT_EQ(g_seen.contactCalls, 1);
}

TEST_F(ContactDispatchTest, TriggersReachTheHandlerOfTheTriggerAndOtherGroups)
{
    // The flags argument replaces the default, leaving a pure trigger that does not hold the box
    // up. The volume reaches from y = -1 to 1, and the box starts with its underside at 1.3.
    phys::Actor* volume = AddBox(phys::Vec3(0, 0, 0), phys::Vec3(2, 1, 2), false, kActorGroupGravity,
        kGroupVolumeTrigger, nullptr, phys::kTriggerEnable);
    AddBox(phys::Vec3(0, 1.5f, 0), phys::Vec3(0.2f, 0.2f, 0.2f), true, kActorGroupDynamic, kGroupDynamic);
    // The game has its own handler for this pair of groups, as the previous test checks; this call
    // replaces it in this test's manager.
    m_physics.m_triggerReport.setHandler(kActorGroupGravity, kActorGroupDynamic, RecordTrigger);
    // To leave, the box's top must pass -1, a fall of 2.7 m from 1.5 to -1.2. Under ordinary
    // gravity that takes about 0.75 seconds, or 45 steps.
    Step(90); // falls into the volume and out through its floor
    ASSERT_FALSE(g_seen.triggerStatuses.empty());
    EXPECT_EQ(g_seen.triggerStatuses.front(), uint32_t(phys::kTriggerEnter));
    EXPECT_EQ(g_seen.triggerStatuses.back(), uint32_t(phys::kTriggerLeave));
    EXPECT_EQ(&g_seen.triggerShape->getActor(), volume);
}

TEST(ContactModifyAndErrors, ImpulseLimitsGrowWithTheContactError)
{
    ContactModify modify;
    phys::ContactCallbackData data;
    // A 3-4-5 triangle: the error has length 5 and square 25. The lower limit grows with the
    // length and the upper one with the square, so the two cannot be confused.
    data.error = phys::Vec3(3, 4, 0);
    uint32_t flags = 0;
    // Shapes are null because the limits come from the error alone.
    EXPECT_TRUE(modify.onContactConstraint(flags, nullptr, nullptr, 0, 0, data));
    EXPECT_EQ(flags, 3u);
    EXPECT_FLOAT_EQ(data.minImpulse, ContactMult1 * 5);
    EXPECT_FLOAT_EQ(data.maxImpulse, ContactMult2 * 25);

    ErrorStream errors;
    EXPECT_EQ(errors.reportAssertViolation("x", "file", 1), phys::AssertResponse::Breakpoint);
}

} // namespace
