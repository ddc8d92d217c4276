// Twenty cars driving on the second sample level's map, one fixed step of all of them per iteration: our vehicles
// (sprung swept capsules with their tyre friction) in the physics manager's scene over the terrain its level
// build makes of the map, stepped as the game steps them, against Bullet's own ray-cast vehicle on the same
// triangles (same body, mass, wheel places, radius, suspension and drive).
//
// The map's two rooms (10 m square each) hold the cars in four rows of five lanes 3.3 m long; every half second
// (an episode) the cars are put back where they settled and pull away again with the pedal down, up to 1.5 m/s,
// so none leaves its lane. After the run both sides drive one more episode, and every car must be upright, on
// the floor where it started and between 0.3 and 1.13 m further on along its lane.
#include "PhysX/ContactReport.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicles.h"
#include "box_car.h"
#include "core/file_system.h"
#include "platform/os/paths.h"
#include "world/level_map.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace box_car;

constexpr int kCars = 20;
constexpr int kEpisode = 30; // steps
constexpr float kDt = 1.0f / 60.0f;
constexpr float kMotorForce = 16000.0f, kTopSpeed = 1.5f;

// Lanes along +x: three in the first room (x 0 to 10), two in the second; rows 2.5 m apart across both rooms.
float StartX(int i)
{
    const int lane = i % 5;
    return (lane < 3 ? 0.0f : 10.0f) + float(lane % 3) * 10.0f / 3.0f + 1.4f;
}
float StartZ(int i)
{
    return 1.25f + float(i / 5) * 2.5f;
}

// Where a car that was put back at `start` stands after an episode: upright, as high as it started, on its row,
// from 0.3 m on along its lane to no further than the top speed and one step's push beyond it would take it.
bool InItsLane(const btVector3& start, const btVector3& at, float up)
{
    constexpr float kFurthest = (kTopSpeed + kMotorForce / kRadius / kMass * kDt) * kEpisode * kDt; // 1.13 m
    const btVector3 d = at - start;
    return up > 0.9f && d.x() > 0.3f && d.x() < kFurthest && std::fabs(d.y()) < 0.1f && std::fabs(d.z()) < 0.05f;
}

// The game's data folder with the second sample level's map in the main map slot, loaded once as the level load
// does it; logs go to a folder of its own.
class RoomsMap {
public:
    RoomsMap()
    {
        std::string templ = (fs::temp_directory_path() / "vehicles_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_old = fs::current_path().string();
        fs::current_path(ENGINE_DATA_DIR);
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        CurrentMapSlot = 0;
        ClearMap(&LevelMaps[0]);
        loaded = LoadMap(&LevelMaps[0], "maps/rooms.map", kMapLoadGame);
    }
    ~RoomsMap()
    {
        ClearMap(&LevelMaps[0]);
        DestroyFileSystem();
        std::error_code ec;
        fs::current_path(m_old, ec);
        fs::remove_all(m_dir, ec);
    }
    bool loaded = false;

private:
    std::string m_dir, m_old;
};

bool LoadRoomsMap()
{
    static RoomsMap map;
    return map.loaded;
}

struct OurCars {
    WheelReport report; // outlives the manager, whose scene reports to it
    Physics physics;
    std::vector<NxVehicle*> cars;
    std::vector<phys::Mat34> starts;

    OurCars()
    {
        physics.createLevelPhysics("rooms");
        // The wheels' contacts go straight to their cars (the game's vehicle records are not made here).
        physics.m_scene->setUserContactReport(&report);
        for (int i = 0; i < kCars; ++i) {
            const NxVehicleDesc d = Desc({ StartX(i), kRideHeight, StartZ(i) }, kMotorForce, kTopSpeed);
            NxVehicle* v = NxVehicle::create(*physics.m_scene, &d);
            if (!v)
                continue;
            v->enabled = true;
            // As the game's vehicles: the vehicle actor group, and the vehicle collision group on every shape,
            // the wheels' too.
            v->actor->setGroup(kActorGroupVehicle);
            SetActorCollisionGroup(v->actor, 15);
            cars.push_back(v);
        }
    }
    bool ready() const { return cars.size() == size_t(kCars) && !physics.m_levelPhysic->m_terrainActors.empty(); }
    void step(float pedal)
    {
        physics.simulate(kDt);
        physics.fetchResults();
        for (NxVehicle* car : cars)
            car->setControls(0.0f, true, pedal, true, false);
        NxAllVehicles::updateAllVehicles(kDt);
    }
    void keepStarts()
    {
        starts.clear();
        for (NxVehicle* car : cars)
            starts.push_back(car->actor->getGlobalPose());
    }
    void putBack()
    {
        for (size_t i = 0; i < cars.size(); ++i) {
            cars[i]->actor->setGlobalPose(starts[i]);
            cars[i]->actor->setLinearVelocity({});
            cars[i]->actor->setAngularVelocity({});
        }
    }
    bool allInTheirLanes() const
    {
        for (size_t i = 0; i < cars.size(); ++i) {
            const phys::Mat34 pose = cars[i]->actor->getGlobalPose();
            const phys::Vec3 s = starts[i].t, p = pose.t;
            if (!InItsLane(btVector3(s.x, s.y, s.z), btVector3(p.x, p.y, p.z), pose.M.getColumn(1).y))
                return false;
        }
        return true;
    }
    // How far the cars went along their lanes since they were put back (metres, their mean).
    double meanAdvance() const
    {
        double sum = 0.0;
        for (size_t i = 0; i < cars.size(); ++i)
            sum += cars[i]->actor->getGlobalPose().t.x - starts[i].t.x;
        return cars.empty() ? 0.0 : sum / double(cars.size());
    }
};

// The triangles (metres, three corners each) of the terrain that the level physics build makes of the loaded map.
std::vector<btVector3> TerrainTriangles()
{
    Physics physics;
    physics.createLevelPhysics("rooms");
    std::vector<btVector3> corners;
    for (const TerrainMeshChunk* c : physics.m_levelPhysic->m_chunks)
        for (const int32_t k : c->indices)
            corners.emplace_back(
                c->vertices[size_t(k) * 3], c->vertices[size_t(k) * 3 + 1], c->vertices[size_t(k) * 3 + 2]);
    return corners;
}

struct BulletCars {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher { &configuration };
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world { &dispatcher, &broadphase, &solver, &configuration };
    btTriangleMesh terrain;
    std::unique_ptr<btBvhTriangleMeshShape> terrainShape;
    std::unique_ptr<btRigidBody> ground;
    btBoxShape box { btVector3(kHalfSize.x, kHalfSize.y, kHalfSize.z) };
    btCompoundShape hull; // the box above the mass centre, as our cars' mass centre lies below the box's
    btDefaultVehicleRaycaster raycaster { &world };
    btRaycastVehicle::btVehicleTuning tuning;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    std::vector<btTransform> starts;

    BulletCars()
    {
        world.setGravity(btVector3(0, -kG, 0));
        const std::vector<btVector3> corners = TerrainTriangles();
        for (size_t i = 0; i + 2 < corners.size(); i += 3)
            terrain.addTriangle(corners[i], corners[i + 1], corners[i + 2]);
        if (corners.empty())
            return;
        terrainShape = std::make_unique<btBvhTriangleMeshShape>(&terrain, true);
        ground = std::make_unique<btRigidBody>(0, nullptr, terrainShape.get());
        world.addRigidBody(ground.get());
        hull.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, -kCentreOfMassY, 0)), &box);
        btVector3 inertia;
        hull.calculateLocalInertia(kMass, inertia);
        tuning.m_suspensionStiffness = kSpring / kMass; // per unit of mass, as Bullet takes it
        tuning.m_suspensionDamping = 2.0f * std::sqrt(tuning.m_suspensionStiffness);
        tuning.m_suspensionCompression = tuning.m_suspensionDamping;
        tuning.m_frictionSlip = 1.0f;
        tuning.m_maxSuspensionTravelCm = kSuspension * 100.0f;
        for (int i = 0; i < kCars; ++i) {
            const btTransform start(
                btQuaternion::getIdentity(), btVector3(StartX(i), kRideHeight + kCentreOfMassY, StartZ(i)));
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
                // Connection points in the body frame, whose origin is the mass centre.
                const btVector3 at(kWheelX[w], kWheelY - kCentreOfMassY, kWheelZ[w]);
                car.addWheel(
                    at, btVector3(0, -1, 0), btVector3(0, 0, 1), kSuspension * 0.5f + kRadius, kRadius, tuning, w >= 2);
            }
        }
    }
    ~BulletCars()
    {
        for (auto& car : cars)
            world.removeVehicle(car.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        if (ground)
            world.removeRigidBody(ground.get());
    }
    bool ready() const { return ground && cars.size() == size_t(kCars); }
    void step(float pedal)
    {
        for (auto& car : cars) {
            const bool fast = std::fabs(car->getCurrentSpeedKmHour()) / 3.6f >= kTopSpeed;
            for (int w = 0; w < 4; ++w) {
                // Our vehicle shares the motor force among its four wheels as a torque, each wheel pushing with
                // that torque over its radius.
                car->applyEngineForce(fast ? 0.0f : kMotorForce * pedal / 4.0f / kRadius, w);
                if (w >= 2)
                    car->setSteeringValue(0.0f, w);
            }
        }
        world.stepSimulation(kDt, 0, kDt);
    }
    void keepStarts()
    {
        starts.clear();
        for (auto& body : bodies)
            starts.push_back(body->getCenterOfMassTransform());
    }
    void putBack()
    {
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->setCenterOfMassTransform(starts[i]);
            bodies[i]->setLinearVelocity(btVector3(0, 0, 0));
            bodies[i]->setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    bool allInTheirLanes() const
    {
        for (size_t i = 0; i < bodies.size(); ++i) {
            const btTransform& pose = bodies[i]->getCenterOfMassTransform();
            if (!InItsLane(starts[i].getOrigin(), pose.getOrigin(), pose.getBasis().getColumn(1).y()))
                return false;
        }
        return true;
    }
    double meanAdvance() const
    {
        double sum = 0.0;
        for (size_t i = 0; i < bodies.size(); ++i)
            sum += bodies[i]->getCenterOfMassTransform().getOrigin().x() - starts[i].getOrigin().x();
        return bodies.empty() ? 0.0 : sum / double(bodies.size());
    }
};

// Settles the cars, then one step of all of them per iteration with the pedal down, putting them back at the
// start of every episode; one more episode before the check.
template <typename Cars> void DriveTwenty(benchmark::State& state)
{
    if (!LoadRoomsMap()) {
        state.SkipWithError("maps/rooms.map did not load");
        return;
    }
    Cars cars;
    if (!cars.ready()) {
        state.SkipWithError("the cars or the terrain were not built");
        return;
    }
    for (int i = 0; i < 60; ++i)
        cars.step(0.0f);
    cars.keepStarts();
    int64_t step = 0;
    for (auto _ : state) {
        if (step++ % kEpisode == 0)
            cars.putBack();
        cars.step(1.0f);
    }
    cars.putBack();
    for (int i = 0; i < kEpisode; ++i)
        cars.step(1.0f);
    if (!cars.allInTheirLanes())
        state.SkipWithError("a car is not upright and on its way along its lane");
    state.counters["advance_m"] = cars.meanAdvance(); // the episode's mean way along the lanes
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
