// 1,000 bullets of the soldier in flight through the sample level (its map, Nak models and persons, loaded by
// LoadLevel with physics on): the time of one tick of the bullet pool (UpdateShoots: the hero's capsule, the
// closest-shape ray cast of each bullet's step, the hand-over of the hit and the level box; no device, so no
// streaks),
// against the same capsule tests and ray casts done directly on the physics scene with plain arrays. Every tick
// starts from the same 1,000 bullets on both sides; both must hit the same things with the same bullets and
// leave the same bullets alive at the same places, or the benchmark reports an error. The counter "ratio" is
// game / direct.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "PhysX/ContactReport.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "platform/physics/controller.h"
#include "render/map_scene.h"
#include "sample_level_session.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/scene_drawing.h"
#include "world/level_map.h"
#include "world/load3d.h"
#include "world/scene_tables.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBullets = 1000;
constexpr int kVolleys = 8; // different starting sets, taken in turn
constexpr uint32_t kBulletGroups = 0x481a297u;
constexpr int kShooter = 1; // the soldier

struct Shot {
    vector3 start, dir;
    float speed = 0;
};

// What one tick did to one bullet: 0 flew on, 1 the hero, else 100 + the actor group of what it hit.
struct Outcome {
    int hit = 0;
    bool alive = true;
    float position[3] = {};
};

std::vector<Outcome> GameOutcome(kBullets);

void Stop(int slot, int what)
{
    GameOutcome[size_t(slot)].hit = what;
    KillBullet(slot);
}

// Every handler stops the bullet and notes what it hit (the damage and effects are not what is measured).
BulletHitHandlers Counters()
{
    BulletHitHandlers h;
    h.level = [](int s, const float*, float, const phys::RaycastHit& hit) {
        Stop(s, 100 + hit.shape->getActor().getGroup());
        return false;
    };
    h.body = [](int s, GameObject*, const float*, const phys::RaycastHit&) {
        Stop(s, 100 + kActorGroupDynamic);
        return false;
    };
    h.vehicle = [](int s, const float*, float, const phys::RaycastHit&) {
        Stop(s, 100 + kActorGroupVehicle);
        return false;
    };
    h.person = [](int s, const float*, float, const phys::RaycastHit&) {
        Stop(s, 100 + kActorGroupRagdoll);
        return false;
    };
    h.bodyPart = [](int s, const float*, float, const phys::RaycastHit&) {
        Stop(s, 100 + kActorGroupRagdoll2);
        return false;
    };
    h.water = [](int s, const float*, const phys::RaycastHit&) {
        Stop(s, 100 + kActorGroupWater);
        return false;
    };
    h.hero = [](int s, const float*, float, phys::Actor*) {
        Stop(s, 1);
        return false;
    };
    return h;
}

bool Stops(int group)
{
    return group == kActorGroupStatic || group == kActorGroupStaticMesh || group == kActorGroupDynamic
        || group == kActorGroupRagdoll || group == kActorGroupVehicle || group == kActorGroupWater
        || group == kActorGroupRagdoll2;
}

class SampleLevel {
public:
    SampleLevel() { MakeVolleys(); }

    // Bullets from all over the level box at head height, half of them aimed at the hero or the soldier.
    void MakeVolleys()
    {
        const LevelMap* map = GetLevelMap(kMainMapSlot);
        if (!session.loaded || !map)
            return;
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        const vector3 targets[2] = { PersonAt(0), PersonAt(1) };
        for (auto& volley : volleys) {
            volley.resize(kBullets);
            for (int i = 0; i < kBullets; ++i) {
                Shot& s = volley[size_t(i)];
                s.start = vector3(map->boxMin[0] + next() * (map->boxMax[0] - map->boxMin[0]), 80.0f + next() * 120.0f,
                    map->boxMin[2] + next() * (map->boxMax[2] - map->boxMin[2]));
                if (i % 2 == 0)
                    s.dir = targets[(i / 2) % 2] + vector3(0, 120.0f, 0) - s.start;
                else
                    s.dir = vector3(next() - 0.5f, (next() - 0.5f) * 0.4f, next() - 0.5f);
                s.speed = 100.0f + next() * 500.0f;
            }
        }
    }
    static vector3 PersonAt(int index)
    {
        const Person* p = GetPerson(index);
        return p ? p->position : vector3();
    }

    SampleLevelSession& session = SharedSampleLevel();
    std::vector<Shot> volleys[kVolleys];
};

SampleLevel& Level()
{
    static SampleLevel level;
    return level;
}

void SpawnVolley(const std::vector<Shot>& volley)
{
    StopWeaponEffects();
    for (const Shot& s : volley)
        SpawnBullet(
            s.start, s.dir, s.speed, 10.0f, kShooter, 0, nullptr, 9900, 0.0f, 1.0f, 1, 2.0f, 150.0f, 0xFFC08000u, 0);
    for (Outcome& o : GameOutcome)
        o = Outcome();
}

// The direct side: the bullets as plain arrays, the hero's capsule and the scene's closest-shape ray cast.
struct DirectBullets {
    std::vector<float> position, velocity; // 3 per bullet
    std::vector<Outcome> outcome;

    void Reset(const std::vector<Shot>& volley)
    {
        position.assign(3 * volley.size(), 0.0f);
        velocity.assign(3 * volley.size(), 0.0f);
        outcome.assign(volley.size(), Outcome());
        for (size_t i = 0; i < volley.size(); ++i) {
            // The same spawn rules as the pool's: a unit direction, the speed at most 600.
            const Bullet& b = Bullets[i];
            for (int k = 0; k < 3; ++k) {
                position[3 * i + size_t(k)] = (&volley[i].start.x)[k];
                velocity[3 * i + size_t(k)] = b.velocity[k];
            }
        }
    }

    void Tick(phys::Scene& scene, const phys::Capsule* hero, const LevelMap& map, float factor)
    {
        for (size_t i = 0; i < outcome.size(); ++i) {
            Outcome& o = outcome[i];
            if (!o.alive)
                continue;
            float* p = &position[3 * i];
            const float d[3] = { velocity[3 * i] * factor, velocity[3 * i + 1] * factor, velocity[3 * i + 2] * factor };
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const phys::Vec3 origin(p[0] * 0.01f, p[1] * 0.01f, p[2] * 0.01f);
            phys::Vec3 unit(d[0], d[1], d[2]);
            unit.normalize();
            float heroAt = -1.0f;
            if (hero) {
                const phys::Vec3 v(unit.x * length * 0.01f, unit.y * length * 0.01f, unit.z * length * 0.01f);
                float t[2] = {};
                const int n = phys::SegmentCapsuleIntersect(origin, v, *hero, t);
                for (int k = 0; k < n && heroAt < 0.0f; ++k)
                    if (t[k] >= 0.0f && t[k] <= 1.0f)
                        heroAt = t[k] * length * 0.01f;
            }
            phys::RaycastHit hit;
            phys::Shape* shape = length > 0.0f ? scene.raycastClosestShape(phys::Ray { origin, unit }, phys::kAllShapes,
                                     hit, kBulletGroups, length * 0.01f, 0xFFFFFFFFu)
                                               : nullptr;
            if (heroAt >= 0.0f && (!shape || hit.distance > heroAt)) {
                o.hit = 1;
                o.alive = false;
                continue;
            }
            if (shape && Stops(shape->getActor().getGroup())) {
                o.hit = 100 + shape->getActor().getGroup();
                o.alive = false;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                p[k] += d[k];
            if (p[0] < map.boxMin[0] || p[0] > map.boxMax[0] || p[2] < map.boxMin[2] || p[2] > map.boxMax[2]
                || p[1] < map.boxMin[1] || p[1] > map.boxMax[1] + 10000.0f)
                o.alive = false;
        }
    }
};

// The hero's capsule as the pool's trace builds it.
bool HeroCapsule(phys::Capsule& capsule)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    auto* mover = player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    const phys::CapsuleController* controller = mover ? mover->GetController() : nullptr;
    if (!controller)
        return false;
    const phys::ExtendedVec3& c = controller->getPosition();
    const float half = controller->getHeight() * 0.5f;
    capsule.segment.p0 = phys::Vec3(float(c.x), float(c.y) - half, float(c.z));
    capsule.segment.p1 = phys::Vec3(float(c.x), float(c.y) + half, float(c.z));
    auto* rpg = player->GetAbility<CRpgAb>(kRpgSlot);
    capsule.radius = controller->getRadius() + (rpg ? rpg->GetParamFloat(7) : 0.0f);
    return true;
}

// Where the two sides part: the first bullet whose hit, life or place differs, or an empty text.
std::string Compare(const DirectBullets& direct)
{
    for (int i = 0; i < kBullets; ++i) {
        const Outcome& g = GameOutcome[size_t(i)];
        const Outcome& d = direct.outcome[size_t(i)];
        const Bullet& b = Bullets[i];
        const bool alive = b.active != 0;
        char text[160];
        if (g.hit != d.hit || alive != d.alive) {
            std::snprintf(text, sizeof text, "bullet %d: game hit %d alive %d, direct hit %d alive %d", i, g.hit,
                int(alive), d.hit, int(d.alive));
            return text;
        }
        for (int k = 0; alive && k < 3; ++k)
            if (std::fabs(b.position[k] - direct.position[3 * size_t(i) + size_t(k)]) > 1e-2f) {
                std::snprintf(text, sizeof text, "bullet %d ends at a different place", i);
                return text;
            }
    }
    return {};
}

void BM_BulletTick(benchmark::State& state)
{
    SampleLevel& level = Level();
    if (!level.session.loaded) {
        state.SkipWithError("the sample level did not load with physics");
        return;
    }
    phys::Scene* scene = Physics::current()->m_scene;
    const LevelMap& map = *GetLevelMap(kMainMapSlot);
    phys::Capsule capsule;
    const bool hasHero = HeroCapsule(capsule);
    BulletHandlers = Counters();
    DirectBullets direct;
    double gameSeconds = 0, directSeconds = 0;
    long hits = 0, heroHits = 0, ticks = 0;
    for (auto _ : state) {
        const std::vector<Shot>& volley = level.volleys[size_t(ticks % kVolleys)];
        SpawnVolley(volley);
        direct.Reset(volley);
        const auto t0 = Clock::now();
        UpdateShoots();
        const auto t1 = Clock::now();
        direct.Tick(*scene, hasHero ? &capsule : nullptr, map, FrameTiming.speedFactor * BulletTimeScale);
        const auto t2 = Clock::now();
        gameSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
        const std::string parted = Compare(direct);
        if (!parted.empty()) {
            state.SkipWithError(parted.c_str());
            break;
        }
        for (const Outcome& o : direct.outcome) {
            hits += o.hit != 0;
            heroHits += o.hit == 1;
        }
        ++ticks;
    }
    BulletHandlers = BulletHitHandlers();
    StopWeaponEffects();
    if (ticks == 0)
        return;
    state.counters["game_ms"] = gameSeconds * 1000.0 / double(ticks);
    state.counters["direct_ms"] = directSeconds * 1000.0 / double(ticks);
    state.counters["ratio"] = directSeconds > 0 ? gameSeconds / directSeconds : 0.0;
    state.counters["hits_per_tick"] = double(hits) / double(ticks);
    state.counters["hero_hits_per_tick"] = double(heroHits) / double(ticks);
}

} // namespace

BENCHMARK(BM_BulletTick)->Unit(benchmark::kMillisecond)->UseRealTime();
