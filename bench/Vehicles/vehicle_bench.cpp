// Twenty cars driving on flat ground, one fixed step of all of them per iteration: our vehicles (sprung swept
// capsules with their tyre friction, stepped through the registry) against Bullet's own ray-cast vehicle doing
// the same (same body, mass, wheel places, radius, suspension and drive). After the run both sides must have every
// car upright and driving forward at more than 5 m/s.
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kCars = 20;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kG = 9.81f, kMass = 1000.0f, kRadius = 0.35f, kMotorForce = 16000.0f, kTopSpeed = 20.0f;
constexpr float kSag = 0.08f; // how far the springs give under the car's weight
const float kSpring = kMass * kG / 4.0f / kSag; // per wheel
const float kWheelX[4] = { -0.9f, -0.9f, 0.9f, 0.9f }, kWheelZ[4] = { -0.6f, 0.6f, -0.6f, 0.6f };

// Cars stand in a grid 10 m apart and drive straight ahead along +x, their front wheels held straight.
float StartX(int i)
{
    return float(i % 5) * 10.0f;
}
float StartZ(int i)
{
    return float(i / 5) * 10.0f;
}

class Silent : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

class WheelReport : public phys::UserContactReport {
public:
    void onContactNotify(phys::ContactPair& pair, uint32_t) override
    {
        for (int i = 0; i < 2; ++i)
            if (pair.actors[i] && pair.actors[i]->userData)
                static_cast<NxVehicle*>(pair.actors[i]->userData)->onWheelContacts(pair, i);
    }
};

struct OurCars {
    Silent output;
    WheelReport report;
    phys::PhysicsSdk* sdk = nullptr;
    phys::Scene* scene = nullptr;
    std::vector<NxVehicle*> cars;

    OurCars()
    {
        sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &output);
        phys::SceneDesc desc;
        desc.gravity = { 0, -kG, 0 };
        desc.userContactReport = &report;
        scene = sdk->createScene(desc);
        scene->setTiming(kDt, 8, phys::TimeStepMethod::Fixed);
        phys::MaterialDesc ground;
        ground.dynamicFriction = ground.staticFriction = 1.0f;
        scene->getMaterialFromIndex(0)->loadFromDesc(ground);
        scene->setActorGroupPairFlags(0, 0, phys::kNotifyOnTouch | phys::kNotifyOnStartTouch);
        phys::PlaneShapeDesc plane;
        phys::ActorDesc planeActor;
        planeActor.shapes.push_back(&plane);
        scene->createActor(planeActor);
        for (int i = 0; i < kCars; ++i) {
            NxVehicleDesc d;
            auto box = std::make_unique<phys::BoxShapeDesc>();
            box->dimensions = { 1.2f, 0.25f, 0.7f };
            d.carShapes.push_back(std::move(box));
            d.mass = kMass;
            d.motorForce = kMotorForce;
            d.steeringMaxAngle = 30.0f;
            d.digitalSteeringDelta = 0.04f;
            d.maxVelocity = kTopSpeed;
            d.centerOfMass = { 0.0f, -0.7f, 0.0f };
            for (int w = 0; w < 4; ++w) {
                auto wheel = std::make_unique<NxWheelDesc>();
                wheel->position = { kWheelX[w], -0.1f, kWheelZ[w] };
                wheel->wheelRadius = kRadius;
                wheel->wheelSuspension = 1.0f;
                const float m = (wheel->wheelSuspension + kRadius) / wheel->wheelSuspension;
                wheel->springRestitution = kSpring / m;
                wheel->springDamping = 2.0f * std::sqrt(kSpring * kMass / 4.0f) / m;
                wheel->frictionToSide = 0.99f;
                wheel->frictionToFront = 0.2f;
                wheel->wheelFlags = w < 2 ? 12 : 13;
                d.carWheels.push_back(std::move(wheel));
            }
            d.steeringTurnPoint = { -0.9f, 0, 0 };
            d.steeringSteerPoint = { 0.9f, 0, 0 };
            d.position = { StartX(i), 0.1f + 2.0f * kRadius + 0.5f, StartZ(i) };
            NxVehicle* v = NxVehicle::create(*scene, &d);
            v->enabled = true;
            cars.push_back(v);
        }
    }
    ~OurCars()
    {
        NxAllVehicles::releaseAllVehicles(scene);
        sdk->release();
    }
    void step(float pedal)
    {
        scene->simulate(kDt);
        scene->flushStream();
        scene->fetchResults(phys::kRigidBodyFinished, true);
        for (int i = 0; i < kCars; ++i)
            cars[size_t(i)]->setControls(0.0f, true, pedal, true, false);
        NxAllVehicles::updateAllVehicles(kDt);
    }
    bool allOnTheirWay() const
    {
        for (int i = 0; i < kCars; ++i) {
            const phys::Mat34 pose = cars[size_t(i)]->actor->getGlobalPose();
            const phys::Vec3 v = cars[size_t(i)]->actor->getLinearVelocity();
            if (pose.M.getColumn(1).y < 0.9f || v.dot(pose.M.getColumn(0)) < 5.0f)
                return false;
        }
        return true;
    }
};

struct BulletCars {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher { &configuration };
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world { &dispatcher, &broadphase, &solver, &configuration };
    btStaticPlaneShape planeShape { btVector3(0, 1, 0), 0 };
    btRigidBody plane { 0, nullptr, &planeShape };
    btBoxShape box { btVector3(1.2f, 0.25f, 0.7f) };
    btCompoundShape hull; // the box above the mass centre, as our cars' centre of mass lies 0.7 below the box's
    btDefaultVehicleRaycaster raycaster { &world };
    btRaycastVehicle::btVehicleTuning tuning;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;

    BulletCars()
    {
        world.setGravity(btVector3(0, -kG, 0));
        world.addRigidBody(&plane);
        hull.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.7f, 0)), &box);
        btVector3 inertia;
        hull.calculateLocalInertia(kMass, inertia);
        tuning.m_suspensionStiffness = kSpring / kMass; // per unit of mass, as Bullet takes it
        tuning.m_suspensionDamping = 2.0f * std::sqrt(tuning.m_suspensionStiffness);
        tuning.m_suspensionCompression = tuning.m_suspensionDamping;
        tuning.m_frictionSlip = 1.0f;
        tuning.m_maxSuspensionTravelCm = 100.0f;
        for (int i = 0; i < kCars; ++i) {
            btTransform start(
                btQuaternion::getIdentity(), btVector3(StartX(i), 0.1f + 2.0f * kRadius + 0.5f - 0.7f, StartZ(i)));
            states.push_back(std::make_unique<btDefaultMotionState>(start));
            bodies.push_back(std::make_unique<btRigidBody>(kMass, states.back().get(), &hull, inertia));
            btRigidBody* body = bodies.back().get();
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body);
            cars.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
            btRaycastVehicle& car = *cars.back();
            car.setCoordinateSystem(2, 1, 0); // right z, up y, forward x
            world.addVehicle(&car);
            for (int w = 0; w < 4; ++w) {
                // Connection points in the body frame (its origin is the mass centre, 0.7 below the box).
                const btVector3 at(kWheelX[w], -0.1f + 0.7f, kWheelZ[w]);
                car.addWheel(at, btVector3(0, -1, 0), btVector3(0, 0, 1), 0.5f + kRadius, kRadius, tuning, w >= 2);
            }
        }
    }
    ~BulletCars()
    {
        for (auto& car : cars)
            world.removeVehicle(car.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeRigidBody(&plane);
    }
    void step(float pedal)
    {
        for (int i = 0; i < kCars; ++i) {
            btRaycastVehicle& car = *cars[size_t(i)];
            const bool fast = std::fabs(car.getCurrentSpeedKmHour()) / 3.6f >= kTopSpeed;
            for (int w = 0; w < 4; ++w) {
                car.applyEngineForce(fast ? 0.0f : kMotorForce * pedal / 4.0f / kRadius / 4.0f, w);
                if (w >= 2)
                    car.setSteeringValue(0.0f, w);
            }
        }
        world.stepSimulation(kDt, 0, kDt);
    }
    bool allOnTheirWay() const
    {
        for (int i = 0; i < kCars; ++i) {
            const btTransform& pose = bodies[size_t(i)]->getCenterOfMassTransform();
            const btVector3 v = bodies[size_t(i)]->getLinearVelocity();
            if (pose.getBasis().getColumn(1).y() < 0.9f || v.dot(pose.getBasis().getColumn(0)) < 5.0f)
                return false;
        }
        return true;
    }
};

// Settles the cars, then one step of all of them per iteration with the pedal down; at least two seconds of
// driving run before the check.
template <typename Cars> void DriveTwenty(benchmark::State& state)
{
    Cars cars;
    for (int i = 0; i < 60; ++i)
        cars.step(0.0f);
    for (auto _ : state)
        cars.step(1.0f);
    for (int64_t i = int64_t(state.iterations()); i < 120; ++i)
        cars.step(1.0f);
    if (!cars.allOnTheirWay())
        state.SkipWithError("a car is not upright and on its way");
    state.SetItemsProcessed(state.iterations() * kCars);
}

void BM_TwentyVehiclesDriving(benchmark::State& state)
{
    DriveTwenty<OurCars>(state);
}
BENCHMARK(BM_TwentyVehiclesDriving)->Unit(benchmark::kMicrosecond);

void BM_TwentyBulletRaycastVehiclesDriving(benchmark::State& state)
{
    DriveTwenty<BulletCars>(state);
}
BENCHMARK(BM_TwentyBulletRaycastVehiclesDriving)->Unit(benchmark::kMicrosecond);

} // namespace
