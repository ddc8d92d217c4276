// Ropes on the real physics stand-in: the chain hangs together under gravity; attaching and detaching
// segments and their messages.
#include "../core/scoped_test_log.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/Physics.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Creates ropes through the physics manager and checks the chain of segment actors, the joints
// between neighbours and the attachments to a model's actor. attachSegment takes the model index
// first and the segment index second, and finds the actor in the manager's NakBodyRows. The model
// table has to be in place before the manager is made and stay until it is gone, so the fixture
// holds the manager by pointer and controls both moments.
class RopeTest : public ::testing::Test {
protected:
    RopeTest()
        : m_naks(2)
    {
        NakModels = m_naks.data();
        NakModelCount = 2;
        m_physics = std::make_unique<Physics>();
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.2f, 0.2f, 0.2f);
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(phys::Vec3(0, 4, 0));
        desc.shapes.push_back(&box);
        m_holder = m_physics->m_scene->createActor(desc); // a static Nak model body
        // Only row 1 gets an actor; model 0 stays without one for the refusal test.
        m_physics->NakBodyRows[1].actor = m_holder;
    }
    ~RopeTest() override
    {
        // The manager goes first, while the table it may use still exists.
        m_physics.reset();
        NakModels = nullptr;
        NakModelCount = 0;
    }

    ScopedTestLog m_log;
    std::vector<NakModel> m_naks;
    std::unique_ptr<Physics> m_physics;
    phys::Actor* m_holder = nullptr;
};

TEST_F(RopeTest, ARopeHungFromItsTopSegmentKeepsItsLength)
{
    const float r = 0.05f, h = 0.3f;
    const int n = 6;
    // Height comes before radius here. Neighbouring segments are 2r + h = 0.4 m apart, so segment
    // 3 starts at y = 1 + 3 x 0.4 = 2.2.
    PhysXRope* rope = m_physics->createRope(phys::Vec3(0, 1, 0), h, r, n, 200.0f);
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(m_physics->getRope(0), rope);
    EXPECT_EQ(m_physics->getRope(1), nullptr);
    ASSERT_EQ(rope->segments().size(), size_t(n));
    EXPECT_EQ(rope->joints().size(), size_t(n - 1));
    EXPECT_FLOAT_EQ(rope->segments()[3]->getGlobalPosition().y, 1.0f + 3 * (2 * r + h));
    EXPECT_EQ(rope->segments()[0]->getShapes()[0]->getGroup(), 17);

    rope->attachSegment(1, n - 1);
    ASSERT_EQ(rope->attachments().size(), 1u);
    const phys::Vec3 top = rope->segments()[n - 1]->getGlobalPosition();
    // A sideways push so that the chain swings rather than standing still.
    rope->segments()[0]->addForce(phys::Vec3(2, 0, 0), phys::ForceMode::VelocityChange);
    // 180 steps of 1/60 s are three seconds of swinging; each simulate is followed by fetchResults
    // before the next step starts.
    for (int i = 0; i < 180; ++i) {
        m_physics->simulate(1.0f / 60);
        m_physics->fetchResults();
    }
    const float step = 2 * r + h;
    EXPECT_NEAR(rope->segments()[n - 1]->getGlobalPosition().y, top.y, 0.03f);
    float length = 0;
    for (int i = 0; i + 1 < n; ++i) {
        // A segment's origin is its lower end, so the point one step up its own y axis is where
        // the next segment should begin. The gap between the two is how far the joint has been
        // pulled apart.
        const phys::Vec3 upperEnd = rope->segments()[size_t(i)]->getGlobalPose().transform(phys::Vec3(0, step, 0));
        const phys::Vec3 next = rope->segments()[size_t(i + 1)]->getGlobalPosition();
        const phys::Vec3 d(upperEnd.x - next.x, upperEnd.y - next.y, upperEnd.z - next.z);
        EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.03f) << i;
        const phys::Vec3 a = rope->segments()[size_t(i)]->getGlobalPosition();
        length += std::sqrt(
            (next.x - a.x) * (next.x - a.x) + (next.y - a.y) * (next.y - a.y) + (next.z - a.z) * (next.z - a.z));
    }
    // Five gaps of 0.4 m make 2 m. Being the sum of segment distances, it holds for a bent rope as
    // well.
    EXPECT_NEAR(length, (n - 1) * step, 0.05f);
    EXPECT_GT(std::fabs(rope->segments()[0]->getGlobalPosition().x), 0.01f); // it did swing
}

TEST_F(RopeTest, AttachAndDetachLogTheirRefusals)
{
    PhysXRope* one = m_physics->createRope(phys::Vec3(0, 0, 0), 1.0f, 0.1f, 1, 0.0f);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->joints().empty());
    EXPECT_FALSE(one->segments()[0]->isDynamic()); // density 0: static

    PhysXRope* rope = m_physics->createRope(phys::Vec3(0, 0, 0), 0.3f, 0.05f, 4, 100.0f);
    rope->attachSegment(0, 1); // Nak model without an actor: nothing, no message
    // The table has models 0 and 1, and the rope segments 0 to 3, so this call and the next are
    // each one past the end.
    rope->attachSegment(2, 1); // out of range
    rope->attachSegment(1, 4);
    EXPECT_TRUE(rope->attachments().empty());
    EXPECT_EQ(m_log.Text().find("rope"), std::string::npos);

    // Segment 3 is anchored 3 x (2r + h) above segment 0, wherever segment 0 is now.
    rope->segments()[0]->setGlobalPosition(phys::Vec3(1, 0.5f, 0));
    rope->attachSegment(1, 3);
    ASSERT_EQ(rope->attachments().size(), 1u);
    const phys::Vec3 anchor = rope->attachments().front()->getGlobalAnchor();
    // Segment 3 itself has not moved from x = 0, as no step has run; x = 1 shows that the anchor
    // is worked out from segment 0.
    EXPECT_NEAR(anchor.x, 1.0f, 1e-4f);
    EXPECT_NEAR(anchor.y, 0.5f + 3 * 0.4f, 1e-4f);
    rope->attachSegment(1, 3);
    EXPECT_NE(m_log.Text().find("You trying to attach already attached segment"), std::string::npos);

    // Two different refusals: segment 2 exists but is free, while 4 is past the last segment.
    rope->detachSegment(2);
    EXPECT_NE(m_log.Text().find("Seg with ID = 2 is not attached"), std::string::npos);
    rope->detachSegment(4);
    EXPECT_NE(m_log.Text().find("Seg with ID = 4 is not exist"), std::string::npos);
    rope->detachSegment(3);
    EXPECT_TRUE(rope->attachments().empty());
    EXPECT_FALSE(rope->isAttached(3));
}

} // namespace
