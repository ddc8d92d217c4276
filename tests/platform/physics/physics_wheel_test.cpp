// Swept capsules on a body carry it on their material's spring: the body rests where the springs hold its
// weight, on a plane as on a triangle mesh wherever its triangles' faces, edges and corners lie under the wheels,
// and swings about that height as a mass on a spring does.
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
    // A level floor at height 0 of square cells of `cell` metres, each cut into two triangles along a diagonal,
    // over x and z from -2 to 2.
    // `materials`, when given, holds the material of the floor's first triangle and then of all others.
    Actor* meshFloor(float cell, const uint16_t* materials = nullptr)
    {
        const int n = int(std::lround(4.0f / cell));
        std::vector<Vec3> points;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                points.push_back({ -2.0f + float(i) * cell, 0.0f, -2.0f + float(j) * cell });
        std::vector<uint32_t> triangles;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const uint32_t a = uint32_t(i * (n + 1) + j), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
                triangles.insert(triangles.end(), { a, b, d, a, d, c });
            }
        TriangleMeshDesc mesh;
        mesh.numVertices = uint32_t(points.size());
        mesh.numTriangles = uint32_t(triangles.size() / 3);
        mesh.points = points.data();
        mesh.triangles = triangles.data();
        std::vector<uint16_t> perTriangle;
        if (materials) {
            perTriangle.assign(triangles.size() / 3, materials[1]);
            perTriangle[0] = materials[0];
            mesh.materialIndexStride = sizeof(uint16_t);
            mesh.materialIndices = perTriangle.data();
        }
        TriangleMeshShapeDesc shape;
        shape.meshData = sdk->createTriangleMesh(mesh);
        EXPECT_NE(shape.meshData, nullptr);
        ActorDesc desc;
        desc.shapes.push_back(&shape);
        return scene->createActor(desc);
    }
    // A box body on four downward capsules at its corners whose material springs with `k` and `c` each.
    // Returns the body placed where the capsules just touch the ground: the plane, or the mesh floor of that cell
    // size when one is given.
    Actor* car(float k, float c, float meshCell = 0.0f, float sunk = 0.0f, const uint16_t* floorMaterials = nullptr)
    {
        if (meshCell > 0)
            EXPECT_NE(meshFloor(meshCell, floorMaterials), nullptr);
        else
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
        desc.globalPose.t = { 0.0f, touchHeight() - sunk, 0.0f };
        return scene->createActor(desc);
    }
    // Body height at which the capsules' lowest points reach the ground.
    static float touchHeight() { return kRadius + kTravel * 0.5f + kRadius; }
};

// The wheels stand at x = +-0.8 and z = +-0.5: over the faces of 4 m cells, over the corners of 0.1 m cells, over
// edges along z (x on a grid line) in 0.4 m cells and along x in 0.25 m cells. A car let go with the lower ends of
// its capsules' cores 5 cm below a mesh floor rises to the same height.
TEST_F(WheelSpringTest, BodyRestsWhereTheSpringsCarryItsWeight)
{
    struct Case {
        float cell, sunk;
    };
    for (Case c : { Case { 0.0f, 0.0f }, Case { 4.0f, 0.0f }, Case { 0.1f, 0.0f }, Case { 0.4f, 0.0f },
             Case { 0.25f, 0.0f }, Case { 4.0f, kRadius + 0.05f } }) {
        SCOPED_TRACE(c.cell > 0 ? testing::Message() << "mesh of " << c.cell << " m cells, sunk " << c.sunk
                                : testing::Message() << "plane");
        freshScene();
        const float k = 25000.0f;
        Actor* body = car(k, 2.0f * std::sqrt(k * kMass / 4.0f), c.cell, c.sunk); // critically damped per wheel
        ASSERT_NE(body, nullptr);
        step(240);
        const float expected = touchHeight() - kMass * kG / (4.0f * k);
        EXPECT_NEAR(body->getGlobalPosition().y, expected, 0.002f);
        EXPECT_NEAR(body->getLinearVelocity().magnitude(), 0.0f, 0.01f);
        EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 0.001f);
        EXPECT_NEAR(body->getGlobalPosition().z, 0.0f, 0.001f);
        EXPECT_GT(body->getGlobalPose().M.getColumn(1).y, 0.9999f);
    }
}

// The tyres grip with the material of the mesh triangle they stand on: pushed sideways with a third of its weight,
// the car holds on a grippy floor and slides away on ice, whatever the floor's first triangle (far off) is made of.
TEST_F(WheelSpringTest, TyresGripWithTheMaterialOfTheTrianglesUnderThem)
{
    for (bool ice : { false, true }) {
        SCOPED_TRACE(ice ? "ice" : "grip");
        freshScene();
        MaterialDesc md;
        md.dynamicFriction = md.staticFriction = 1.0f;
        const uint16_t grip = scene->createMaterial(md)->getMaterialIndex();
        md.dynamicFriction = md.staticFriction = 0.0f;
        md.frictionCombineMode = CombineMode::Multiply;
        const uint16_t slippery = scene->createMaterial(md)->getMaterialIndex();
        const uint16_t materials[2] = { ice ? grip : slippery, ice ? slippery : grip };
        const float k = 25000.0f;
        Actor* body = car(k, 2.0f * std::sqrt(k * kMass / 4.0f), 0.4f, 0.0f, materials);
        ASSERT_NE(body, nullptr);
        step(60);
        for (int i = 0; i < 60; ++i) {
            body->addForce({ kMass * kG / 3.0f, 0.0f, 0.0f });
            step();
        }
        if (ice)
            EXPECT_GT(body->getGlobalPosition().x, 1.0f); // half of g / 3 in a second is 1.6 m
        else
            EXPECT_NEAR(body->getGlobalPosition().x, 0.0f, 0.1f);
    }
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
