// 160 persons walking on character controllers in the sample level: each tick every person's movement ability
// moves its controller (sweeps against the level and the other persons, sliding along what it meets), then
// the controller pass and the post-movement update. The same moves are made directly in Bullet in the same
// run: capsules swept through a collision world of the same terrain triangles as a character controller does it
// (up by the step offset, sideways sliding along what it meets up to ten times, down by the step and the fall).
// Counters give the milliseconds per tick of each (wall clock, and the CPU time of the thread, which leaves out
// the time other processes hold the core) and the ratio of the CPU times; both sides must end in the same state
// (none fallen, none climbing, most of the commanded walk made, each person near where the same person ends on
// the other side), or the benchmark reports an error.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "platform/physics/controller.h"
#include "sample_map_physics.h"
#include "world/level_map.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of CPU time the calling thread has used.
double ThreadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

constexpr int kPersons = 160;
constexpr int kTicks = 600;
constexpr int kTurnEvery = 60; // ticks between reversals of the walk
constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpeed = 0.6f; // metres per second
constexpr float kRadius = 0.2f, kHeight = 0.5f, kSkin = 0.05f;
constexpr float kStepOffset = 0.3f; // the persons' default
constexpr int kSlides = 10;
constexpr float kSpacing = 0.62f;
constexpr float kGravity = -9.81f;
// Metres between the two sides' end positions of one person: the two sweeps stop a skin width short in slightly
// different ways, which adds up over the walls met (0.16 m at most measured).
constexpr float kSamePlace = 0.25f;
// The share of the commanded walk (kSpeed for kTicks) the persons must make on the mean: walls stop some of them.
constexpr double kMostOfTheWalk = 0.5;

// The walk of every person at a tick: along x, then back, with a quarter of the persons along z.
phys::Vec3 WalkAt(int person, int tick)
{
    const float sign = (tick / kTurnEvery) % 2 == 0 ? 1.0f : -1.0f;
    return person % 4 == 0 ? phys::Vec3(0, 0, sign * kSpeed) : phys::Vec3(sign * kSpeed, 0, 0);
}

struct Ended {
    double msPerTick = 0;
    double cpuMsPerTick = 0;
    double meanWalked = 0; // horizontal path walked, metres
    std::vector<phys::Vec3> places; // each person's end position (feet)
    int fallen = 0; // below the floor
    int climbed = 0; // more than 5 cm above the floor
};

// The sample map's terrain in the physics manager, and 160 free floor places on a grid.
struct SampleLevel : SampleMapPhysics {
    std::vector<phys::Vec3> feet; // metres
    float floorY = 0;

    SampleLevel()
    {
        if (!physics)
            return;
        const LevelMap& map = LevelMaps[0];
        const float r = kRadius + kSkin;
        for (float x = map.boxMin[0] * 0.01f + 0.4f; x < map.boxMax[0] * 0.01f - 0.4f; x += kSpacing)
            for (float z = map.boxMin[2] * 0.01f + 0.4f; z < map.boxMax[2] * 0.01f - 0.4f; z += kSpacing) {
                if (int(feet.size()) == kPersons)
                    return;
                phys::Ray ray;
                ray.orig = phys::Vec3(x, map.boxMin[1] * 0.01f + 2.0f, z);
                ray.dir = phys::Vec3(0, -1, 0);
                phys::RaycastHit hit;
                if (!physics->m_scene->raycastClosestShape(ray, phys::kStaticShapes, hit) || hit.worldNormal.y < 0.95f)
                    continue;
                // Room for the whole capsule with its skin.
                phys::Capsule c;
                c.segment.p0 = hit.worldImpact + phys::Vec3(0, r + 0.07f, 0);
                c.segment.p1 = c.segment.p0 + phys::Vec3(0, kHeight, 0);
                c.radius = r + 0.05f;
                if (physics->m_scene->checkOverlapCapsule(c, phys::kStaticShapes))
                    continue;
                floorY = hit.worldImpact.y;
                feet.push_back(hit.worldImpact);
            }
    }
    bool ready() const { return physics && int(feet.size()) == kPersons; }
};

void Count(Ended& e, const phys::Vec3& end, float floorY)
{
    e.places.push_back(end);
    e.fallen += end.y < floorY - 0.1f ? 1 : 0;
    e.climbed += end.y > floorY + 0.05f ? 1 : 0;
}

int g_tick = 0;

bool BenchWalk(CEntity* entity, phys::Vec3& d, bool&, bool&, bool&)
{
    d = WalkAt(entity->GetPersonSlot(), g_tick) * kStep + phys::Vec3(0, kGravity * kStep, 0);
    return true;
}

Ended RunGame(SampleLevel& level)
{
    std::vector<std::unique_ptr<Person>> persons;
    std::vector<std::unique_ptr<CEntity>> entities;
    for (int i = 0; i < kPersons; ++i) {
        persons.push_back(std::make_unique<Person>());
        Person& p = *persons.back();
        p.inUse = 1;
        p.position = vector3(
            level.feet[size_t(i)].x * 100.0f, level.feet[size_t(i)].y * 100.0f, level.feet[size_t(i)].z * 100.0f);
        Models[i] = &p;
        auto entity = std::make_unique<CEntity>(&p, i);
        auto* rpg = new CRpgAb();
        entity->SetAbility(kRpgSlot, rpg);
        rpg->SetParamFloat(4, kRadius); // CC_CapRadius
        rpg->SetParamFloat(5, kHeight); // CC_CapHeight
        rpg->SetParamFloat(7, kSkin); // CC_SkinWidth
        rpg->SetParamBool(10, false); // CC_CanPersonPush: the baseline pushes nobody either
        entity->SetAbility(kMoverPostUpdateSlot, new CMoverPostUpdateAb());
        entity->SetAbility(kMoverSlot, new CMoverAb());
        CMoverAb* mover = entity->GetAbility<CMoverAb>(kMoverSlot);
        mover->Enable();
        mover->SetMovementCallback(&BenchWalk);
        entities.push_back(std::move(entity));
    }
    PersonCount = kPersons;
    // The first update of each ability only latches.
    for (auto& e : entities) {
        e->GetAbility<CMoverAb>(kMoverSlot)->Update();
        e->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->Update();
    }
    Ended e;
    const auto start = Clock::now();
    const double startCpu = ThreadCpuMs();
    std::vector<vector3> last;
    for (auto& p : persons)
        last.push_back(p->position);
    double walked = 0;
    for (g_tick = 0; g_tick < kTicks; ++g_tick) {
        for (auto& entity : entities)
            entity->GetAbility<CMoverAb>(kMoverSlot)->Update();
        level.physics->updateControllers();
        for (auto& entity : entities)
            entity->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->Update();
        for (int i = 0; i < kPersons; ++i) {
            const vector3& p = persons[size_t(i)]->position;
            walked += std::hypot(p.x - last[size_t(i)].x, p.z - last[size_t(i)].z) * 0.01;
            last[size_t(i)] = p;
        }
    }
    e.meanWalked = walked / kPersons;
    e.msPerTick = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kTicks;
    e.cpuMsPerTick = (ThreadCpuMs() - startCpu) / kTicks;
    for (int i = 0; i < kPersons; ++i) {
        const vector3& p = persons[size_t(i)]->position;
        Count(e, phys::Vec3(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f), level.floorY);
    }
    entities.clear();
    for (int i = 0; i < kPersons; ++i)
        Models[i] = nullptr;
    PersonCount = 0;
    return e;
}

// The closest hit of a swept capsule that is not the capsule itself.
struct SweepOthers final : btCollisionWorld::ClosestConvexResultCallback {
    explicit SweepOthers(const btCollisionObject* self)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0))
        , m_self(self)
    { }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return proxy->m_clientObject != m_self && ClosestConvexResultCallback::needsCollision(proxy);
    }
    const btCollisionObject* m_self;
};

// Moves the capsule along `motion`, stopping one skin width short of a hit; answers the normal of the hit.
bool SweepMove(btCollisionWorld& world, btCollisionObject& self, const btCapsuleShape& shape, btVector3& pos,
    const btVector3& motion, btVector3* normal)
{
    const btScalar length = motion.length();
    if (length < btScalar(1e-6))
        return false;
    const btVector3 dir = motion / length;
    SweepOthers cb(&self);
    const btTransform from(btQuaternion::getIdentity(), pos);
    const btTransform to(btQuaternion::getIdentity(), pos + dir * (length + kSkin));
    world.convexSweepTest(&shape, from, to, cb);
    if (!cb.hasHit()) {
        pos += motion;
        return false;
    }
    const btScalar reach = std::max(btScalar(0), cb.m_closestHitFraction * (length + kSkin) - kSkin);
    pos += dir * std::min(reach, length);
    if (normal)
        *normal = cb.m_hitNormalWorld;
    return true;
}

Ended RunBullet(SampleLevel& level)
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    const BulletTerrain terrain(world, *level.physics);
    btCapsuleShape capsule(kRadius, kHeight);
    const float foot = kHeight * 0.5f + kRadius + kSkin;
    std::vector<std::unique_ptr<btCollisionObject>> bodies;
    std::vector<btVector3> centres;
    for (int i = 0; i < kPersons; ++i) {
        const phys::Vec3& f = level.feet[size_t(i)];
        centres.emplace_back(f.x, f.y + foot, f.z);
        bodies.push_back(std::make_unique<btCollisionObject>());
        bodies.back()->setCollisionShape(&capsule);
        bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), centres.back()));
        world.addCollisionObject(bodies.back().get());
    }
    world.updateAabbs();
    Ended e;
    const auto start = Clock::now();
    const double startCpu = ThreadCpuMs();
    double walked = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        for (int i = 0; i < kPersons; ++i) {
            btCollisionObject& self = *bodies[size_t(i)];
            btVector3& pos = centres[size_t(i)];
            const btVector3 before = pos;
            const phys::Vec3 w = WalkAt(i, tick) * kStep;
            // Up by the step offset, sideways sliding along what stops the walk (never back against it), then
            // down by the step and the fall.
            const btVector3 raised = pos;
            SweepMove(world, self, capsule, pos, btVector3(0, kStepOffset, 0), nullptr);
            const btScalar lifted = pos.y() - raised.y();
            const btVector3 request(w.x, 0, w.z);
            btVector3 rest = request;
            for (int slide = 0; slide < kSlides && rest.length2() > btScalar(1e-8); ++slide) {
                const btVector3 from = pos;
                btVector3 normal;
                if (!SweepMove(world, self, capsule, pos, rest, &normal))
                    break;
                rest -= pos - from;
                normal.setY(0);
                if (normal.length2() < btScalar(1e-8))
                    break;
                normal.normalize();
                const btScalar into = rest.dot(normal);
                if (into < 0)
                    rest -= normal * into;
                if (rest.dot(request) <= 0)
                    break;
            }
            SweepMove(world, self, capsule, pos, btVector3(0, -lifted + kGravity * kStep, 0), nullptr);
            self.setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
            world.updateSingleAabb(&self);
            walked += std::hypot(double(pos.x() - before.x()), double(pos.z() - before.z()));
        }
    }
    e.meanWalked = walked / kPersons;
    e.msPerTick = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kTicks;
    e.cpuMsPerTick = (ThreadCpuMs() - startCpu) / kTicks;
    for (int i = 0; i < kPersons; ++i) {
        const btVector3& c = centres[size_t(i)];
        Count(e, phys::Vec3(float(c.x()), float(c.y()) - foot, float(c.z())), level.floorY);
    }
    for (auto& b : bodies)
        world.removeCollisionObject(b.get());
    return e;
}

void BM_SampleLevel160PersonsWalkingOnControllers(benchmark::State& state)
{
    SampleLevel level;
    if (!level.ready()) {
        char why[120];
        std::snprintf(why, sizeof why, "the sample level is not usable: map %d, %d of %d floor places",
            level.physics ? 1 : 0, int(level.feet.size()), kPersons);
        state.SkipWithError(why);
        return;
    }
    Ended a, b;
    double game = 0, bullet = 0, gameCpu = 0, bulletCpu = 0;
    for (auto _ : state) {
        a = RunGame(level);
        b = RunBullet(level);
        game += a.msPerTick;
        bullet += b.msPerTick;
        gameCpu += a.cpuMsPerTick;
        bulletCpu += b.cpuMsPerTick;
    }
    const double n = double(state.iterations());
    state.counters["game_ms_per_tick"] = game / n;
    state.counters["bullet_ms_per_tick"] = bullet / n;
    state.counters["game_cpu_ms_per_tick"] = gameCpu / n;
    state.counters["bullet_cpu_ms_per_tick"] = bulletCpu / n;
    state.counters["ratio"] = gameCpu / bulletCpu;
    // The farthest one person ended from the same person on the other side.
    float apart = a.places.size() == b.places.size() ? 0.0f : 1e9f;
    int farthest = -1;
    for (size_t i = 0; i < a.places.size() && i < b.places.size(); ++i)
        if ((a.places[i] - b.places[i]).magnitude() > apart) {
            apart = (a.places[i] - b.places[i]).magnitude();
            farthest = int(i);
        }
    state.counters["max_apart_m"] = apart;
    const double commanded = double(kSpeed) * kTicks * kStep;
    char ends[240];
    std::snprintf(ends, sizeof ends,
        " (game: %d fallen, %d climbed, %.3f m walked; Bullet: %d, %d, %.3f; of %.1f m commanded; person %d ended "
        "%.3f m apart)",
        a.fallen, a.climbed, a.meanWalked, b.fallen, b.climbed, b.meanWalked, commanded, farthest, apart);
    if (a.fallen || b.fallen)
        state.SkipWithError((std::string("persons fell through the floor") + ends).c_str());
    else if (a.climbed || b.climbed)
        state.SkipWithError((std::string("persons climbed onto something") + ends).c_str());
    else if (a.meanWalked < kMostOfTheWalk * commanded || b.meanWalked < kMostOfTheWalk * commanded)
        state.SkipWithError((std::string("persons did not walk") + ends).c_str());
    else if (apart > kSamePlace)
        state.SkipWithError((std::string("the two sides left persons in different places") + ends).c_str());
    else
        state.SetLabel(ends);
}
BENCHMARK(BM_SampleLevel160PersonsWalkingOnControllers)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
