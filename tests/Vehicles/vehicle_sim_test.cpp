// The vehicle simulation: steering, pedals, the drive split, the wheels' grip and spin, and a car driving,
// coasting and braking on flat ground.
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "box_car.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using box_car::kG;
using box_car::kMass;
using box_car::kRadius;
constexpr float kDt = 1.0f / 60.0f;

class Silent : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

class VehicleSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &output);
        ASSERT_NE(sdk, nullptr);
        phys::SceneDesc desc;
        desc.gravity = { 0, -kG, 0 };
        desc.userContactReport = &report;
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        scene->setTiming(kDt, 8, phys::TimeStepMethod::Fixed);
        // Ground of friction 1: a wheel's own coefficients decide its grip.
        phys::MaterialDesc ground;
        ground.dynamicFriction = ground.staticFriction = 1.0f;
        scene->getMaterialFromIndex(0)->loadFromDesc(ground);
        scene->setActorGroupPairFlags(0, 0, phys::kNotifyOnTouch | phys::kNotifyOnStartTouch);
        phys::PlaneShapeDesc plane;
        phys::ActorDesc planeActor;
        planeActor.shapes.push_back(&plane);
        ASSERT_NE(scene->createActor(planeActor), nullptr);
    }
    void TearDown() override
    {
        NxAllVehicles::releaseAllVehicles(scene);
        sdk->release();
    }

    // The box car on the ground: rear wheels driven (12), front ones driven and steered (13), unless given.
    static NxVehicleDesc carDesc(uint32_t rearFlags = 12, uint32_t frontFlags = 13)
    {
        return box_car::Desc({ 0.0f, box_car::kRideHeight, 0.0f }, 8000.0f, 80.0f, rearFlags, frontFlags);
    }
    NxVehicle* makeCar(const NxVehicleDesc& d)
    {
        NxVehicle* v = NxVehicle::create(*scene, &d);
        if (v)
            v->enabled = true;
        return v;
    }
    // One fixed step in the game's order: physics, controls, vehicle step.
    void drive(NxVehicle& v, float steering, float pedal, bool handBrake, int steps = 1)
    {
        for (int i = 0; i < steps; ++i) {
            scene->simulate(kDt);
            scene->flushStream();
            scene->fetchResults(phys::kRigidBodyFinished, true);
            v.setControls(steering, false, pedal, false, handBrake);
            NxAllVehicles::updateAllVehicles(kDt);
        }
    }
    static NxWheel1& wheel(NxVehicle& v, size_t i) { return static_cast<NxWheel1&>(*v.wheels[i]); }

    Silent output;
    box_car::WheelReport report;
    phys::PhysicsSdk* sdk = nullptr;
    phys::Scene* scene = nullptr;
};

TEST_F(VehicleSimTest, DigitalSteeringTurnsAndSwingsBack)
{
    NxVehicle* v = makeCar(carDesc());
    ASSERT_NE(v, nullptr);
    for (int i = 1; i <= 30; ++i) {
        v->setControls(1.0f, false, 0.0f, false, false);
        EXPECT_NEAR(v->steeringWheelState, std::min(0.04f * float(i), 1.0f), 1e-5f) << i;
    }
    v->steeringWheelState = 0.05f;
    const float expected[] = { -0.07f, 0.05f, -0.07f, 0.05f };
    for (float e : expected) {
        v->setControls(0.0f, false, 0.0f, false, false);
        EXPECT_NEAR(v->steeringWheelState, e, 1e-5f);
    }
    // Straight ahead every input-steered wheel looks forward.
    v->steeringWheelState = 0.0f;
    v->step(kDt);
    EXPECT_NEAR(wheel(*v, 2).wheelCapsule->getLocalOrientation().getColumn(0).x, 1.0f, 1e-6f);
    // Turning, the inner and outer steered wheels aim at one turning point on the rear axle's line.
    v->steeringWheelState = 1.0f;
    v->step(kDt);
    const float r = (0.9f - -0.9f) / std::tan(30.0f * 0.017453292f);
    for (size_t i : { size_t(2), size_t(3) }) {
        const phys::Vec3 p = v->wheels[i]->getWheelPos();
        const phys::Vec3 dir = wheel(*v, i).wheelCapsule->getLocalOrientation().getColumn(0);
        EXPECT_NEAR(std::atan2(dir.z, dir.x), std::atan((p.x + 0.9f) / (r - p.z)), 1e-5f) << i;
    }
}

TEST_F(VehicleSimTest, PedalAgainstTheMotionBrakes)
{
    NxVehicle* v = makeCar(carDesc());
    ASSERT_NE(v, nullptr);
    v->actor->setLinearVelocity({ 2.0f, 0.0f, 0.0f });
    v->setControls(0.0f, false, -1.0f, false, false);
    EXPECT_TRUE(v->braking);
    EXPECT_FLOAT_EQ(v->brakePedal, 1.0f);
    EXPECT_FLOAT_EQ(v->accelerationPedal, 0.0f);
    // Held on, it keeps braking even once the car rolls backward.
    v->actor->setLinearVelocity({ -2.0f, 0.0f, 0.0f });
    v->setControls(0.0f, false, -1.0f, false, false);
    EXPECT_TRUE(v->braking);
    // Released and pressed again, the braking is decided anew.
    v->setControls(0.0f, false, 0.0f, false, false);
    v->setControls(0.0f, false, -1.0f, false, false);
    EXPECT_FALSE(v->braking);
    EXPECT_FLOAT_EQ(v->accelerationPedal, -1.0f);
    EXPECT_FLOAT_EQ(v->brakePedal, 0.0f);
    // At the top speed the motor lets go and the car brakes lightly.
    v->actor->setLinearVelocity({ -80.0f, 0.0f, 0.0f });
    v->setControls(0.0f, false, -1.0f, false, false);
    EXPECT_FLOAT_EQ(v->accelerationPedal, 0.0f);
    EXPECT_FLOAT_EQ(v->brakePedal, 0.3f);
}

TEST_F(VehicleSimTest, DriveIsSharedAmongTouchingWheels)
{
    struct Case {
        const char* name;
        uint32_t rear, front;
        int airborne; // wheels 0.. without contact
        bool handBrake;
        float expected;
    };
    const Case cases[] = {
        { "all driven, one airborne", 8, 8, 1, false, (250.0f - 125.0f) / 3.0f },
        { "all driven, all touching", 8, 8, 0, false, 250.0f / 4.0f },
        { "two airborne", 8, 8, 2, false, (250.0f - 62.5f) / 2.0f },
        { "handbrake holds the driven wheels", 12, 12, 0, true, 0.0f },
        { "handbrake holds the rear ones", 12, 8, 0, true, 500.0f / 2.0f },
        { "none touching", 8, 8, 4, false, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NxVehicleDesc d = carDesc(c.rear, c.front);
        d.motorForce = 1000.0f;
        NxVehicle* v = makeCar(d);
        ASSERT_NE(v, nullptr);
        v->handBrake = c.handBrake;
        v->accelerationPedal = 1.0f;
        for (size_t i = 0; i < 4; ++i)
            wheel(*v, i).contact.touchedActor = int(i) < c.airborne ? nullptr : v->actor;
        EXPECT_FLOAT_EQ(v->driveTorquePerWheel(), c.expected);
        delete v;
    }
}

TEST_F(VehicleSimTest, WheelGripAndSpin)
{
    NxVehicleDesc d = carDesc();
    d.carWheels[1]->wheelSuspension = 0.5f;
    d.carWheels[2]->wheelSuspension = 2.0f;
    NxVehicle* v = makeCar(d);
    ASSERT_NE(v, nullptr);
    // Capsules hang half the travel below a short suspension, a radius below a long one.
    EXPECT_NEAR(v->wheels[1]->getWheelPos().y, -0.1f - 0.25f, 1e-6f);
    EXPECT_NEAR(v->wheels[2]->getWheelPos().y, -0.1f - kRadius, 1e-6f);

    NxWheel1& w = wheel(*v, 0);
    phys::MaterialDesc m;
    w.contact.touchedActor = v->actor;
    w.contact.relativeVelocity = 0.5f * kRadius * 6.2831855f; // half a turn per second
    w.tick(false, 0.0f, 0.0f, kDt);
    EXPECT_FLOAT_EQ(w.getRpm(), 30.0f);
    w.material->saveToDesc(m);
    EXPECT_FLOAT_EQ(m.dynamicFrictionV, 0.2f);
    EXPECT_FLOAT_EQ(m.staticFrictionV, 0.8f);
    EXPECT_FLOAT_EQ(m.dynamicFriction, 0.99f);

    w.tick(false, 0.0f, 1.0f, kDt); // full brake; no contact any more: the spin fades by 1 % a tick
    w.material->saveToDesc(m);
    EXPECT_FLOAT_EQ(m.dynamicFrictionV, 1.0f);
    EXPECT_FLOAT_EQ(w.turnVelocity, 0.5f * 0.99f);
    w.tick(false, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(w.turnVelocity, 0.5f * 0.99f * 0.99f);

    w.tick(true, 0.0f, 0.0f, kDt); // handbrake on a wheel it holds
    w.material->saveToDesc(m);
    EXPECT_FLOAT_EQ(w.turnVelocity, 0.0f);
    EXPECT_FLOAT_EQ(m.dynamicFrictionV, 1.0f);
    EXPECT_FLOAT_EQ(m.staticFrictionV, 4.0f);
    EXPECT_FLOAT_EQ(m.dynamicFriction, 0.4f);
    EXPECT_FLOAT_EQ(m.staticFriction, 1.0f);
    EXPECT_GE(w.turnAngle, 0.0f);
    EXPECT_LT(w.turnAngle, 6.2831855f);
}

// Rolling on flat ground, the wheels slide along their rolling direction: the car speeds up by the drive
// less the rolling friction and slows by the friction of its pedal.
TEST_F(VehicleSimTest, AcceleratesAndBrakesOnFlatGround)
{
    struct Case {
        const char* name;
        float pedal;
        float expected; // m/s²
    };
    // The drive is shared by the four wheels: together they push with motorForce / 4 / radius.
    const float push = 8000.0f / 4.0f / kRadius;
    const Case cases[] = {
        { "coasting", 0.0f, -0.2f * kG },
        { "full pedal", 1.0f, push / kMass - 0.2f * kG },
        { "braking", -1.0f, -1.0f * kG },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NxVehicle* v = makeCar(carDesc());
        ASSERT_NE(v, nullptr);
        drive(*v, 0.0f, 0.0f, false, 90); // settle on the springs
        v->actor->setLinearVelocity({ 6.0f, 0.0f, 0.0f });
        drive(*v, 0.0f, c.pedal, false, 6);
        const float v0 = v->actor->getLinearVelocity().x;
        const float steps = 24;
        drive(*v, 0.0f, c.pedal, false, int(steps));
        const float a = (v->actor->getLinearVelocity().x - v0) / (steps * kDt);
        EXPECT_NEAR(a, c.expected, 0.05f * kG);
        EXPECT_NEAR(v->actor->getLinearVelocity().z, 0.0f, 0.01f);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_GT(v->wheels[i]->getRpm(), 0.0f) << i;
        delete v;
    }
}

TEST_F(VehicleSimTest, RefusedDescriptionsBuildNothing)
{
    struct Case {
        const char* name;
        void (*spoil)(NxVehicleDesc&);
        const char* message;
    };
    const Case cases[] = {
        { "approximation 2", [](NxVehicleDesc& d) { d.carWheels[0]->wheelApproximation = 2; },
            "wheelApproximation must be either 0 or bigger than 3\n" },
        { "steered both ways", [](NxVehicleDesc& d) { d.carWheels[3]->wheelFlags |= 3; },
            "NX_WF_STEERABLE_AUTO and NX_WF_STEERABLE_INPUT not permitted at the same time\n" },
        { "negative mass", [](NxVehicleDesc& d) { d.mass = -1.0f; }, "" },
    };
    const uint32_t actors = scene->getNbActors();
    const uint32_t materials = scene->getNbMaterials();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NxVehicleDesc d = carDesc();
        c.spoil(d);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(NxVehicle::create(*scene, &d), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vehicle Desc not valid!!\n");
    }
    EXPECT_EQ(NxVehicle::create(*scene, nullptr), nullptr);
    // A wheel without suspension travel would get an infinitely stiff spring.
    NxVehicleDesc noTravel = carDesc();
    noTravel.carWheels[3]->wheelSuspension = 0.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NxVehicle::create(*scene, &noTravel), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene->getNbActors(), actors);
    EXPECT_EQ(scene->getNbMaterials(), materials);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
}

TEST_F(VehicleSimTest, RegistryKnowsEachVehicleOnce)
{
    NxVehicle* v = makeCar(carDesc());
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(NxAllVehicles::contains(v));
    NxAllVehicles::add(v);
    EXPECT_EQ(NxAllVehicles::count(), 1u);
    NxAllVehicles::remove(v);
    testing::internal::CaptureStdout();
    NxAllVehicles::remove(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vehicle not in List\n");
    delete v;
    // Releasing frees every registered vehicle with its body and materials.
    const uint32_t actors = scene->getNbActors();
    const uint32_t materials = scene->getNbMaterials();
    ASSERT_NE(makeCar(carDesc()), nullptr);
    NxAllVehicles::releaseAllVehicles(scene);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
    EXPECT_EQ(scene->getNbActors(), actors);
    EXPECT_EQ(scene->getNbMaterials(), materials);
}

} // namespace

// Standing on flat ground, the wheels' grip along their rolling direction (static friction 4 x 0.2) holds the car
// against no push or a motor weaker than the grip, for ten seconds of steps; a stronger motor pulls it away.
TEST_F(VehicleSimTest, GripAtRestHoldsAgainstAWeakerMotor)
{
    struct Case {
        const char* name;
        float motorForce, pedal;
        bool moves;
    };
    // The grip holds up to 0.8 g: a motor force of 4 x radius x 0.8 x mass x g.
    const float grip = 4.0f * kRadius * 0.8f * kMass * kG;
    const Case cases[] = {
        { "no pedal", 8000.0f, 0.0f, false },
        { "motor just below the grip", 0.9f * grip, 1.0f, false },
        { "motor above the grip", 1.3f * grip, 1.0f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NxVehicleDesc d = carDesc();
        d.motorForce = c.motorForce;
        NxVehicle* v = makeCar(d);
        ASSERT_NE(v, nullptr);
        drive(*v, 0.0f, 0.0f, false, 90); // settle on the springs
        const phys::Vec3 start = v->actor->getGlobalPosition();
        drive(*v, 0.0f, c.pedal, false, c.moves ? 60 : 600);
        const phys::Vec3 end = v->actor->getGlobalPosition();
        if (c.moves) {
            EXPECT_GT(end.x - start.x, 1.0f);
        } else {
            EXPECT_NEAR(end.x, start.x, 0.01f);
            EXPECT_NEAR(end.z, start.z, 0.01f);
        }
        delete v;
    }
}

// Turning at a walking pace, the car circles the point its steered wheels aim at: on the rear axle's line, at
// (steerPoint.x - turnPoint.x) / tan(steering x maxAngle) to the side; its mass centre, 0.9 ahead of that line,
// runs on a circle of radius sqrt(R² + 0.9²).
TEST_F(VehicleSimTest, TurnsOnTheCircleItsSteeringAims)
{
    for (float steering : { 1.0f, 0.5f }) {
        SCOPED_TRACE(testing::Message() << "steering " << steering);
        NxVehicleDesc d = carDesc();
        d.motorForce = 16000.0f; // beats the grip at rest
        d.maxVelocity = 2.0f;
        NxVehicle* v = makeCar(d);
        ASSERT_NE(v, nullptr);
        drive(*v, 0.0f, 0.0f, false, 90);
        for (int i = 0; i < 240; ++i) { // the driver's analog wheel held
            scene->simulate(kDt);
            scene->flushStream();
            scene->fetchResults(phys::kRigidBodyFinished, true);
            v->setControls(steering, true, 1.0f, true, false);
            NxAllVehicles::updateAllVehicles(kDt);
        }
        const float r = 1.8f / std::tan(steering * 30.0f * 0.017453292f);
        const float speed = v->actor->getLinearVelocity().magnitude();
        const float yawRate = std::fabs(v->actor->getAngularVelocity().y);
        ASSERT_GT(yawRate, 0.1f);
        EXPECT_NEAR(speed / yawRate, std::sqrt(r * r + 0.81f), 0.05f * r);
        delete v;
    }
}

// A truck whose wheels stand at the corners of its body, driven at 30 degrees into a wall that rises from the edge
// of a raised floor: its front wheels meet the wall as the body does and stop there, so that they neither poke
// through it onto the floor's edge, which would carry them up it as slanted ground, nor lift the truck. Whatever
// the speed and the side, it comes to rest on its wheels and drives away.
TEST_F(VehicleSimTest, DrivenAtAnAngleIntoAWallComesToRestOnItsWheelsAndDrivesAway)
{
    constexpr float kFloor = 0.5f, kWallX = 10.0f, kRadius = 0.354f;
    // The floor reaches far along the wall: the truck slides along it a good way.
    const std::vector<phys::Vec3> points = { { -10, kFloor, -40 }, { kWallX, kFloor, -40 }, { kWallX, kFloor, 40 },
        { -10, kFloor, 40 }, { kWallX, kFloor + 3, -40 }, { kWallX, kFloor + 3, 40 } };
    const std::vector<uint32_t> triangles = { 0, 2, 1, 0, 3, 2, 1, 2, 5, 1, 5, 4 };
    phys::TriangleMeshDesc mesh;
    mesh.numVertices = uint32_t(points.size());
    mesh.numTriangles = uint32_t(triangles.size() / 3);
    mesh.points = points.data();
    mesh.triangles = triangles.data();
    // Of friction 0.5, so that the wheels' grip at rest (4 x 0.5 of the weight) gives way to a full pedal.
    phys::MaterialDesc concrete;
    concrete.dynamicFriction = concrete.staticFriction = 0.5f;
    phys::TriangleMeshShapeDesc room;
    room.materialIndex = scene->createMaterial(concrete)->getMaterialIndex();
    room.meshData = sdk->createTriangleMesh(mesh);
    ASSERT_NE(room.meshData, nullptr);
    phys::ActorDesc roomActor;
    roomActor.shapes.push_back(&room);
    ASSERT_NE(scene->createActor(roomActor), nullptr);

    NxVehicleDesc d = carDesc();
    static_cast<phys::BoxShapeDesc&>(*d.carShapes[0]).dimensions = { 1.5f, 0.25f, 0.75f };
    d.mass = 1200.0f;
    d.motorForce = 20000.0f;
    d.maxVelocity = 12.0f;
    for (size_t i = 0; i < d.carWheels.size(); ++i) {
        NxWheelDesc& w = *d.carWheels[i];
        w.position = { i < 2 ? -1.5f : 1.5f, -0.49f, i % 2 ? 0.75f : -0.75f };
        w.wheelRadius = kRadius;
        w.springRestitution = 27250.0f;
        w.springDamping = 4920.0f;
        w.frictionToSide = 0.9f;
        w.frictionToFront = 0.5f;
    }
    d.steeringTurnPoint = { -1.5f, 0, 0 };
    d.steeringSteerPoint = { 1.5f, 0, 0 };
    d.position = { 0.0f, kFloor + 0.49f + 2.0f * kRadius + 0.5f, 0.0f };
    NxVehicle* v = makeCar(d);
    ASSERT_NE(v, nullptr);
    drive(*v, 0.0f, 0.0f, false, 120);
    const float rideHeight = v->actor->getGlobalPosition().y;
    const auto lean = [&] {
        const float up = v->actor->getGlobalOrientation().getColumn(1).y;
        return std::acos(std::clamp(up, -1.0f, 1.0f)) * 57.29578f;
    };
    for (float yaw : { 0.5236f, -0.5236f })
        for (float speed : { 4.0f, 8.0f, 11.0f }) {
            SCOPED_TRACE(testing::Message() << "yaw " << yaw << " at " << speed << " m/s");
            // The nose's corner a metre short of the wall, the pedal held for a second, then seven seconds of
            // rolling on along the wall to a stop.
            const phys::Mat34 pose(phys::Mat33::rotY(yaw), { kWallX - 2.88f, rideHeight, 0.0f });
            v->actor->setGlobalPose(pose);
            v->actor->setLinearVelocity(pose.M.getColumn(0) * speed);
            v->actor->setAngularVelocity({ 0, 0, 0 });
            drive(*v, 0.0f, 1.0f, false, 60);
            drive(*v, 0.0f, 0.0f, false, 420);
            EXPECT_LT(lean(), 6.0f) << "the truck does not stand on its wheels";
            EXPECT_NEAR(v->actor->getGlobalPosition().y, rideHeight, 0.1f);
            const phys::Vec3 stopped = v->actor->getGlobalPosition();
            drive(*v, 0.0f, -1.0f, false, 60);
            drive(*v, 0.0f, 0.0f, false, 1);
            // It may have swung round along the wall: away is any way.
            phys::Vec3 moved = v->actor->getGlobalPosition() - stopped;
            moved.y = 0.0f;
            EXPECT_GT(moved.magnitude(), 1.0f) << "the truck was not driven away";
            EXPECT_LT(lean(), 6.0f);
        }
    delete v;
}
