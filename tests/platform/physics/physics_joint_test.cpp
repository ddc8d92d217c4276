// Joints on real Bullet: limits hold, breakable joints break, anchors and axes, releasing.
#include "physics_fixture.h"

#include <cmath>

using namespace phys;
using physics_test::PhysicsTest;

TEST_F(PhysicsTest, RevoluteJointWithALimitStaysInsideIt)
{
    // A door: a plank hinged to the world about Y, pushed hard one way then the other.
    Actor* door = box({ 0.5f, 1, 0 }, { 0.5f, 1, 0.05f }, 100.0f);
    RevoluteJointDesc desc;
    desc.actor[0] = nullptr;
    desc.actor[1] = door;
    desc.setGlobalAnchor({ 0, 1, 0 });
    desc.setGlobalAxis({ 0, 1, 0 });
    desc.flags = kRevoluteLimitEnabled;
    desc.limit.low.value = -0.5f;
    desc.limit.high.value = 0.8f;
    desc.limit.low.hardness = desc.limit.high.hardness = 0.5f;
    Joint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->getType(), JointType::Revolute);
    EXPECT_EQ(joint->getState(), JointState::Simulating);
    float minAngle = 0, maxAngle = 0;
    for (float push : { 200.0f, -200.0f }) {
        for (int i = 0; i < 120; ++i) {
            door->addForceAtLocalPos({ 0, 0, push }, { 0.5f, 0, 0 });
            step();
            float a = joint->getRevoluteAngle();
            minAngle = std::min(minAngle, a);
            maxAngle = std::max(maxAngle, a);
            // The hinge keeps the door on its axis.
            EXPECT_NEAR(door->getGlobalPosition().y, 1.0f, 0.02f);
        }
    }
    EXPECT_NEAR(std::max(std::fabs(minAngle), std::fabs(maxAngle)), 0.8f, 0.06f);
    EXPECT_NEAR(std::min(std::fabs(minAngle), std::fabs(maxAngle)), 0.5f, 0.06f);
    // The door's far edge ends inside the limit too.
    Vec3 edge = door->getGlobalPose().transform({ 0.5f, 0, 0 });
    float angle = std::atan2(-edge.z, edge.x);
    EXPECT_LE(std::fabs(angle), 0.86f);
}

TEST_F(PhysicsTest, BreakableJointBreaksUnderALoadAboveItsLimit)
{
    // A weight hangs from the world on a fixed joint, straight below the anchor or on a horizontal lever arm
    // (then the joint carries a torque of weight x arm as well).
    struct Case {
        float mass;
        float arm;
        float maxForce;
        float maxTorque;
        bool breaks;
    };
    const Case cases[] = {
        { 50, 0, 100.0f, 100.0f, true }, // 490 N against 100 N
        { 50, 0, 1.0e6f, 1.0e6f, false },
        { 10, 0, 500.0f, 20.0f, false }, // 98 N, no torque: the smaller torque limit does not matter
        { 10, 0, 90.0f, 1.0e6f, true }, // just below the weight
        { 10, 0, 110.0f, 1.0e6f, false }, // just above
        { 10, 1, 500.0f, 80.0f, true }, // 98 N m on the lever (the lever sags a little and swings back at first)
        { 10, 1, 500.0f, 150.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.mass << " kg, arm " << c.arm << ", " << c.maxForce << " N, " << c.maxTorque << " N m");
        freshScene();
        const float density = c.mass / 0.125f;
        Actor* weight = box({ c.arm, 5, 0 }, { 0.25f, 0.25f, 0.25f }, density);
        ASSERT_NEAR(weight->getMass(), c.mass, 0.01f);
        FixedJointDesc desc;
        desc.actor[0] = weight;
        desc.setGlobalAnchor({ 0, 5.25f, 0 });
        desc.maxForce = c.maxForce;
        desc.maxTorque = c.maxTorque;
        Joint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        step(60);
        EXPECT_EQ(joint->getState() == JointState::Broken, c.breaks);
        if (c.breaks)
            EXPECT_LT(weight->getGlobalPosition().y, 4.0f);
        else
            EXPECT_NEAR(weight->getGlobalPosition().y, 5.0f, 0.05f); // a lever sags a little
        float f, t;
        joint->getBreakable(f, t);
        EXPECT_EQ(f, c.maxForce);
        EXPECT_EQ(t, c.maxTorque);
    }
}

TEST_F(PhysicsTest, BreakableJointBreaksAtItsForceLimitWhateverTheDirection)
{
    // A slowly rising pull on a body held by a 100 N joint, without gravity: it breaks when the pull passes
    // 100 N, straight down as along a diagonal.
    const Vec3 directions[] = { { 0, -1, 0 }, { 0.70710678f, -0.70710678f, 0 }, { 0.57735f, 0.57735f, -0.57735f } };
    for (const Vec3& dir : directions) {
        SCOPED_TRACE(::testing::Message() << dir.x << " " << dir.y << " " << dir.z);
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* body = box({ 0, 5, 0 }, { 0.1f, 0.1f, 0.1f }, 1000.0f);
        SphericalJointDesc desc;
        desc.actor[0] = body;
        desc.setGlobalAnchor({ 0, 5, 0 });
        desc.maxForce = 100.0f;
        desc.maxTorque = 100.0f;
        Joint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        float pull = 0, brokeAt = 0;
        for (int i = 0; i < 600 && brokeAt == 0; ++i) {
            pull += 0.5f;
            body->addForce(dir * pull);
            step();
            if (joint->getState() == JointState::Broken)
                brokeAt = pull;
        }
        EXPECT_GT(brokeAt, 100.0f);
        EXPECT_LT(brokeAt, 103.0f);
    }
}

TEST_F(PhysicsTest, SphericalJointKeepsTheAnchorAndTheSwingLimit)
{
    Actor* ball = box({ 0, 4, 0 }, { 0.1f, 0.5f, 0.1f }, 100.0f);
    SphericalJointDesc desc;
    desc.actor[0] = ball;
    desc.setGlobalAnchor({ 0, 4.5f, 0 });
    desc.setGlobalAxis({ 0, -1, 0 });
    desc.flags = kSphericalSwingLimitEnabled;
    desc.swingLimit.value = 0.3f;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    ball->setAngularVelocity({ 0, 0, 5 });
    float maxSwing = 0;
    for (int i = 0; i < 180; ++i) {
        step();
        Vec3 down = ball->getGlobalOrientation() * Vec3 { 0, -1, 0 };
        maxSwing = std::max(maxSwing, std::acos(std::clamp(-down.y, -1.0f, 1.0f)));
        Vec3 anchor = ball->getGlobalPose().transform({ 0, 0.5f, 0 });
        EXPECT_NEAR((anchor - Vec3 { 0, 4.5f, 0 }).magnitude(), 0.0f, 0.03f);
    }
    EXPECT_LT(maxSwing, 0.3f + 0.08f);
    EXPECT_GT(maxSwing, 0.15f);
}

TEST_F(PhysicsTest, DistanceJointHoldsTheMaximumDistance)
{
    Actor* a = sphere({ 0, 5, 0 }, 0.1f);
    a->raiseBodyFlag(kBodyKinematic);
    Actor* b = sphere({ 1, 5, 0 }, 0.1f);
    DistanceJointDesc desc;
    desc.actor[0] = a;
    desc.actor[1] = b;
    desc.maxDistance = 2.0f;
    desc.flags = kDistanceMaxEnabled;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    step(120);
    float d = (b->getGlobalPosition() - a->getGlobalPosition()).magnitude();
    EXPECT_NEAR(d, 2.0f, 0.05f);
}

TEST_F(PhysicsTest, D6JointWithLockedMotionsActsAsAWeld)
{
    Actor* base = box({ 0, 3, 0 }, { 0.2f, 0.2f, 0.2f });
    base->raiseBodyFlag(kBodyKinematic);
    Actor* arm = box({ 1, 3, 0 }, { 0.5f, 0.1f, 0.1f }, 100.0f);
    D6JointDesc desc;
    desc.actor[0] = base;
    desc.actor[1] = arm;
    desc.setGlobalAnchor({ 0.5f, 3, 0 });
    desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = D6Motion::Locked;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    step(120);
    EXPECT_NEAR(arm->getGlobalPosition().y, 3.0f, 0.05f);
    EXPECT_NEAR(arm->getGlobalPosition().x, 1.0f, 0.05f);
}

TEST_F(PhysicsTest, JointsAreListedAndGoWithTheirActors)
{
    Actor* a = box({ 0, 3, 0 }, { 0.2f, 0.2f, 0.2f });
    Actor* b = box({ 1, 3, 0 }, { 0.2f, 0.2f, 0.2f });
    Actor* c = box({ 2, 3, 0 }, { 0.2f, 0.2f, 0.2f });
    FixedJointDesc ab, bc;
    ab.actor[0] = a;
    ab.actor[1] = b;
    bc.actor[0] = b;
    bc.actor[1] = c;
    Joint* j1 = scene->createJoint(ab);
    Joint* j2 = scene->createJoint(bc);
    ASSERT_TRUE(j1 && j2);
    scene->resetJointIterator();
    EXPECT_EQ(scene->getNextJoint(), j1);
    EXPECT_EQ(scene->getNextJoint(), j2);
    EXPECT_EQ(scene->getNextJoint(), nullptr);
    Actor *x, *y;
    j2->getActors(&x, &y);
    EXPECT_EQ(x, b);
    EXPECT_EQ(y, c);
    scene->releaseActor(*a);
    EXPECT_EQ(scene->getNbJoints(), 1u);
    scene->resetJointIterator();
    EXPECT_EQ(scene->getNextJoint(), j2);
    // A joint needs a dynamic actor and two different ends.
    FixedJointDesc bad;
    bad.actor[0] = b;
    bad.actor[1] = b;
    EXPECT_EQ(scene->createJoint(bad), nullptr);
    bad.actor[1] = nullptr;
    bad.actor[0] = nullptr;
    EXPECT_EQ(scene->createJoint(bad), nullptr);
    step(10);
}

TEST_F(PhysicsTest, RevoluteMotorTurnsTheWheel)
{
    scene->setGravity({ 0, 0, 0 });
    Actor* wheel = box({ 0, 0, 0 }, { 0.5f, 0.5f, 0.1f }, 100.0f);
    RevoluteJointDesc desc;
    desc.actor[0] = wheel;
    desc.setGlobalAnchor({ 0, 0, 0 });
    desc.setGlobalAxis({ 0, 0, 1 });
    desc.flags = kRevoluteMotorEnabled;
    desc.motor.velTarget = 2.0f;
    desc.motor.maxForce = 1000.0f;
    Joint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    step(60);
    EXPECT_NEAR(std::fabs(wheel->getAngularVelocity().z), 2.0f, 0.1f);
    EXPECT_NEAR(wheel->getGlobalPosition().magnitude(), 0.0f, 0.01f);
}

TEST_F(PhysicsTest, SoftD6LimitGivesWayWhereAHardOneHolds)
{
    // A weight on a limited slider along the joint axis (world y), pulled down hard: the hard limit holds it at
    // 0.5 m, a soft one only slowly brings it back.
    float hardDrop = 0, softDrop = 0;
    for (float spring : { 0.0f, 5.0f }) {
        freshScene();
        Actor* weight = box({ 0, 5, 0 }, { 0.2f, 0.2f, 0.2f }, 500.0f);
        D6JointDesc desc;
        desc.actor[0] = weight;
        desc.setGlobalAnchor({ 0, 5, 0 });
        desc.setGlobalAxis({ 0, 1, 0 });
        desc.yMotion = desc.zMotion = D6Motion::Locked;
        desc.xMotion = D6Motion::Limited;
        desc.swing1Motion = desc.swing2Motion = desc.twistMotion = D6Motion::Locked;
        desc.linearLimit.value = 0.5f;
        desc.linearLimit.spring = spring;
        desc.linearLimit.damping = spring > 0 ? 50.0f : 0.0f;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        for (int i = 0; i < 30; ++i) {
            weight->addForce({ 0, -20000, 0 });
            step();
        }
        float drop = 5.0f - weight->getGlobalPosition().y;
        (spring > 0 ? softDrop : hardDrop) = drop;
    }
    EXPECT_NEAR(hardDrop, 0.5f, 0.05f);
    EXPECT_GT(softDrop, hardDrop + 0.2f);
}

TEST_F(PhysicsTest, JointDescriptorsOutsideTheSdkRangesAreRefused)
{
    Actor* door = box({ 0.5f, 1, 0 }, { 0.5f, 1, 0.05f }, 100.0f);
    auto revolute = [&](auto change) {
        RevoluteJointDesc d;
        d.actor[0] = door;
        d.setGlobalAnchor({ 0, 1, 0 });
        d.setGlobalAxis({ 0, 1, 0 });
        d.flags = kRevoluteLimitEnabled;
        d.limit.low.value = -0.5f;
        d.limit.high.value = 0.5f;
        d.limit.low.hardness = d.limit.high.hardness = 0.5f;
        change(d);
        return d.isValid();
    };
    auto spherical = [&](auto change) {
        SphericalJointDesc d;
        d.actor[0] = door;
        d.setGlobalAnchor({ 0, 2, 0 });
        d.flags = kSphericalSwingLimitEnabled | kSphericalTwistLimitEnabled;
        d.swingLimit.value = 0.5f;
        change(d);
        return d.isValid();
    };
    auto d6 = [&](auto change) {
        D6JointDesc d;
        d.actor[0] = door;
        d.setGlobalAnchor({ 0, 2, 0 });
        change(d);
        return d.isValid();
    };
    struct Case {
        const char* what;
        bool valid;
    };
    const std::pair<Case, bool> cases[] = {
        { { "revolute as the level makes it", true }, revolute([](RevoluteJointDesc&) {}) },
        { { "hardness 1", true }, revolute([](RevoluteJointDesc& d) { d.limit.high.hardness = 1.0f; }) },
        { { "hardness 2", false }, revolute([](RevoluteJointDesc& d) { d.limit.high.hardness = 2.0f; }) },
        { { "hardness 1.001", false }, revolute([](RevoluteJointDesc& d) { d.limit.low.hardness = 1.001f; }) },
        { { "hardness -0.1", false }, revolute([](RevoluteJointDesc& d) { d.limit.low.hardness = -0.1f; }) },
        { { "restitution 1", true }, revolute([](RevoluteJointDesc& d) { d.limit.low.restitution = 1.0f; }) },
        { { "restitution 1.5", false }, revolute([](RevoluteJointDesc& d) { d.limit.low.restitution = 1.5f; }) },
        { { "projection angle 0.02", true }, revolute([](RevoluteJointDesc& d) { d.projectionAngle = 0.02f; }) },
        { { "projection angle 0.019", false }, revolute([](RevoluteJointDesc& d) { d.projectionAngle = 0.019f; }) },
        { { "projection angle 0.001", false }, revolute([](RevoluteJointDesc& d) { d.projectionAngle = 0.001f; }) },
        { { "negative projection distance", false },
            revolute([](RevoluteJointDesc& d) { d.projectionDistance = -0.1f; }) },
        { { "negative spring", false }, revolute([](RevoluteJointDesc& d) { d.spring.spring = -1; }) },
        { { "limits unordered", false }, revolute([](RevoluteJointDesc& d) { d.limit.low.value = 0.6f; }) },
        { { "spherical", true }, spherical([](SphericalJointDesc&) {}) },
        { { "swing limit 180 degrees", true },
            spherical([](SphericalJointDesc& d) { d.swingLimit.value = 3.14159f; }) },
        { { "twist hardness 2", false }, spherical([](SphericalJointDesc& d) { d.twistLimit.high.hardness = 2; }) },
        { { "swing restitution 1.5", false },
            spherical([](SphericalJointDesc& d) { d.swingLimit.restitution = 1.5f; }) },
        { { "short swing axis", false }, spherical([](SphericalJointDesc& d) {
             d.swingAxis = { 0, 0, 0.9f };
         }) },
        { { "negative damper", false }, spherical([](SphericalJointDesc& d) { d.swingSpring.damper = -1; }) },
        { { "D6", true }, d6([](D6JointDesc&) {}) },
        { { "D6 limit restitution 1.5", false }, d6([](D6JointDesc& d) { d.swing1Limit.restitution = 1.5f; }) },
        { { "D6 swing beyond 180 degrees", false }, d6([](D6JointDesc& d) { d.swing2Limit.value = 3.2f; }) },
    };
    for (const auto& [c, valid] : cases) {
        EXPECT_EQ(valid, c.valid) << c.what;
    }
    // createJoint goes by the same rules.
    RevoluteJointDesc bad;
    bad.actor[0] = door;
    bad.limit.low.hardness = 2.0f;
    output.errors.clear();
    EXPECT_EQ(scene->createJoint(bad), nullptr);
    EXPECT_FALSE(output.errors.empty());
}

TEST_F(PhysicsTest, RevoluteLimitBouncesByItsRestitution)
{
    // A door swung at 3 rad/s into its 0.5 rad stop, without gravity: it comes back at the restitution's share
    // of that speed.
    for (float restitution : { 0.0f, 0.5f, 1.0f }) {
        SCOPED_TRACE(restitution);
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* door = box({ 0.5f, 1, 0 }, { 0.5f, 1, 0.05f }, 100.0f);
        RevoluteJointDesc desc;
        desc.actor[0] = door;
        desc.setGlobalAnchor({ 0, 1, 0 });
        desc.setGlobalAxis({ 0, 1, 0 });
        desc.flags = kRevoluteLimitEnabled;
        desc.limit.low.value = -0.5f;
        desc.limit.high.value = 0.5f;
        desc.limit.low.restitution = desc.limit.high.restitution = restitution;
        desc.limit.low.hardness = desc.limit.high.hardness = 0.5f;
        Joint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        door->setAngularVelocity({ 0, 3, 0 });
        door->setLinearVelocity({ 0, 0, -1.5f }); // turning about the hinge
        // The speed just before the stop, and the fastest swing back in the few steps after it.
        float speedBefore = 0, speedAfter = 0;
        int after = 0;
        for (int i = 0; i < 60 && after < 8; ++i) {
            const float v = joint->getRevoluteVelocity();
            step();
            if (speedBefore == 0 && std::fabs(joint->getRevoluteAngle()) > 0.45f)
                speedBefore = std::fabs(v);
            if (speedBefore > 0) {
                ++after;
                if (joint->getRevoluteVelocity() * v < 0 || speedAfter > 0)
                    speedAfter = std::max(speedAfter, std::fabs(joint->getRevoluteVelocity()));
            }
        }
        ASSERT_GT(speedBefore, 2.0f);
        EXPECT_NEAR(speedAfter / speedBefore, restitution, 0.15f);
        EXPECT_LT(std::fabs(joint->getRevoluteAngle()), 0.56f);
    }
}

TEST_F(PhysicsTest, BallJointSwingLimitIsAConeUpTo180Degrees)
{
    // A rod hangs from the world on a ball joint (spherical, or a D6 with locked motions and limited swings),
    // without gravity, and is set turning about a horizontal axis, straight or diagonal: it swings out to the
    // cone's half angle, the same in every direction, and no further.
    struct Case {
        bool d6;
        float limit;
        Vec3 spin;
    };
    const Case cases[] = {
        { false, 0.5f, { 0, 0, 3 } },
        { false, 0.5f, { 2.1f, 0, 2.1f } }, // a diagonal swing meets the same cone
        { false, 2.0f, { 0, 0, 4 } }, // beyond a right angle
        { false, 2.0f, { 2.8f, 0, 2.8f } },
        { false, 3.0f, { 0, 0, 5 } }, // almost straight up
        { true, 0.5f, { 2.1f, 0, 2.1f } },
        { true, 2.0f, { 2.8f, 0, 2.8f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << (c.d6 ? "D6 " : "spherical ") << c.limit << " spin " << c.spin.x << " " << c.spin.z);
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* rod = box({ 0, 4, 0 }, { 0.05f, 0.5f, 0.05f }, 100.0f);
        Joint* joint = nullptr;
        if (c.d6) {
            D6JointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
            desc.twistMotion = D6Motion::Free;
            desc.swing1Motion = desc.swing2Motion = D6Motion::Limited;
            desc.swing1Limit.value = desc.swing2Limit.value = c.limit;
            joint = scene->createJoint(desc);
        } else {
            SphericalJointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.flags = kSphericalSwingLimitEnabled;
            desc.swingLimit.value = c.limit;
            joint = scene->createJoint(desc);
        }
        ASSERT_NE(joint, nullptr);
        // Turning about the anchor: the centre moves with the spin.
        rod->setAngularVelocity(c.spin);
        rod->setLinearVelocity(c.spin.cross({ 0, -0.5f, 0 }));
        float maxSwing = 0;
        for (int i = 0; i < 120; ++i) {
            step();
            const Vec3 down = rod->getGlobalOrientation() * Vec3 { 0, -1, 0 };
            maxSwing = std::max(maxSwing, std::acos(std::clamp(-down.y, -1.0f, 1.0f)));
            const Vec3 anchor = rod->getGlobalPose().transform({ 0, 0.5f, 0 });
            ASSERT_LT((anchor - Vec3 { 0, 4.5f, 0 }).magnitude(), 0.05f);
        }
        EXPECT_NEAR(maxSwing, c.limit, 0.08f);
    }
}

TEST_F(PhysicsTest, BallJointTwistLimitsNeedNotBeSymmetric)
{
    // A rod hanging from the world on a ball joint (spherical, or D6 with locked motions) twisted about its own
    // axis one way, then the other: it stops at the upper limit, then at the lower one.
    for (bool d6 : { false, true }) {
        SCOPED_TRACE(d6 ? "D6" : "spherical");
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* rod = box({ 0, 4, 0 }, { 0.2f, 0.5f, 0.05f }, 100.0f);
        Joint* joint = nullptr;
        if (d6) {
            D6JointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
            desc.swing1Motion = desc.swing2Motion = D6Motion::Limited;
            desc.swing1Limit.value = desc.swing2Limit.value = 0.3f;
            desc.twistMotion = D6Motion::Limited;
            desc.twistLimit.low.value = -0.2f;
            desc.twistLimit.high.value = 0.6f;
            joint = scene->createJoint(desc);
        } else {
            SphericalJointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.flags = kSphericalTwistLimitEnabled | kSphericalSwingLimitEnabled;
            desc.swingLimit.value = 0.3f;
            desc.twistLimit.low.value = -0.2f;
            desc.twistLimit.high.value = 0.6f;
            joint = scene->createJoint(desc);
        }
        ASSERT_NE(joint, nullptr);
        // The twist about the downward axis, from where the rod's x axis points.
        auto twist = [&] {
            const Vec3 x = rod->getGlobalOrientation() * Vec3 { 1, 0, 0 };
            return std::atan2(x.z, x.x);
        };
        for (float spin : { 2.0f, -2.0f }) {
            SCOPED_TRACE(spin);
            float reached = 0;
            for (int i = 0; i < 60; ++i) {
                rod->setAngularVelocity({ 0, -spin, 0 });
                step();
                reached = spin > 0 ? std::max(reached, twist()) : std::min(reached, twist());
            }
            EXPECT_NEAR(reached, spin > 0 ? 0.6f : -0.2f, 0.06f);
        }
    }
}

TEST_F(PhysicsTest, RevoluteLimitHardnessDecidesHowFastAnOvershootIsPutRight)
{
    // A door thrown hard against its 0.5 rad stop, without gravity: a hard limit takes it back to the stop
    // within a few steps, a soft one lets it stay beyond for longer.
    float beyond[2] = { 0, 0 };
    const float hardness[2] = { 1.0f, 0.1f };
    for (int k = 0; k < 2; ++k) {
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* door = box({ 0.5f, 1, 0 }, { 0.5f, 1, 0.05f }, 100.0f);
        RevoluteJointDesc desc;
        desc.actor[0] = door;
        desc.setGlobalAnchor({ 0, 1, 0 });
        desc.setGlobalAxis({ 0, 1, 0 });
        desc.flags = kRevoluteLimitEnabled;
        desc.limit.low.value = -0.5f;
        desc.limit.high.value = 0.5f;
        desc.limit.low.hardness = desc.limit.high.hardness = hardness[k];
        Joint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        door->setAngularVelocity({ 0, 20, 0 });
        door->setLinearVelocity({ 0, 0, -10 });
        // Summed overshoot beyond the stop over half a second.
        for (int i = 0; i < 30; ++i) {
            step();
            beyond[k] += std::max(std::fabs(joint->getRevoluteAngle()) - 0.5f, 0.0f);
        }
    }
    EXPECT_LT(beyond[0], 0.5f * beyond[1]);
}

TEST_F(PhysicsTest, BallJointLimitsBounceByTheirRestitution)
{
    // A rod hanging from the world on a ball joint, without gravity, turned at 3 rad/s into its swing cone
    // (0.5 rad) or its twist limit (0.4 rad): it comes back at the limit's restitution share of that speed.
    struct Case {
        bool d6;
        bool twist;
        float restitution;
    };
    const Case cases[] = {
        { false, false, 0.0f },
        { false, false, 0.5f },
        { false, false, 1.0f },
        { true, false, 0.5f },
        { false, true, 0.0f },
        { false, true, 1.0f },
        { true, true, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << (c.d6 ? "D6 " : "spherical ") << (c.twist ? "twist " : "swing ") << c.restitution);
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* rod = box({ 0, 4, 0 }, { 0.2f, 0.5f, 0.05f }, 100.0f);
        Joint* joint = nullptr;
        if (c.d6) {
            D6JointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
            desc.swing1Motion = desc.swing2Motion = desc.twistMotion = D6Motion::Limited;
            desc.swing1Limit.value = desc.swing2Limit.value = 0.5f;
            desc.swing1Limit.restitution = desc.swing2Limit.restitution = c.restitution;
            desc.twistLimit.low.value = -0.4f;
            desc.twistLimit.high.value = 0.4f;
            desc.twistLimit.low.restitution = desc.twistLimit.high.restitution = c.restitution;
            joint = scene->createJoint(desc);
        } else {
            SphericalJointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.flags = kSphericalSwingLimitEnabled | kSphericalTwistLimitEnabled;
            desc.swingLimit.value = 0.5f;
            desc.swingLimit.restitution = c.restitution;
            // As the level's joints: a limit of hardness 1 puts an overshoot right fast enough to throw the rod
            // back a little even without restitution.
            desc.swingLimit.hardness = desc.twistLimit.low.hardness = desc.twistLimit.high.hardness = 0.5f;
            desc.twistLimit.low.value = -0.4f;
            desc.twistLimit.high.value = 0.4f;
            desc.twistLimit.low.restitution = desc.twistLimit.high.restitution = c.restitution;
            joint = scene->createJoint(desc);
        }
        ASSERT_NE(joint, nullptr);
        const Vec3 axis = c.twist ? Vec3 { 0, 1, 0 } : Vec3 { 0, 0, 1 };
        rod->setAngularVelocity(axis * 3.0f);
        rod->setLinearVelocity((axis * 3.0f).cross({ 0, -0.5f, 0 }));
        // The fastest turn back within a few steps after the first reversal.
        float back = 0;
        int after = -1;
        for (int i = 0; i < 60 && after < 8; ++i) {
            step();
            const float w = rod->getAngularVelocity().dot(axis);
            if (after < 0 && w < 2.0f)
                after = 0;
            if (after >= 0) {
                ++after;
                back = std::max(back, -w);
            }
        }
        EXPECT_NEAR(back / 3.0f, c.restitution, 0.15f);
    }
}

// A rod standing on a D6 joint set up as a ragdoll's (linear motions locked, swings and twist limited) falls over
// under gravity and comes to lie on its swing limit, also where the limit is a right angle or more. The same
// with a linear motion limited to 0 instead of locked, which takes the generic six-axis path.
TEST_F(PhysicsTest, D6SwingLimitsOfARightAngleAndMoreHoldUnderGravity)
{
    for (const bool generic : { false, true })
        for (const float limitDegrees : { 60.0f, 90.0f, 100.0f, 135.0f }) {
            SCOPED_TRACE(generic ? "generic path" : "cone path");
            SCOPED_TRACE(limitDegrees);
            freshScene();
            const float limit = limitDegrees * 3.14159265f / 180.0f;
            Actor* rod = box({ 0, 4.5f, 0 }, { 0.05f, 0.5f, 0.05f }, 100.0f);
            D6JointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4, 0 });
            desc.setGlobalAxis({ 0, 1, 0 });
            desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
            desc.twistMotion = desc.swing1Motion = desc.swing2Motion = D6Motion::Limited;
            desc.twistLimit.low.value = -0.2f;
            desc.twistLimit.high.value = 0.2f;
            desc.swing1Limit.value = desc.swing2Limit.value = limit;
            if (generic) {
                desc.yMotion = D6Motion::Limited;
                desc.linearLimit.value = 0.0f;
            }
            ASSERT_NE(scene->createJoint(desc), nullptr);
            rod->setAngularVelocity({ 0, 0, 0.5f });
            float maxSwing = 0, swing = 0;
            for (int i = 0; i < 240; ++i) {
                step();
                const Vec3 up = rod->getGlobalOrientation() * Vec3 { 0, 1, 0 };
                swing = std::acos(std::clamp(up.y, -1.0f, 1.0f));
                maxSwing = std::max(maxSwing, swing);
            }
            EXPECT_LT(maxSwing, limit + 0.12f); // the fall's impact on the limit
            EXPECT_NEAR(swing, limit, 0.05f);
            EXPECT_NEAR((rod->getGlobalPose().transform({ 0, -0.5f, 0 }) - Vec3 { 0, 4, 0 }).magnitude(), 0.0f, 0.05f);
        }
}

// D6 drives pull the body towards their targets: a linear drive to its position, the slerp drive and the twist
// and swing drives to the drive orientation. No gravity; the joint holds the body at the world.
TEST_F(PhysicsTest, D6DrivesPullTowardsTheirTargets)
{
    enum class Kind { Linear, Slerp, Twist, Swing };
    const float half = 0.5235988f; // a target of 60 degrees
    for (const Kind kind : { Kind::Linear, Kind::Slerp, Kind::Twist, Kind::Swing }) {
        SCOPED_TRACE(int(kind));
        freshScene();
        scene->setGravity({ 0, 0, 0 });
        Actor* body = box({ 0, 3, 0 }, { 0.2f, 0.2f, 0.2f });
        D6JointDesc desc;
        desc.actor[1] = body;
        desc.setGlobalAnchor({ 0, 3, 0 });
        desc.setGlobalAxis({ 1, 0, 0 });
        desc.xMotion = kind == Kind::Linear ? D6Motion::Free : D6Motion::Locked;
        desc.yMotion = desc.zMotion = D6Motion::Locked;
        const D6Motion angular = kind == Kind::Linear ? D6Motion::Locked : D6Motion::Free;
        desc.twistMotion = desc.swing1Motion = desc.swing2Motion = angular;
        JointDriveDesc angularDrive;
        angularDrive.driveType = kD6DrivePosition | kD6DriveVelocity;
        angularDrive.spring = 200;
        angularDrive.damping = 40;
        switch (kind) {
        case Kind::Linear:
            desc.xDrive.driveType = kD6DrivePosition | kD6DriveVelocity;
            desc.xDrive.spring = 2000;
            desc.xDrive.damping = 700;
            desc.drivePosition = { 0.5f, 0, 0 };
            break;
        case Kind::Slerp:
            desc.flags = kD6SlerpDrive;
            desc.slerpDrive = angularDrive;
            desc.driveOrientation = { 0, 0, std::sin(half), std::cos(half) };
            break;
        case Kind::Twist:
            desc.twistDrive = angularDrive;
            desc.driveOrientation = { std::sin(half), 0, 0, std::cos(half) };
            break;
        case Kind::Swing:
            desc.swingDrive = angularDrive;
            desc.driveOrientation = { 0, std::sin(half), 0, std::cos(half) };
            break;
        }
        ASSERT_NE(scene->createJoint(desc), nullptr);
        step(180);
        const Quat q = body->getGlobalOrientationQuat();
        const float angle = 2 * std::acos(std::clamp(std::fabs(q.w), 0.0f, 1.0f));
        if (kind == Kind::Linear) {
            EXPECT_NEAR(body->getGlobalPosition().x, 0.5f, 0.03f);
            EXPECT_NEAR(angle, 0.0f, 0.03f);
        } else {
            EXPECT_NEAR(angle, 2 * half, 0.05f);
            EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 0.03f);
        }
        if (kind == Kind::Twist) { // about the joint axis
            EXPECT_NEAR(std::fabs(q.x), std::sin(half), 0.03f);
        }
    }
}

// A joint pulled apart further than its projection distance is put back together by the next step; without
// projection the solver only closes part of the gap, and a D6 joint free along its axis keeps its distance.
TEST_F(PhysicsTest, D6ProjectionBringsAStretchedJointBack)
{
    struct Case {
        JointProjectionMode mode;
        D6Motion xMotion;
        bool together;
    };
    const Case cases[] = {
        { JointProjectionMode::None, D6Motion::Locked, false },
        { JointProjectionMode::PointMinDist, D6Motion::Locked, true },
        { JointProjectionMode::PointMinDist, D6Motion::Free, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << " x motion " << int(c.xMotion));
        freshScene();
        Actor* body = box({ 0, 3, 0 }, { 0.2f, 0.2f, 0.2f });
        D6JointDesc desc;
        desc.actor[1] = body;
        desc.setGlobalAnchor({ 0, 3.2f, 0 });
        desc.setGlobalAxis({ 1, 0, 0 });
        desc.xMotion = c.xMotion;
        desc.yMotion = desc.zMotion = D6Motion::Locked;
        desc.projectionMode = c.mode;
        desc.projectionDistance = 0.1f;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        body->setGlobalPosition({ 1, 3, 0 });
        step();
        const float gap = (body->getGlobalPose().transform({ 0, 0.2f, 0 }) - Vec3 { 0, 3.2f, 0 }).magnitude();
        if (c.together) {
            EXPECT_LT(gap, 0.1f);
        } else {
            EXPECT_GT(gap, 0.3f);
        }
    }
}

// A hard hit drives a limited D6 joint far past its angular limits within one step; with projection the joint
// is turned back onto its limits (up to the projection angle) after every step, on both paths the ragdolls'
// joints take, for a swing, a twist and a diagonal hit. Without projection the solver leaves the overshoot.
TEST_F(PhysicsTest, D6AngularProjectionKeepsAHitJointWithinItsLimits)
{
    struct Case {
        bool generic;
        Vec3 tipImpulse; // at the rod's lower end
        Vec3 torqueImpulse;
    };
    const Case hits[] = {
        { false, { 400, 0, 0 }, { 0, 0, 0 } },
        { false, { 0, 0, 0 }, { 0, 40, 0 } },
        { false, { 300, 0, 300 }, { 0, 30, 0 } },
        { true, { 400, 0, 0 }, { 0, 0, 0 } },
        { true, { 300, 0, 300 }, { 0, 30, 0 } },
    };
    const float swingLimit = 0.5f, twistLimit = 0.3f, tolerance = 0.0872f;
    for (const Case& c : hits)
        for (const JointProjectionMode mode : { JointProjectionMode::None, JointProjectionMode::PointMinDist }) {
            SCOPED_TRACE(::testing::Message()
                << (c.generic ? "generic" : "cone") << " projection " << int(mode) << " hit " << c.tipImpulse.x << " "
                << c.tipImpulse.z << " twist " << c.torqueImpulse.y);
            freshScene();
            Actor* rod = box({ 0, 4, 0 }, { 0.05f, 0.5f, 0.05f }, 100.0f);
            D6JointDesc desc;
            desc.actor[1] = rod;
            desc.setGlobalAnchor({ 0, 4.5f, 0 });
            desc.setGlobalAxis({ 0, -1, 0 });
            desc.xMotion = desc.yMotion = desc.zMotion = D6Motion::Locked;
            desc.twistMotion = desc.swing1Motion = desc.swing2Motion = D6Motion::Limited;
            desc.twistLimit.low.value = -twistLimit;
            desc.twistLimit.high.value = twistLimit;
            desc.swing1Limit.value = desc.swing2Limit.value = swingLimit;
            if (c.generic) {
                desc.yMotion = D6Motion::Limited;
                desc.linearLimit.value = 0.0f;
            }
            desc.projectionMode = mode;
            desc.projectionAngle = tolerance;
            desc.projectionDistance = 0.02f;
            ASSERT_NE(scene->createJoint(desc), nullptr);
            step(10);
            rod->addForceAtPos(c.tipImpulse, { 0, 3.5f, 0 }, ForceMode::Impulse);
            rod->addTorque(c.torqueImpulse, ForceMode::Impulse);
            float maxSwing = 0, maxTwist = 0;
            for (int i = 0; i < 60; ++i) {
                step();
                const Vec3 down = rod->getGlobalOrientation() * Vec3 { 0, -1, 0 };
                maxSwing = std::max(maxSwing, std::acos(std::clamp(-down.y, -1.0f, 1.0f)));
                // The twist about the rod's own axis: the rod's turn split into a swing after a twist about y.
                const Quat q = rod->getGlobalOrientationQuat();
                maxTwist = std::max(maxTwist, std::fabs(2 * std::atan2(q.y, q.w)));
                if (mode != JointProjectionMode::None && !c.generic) { // the anchors too, when they must meet
                    ASSERT_LT((rod->getGlobalPose().transform({ 0, 0.5f, 0 }) - Vec3 { 0, 4.5f, 0 }).magnitude(), 0.05f)
                        << "step " << i;
                }
            }
            const float overshoot = std::max(maxSwing - swingLimit, maxTwist - twistLimit);
            if (mode == JointProjectionMode::None)
                EXPECT_GT(overshoot, tolerance + 0.05f);
            else
                EXPECT_LT(overshoot, tolerance + 0.02f);
        }
}
