// The sample level's physics step through the game's manager (terrain chunks cooked from the sample map,
// game bodies of the sample crate with their contact handling) with 300 bodies resting and 30 moving, against
// the same scene built directly in Bullet, in the same run. Counters give the milliseconds per 1/60 s step
// of each and the ratio game / Bullet. Both sides must end in the same state (none through the floor, about
// as many asleep, the same mean height), or the benchmark reports an error.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "persons/mesh_table.h"
#include "platform/gfx/device.h"
#include "render/mesh.h"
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
constexpr double kSameHeight = 0.05;
constexpr int kSameAsleep = (kResting + kMoving) / 20;
const phys::Vec3 kLaunch(0.0f, 4.0f, 0.0f);

struct Ended {
    double msPerStep = 0;
    double meanHeight = 0;
    int asleep = 0;
    int fallen = 0;
};

// The sample level: its map read by the game's loader and its terrain built by the level physics build.
struct SampleLevel {
    std::string oldDir;
    std::unique_ptr<Physics> physics;
    int crate = -1;
    std::vector<phys::Vec3> floorPlaces;
    std::vector<phys::Vec3> starts; // resting boxes first, then the moving ones
    float floorMin = 0;

    SampleLevel()
    {
        oldDir = std::filesystem::current_path().string();
        std::filesystem::current_path(ENGINE_DATA_DIR);
        DestroyFileSystem();
        D3DDevice = nullptr;
        CurrentMapSlot = 0;
        if (!LoadMap(&LevelMaps[0], "maps/sample.map", kMapLoadGame))
            return;
        crate = LoadMesh("models/dynamic_box.msh", 0);
        physics = std::make_unique<Physics>();
        physics->createLevelPhysics("test");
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
        // moving boxes on the first 30 places, where they land alone.
        const int places = int(floorPlaces.size());
        for (int i = kMoving; i < places && int(starts.size()) < kResting; ++i)
            starts.push_back(floorPlaces[size_t(i)]);
        for (int i = kMoving; i < places && int(starts.size()) < kResting; ++i)
            starts.push_back(floorPlaces[size_t(i)] + phys::Vec3(0, 2 * kHalf + 0.02f, 0));
        for (int i = 0; i < kMoving && i < places; ++i)
            starts.push_back(floorPlaces[size_t(i)]);
    }
    ~SampleLevel()
    {
        physics.reset();
        ClearMap(&LevelMaps[0]);
        DestroyFileSystem();
        std::error_code ec;
        std::filesystem::current_path(oldDir, ec);
    }
    bool ready() const { return physics && crate >= 0 && int(starts.size()) >= kResting + kMoving; }
};

void Count(Ended& e, float floorMin, float y, bool asleep)
{
    e.meanHeight += double(y) / (kResting + kMoving);
    e.asleep += asleep ? 1 : 0;
    e.fallen += y < floorMin ? 1 : 0;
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
            for (int m = kResting; m < int(bodies.size()); ++m)
                bodies[size_t(m)]->getActor()->setLinearVelocity(kLaunch);
        physics.simulate(kStep);
        physics.fetchResults();
    }
    e.msPerStep = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kSteps;
    for (GameDynamicBody* b : bodies)
        Count(e, level.floorMin, b->getActor()->getGlobalPosition().y, b->getActor()->isSleeping());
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
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
    std::vector<std::unique_ptr<btBvhTriangleMeshShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> floors;
    for (TerrainMeshChunk* c : level.physics->m_levelPhysic->m_chunks) {
        if (c->triangleCount == 0)
            continue;
        arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(int(c->triangleCount), c->indices.data(),
            3 * int(sizeof(int32_t)), int(c->vertexCount), c->vertices.data(), 3 * int(sizeof(float))));
        shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(arrays.back().get(), true));
        floors.push_back(std::make_unique<btCollisionObject>());
        floors.back()->setCollisionShape(shapes.back().get());
        floors.back()->setFriction(friction);
        floors.back()->setRestitution(restitution);
        world.addCollisionObject(floors.back().get());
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
                bodies[size_t(m)]->activate(true);
                bodies[size_t(m)]->setLinearVelocity(btVector3(kLaunch.x, kLaunch.y, kLaunch.z));
            }
        world.stepSimulation(kStep, 1, kStep);
    }
    e.msPerStep = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kSteps;
    for (auto& b : bodies)
        Count(e, level.floorMin, float(b->getWorldTransform().getOrigin().y()),
            b->getActivationState() == ISLAND_SLEEPING);
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
    for (auto& f : floors)
        world.removeCollisionObject(f.get());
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
    char ends[200];
    std::snprintf(ends, sizeof ends, " (game: %d asleep, %d fallen, mean height %.3f; Bullet: %d, %d, %.3f)", a.asleep,
        a.fallen, a.meanHeight, b.asleep, b.fallen, b.meanHeight);
    if (a.fallen || b.fallen)
        state.SkipWithError((std::string("bodies fell through the floor") + ends).c_str());
    else if (std::abs(a.asleep - b.asleep) > kSameAsleep)
        state.SkipWithError((std::string("the two sides ended with different numbers asleep") + ends).c_str());
    else if (std::fabs(a.meanHeight - b.meanHeight) > kSameHeight)
        state.SkipWithError((std::string("the two sides ended at different mean heights") + ends).c_str());
}
BENCHMARK(BM_SampleLevelStep300Resting30Moving)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
