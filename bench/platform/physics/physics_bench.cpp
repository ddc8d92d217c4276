// The stand-in against the same scenes built directly in Bullet, in the same run:
// 1,000 boxes dropped in ten layers on a triangle-mesh floor for 600 steps of 1/60 s (most are still moving
// in their heaps at the end: they fall, scatter and pile up, which is the work measured), and 100,000 ray casts against
// a level-sized triangle mesh. Counters give the times, the rays per second and the ratio stand-in / Bullet. Both sides
// must end in the same state (mean height, as many boxes asleep, none fallen through the floor; the same ray hits), or
// the benchmark reports an error.
#include "platform/physics/physics.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 1000;
constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kRays = 100000;
// Ends closer than this count as the same: mean heights of the boxes (m), and boxes asleep (5%).
constexpr double kSameHeight = 0.05;
// 50 boxes of the 1,000.
constexpr int kSameAsleep = kBoxes / 20;

// A square grid mesh with gentle waves: n x n cells, two triangles each.
struct Terrain {
    // (n + 1) x (n + 1) points and 2 x n x n triangles; n = 100 gives 10,201 points and 20,000
    // triangles.
    std::vector<phys::Vec3> points;
    std::vector<uint32_t> triangles;
    Terrain(int n, float size, float waves)
    {
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) {
                // The grid is centred on the origin: a size of 60 runs from -30 to 30 on both
                // axes.
                float fx = (float(x) / float(n) - 0.5f) * size, fz = (float(z) / float(n) - 0.5f) * size;
                points.push_back({ fx, waves * std::sin(fx * 0.37f) * std::cos(fz * 0.23f), fz });
            }
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                uint32_t i = uint32_t(z * (n + 1) + x);
                uint32_t j = i + uint32_t(n + 1);
                // Both triangles are wound so that their normals point up. With n = 100 the first
                // cell gives 0, 101, 1 and 1, 101, 102.
                triangles.insert(triangles.end(), { i, j, i + 1, i + 1, j, j + 1 });
            }
    }
};

// Small deterministic generator (no C library rand).
struct Lcg {
    // The fixed seed gives every run the same sequence, and so the same rays.
    uint32_t s = 12345;
    float next()
    {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result is at least 0 and always below 1.
        return float(s >> 8) / float(1u << 24);
    }
};

// Units digit for x, tens for z, hundreds for the layer: box 234 starts at (-1.2, 4.4, -2.4). At a
// spacing of 1.2 the boxes, 0.8 wide, do not touch at the start even when turned, as their half
// diagonal is only 0.57.
phys::Vec3 BoxPosition(int i)
{
    return { float(i % 10) * 1.2f - 6, 2.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6 };
}

// Swallows messages and lets the run go on after an assertion, so that no printing falls into the
// measured time.
struct OutputToNothing : phys::OutputStream {
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

// Where the boxes ended.
struct Ended {
    double seconds = 0;
    double meanHeight = 0;
    int asleep = 0;
    int fallen = 0; // below the lowest point of the floor
};

// Lowest point of the floor's waves, less a box.
constexpr float kBelowFloor = -0.5f - 0.8f;

// Each height is divided by kBoxes as it is added, so meanHeight is a mean only after exactly
// kBoxes calls. A box that slid off the edge of the floor and dropped below the limit counts as
// fallen too.
void Count(Ended& s, float height, bool asleep)
{
    s.meanHeight += double(height) / kBoxes;
    s.asleep += asleep ? 1 : 0;
    s.fallen += height < kBelowFloor ? 1 : 0;
}

// Builds the scene, times only the steps, then reads the boxes. It must start from the same
// positions, turns, sizes and masses as DropBullet, or the comparison of the ends means nothing.
Ended DropStandIn(const Terrain& t)
{
    OutputToNothing out;
    phys::PhysicsSdk* sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &out);
    phys::SceneDesc sd;
    sd.gravity = { 0, -9.81f, 0 };
    phys::Scene* scene = sdk->createScene(sd);
    // The fixed step equals the time passed to each simulate call, matching the single substep on
    // the Bullet side.
    scene->setTiming(kStep, 8, phys::TimeStepMethod::Fixed);
    // Bullet's own defaults for the surface: friction 0.5 on both sides, multiplied; no bounce.
    phys::Material* surface = scene->getMaterialFromIndex(0);
    surface->setDynamicFriction(0.5f);
    surface->setStaticFriction(0.5f);
    surface->setFrictionCombineMode(phys::CombineMode::Multiply);
    phys::TriangleMeshDesc md;
    md.numVertices = uint32_t(t.points.size());
    md.numTriangles = uint32_t(t.triangles.size() / 3);
    // The descriptor only points into the terrain's arrays, which must stay alive until the mesh
    // has been created.
    md.points = t.points.data();
    md.triangles = t.triangles.data();
    phys::TriangleMeshShapeDesc floorShape;
    floorShape.meshData = sdk->createTriangleMesh(md);
    phys::ActorDesc floor;
    floor.shapes.push_back(&floorShape);
    scene->createActor(floor);
    phys::BoxShapeDesc box;
    // Half extents, as in Bullet's box shape: the boxes are 0.8 on a side.
    box.dimensions = { 0.4f, 0.4f, 0.4f };
    phys::BodyDesc body;
    std::vector<phys::Actor*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        phys::ActorDesc d;
        d.shapes.push_back(&box);
        d.body = &body;
        // Density 100 over a volume of 0.512 is the 51.2 that DropBullet computes as its mass.
        d.density = 100;
        d.globalPose.t = BoxPosition(i);
        d.globalPose.M = phys::Mat33::rotY(float(i) * 0.1f);
        boxes.push_back(scene->createActor(d));
    }
    Ended result;
    auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        scene->simulate(kStep);
        // Waits for the step to finish, so the measured time holds all of its work and the next
        // simulate starts from a finished state.
        scene->fetchResults(phys::kRigidBodyFinished, true);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before the release below, which ends the life of the scene the actors belong to.
    for (phys::Actor* a : boxes)
        Count(result, a->getGlobalPosition().y, a->isSleeping());
    sdk->release();
    return result;
}

Ended DropBullet(const Terrain& t)
{
    // The stand-in's sleep interval (its bodies' wake counter).
    gDeactivationTime = 0.4f;
    // The world keeps pointers to these four. Being declared before it, they are destroyed after
    // it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    std::vector<btScalar> pts;
    for (const auto& p : t.points)
        pts.insert(pts.end(), { p.x, p.y, p.z });
    std::vector<int> idx(t.triangles.begin(), t.triangles.end());
    // Bullet's array does not copy: pts and idx must outlive the shape built on it and must not be
    // resized from here on.
    btTriangleIndexVertexArray array(
        int(idx.size() / 3), idx.data(), 3 * sizeof(int), int(t.points.size()), pts.data(), 3 * sizeof(btScalar));
    btBvhTriangleMeshShape floorShape(&array, true);
    btCollisionObject floor;
    floor.setCollisionShape(&floorShape);
    world.addCollisionObject(&floor);
    btBoxShape box(btVector3(0.4f, 0.4f, 0.4f));
    float mass = 100 * 0.8f * 0.8f * 0.8f;
    btVector3 inertia;
    // Bullet does not derive the inertia from the mass by itself; left at zero, the boxes would
    // not rotate under contact.
    box.calculateLocalInertia(mass, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kBoxes; ++i) {
        // No motion state is given, so the start pose goes into the construction info and the end
        // pose is read from the body's world transform.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &box, inertia);
        phys::Vec3 p = BoxPosition(i);
        info.m_startWorldTransform
            = btTransform(btQuaternion(btVector3(0, 1, 0), float(i) * 0.1f), btVector3(p.x, p.y, p.z));
        // The same body settings as the stand-in's defaults: sleep thresholds and angular damping.
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        info.m_angularDamping = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    Ended result;
    auto start = Clock::now();
    // At most one substep, exactly as long as the time passed in, so each call advances one step
    // without interpolation or leftover time.
    for (int i = 0; i < kSteps; ++i)
        world.stepSimulation(kStep, 1, kStep);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& b : bodies)
        Count(result, float(b->getWorldTransform().getOrigin().y()), b->getActivationState() == ISLAND_SLEEPING);
    // The world does not own the bodies. They and the floor are declared after it and so are
    // destroyed first, which would leave it with dangling pointers.
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
    world.removeCollisionObject(&floor);
    return result;
}

void BM_BoxesDroppedOnMesh(benchmark::State& state)
{
    Terrain t(100, 60.0f, 0.5f);
    double standIn = 0, bullet = 0;
    Ended a, b;
    for (auto _ : state) {
        // One after the other, each timing its own steps, so scene building counts for neither
        // side. a and b keep the ends of the last iteration only.
        a = DropStandIn(t);
        b = DropBullet(t);
        standIn += a.seconds;
        bullet += b.seconds;
    }
    double n = double(state.iterations());
    state.counters["standin_s"] = standIn / n;
    state.counters["bullet_s"] = bullet / n;
    state.counters["ratio"] = standIn / bullet;
    state.counters["standin_mean_y"] = a.meanHeight;
    state.counters["bullet_mean_y"] = b.meanHeight;
    state.counters["standin_asleep"] = a.asleep;
    state.counters["bullet_asleep"] = b.asleep;
    // The same end: no box through the floor, about as many asleep, about the same mean height.
    char ends[160];
    // Written before the checks so that each error message carries the figures of both sides.
    std::snprintf(ends, sizeof(ends), " (stand-in: %d asleep, %d fallen, mean height %.3f; Bullet: %d, %d, %.3f)",
        a.asleep, a.fallen, a.meanHeight, b.asleep, b.fallen, b.meanHeight);
    // Fallen boxes are tested first, since they would also pull the mean height down and hide the
    // real cause behind a later message.
    if (a.fallen || b.fallen)
        state.SkipWithError((std::string("boxes fell through the floor") + ends).c_str());
    else if (std::abs(a.asleep - b.asleep) > kSameAsleep)
        state.SkipWithError((std::string("the two sides ended with different numbers asleep") + ends).c_str());
    else if (std::fabs(a.meanHeight - b.meanHeight) > kSameHeight)
        state.SkipWithError((std::string("the two sides ended at different mean heights") + ends).c_str());
}
BENCHMARK(BM_BoxesDroppedOnMesh)->Iterations(2)->Unit(benchmark::kMillisecond);

struct Rays {
    std::vector<phys::Vec3> origins, dirs;
    std::vector<float> lengths;
    Rays()
    {
        Lcg r;
        for (int i = 0; i < kRays; ++i) {
            // Origins lie 5 to 55 above zero, over waves that reach only 4, so every ray starts
            // above the mesh.
            origins.push_back({ (r.next() - 0.5f) * 1000, 5 + r.next() * 50, (r.next() - 0.5f) * 1000 });
            // The y part is never positive, so no ray points upwards.
            phys::Vec3 d { r.next() - 0.5f, -r.next(), r.next() - 0.5f };
            d.normalize();
            dirs.push_back(d);
            // 10 to 210 long: some rays end before they reach the ground, so misses are part of
            // the work and of the comparison.
            lengths.push_back(10 + r.next() * 200);
        }
    }
};

void BM_RayCastsOnLevelMesh(benchmark::State& state)
{
    // 1 km square, 300 x 300 cells: 180,000 triangles.
    Terrain t(300, 1000.0f, 4.0f);
    Rays rays;
    OutputToNothing out;
    phys::PhysicsSdk* sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &out);
    phys::SceneDesc sd;
    phys::Scene* scene = sdk->createScene(sd);
    phys::TriangleMeshDesc md;
    md.numVertices = uint32_t(t.points.size());
    md.numTriangles = uint32_t(t.triangles.size() / 3);
    md.points = t.points.data();
    md.triangles = t.triangles.data();
    phys::TriangleMeshShapeDesc shape;
    shape.meshData = sdk->createTriangleMesh(md);
    phys::ActorDesc level;
    level.shapes.push_back(&shape);
    scene->createActor(level);

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    std::vector<btScalar> pts;
    for (const auto& p : t.points)
        pts.insert(pts.end(), { p.x, p.y, p.z });
    std::vector<int> idx(t.triangles.begin(), t.triangles.end());
    btTriangleIndexVertexArray array(
        int(idx.size() / 3), idx.data(), 3 * sizeof(int), int(t.points.size()), pts.data(), 3 * sizeof(btScalar));
    btBvhTriangleMeshShape meshShape(&array, true);
    btCollisionObject obj;
    obj.setCollisionShape(&meshShape);
    world.addCollisionObject(&obj);
    world.updateAabbs();

    double standIn = 0, bullet = 0;
    // Hits add up over all iterations, and both sides cast the same rays in each.
    int hitsA = 0, hitsB = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRays; ++i) {
            phys::RaycastHit hit;
            if (scene->raycastClosestShape(
                    { rays.origins[i], rays.dirs[i] }, phys::kAllShapes, hit, 0xFFFFFFFFu, rays.lengths[i]))
                ++hitsA;
        }
        standIn += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (int i = 0; i < kRays; ++i) {
            btVector3 from(rays.origins[i].x, rays.origins[i].y, rays.origins[i].z);
            phys::Vec3 e = rays.origins[i] + rays.dirs[i] * rays.lengths[i];
            btVector3 to(e.x, e.y, e.z);
            // A new callback for each ray, because it remembers the closest hit found so far.
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            world.rayTest(from, to, cb);
            if (cb.hasHit())
                ++hitsB;
        }
        bullet += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // obj is destroyed before the world, so it has to be taken out first.
    world.removeCollisionObject(&obj);
    sdk->release();
    double n = double(state.iterations());
    state.counters["standin_rays_per_s"] = kRays * n / standIn;
    state.counters["bullet_rays_per_s"] = kRays * n / bullet;
    state.counters["ratio"] = standIn / bullet;
    state.counters["hits_equal"] = hitsA == hitsB ? 1 : 0;
    // Compares the totals, not ray by ray; the totals must be equal, with no tolerance.
    if (hitsA != hitsB)
        state.SkipWithError("the two sides hit a different number of rays");
}
BENCHMARK(BM_RayCastsOnLevelMesh)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
