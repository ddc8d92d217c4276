// Swept capsules on a body carry it on their material's spring: the body rests where the springs hold its
// weight and swings about that height as a mass on a spring does.
#include "physics_fixture.h"

#include <cmath>

using namespace phys;

namespace {

constexpr float kG = 9.81f;
constexpr float kMass = 1000.0f;
constexpr float kRadius = 0.3f;
constexpr float kTravel = 0.5f;
constexpr float kDt = 1.0f / 60.0f;

class WheelSpringTest : public physics_test::PhysicsTest {
protected:
    // A box body on four downward capsules at its corners whose material springs with `k` and `c` each.
    // Returns the body placed where the capsules just touch the ground plane.
    Actor* car(float k, float c)
    {
        groundPlane();
        MaterialDesc md;
        md.dynamicFriction = md.staticFriction = 1.0f;
        md.hasSpring = true;
        md.spring = { k, c, 0.0f };
        Material* mat = scene->createMaterial(md);
        EXPECT_NE(mat, nullptr);
        BoxShapeDesc box;
        box.dimensions = { 1.0f, 0.2f, 0.6f };
        std::vector<CapsuleShapeDesc> wheels(4);
        ActorDesc desc;
        desc.shapes.push_back(&box);
        const float xs[2] = { -0.8f, 0.8f }, zs[2] = { -0.5f, 0.5f };
        for (int i = 0; i < 4; ++i) {
            CapsuleShapeDesc& w = wheels[size_t(i)];
            w.radius = kRadius;
            w.height = kTravel;
            w.flags = kSweptShape;
            w.materialIndex = mat->getMaterialIndex();
            w.localPose.M.m[1][1] = w.localPose.M.m[2][2] = -1.0f;
            w.localPose.t = Vec3(xs[i / 2], 0.0f, zs[i % 2]) - Vec3(0, kRadius, 0);
            desc.shapes.push_back(&w);
        }
        BodyDesc body;
        body.mass = kMass;
        desc.body = &body;
        desc.globalPose.t = { 0.0f, touchHeight(), 0.0f };
        return scene->createActor(desc);
    }
    // Body height at which the capsules' lowest points reach the ground.
    static float touchHeight() { return kRadius + kTravel * 0.5f + kRadius; }
};

TEST_F(WheelSpringTest, BodyRestsWhereTheSpringsCarryItsWeight)
{
    const float k = 25000.0f;
    Actor* body = car(k, 2.0f * std::sqrt(k * kMass / 4.0f)); // critically damped per wheel
    ASSERT_NE(body, nullptr);
    step(240);
    const float expected = touchHeight() - kMass * kG / (4.0f * k);
    EXPECT_NEAR(body->getGlobalPosition().y, expected, 0.002f);
    EXPECT_NEAR(body->getLinearVelocity().magnitude(), 0.0f, 0.01f);
    EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 0.001f);
    EXPECT_NEAR(body->getGlobalPosition().z, 0.0f, 0.001f);
}

// Let go where the springs just touch, the body swings about its rest height with the period of mass and
// total stiffness; damping shrinks the first swing below rest as the damping ratio says.
TEST_F(WheelSpringTest, SwingFollowsMassAndSpring)
{
    struct Case {
        float zeta;
    };
    for (Case c : { Case { 0.0f }, Case { 0.2f } }) {
        SCOPED_TRACE(c.zeta);
        freshScene();
        const float k = 25000.0f, total = 4.0f * k;
        const float damper = c.zeta * 2.0f * std::sqrt(total * kMass) / 4.0f;
        Actor* body = car(k, damper);
        ASSERT_NE(body, nullptr);
        const float rest = touchHeight() - kMass * kG / total;
        const float amplitude = touchHeight() - rest;
        const float omega = std::sqrt(total / kMass);
        const float wd = omega * std::sqrt(1.0f - c.zeta * c.zeta);

        float lowest = 1e9f, lowestAt = 0.0f, previous = body->getGlobalPosition().y;
        bool rising = false;
        for (int i = 1; i <= 120 && !rising; ++i) {
            step();
            const float y = body->getGlobalPosition().y;
            if (y < lowest) {
                lowest = y;
                lowestAt = float(i) * kDt;
            }
            rising = y > previous + 1e-5f && i > 3;
            previous = y;
        }
        EXPECT_NEAR(lowestAt, 3.14159265f / wd, 1.5f * kDt);
        const float overshoot = rest - lowest;
        const float expected = amplitude * std::exp(-3.14159265f * c.zeta / std::sqrt(1.0f - c.zeta * c.zeta));
        EXPECT_NEAR(overshoot, expected, 0.06f * amplitude);
    }
}

// A wheel point never reaches the solver: the body sinks as far as its spring allows, whatever the solver
// would have done with a rigid contact, and the pair is still reported.
TEST_F(WheelSpringTest, WheelContactsAreReportedButNotSolved)
{
    struct Report : UserContactReport {
        void onContactNotify(ContactPair& pair, uint32_t) override
        {
            ContactStreamIterator it(pair.stream);
            while (it.goNextPair())
                for (int s = 0; s < 2; ++s)
                    if (Shape* shape = it.getShape(s); shape && shape->isCapsule())
                        ++wheelPairs;
        }
        int wheelPairs = 0;
    } report;
    scene->setUserContactReport(&report);
    scene->setActorGroupPairFlags(0, 0, kNotifyOnTouch);
    const float k = 5000.0f;
    Actor* body = car(k, 2.0f * std::sqrt(k * kMass / 4.0f));
    ASSERT_NE(body, nullptr);
    step(300);
    EXPECT_NEAR(body->getGlobalPosition().y, touchHeight() - kMass * kG / (4.0f * k), 0.005f);
    EXPECT_GT(report.wheelPairs, 0);
    scene->setUserContactReport(nullptr);
}

} // namespace
