// The sample level's physics step through the game's manager (terrain chunks cooked from the sample map,
// game bodies of the sample crate with their contact handling) with 300 bodies resting and 30 moving, against
// the same scene built directly in Bullet, in the same run. Counters give the milliseconds per 1/60 s step
// of each and the ratio game / Bullet. Both sides must end in the same state (none through the floor, about
// as many asleep, every body near where the same body ends on the other side) and the moving bodies must have
// risen at most launches, or the benchmark reports an error.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "persons/mesh_table.h"
#include "platform/gfx/device.h"
#include "render/mesh.h"
#include "sample_map_physics.h"
#include "world/level_map.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kResting = 300;
constexpr int kMoving = 30;
constexpr int kSettleSteps = 180;
constexpr int kSteps = 600;
constexpr int kLaunchEvery = 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalf = 0.25f; // the sample crate's collider, metres
// Metres between the two sides' end positions of one body. The two solvers differ in detail, and bodies that hit
// each other amplify the difference: resting bodies nudged by their neighbours end within a few centimetres (at
// most 0.18 m measured), the launched ones, which land on each other, within a box's length or so (0.72 m).
constexpr float kSameRestingPlace = 0.3f;
constexpr float kSameMovingPlace = 1.2f;
constexpr int kSameAsleep = (kResting + kMoving) / 20;
const phys::Vec3 kLaunch(0.0f, 4.0f, 0.0f);
// A launch at 4 m/s peaks about 0.8 m up after 0.41 s; 24 steps after a launch a moving body should be this far
// above where it was launched, unless it landed on another one: at least 80 % of the launches must rise.
constexpr int kPeakStep = 24;
constexpr float kRisen = 0.5f;
constexpr int kMostLaunches = kMoving * (kSteps / kLaunchEvery) * 8 / 10;

struct Ended {
    double msPerStep = 0;
    std::vector<phys::Vec3> places; // each body's end position, in the order of the level's starts
    int asleep = 0;
    int fallen = 0;
    int unrisen = 0; // launches after which a moving body had not risen
    std::vector<float> launchedAt = std::vector<float>(kResting + kMoving); // height at the last launch
};

// The sample level: its map read by the game's loader and its terrain built by the level physics build.
struct SampleLevel : SampleMapPhysics {
    int crate = -1;
    std::vector<phys::Vec3> floorPlaces;
    std::vector<phys::Vec3> starts; // resting boxes first, then the moving ones
    float floorMin = 0;

    SampleLevel()
    {
        if (!physics)
            return;
        crate = LoadMesh("models/dynamic_box.msh", 0);
        const LevelMap& map = LevelMaps[0];
        floorMin = map.boxMin[1] * 0.01f - 1.0f;
        // Floor points on a 0.6 m grid, found by rays from 1 m above the floor.
        for (float x = map.boxMin[0] * 0.01f + 0.5f; x < map.boxMax[0] * 0.01f - 0.5f; x += 0.6f)
            for (float z = map.boxMin[2] * 0.01f + 0.5f; z < map.boxMax[2] * 0.01f - 0.5f; z += 0.6f) {
                phys::Ray ray;
                ray.orig = phys::Vec3(x, map.boxMin[1] * 0.01f + 2.0f, z); // below any roof
                ray.dir = phys::Vec3(0, -1, 0);
                phys::RaycastHit hit;
                if (physics->m_scene->raycastClosestShape(ray, phys::kStaticShapes, hit) && hit.worldNormal.y > 0.95f)
                    floorPlaces.push_back(hit.worldImpact + phys::Vec3(0, kHalf + 0.01f, 0));
            }
        // Resting boxes on the floor places after the first 30, then a second layer on top of them; the
        // moving boxes on the first 30 places, where they rise and land together.
        const int places = int(floorPlaces.size());
        for (int i = kMoving; i < places && int(starts.size()) < kResting; ++i)
            starts.push_back(floorPlaces[size_t(i)]);
        for (int i = kMoving; i < places && int(starts.size()) < kResting; ++i)
            starts.push_back(floorPlaces[size_t(i)] + phys::Vec3(0, 2 * kHalf + 0.02f, 0));
        for (int i = 0; i < kMoving && i < places; ++i)
            starts.push_back(floorPlaces[size_t(i)]);
    }
    bool ready() const { return physics && crate >= 0 && int(starts.size()) >= kResting + kMoving; }
};

void Count(Ended& e, float floorMin, const phys::Vec3& place, bool asleep)
{
    e.places.push_back(place);
    e.asleep += asleep ? 1 : 0;
    e.fallen += place.y < floorMin ? 1 : 0;
}

void CheckRisen(Ended& e, int body, float y)
{
    e.unrisen += y - e.launchedAt[size_t(body)] < kRisen ? 1 : 0;
}

Ended RunGame(SampleLevel& level)
{
    Physics& physics = *level.physics;
    std::vector<GameDynamicBody*> bodies;
    const float scale[3] = { 1, 1, 1 };
    for (int i = 0; i < kResting + kMoving; ++i) {
        const phys::Vec3 p = level.starts[size_t(i)] * 100.0f;
        auto* body = new GameDynamicBody();
        if (!body->createFromMesh(level.crate, scale, p, gfx::Matrix::Identity(), 2, false)) {
            delete body;
            continue;
        }
        physics.m_gameDynBodies.push_back(body);
        bodies.push_back(body);
    }
    for (int i = 0; i < kSettleSteps; ++i) {
        physics.simulate(kStep);
        physics.fetchResults();
    }
    Ended e;
    const auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        if (i % kLaunchEvery == 0)
            for (int m = kResting; m < int(bodies.size()); ++m) {
                e.launchedAt[size_t(m)] = bodies[size_t(m)]->getActor()->getGlobalPosition().y;
                bodies[size_t(m)]->getActor()->setLinearVelocity(kLaunch);
            }
        physics.simulate(kStep);
        physics.fetchResults();
        if (i % kLaunchEvery == kPeakStep)
            for (int m = kResting; m < int(bodies.size()); ++m)
                CheckRisen(e, m, bodies[size_t(m)]->getActor()->getGlobalPosition().y);
    }
    e.msPerStep = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kSteps;
    for (GameDynamicBody* b : bodies)
        Count(e, level.floorMin, b->getActor()->getGlobalPosition(), b->getActor()->isSleeping());
    physics.releaseGameDynBodies();
    return e;
}

Ended RunBullet(SampleLevel& level)
{
    gDeactivationTime = 0.4f;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    // The scene's material 0, as the stand-in combines it (multiplied).
    phys::Material* material = level.physics->m_scene->getMaterialFromIndex(0);
    const float friction = material->getStaticFriction();
    const float restitution = material->getRestitution();
    // The same terrain triangles, one mesh per chunk.
    BulletTerrain terrain(world, *level.physics);
    for (auto& f : terrain.floors) {
        f->setFriction(friction);
        f->setRestitution(restitution);
    }
    const float skin = 0.0025f;
    btBoxShape box(btVector3(kHalf + skin, kHalf + skin, kHalf + skin));
    const float mass = 1.0f; // a model without a mass gets 1
    btVector3 inertia;
    box.calculateLocalInertia(mass, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kResting + kMoving; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &box, inertia);
        const phys::Vec3& p = level.starts[size_t(i)];
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        info.m_angularDamping = 0.05f;
        info.m_friction = friction;
        info.m_restitution = restitution;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    for (int i = 0; i < kSettleSteps; ++i)
        world.stepSimulation(kStep, 1, kStep);
    Ended e;
    const auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        if (i % kLaunchEvery == 0)
            for (int m = kResting; m < int(bodies.size()); ++m) {
                e.launchedAt[size_t(m)] = float(bodies[size_t(m)]->getWorldTransform().getOrigin().y());
                bodies[size_t(m)]->activate(true);
                bodies[size_t(m)]->setLinearVelocity(btVector3(kLaunch.x, kLaunch.y, kLaunch.z));
            }
        world.stepSimulation(kStep, 1, kStep);
        if (i % kLaunchEvery == kPeakStep)
            for (int m = kResting; m < int(bodies.size()); ++m)
                CheckRisen(e, m, float(bodies[size_t(m)]->getWorldTransform().getOrigin().y()));
    }
    e.msPerStep = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kSteps;
    for (auto& b : bodies) {
        const btVector3& o = b->getWorldTransform().getOrigin();
        Count(e, level.floorMin, phys::Vec3(float(o.x()), float(o.y()), float(o.z())),
            b->getActivationState() == ISLAND_SLEEPING);
    }
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
    return e;
}

void BM_SampleLevelStep300Resting30Moving(benchmark::State& state)
{
    SampleLevel level;
    if (!level.ready()) {
        char why[160];
        std::snprintf(why, sizeof why,
            "the sample level is not usable: map %d, crate %d, %d floor places for 330 bodies", level.physics ? 1 : 0,
            level.crate, int(level.starts.size()));
        state.SkipWithError(why);
        return;
    }
    Ended a, b;
    double game = 0, bullet = 0;
    for (auto _ : state) {
        a = RunGame(level);
        b = RunBullet(level);
        game += a.msPerStep;
        bullet += b.msPerStep;
    }
    const double n = double(state.iterations());
    state.counters["game_ms_per_step"] = game / n;
    state.counters["bullet_ms_per_step"] = bullet / n;
    state.counters["ratio"] = game / bullet;
    state.counters["game_asleep"] = a.asleep;
    state.counters["bullet_asleep"] = b.asleep;
    // The farthest a resting and a moving body ended from the same body on the other side (a body missing on one
    // side counts).
    float apart[2] = { 0.0f, 0.0f };
    int farthest[2] = { -1, -1 };
    if (a.places.size() != b.places.size())
        apart[0] = apart[1] = 1e9f;
    for (size_t i = 0; i < a.places.size() && i < b.places.size(); ++i) {
        const int moving = i >= size_t(kResting) ? 1 : 0;
        if ((a.places[i] - b.places[i]).magnitude() > apart[moving]) {
            apart[moving] = (a.places[i] - b.places[i]).magnitude();
            farthest[moving] = int(i);
        }
    }
    state.counters["resting_max_apart_m"] = apart[0];
    state.counters["moving_max_apart_m"] = apart[1];
    char ends[240];
    std::snprintf(ends, sizeof ends,
        " (game: %d bodies, %d asleep, %d fallen, %d launches without rising; Bullet: %d, %d, %d, %d; bodies %d and %d "
        "ended %.3f and %.3f m apart)",
        int(a.places.size()), a.asleep, a.fallen, a.unrisen, int(b.places.size()), b.asleep, b.fallen, b.unrisen,
        farthest[0], farthest[1], apart[0], apart[1]);
    if (a.fallen || b.fallen)
        state.SkipWithError((std::string("bodies fell through the floor") + ends).c_str());
    else if (kMoving * (kSteps / kLaunchEvery) - a.unrisen < kMostLaunches
        || kMoving * (kSteps / kLaunchEvery) - b.unrisen < kMostLaunches)
        state.SkipWithError((std::string("launched bodies did not rise") + ends).c_str());
    else if (std::abs(a.asleep - b.asleep) > kSameAsleep)
        state.SkipWithError((std::string("the two sides ended with different numbers asleep") + ends).c_str());
    else if (apart[0] > kSameRestingPlace || apart[1] > kSameMovingPlace)
        state.SkipWithError((std::string("the two sides ended with bodies in different places") + ends).c_str());
    else
        state.SetLabel(ends);
}
BENCHMARK(BM_SampleLevelStep300Resting30Moving)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
