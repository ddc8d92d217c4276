// Materials, mass and multi-shape actors, contact modification and the geometric helpers.
#include "physics_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace phys;
using physics_test::PhysicsTest;

TEST_F(PhysicsTest, MaterialFrictionAndCombineModesDecideSliding)
{
    // A box at rest on a 20 degree slope starts to slide when the combined static friction is below
    // tan(20) = 0.36; a negative static coefficient in the table means "the same as the dynamic one".
    struct Case {
        float slopeFriction, boxFriction;
        CombineMode slopeMode, boxMode;
        bool slides;
        float slopeStatic = -1, boxStatic = -1;
    };
    const Case cases[] = {
        { 0.8f, 0.8f, CombineMode::Average, CombineMode::Average, false },
        { 0.8f, 0.1f, CombineMode::Average, CombineMode::Average, false }, // 0.45
        { 0.8f, 0.1f, CombineMode::Multiply, CombineMode::Average, true }, // 0.08: the higher mode wins
        { 0.8f, 0.1f, CombineMode::Min, CombineMode::Average, true }, // 0.1
        { 0.1f, 0.8f, CombineMode::Max, CombineMode::Multiply, false }, // 0.8
        { 0.0f, 0.0f, CombineMode::Average, CombineMode::Average, true },
        // Static friction holds what dynamic friction alone would let slide.
        { 0.3f, 0.3f, CombineMode::Average, CombineMode::Average, false, 0.8f, 0.8f },
        { 0.1f, 0.1f, CombineMode::Average, CombineMode::Average, false, 0.4f, 0.4f }, // just above 0.36
        { 0.1f, 0.1f, CombineMode::Average, CombineMode::Average, true, 0.33f, 0.33f }, // just below
        { 0.3f, 0.3f, CombineMode::Min, CombineMode::Average, true, 0.8f, 0.3f }, // min of the static ones
        // A static coefficient below the dynamic one counts as the dynamic one.
        { 0.5f, 0.5f, CombineMode::Average, CombineMode::Average, false, 0.1f, 0.1f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slopeFriction << " " << c.boxFriction << " static " << c.slopeStatic
                                          << " " << c.boxStatic << " mode " << int(c.slopeMode));
        freshScene();
        MaterialDesc slope, crate;
        slope.dynamicFriction = c.slopeFriction;
        slope.staticFriction = c.slopeStatic >= 0 ? c.slopeStatic : c.slopeFriction;
        slope.frictionCombineMode = c.slopeMode;
        crate.dynamicFriction = c.boxFriction;
        crate.staticFriction = c.boxStatic >= 0 ? c.boxStatic : c.boxFriction;
        crate.frictionCombineMode = c.boxMode;
        Material* ms = scene->createMaterial(slope);
        Material* mc = scene->createMaterial(crate);
        BoxShapeDesc ramp;
        ramp.dimensions = { 5, 0.5f, 5 };
        ramp.materialIndex = ms->getMaterialIndex();
        ActorDesc rampDesc;
        rampDesc.shapes.push_back(&ramp);
        rampDesc.globalPose.M = Mat33::rotZ(20.0f * 3.14159265f / 180.0f);
        scene->createActor(rampDesc);
        Vec3 top = rampDesc.globalPose.M * Vec3 { 0, 0.5f + 0.25f, 0 };
        Actor* b = box(top, { 0.25f, 0.25f, 0.25f });
        b->getShapes()[0]->setMaterial(mc->getMaterialIndex());
        b->setGlobalOrientation(rampDesc.globalPose.M);
        Vec3 start = b->getGlobalPosition();
        step(60);
        float moved = (b->getGlobalPosition() - start).magnitude();
        if (c.slides)
            EXPECT_GT(moved, 0.3f);
        else
            EXPECT_LT(moved, 0.05f);
    }
}

TEST_F(PhysicsTest, StaticFrictionHoldsAndDynamicFrictionBrakesASlidingBox)
{
    // Static 0.8, dynamic 0.3 (both materials, averaged).
    MaterialDesc desc;
    desc.staticFriction = 0.8f;
    desc.dynamicFriction = 0.3f;
    const uint16_t material = scene->createMaterial(desc)->getMaterialIndex();
    // At rest on a 30 degree incline (tan 30 = 0.58): it stays for 2 s.
    BoxShapeDesc ramp;
    ramp.dimensions = { 5, 0.5f, 5 };
    ramp.materialIndex = material;
    ActorDesc rampDesc;
    rampDesc.shapes.push_back(&ramp);
    rampDesc.globalPose.M = Mat33::rotZ(30.0f * 3.14159265f / 180.0f);
    scene->createActor(rampDesc);
    Actor* resting = box(rampDesc.globalPose.M * Vec3 { 0, 0.75f, 0 }, { 0.25f, 0.25f, 0.25f });
    resting->getShapes()[0]->setMaterial(material);
    resting->setGlobalOrientation(rampDesc.globalPose.M);
    const Vec3 start = resting->getGlobalPosition();
    // Pushed along flat ground at 3 m/s: dynamic friction brakes it over v^2 / (2 mu g) = 1.53 m (static
    // friction would stop it within 0.57 m).
    BoxShapeDesc floor;
    floor.dimensions = { 10, 0.5f, 2 };
    floor.materialIndex = material;
    ActorDesc floorDesc;
    floorDesc.shapes.push_back(&floor);
    floorDesc.globalPose.t = { 0, -0.5f, 20 };
    scene->createActor(floorDesc);
    Actor* pushed = box({ -5, 0.25f, 20 }, { 0.25f, 0.25f, 0.25f });
    pushed->getShapes()[0]->setMaterial(material);
    step(10); // settle on the floor
    pushed->setLinearVelocity({ 3, 0, 0 });
    step(120);
    EXPECT_LT((resting->getGlobalPosition() - start).magnitude(), 0.02f);
    EXPECT_NEAR(pushed->getGlobalPosition().x + 5, 1.53f, 0.1f);
    EXPECT_LT(pushed->getLinearVelocity().magnitude(), 0.05f);
}

TEST_F(PhysicsTest, RestitutionMakesABallBounce)
{
    for (float restitution : { 0.0f, 0.9f }) {
        freshScene();
        Material* m0 = scene->getMaterialFromIndex(0);
        ASSERT_NE(m0, nullptr);
        m0->setRestitution(restitution);
        m0->setRestitutionCombineMode(CombineMode::Max);
        groundPlane();
        Actor* ball = sphere({ 0, 2, 0 }, 0.2f);
        float highest = 0;
        bool landed = false;
        for (int i = 0; i < 90; ++i) {
            step();
            float y = ball->getGlobalPosition().y;
            if (y < 0.25f)
                landed = true;
            if (landed)
                highest = std::max(highest, y);
        }
        if (restitution > 0)
            EXPECT_GT(highest, 1.0f);
        else
            EXPECT_LT(highest, 0.3f);
    }
    // A material cannot be released twice, nor the default one.
    Material* extra = scene->createMaterial(MaterialDesc {});
    uint16_t index = extra->getMaterialIndex();
    scene->releaseMaterial(*extra);
    EXPECT_EQ(scene->getMaterialFromIndex(index), nullptr);
    output.errors.clear();
    scene->releaseMaterial(*scene->getMaterialFromIndex(0));
    EXPECT_FALSE(output.errors.empty());
    EXPECT_NE(scene->getMaterialFromIndex(0), nullptr);
}

TEST_F(PhysicsTest, MassFromShapesWeighsEveryShapeAndFindsTheCentre)
{
    // Two 1 m cubes side by side, 0 and 2 m along x: the centre of mass lies between them.
    BoxShapeDesc left, right;
    left.dimensions = right.dimensions = { 0.5f, 0.5f, 0.5f };
    right.localPose.t = { 2, 0, 0 };
    BodyDesc body;
    ActorDesc desc;
    desc.shapes = { &left, &right };
    desc.body = &body;
    desc.density = 10;
    desc.globalPose.t = { 0, 5, 0 };
    Actor* a = scene->createActor(desc);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->getMass(), 20.0f, 1e-3f);
    EXPECT_NEAR(a->getCMassLocalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(a->getCMassGlobalPosition().y, 5.0f, 1e-4f);
    EXPECT_NEAR(a->getGlobalPosition().x, 0.0f, 1e-5f); // the actor frame stays where it was put
    // A total mass replaces the densities and keeps the centre.
    ASSERT_TRUE(a->updateMassFromShapes(0, 3.0f));
    EXPECT_NEAR(a->getMass(), 3.0f, 1e-4f);
    EXPECT_NEAR(a->getCMassLocalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(a->getGlobalPosition().x, 0.0f, 1e-5f);
    Vec3 inertia = a->getMassSpaceInertiaTensor();
    EXPECT_GT(inertia.y, inertia.x); // long along x: harder to turn about y than about x
    // A push at the centre of mass does not turn it.
    scene->setGravity({ 0, 0, 0 });
    a->addForceAtPos({ 0, 0, 100 }, a->getCMassGlobalPosition(), ForceMode::Impulse);
    EXPECT_NEAR(a->getAngularVelocity().magnitude(), 0.0f, 1e-4f);
    a->addForceAtLocalPos({ 0, 0, 100 }, { 2, 0, 0 }, ForceMode::Impulse);
    EXPECT_GT(a->getAngularVelocity().magnitude(), 0.1f);
    // A convex hull of a 2 m cube weighs as much as the box.
    ConvexMeshDesc cube;
    for (float x : { -1.0f, 1.0f })
        for (float y : { -1.0f, 1.0f })
            for (float z : { -1.0f, 1.0f })
                cube.points.push_back({ x, y, z });
    cube.points.push_back({ 0, 0, 0 }); // an inner point changes nothing
    ConvexShapeDesc hull;
    hull.meshData = sdk->createConvexMesh(cube);
    ActorDesc hullDesc;
    hullDesc.shapes.push_back(&hull);
    hullDesc.body = &body;
    hullDesc.density = 2;
    hullDesc.globalPose.t = { 20, 5, 0 };
    Actor* h = scene->createActor(hullDesc);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->getMass(), 16.0f, 1e-3f);
    // Static actors have no mass.
    Actor* wall = box({ 9, 0, 0 }, { 1, 1, 1 }, 0, 0, false);
    EXPECT_FALSE(wall->updateMassFromShapes(1, 0));
    EXPECT_EQ(wall->getMass(), 0.0f);
}

// The inertia tensor in the actor frame, from the principal moments and the mass frame.
static Mat33 ActorFrameInertia(const Actor& a)
{
    const Mat33 r = a.getCMassLocalPose().M;
    const Vec3 d = a.getMassSpaceInertiaTensor();
    Mat33 diag;
    diag.m[0][0] = d.x;
    diag.m[1][1] = d.y;
    diag.m[2][2] = d.z;
    return r * diag * r.transposed();
}

TEST_F(PhysicsTest, RotatedShapesTurnTheirInertiaIntoTheActorFrame)
{
    // A 2 x 0.2 x 0.4 m plank of 160 kg: about its own axes m/3 (b^2 + c^2) and so on.
    const float m = 160;
    const float ix = m / 3 * (0.01f + 0.04f), iy = m / 3 * (1 + 0.04f), iz = m / 3 * (1 + 0.01f);
    const float quarter = 1.5707963f;
    struct Part {
        Mat33 rot;
        Vec3 at;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        float xx, yy, zz, xy; // expected tensor in the actor frame
    };
    const Case cases[] = {
        { "unturned", { { Mat33 {}, { 0, 0, 0 } } }, ix, iy, iz, 0 },
        { "turned to stand along y", { { Mat33::rotZ(quarter), { 0, 0, 0 } } }, iy, ix, iz, 0 },
        { "turned to lie along z", { { Mat33::rotY(quarter), { 0, 0, 0 } } }, iz, iy, ix, 0 },
        { "turned 45 degrees about z", { { Mat33::rotZ(quarter * 0.5f), { 0, 0, 0 } } }, (ix + iy) / 2, (ix + iy) / 2,
            iz, (iy - ix) / 2 },
        // Two planks 2 m apart along z: each is 1 m from the common centre.
        { "turned and apart", { { Mat33::rotZ(quarter), { 0, 0, 0 } }, { Mat33 {}, { 0, 0, 2 } } }, iy + ix + 2 * m,
            ix + iy + 2 * m, 2 * iz, 0 },
    };
    float lane = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BoxShapeDesc> boxes(c.parts.size());
        BodyDesc body;
        ActorDesc desc;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            boxes[i].dimensions = { 1, 0.1f, 0.2f };
            boxes[i].localPose = Mat34(c.parts[i].rot, c.parts[i].at);
            desc.shapes.push_back(&boxes[i]);
        }
        desc.body = &body;
        desc.density = 1000;
        desc.globalPose.t = { lane += 10, 5, 0 };
        Actor* a = scene->createActor(desc);
        ASSERT_NE(a, nullptr);
        const Mat33 t = ActorFrameInertia(*a);
        const float tol = 1e-3f * (c.xx + c.yy + c.zz);
        EXPECT_NEAR(t.m[0][0], c.xx, tol);
        EXPECT_NEAR(t.m[1][1], c.yy, tol);
        EXPECT_NEAR(t.m[2][2], c.zz, tol);
        EXPECT_NEAR(std::fabs(t.m[0][1]), std::fabs(c.xy), tol);
        EXPECT_NEAR(t.m[0][2], 0, tol);
        EXPECT_NEAR(t.m[1][2], 0, tol);
    }

    // A capsule turned to lie along x spins easily about x, its long axis, and not about y.
    scene->setGravity({ 0, 0, 0 });
    CapsuleShapeDesc standing, lying;
    standing.radius = lying.radius = 0.2f;
    standing.height = lying.height = 1.0f;
    lying.localPose.M = Mat33::rotZ(quarter);
    BodyDesc body;
    ActorDesc desc;
    desc.body = &body;
    desc.density = 1000;
    desc.shapes = { &standing };
    desc.globalPose.t = { 0, 20, 0 };
    Actor* up = scene->createActor(desc);
    desc.shapes = { &lying };
    desc.globalPose.t = { 5, 20, 0 };
    Actor* flat = scene->createActor(desc);
    ASSERT_TRUE(up && flat);
    const Vec3 own = up->getMassSpaceInertiaTensor(); // small about y, its long axis
    ASSERT_LT(own.y, own.x);
    flat->addTorque({ 1, 0, 0 }, ForceMode::Impulse);
    EXPECT_NEAR(flat->getAngularVelocity().x, 1.0f / own.y, 0.01f / own.y);
    flat->setAngularVelocity({ 0, 0, 0 });
    flat->addTorque({ 0, 1, 0 }, ForceMode::Impulse);
    EXPECT_NEAR(flat->getAngularVelocity().y, 1.0f / own.x, 0.01f / own.x);
}

TEST_F(PhysicsTest, OneShapeOfAnActorCanBeATriggerWhileTheOtherCollides)
{
    struct Log : UserTriggerReport {
        Shape* watched = nullptr;
        int enters = 0;
        void onTrigger(Shape&, Shape& other, TriggerStatus s) override
        {
            enters += s == kTriggerEnter && &other == watched;
        }
    } log;
    scene->setUserTriggerReport(&log);
    groundPlane();
    // A solid box with a large trigger shell around it, and a second body dropping into the shell.
    BoxShapeDesc solid, shell;
    solid.dimensions = { 0.5f, 0.5f, 0.5f };
    shell.dimensions = { 2, 2, 2 };
    shell.shapeFlags |= kTriggerEnable;
    BodyDesc body;
    ActorDesc desc;
    desc.shapes = { &solid, &shell };
    desc.body = &body;
    desc.globalPose.t = { 0, 0.5f, 0 };
    solid.mass = 10;
    shell.mass = 0.001f;
    desc.density = 0;
    body.mass = 10.001f;
    Actor* a = scene->createActor(desc);
    ASSERT_NE(a, nullptr);
    Actor* visitor = sphere({ 1.2f, 4, 0 }, 0.2f);
    log.watched = visitor->getShapes()[0];
    step(120);
    EXPECT_NEAR(a->getGlobalPosition().y, 0.5f, 0.03f); // rests on the solid box, not the shell
    EXPECT_NEAR(visitor->getGlobalPosition().y, 0.2f, 0.03f); // falls through the shell to the ground
    EXPECT_EQ(log.enters, 1);
}

TEST_F(PhysicsTest, ContactModificationCanDropContacts)
{
    struct Dropper : UserContactModify {
        int calls = 0;
        bool onContactConstraint(
            uint32_t& changes, const Shape*, const Shape*, uint32_t, uint32_t, ContactCallbackData& data) override
        {
            ++calls;
            changes = kContactChangeMinImpulse | kContactChangeMaxImpulse;
            data.maxImpulse = data.error.magnitude();
            return false;
        }
    } dropper;
    scene->setUserContactModify(&dropper);
    groundPlane();
    Actor* plain = box({ 0, 0.6f, 0 }, { 0.5f, 0.5f, 0.5f });
    Actor* modified = box({ 3, 0.6f, 0 }, { 0.5f, 0.5f, 0.5f });
    modified->raiseActorFlag(kActorContactModification);
    step(60);
    EXPECT_GT(dropper.calls, 0);
    EXPECT_NEAR(plain->getGlobalPosition().y, 0.5f, 0.02f);
    EXPECT_LT(modified->getGlobalPosition().y, -1.0f);
}

TEST(PhysicsGeometry, SegmentAndBoxTests)
{
    Mat33 turned = Mat33::rotY(0.785398f);
    struct Case {
        Vec3 p0, p1;
        bool hits;
    };
    const Case cases[] = {
        { { -5, 0, 0 }, { 5, 0, 0 }, true }, { { -5, 2, 0 }, { 5, 2, 0 }, false },
        { { -5, 0, 0 }, { -2, 0, 0 }, false }, // stops short
        { { 0.1f, 0.1f, 0.1f }, { 0.2f, 0.2f, 0.2f }, true }, // inside
        { { 1.3f, 0, -5 }, { 1.3f, 0, 5 }, true }, // only the turned box's corner reaches x = 1.3
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentOBBIntersect(c.p0, c.p1, {}, { 1, 1, 1 }, turned), c.hits);
    Mat33 id;
    EXPECT_TRUE(BoxBoxIntersect({ 1, 1, 1 }, { 0, 0, 0 }, id, { 1, 1, 1 }, { 1.9f, 0, 0 }, id, true));
    EXPECT_FALSE(BoxBoxIntersect({ 1, 1, 1 }, { 0, 0, 0 }, id, { 1, 1, 1 }, { 2.1f, 0, 0 }, id, true));
    EXPECT_TRUE(BoxBoxIntersect({ 1, 1, 1 }, { 0, 0, 0 }, id, { 1, 1, 1 }, { 2.2f, 0, 0 }, turned, false));
    // Edge-on boxes: only the full test separates them.
    Mat33 tilted = Mat33::rotZ(0.785398f) * Mat33::rotY(0.785398f);
    EXPECT_TRUE(BoxBoxIntersect({ 1, 1, 1 }, { 0, 0, 0 }, tilted, { 1, 1, 1 }, { 2.3f, 2.3f, 0 }, id, false));
    EXPECT_FALSE(BoxBoxIntersect({ 1, 1, 1 }, { 0, 0, 0 }, tilted, { 1, 1, 1 }, { 2.3f, 2.3f, 0 }, id, true));
    // A segment through a capsule crosses it twice; one ending inside crosses once.
    Capsule cap { { { 0, -1, 0 }, { 0, 1, 0 } }, 0.5f };
    float t[2];
    ASSERT_EQ(SegmentCapsuleIntersect({ -2, 0, 0 }, { 4, 0, 0 }, cap, t), 2);
    EXPECT_NEAR(t[0], 1.5f / 4, 1e-5f);
    EXPECT_NEAR(t[1], 2.5f / 4, 1e-5f);
    ASSERT_EQ(SegmentCapsuleIntersect({ 0, 3, 0 }, { 0, -3, 0 }, cap, t), 1);
    EXPECT_NEAR(t[0], 1.5f / 3, 1e-5f);
    EXPECT_EQ(SegmentCapsuleIntersect({ -2, 3, 0 }, { 4, 0, 0 }, cap, t), 0);
}

TEST_F(PhysicsTest, SleepWakeAndFrozenAxes)
{
    groundPlane();
    Actor* resting = box({ 0, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    Actor* awake = box({ 3, 0.5f, 0 }, { 0.5f, 0.5f, 0.5f });
    awake->wakeUp(1e10f);
    step(300);
    EXPECT_TRUE(resting->isSleeping());
    EXPECT_FALSE(awake->isSleeping());
    resting->addForce({ 0, 10, 0 }); // forces wake by default
    EXPECT_FALSE(resting->isSleeping());
    awake->putToSleep();
    EXPECT_TRUE(awake->isSleeping());
    // Frozen rotation: a push off the centre only moves it.
    scene->setGravity({ 0, 0, 0 });
    Actor* frozen = box({ 0, 10, 0 }, { 0.5f, 0.5f, 0.5f });
    frozen->raiseBodyFlag(kBodyFrozenRot);
    EXPECT_TRUE(frozen->readBodyFlag(kBodyFrozenRotY));
    frozen->addForceAtLocalPos({ 0, 0, 50 }, { 0.5f, 0, 0 }, ForceMode::Impulse);
    step(10);
    EXPECT_NEAR(frozen->getAngularVelocity().magnitude(), 0.0f, 1e-5f);
    EXPECT_GT(frozen->getLinearVelocity().z, 0.01f);
    frozen->clearBodyFlag(kBodyFrozenRot);
    frozen->addForceAtLocalPos({ 0, 0, 50 }, { 0.5f, 0, 0 }, ForceMode::Impulse);
    EXPECT_GT(frozen->getAngularVelocity().magnitude(), 0.01f);
    // Gravity can be switched off per body.
    scene->setGravity({ 0, -9.81f, 0 });
    Actor* floating = box({ 10, 10, 0 }, { 0.5f, 0.5f, 0.5f });
    floating->raiseBodyFlag(kBodyDisableGravity);
    step(30);
    EXPECT_NEAR(floating->getGlobalPosition().y, 10.0f, 1e-4f);
}

TEST_F(PhysicsTest, BodiesFallAsleepOnceSlowForTheirWakeCounter)
{
    // Free bodies without gravity drifting at a steady speed: below the default sleep velocity (0.15 m/s) a
    // body sleeps once its wake counter (0.4 s unless woken with more) has run out; above it, never.
    scene->setGravity({ 0, 0, 0 });
    struct Case {
        float speed;
        float wakeCounter; // 0: as created
        int awakeAtStep; // still awake after this many steps
        int asleepAtStep; // asleep after this many (0: never within 300)
    };
    const Case cases[] = {
        { 0.0f, 0, 18, 30 },
        { 0.1f, 0, 18, 30 },
        { 0.14f, 0, 18, 30 },
        { 0.16f, 0, 300, 0 },
        { 0.3f, 0, 300, 0 },
        { 0.0f, 2.0f, 114, 126 },
    };
    float lane = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed << " m/s, wake counter " << c.wakeCounter);
        Actor* a = box({ lane += 5, 0, 0 }, { 0.2f, 0.2f, 0.2f });
        a->setLinearVelocity({ c.speed, 0, 0 });
        if (c.wakeCounter > 0)
            a->wakeUp(c.wakeCounter);
        int asleepAt = 0;
        for (int i = 1; i <= 300 && asleepAt == 0; ++i) {
            step();
            if (a->isSleeping())
                asleepAt = i;
        }
        if (c.asleepAtStep == 0) {
            EXPECT_EQ(asleepAt, 0);
        } else {
            EXPECT_GT(asleepAt, c.awakeAtStep);
            EXPECT_LE(asleepAt, c.asleepAtStep);
        }
        scene->releaseActor(*a);
    }
}

TEST_F(PhysicsTest, ContinuousCollisionStopsAFastSmallBodyAtAThinWall)
{
    // A 2 cm bullet at 400 m/s crosses 6.7 m per step: without CCD it passes the 10 cm wall.
    for (bool ccd : { false, true }) {
        freshScene();
        sdk->setParameter(Parameter::ContinuousCd, ccd ? 1.0f : 0.0f);
        scene->setGravity({ 0, 0, 0 });
        box({ 0, 0, 0 }, { 0.05f, 2, 2 }, 0, 0, false);
        Actor* bullet = sphere({ -3, 0, 0 }, 0.02f);
        SimpleTriangleMesh skeletonMesh;
        skeletonMesh.points
            = { { -0.01f, -0.01f, -0.01f }, { 0.01f, -0.01f, -0.01f }, { 0, 0.01f, -0.01f }, { 0, 0, 0.01f } };
        skeletonMesh.triangles = { 0, 1, 2, 0, 1, 3, 1, 2, 3, 2, 0, 3 };
        CcdSkeleton* skeleton = sdk->createCCDSkeleton(skeletonMesh);
        ASSERT_NE(skeleton, nullptr);
        bullet->getShapes()[0]->setCCDSkeleton(skeleton);
        EXPECT_EQ(skeleton->getReferenceCount(), 1u);
        bullet->setLinearVelocity({ 400, 0, 0 });
        step(3);
        if (ccd)
            EXPECT_LT(bullet->getGlobalPosition().x, 0.0f);
        else
            EXPECT_GT(bullet->getGlobalPosition().x, 1.0f);
        // A skeleton in use cannot be released.
        output.errors.clear();
        sdk->releaseCCDSkeleton(*skeleton);
        EXPECT_FALSE(output.errors.empty());
        bullet->getShapes()[0]->setCCDSkeleton(nullptr);
        sdk->releaseCCDSkeleton(*skeleton);
    }
}

TEST_F(PhysicsTest, ContinuousCollisionLandsASmallBodyOnTopOfALargeFloorMesh)
{
    // A level floor of two 6 x 4 m triangles and a 6.6 cm body with a skeleton a twentieth of its size, thrown
    // down at it at 6 to 10 m/s: the body meets the floor with its centre well above it and stays on it.
    std::vector<Vec3> points { { -3, 0, -2 }, { -3, 0, 2 }, { 3, 0, 2 }, { 3, 0, -2 } };
    std::vector<uint32_t> triangles { 0, 1, 2, 0, 2, 3 };
    TriangleMeshDesc floorDesc;
    floorDesc.numVertices = 4;
    floorDesc.numTriangles = 2;
    floorDesc.points = points.data();
    floorDesc.triangles = triangles.data();
    ConvexMeshDesc cube;
    for (float x : { -0.033f, 0.033f })
        for (float y : { -0.033f, 0.033f })
            for (float z : { -0.033f, 0.033f })
                cube.points.push_back({ x, y, z });
    SimpleTriangleMesh skeletonMesh;
    const float s = 0.033f * 0.05f;
    for (int i = 0; i < 8; ++i)
        skeletonMesh.points.push_back({ (i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s });
    skeletonMesh.triangles = { 0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4,
        1, 5, 7, 1, 7, 3 };
    for (float down : { 6.0f, 8.0f, 10.0f }) {
        for (float height : { 0.3f, 0.37f, 0.44f }) { // the last step before the floor ends at several depths
            SCOPED_TRACE(testing::Message() << down << " m/s from " << height << " m");
            freshScene();
            sdk->setParameter(Parameter::ContinuousCd, 1.0f);
            TriangleMeshShapeDesc floorShape;
            floorShape.meshData = sdk->createTriangleMesh(floorDesc);
            ASSERT_NE(floorShape.meshData, nullptr);
            ActorDesc floor;
            floor.shapes.push_back(&floorShape);
            ASSERT_NE(scene->createActor(floor), nullptr);
            ConvexShapeDesc hull;
            hull.meshData = sdk->createConvexMesh(cube);
            BodyDesc body;
            ActorDesc desc;
            desc.shapes.push_back(&hull);
            desc.body = &body;
            desc.density = 1000;
            desc.globalPose.t = { -1.0f, height, 0.5f };
            Actor* thrown = scene->createActor(desc);
            ASSERT_NE(thrown, nullptr);
            CcdSkeleton* skeleton = sdk->createCCDSkeleton(skeletonMesh);
            thrown->getShapes()[0]->setCCDSkeleton(skeleton);
            thrown->setLinearVelocity({ 4, -down, 0 });
            float lowest = height;
            for (int i = 0; i < 40; ++i) {
                step();
                lowest = std::min(lowest, thrown->getGlobalPosition().y);
            }
            EXPECT_GT(lowest, 0.015f); // never sunk past half its size
            EXPECT_GT(thrown->getGlobalPosition().y, 0.025f);
            thrown->getShapes()[0]->setCCDSkeleton(nullptr);
            sdk->releaseCCDSkeleton(*skeleton);
        }
    }
}
