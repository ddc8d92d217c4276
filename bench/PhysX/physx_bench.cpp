// The game's hot physics queries: ray casts in engine units through the manager against the same rays asked
// of the scene directly (the wrapper's cost), and character controller moves on a level-sized floor.
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

// A 200 m x 200 m terrain of 1 m cells (80,000 triangles) with gentle hills.
struct Level {
    Physics physics;
    std::vector<phys::Vec3> points;
    std::vector<uint32_t> triangles;

    Level()
    {
        constexpr int kCells = 200;
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
                points.emplace_back(float(x - 100), std::sin(x * 0.1f) * std::cos(z * 0.13f), float(z - 100));
        for (int z = 0; z < kCells; ++z)
            for (int x = 0; x < kCells; ++x) {
                const uint32_t i = uint32_t(z * (kCells + 1) + x);
                triangles.insert(triangles.end(), { i, i + kCells + 1, i + 1, i + 1, i + kCells + 1, i + kCells + 2 });
            }
        phys::TriangleMeshDesc mesh;
        mesh.numVertices = uint32_t(points.size());
        mesh.numTriangles = uint32_t(triangles.size() / 3);
        mesh.points = points.data();
        mesh.triangles = triangles.data();
        phys::TriangleMeshShapeDesc shape;
        shape.meshData = physics.m_physSDK->createTriangleMesh(mesh);
        phys::ActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.group = 1;
        physics.m_scene->createActor(desc);
    }
};

Level& TheLevel()
{
    static Level level;
    return level;
}

// Deterministic ray origins over the level (centimetres), pointing down and a little sideways.
gfx::Vector3 Origin(int i)
{
    return gfx::Vector3(float((i * 7919) % 18000 - 9000), 500.0f, float((i * 104729) % 18000 - 9000));
}
const gfx::Vector3 kDirection(0.1f, -1.0f, 0.05f);

void BM_RayCastClosestInEngineUnits(benchmark::State& state)
{
    Level& level = TheLevel();
    phys::RaycastHit hit;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RayCastClosest(Origin(i++), kDirection, 2000.0f, hit, 0xFFFFFFFFu, 3));
    }
    level.physics.m_raycastClosestCount = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayCastClosestInEngineUnits);

void BM_SceneRaycastClosestDirect(benchmark::State& state)
{
    Level& level = TheLevel();
    phys::RaycastHit hit;
    phys::Vec3 dir(kDirection.x, kDirection.y, kDirection.z);
    dir.normalize();
    int i = 0;
    for (auto _ : state) {
        const gfx::Vector3 o = Origin(i++);
        const phys::Ray ray { phys::Vec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), dir };
        benchmark::DoNotOptimize(
            level.physics.m_scene->raycastClosestShape(ray, phys::kAllShapes, hit, 0xFFFFFFFFu, 20.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneRaycastClosestDirect);

// One game tick of a walking person: sideways motion plus gravity over the hills.
void BM_ControllerMoveOnTerrain(benchmark::State& state)
{
    Level& level = TheLevel();
    phys::CapsuleControllerDesc desc;
    desc.radius = 0.3f;
    desc.height = 1.0f;
    desc.skinWidth = 0.02f;
    desc.stepOffset = 0.3f;
    desc.position = phys::ExtendedVec3(0, 3, 0);
    phys::Controller* c = level.physics.m_controllerManager->createController(level.physics.m_scene, desc);
    int i = 0;
    for (auto _ : state) {
        const float a = float(i++) * 0.01f;
        uint32_t flags = 0;
        c->move(phys::Vec3(std::cos(a) * 0.05f, -0.16f, std::sin(a) * 0.05f), 0xFFFFFFFFu, 0.000001f, flags);
        benchmark::DoNotOptimize(flags);
    }
    level.physics.m_controllerManager->releaseController(*c);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerMoveOnTerrain);

} // namespace
