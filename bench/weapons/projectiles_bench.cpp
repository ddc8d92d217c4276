// 200 projectiles of the soldier in flight at once through the sample level (loaded by LoadLevel with physics
// on): the time of one tick of the projectile pool (UpdateShoots: the fall, the closest-shape ray cast of each
// step against the level, the Nak model and person tests, trails and impacts; no device, so nothing is drawn),
// against the same steps done directly with plain arrays and the physics scene's ray cast (the Nak model and
// person tests called as they are, and the same trails and impacts: the trail emitters walked along each step,
// the flight lights, and at each impact the decal, the blast, the burst and the boom's sound). Every tick starts from
// the same 200 projectiles on both sides; both must stop the same projectiles and leave the others at the same places,
// or the benchmark reports an error. The counter "ratio" is game / direct.
#include "PhysX/Explosions.h"
#include "PhysX/Physics.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/emitter_slots.h"
#include "effects/scene_effects.h"
#include "effects/smoke_emitters.h"
#include "render/map_scene.h"
#include "sample_level_bench.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/level_reset.h"
#include "weapons/projectiles.h"
#include "weapons/scene_drawing.h"
#include "weapons/shot_effects.h"
#include "weapons/weapon_sounds.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProjectiles = 200;
constexpr int kVolleys = 8;
constexpr int kShooter = 1; // the soldier
constexpr float kGravity[4] = { 1.0f, 0.01f, 0.01f, 0.1f };
constexpr uint32_t kFlightLight = 0xfff1aa39u;

// What a projectile's impact at the point leaves: a decal, a blast, a burst and the boom's sound.
void ImpactEffects(int kind, const gfx::Vector3& from, const gfx::Vector3& at, const gfx::Vector3& direction,
    const vector3& normal, int material, bool person)
{
    gfx::Vector3 decalAt = at - direction * 5.0f;
    CreateDecal(&decalAt, nullptr, 100.0f, 2, 0, 0, 0);
    CExplosionManager::get()->add(new CSphericalExplosion(at, "Grenade"));
    const int burst = person                             ? BloodEmitters[1]
        : material >= 0 && material < kGameMaterialCount ? GameMaterial[material].grenadeEmitterSlot2
                                                         : -1;
    const gfx::Vector3 back = at - direction;
    const float p[3] = { back.x, back.y, back.z }, n[3] = { normal.x, normal.y, normal.z };
    if (burst != -1)
        StartHitEmitter(burst, 0, p, n, false, nullptr);
    if (kind == 3)
        PlayBowBoomEffect(vector3(from.x, from.y, from.z));
    else
        PlayBoomEffect(vector3(from.x, from.y, from.z));
}

struct Shot {
    vector3 start, dir;
    float speed = 0;
    int kind = 0;
};

std::vector<Shot> MakeVolley(uint32_t seed)
{
    std::vector<Shot> volley(kProjectiles);
    const LevelMap* map = GetLevelMap(kMainMapSlot);
    if (!map)
        return volley;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const int kinds[3] = { 0, 1, 3 };
    for (int i = 0; i < kProjectiles; ++i) {
        Shot& s = volley[size_t(i)];
        s.start = vector3(map->boxMin[0] + next() * (map->boxMax[0] - map->boxMin[0]), 80.0f + next() * 120.0f,
            map->boxMin[2] + next() * (map->boxMax[2] - map->boxMin[2]));
        s.dir = vector3(next() - 0.5f, (next() - 0.5f) * 0.4f, next() - 0.5f);
        s.dir.normalize();
        s.speed = 20.0f + next() * 60.0f;
        s.kind = kinds[i % 3];
    }
    return volley;
}

// The direct side: the projectiles as plain arrays.
struct DirectProjectiles {
    struct Record {
        float position[3], velocity[3];
        int kind;
        bool alive;
    };
    std::vector<Record> records;

    void Reset(const std::vector<Shot>& volley)
    {
        records.resize(volley.size());
        for (size_t i = 0; i < volley.size(); ++i) {
            Record& r = records[i];
            const Shot& s = volley[i];
            for (int k = 0; k < 3; ++k) {
                r.position[k] = (&s.start.x)[k];
                r.velocity[k] = (&s.dir.x)[k] * s.speed;
            }
            r.kind = s.kind;
            r.alive = true;
        }
    }

    void Tick(phys::Scene& scene, const LevelMap& map, float factor)
    {
        for (Record& r : records) {
            if (!r.alive)
                continue;
            r.velocity[1] -= 1.5f * factor * kGravity[r.kind];
            const gfx::Vector3 from(r.position[0], r.position[1], r.position[2]);
            gfx::Vector3 e(
                from.x + r.velocity[0] * factor, from.y + r.velocity[1] * factor, from.z + r.velocity[2] * factor);
            const gfx::Vector3 step = e - from;
            const float length = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
            bool hit = false;
            int levelMaterial = 127;
            if (length > 0.0f) {
                phys::RaycastHit h;
                const phys::Ray ray { phys::Vec3(from.x * 0.01f, from.y * 0.01f, from.z * 0.01f),
                    phys::Vec3(step.x / length, step.y / length, step.z / length) };
                if (scene.raycastClosestShape(ray, phys::kAllShapes, h, 3, length * 0.01f, 0xFFFFFFFFu)) {
                    e = gfx::Vector3(h.worldImpact.x * 100.0f, h.worldImpact.y * 100.0f, h.worldImpact.z * 100.0f);
                    hit = true;
                    levelMaterial = int(h.materialIndex);
                }
            }
            gfx::Vector3 v(r.velocity[0], r.velocity[1], r.velocity[2]);
            gfx::Vec3Normalize(&v, &v);
            vector3 point, normal;
            int material = 127, surface = 0;
            const int nak = TraceBulletRay(from, v, e, &point, &material, &normal, &surface, -1);
            const int person
                = RayTestPersons(from, v, nak != -1 ? point : vector3(e), &point, &material, kShooter, &normal, 1);
            if (hit || nak != -1 || person != -1) {
                const gfx::Vector3 at = nak != -1 || person != -1 ? gfx::Vector3(point.x, point.y, point.z) : e;
                ImpactEffects(r.kind, from, at, v, normal, hit ? levelMaterial : material, person != -1);
                r.alive = false;
                continue;
            }
            // The flight: the grenade trail for launcher grenades and rockets, then, going on from where it
            // stopped, the rocket's or the bolt's own trail and its light.
            gfx::Vector3 t = from;
            if (r.kind <= 2)
                WalkProjectileTrail(ProjectileResources.grenadeTrails[0], t, v, length);
            if (r.kind != 0) {
                WalkProjectileTrail(
                    r.kind == 3 ? ProjectileResources.boltTrail : ProjectileResources.rocketTrail, t, v, length);
                const float light[3] = { e.x, e.y, e.z };
                AddDynamicLight(light, 300.0f, kFlightLight, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
            }
            for (int k = 0; k < 3; ++k)
                r.position[k] = (&e.x)[k];
            for (int k = 0; k < 3; ++k)
                if (r.position[k] > map.boxMax[k] || r.position[k] < map.boxMin[k])
                    r.alive = false;
        }
    }
};

std::string Compare(const DirectProjectiles& direct)
{
    for (int i = 0; i < kProjectiles; ++i) {
        const Projectile& p = Projectiles[i];
        const DirectProjectiles::Record& d = direct.records[size_t(i)];
        char text[160];
        if ((p.active != 0) != d.alive) {
            std::snprintf(
                text, sizeof text, "projectile %d: game alive %d, direct alive %d", i, int(p.active), int(d.alive));
            return text;
        }
        for (int k = 0; d.alive && k < 3; ++k)
            if (std::fabs(p.position[k] - d.position[k]) > 1e-2f) {
                std::snprintf(text, sizeof text, "projectile %d ends at a different place", i);
                return text;
            }
    }
    return {};
}

// The sample level for the projectiles; without a device nothing is drawn: what is measured is the flight and
// its tests.
class ProjectileLevel : public BenchSampleLevel {
public:
    ProjectileLevel()
        : BenchSampleLevel("projectiles_bench")
    {
        ClipVolumeFirstPlane = 1;
        RestartFrameMeasurement(FrameTiming);
    }
};

void BM_ProjectileTick(benchmark::State& state)
{
    static ProjectileLevel level;
    if (!level.loaded) {
        state.SkipWithError("the sample level did not load with physics");
        return;
    }
    std::vector<Shot> volleys[kVolleys];
    for (int v = 0; v < kVolleys; ++v)
        volleys[v] = MakeVolley(777u + uint32_t(v));
    phys::Scene* scene = Physics::current()->m_scene;
    const LevelMap& map = *GetLevelMap(kMainMapSlot);
    DirectProjectiles direct;
    double gameSeconds = 0, directSeconds = 0;
    long stopped = 0, ticks = 0;
    for (auto _ : state) {
        const std::vector<Shot>& volley = volleys[size_t(ticks % kVolleys)];
        StopProjectileEffects();
        CExplosionManager::release(); // the blasts of the last tick
        for (const Shot& s : volley)
            SpawnProjectile(s.start, s.dir, s.speed, 10.0f, kShooter, s.kind, nullptr, 0, 0);
        direct.Reset(volley);
        const auto t0 = Clock::now();
        UpdateShoots();
        const auto t1 = Clock::now();
        direct.Tick(*scene, map, AnimFrameUnits);
        const auto t2 = Clock::now();
        gameSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
        const std::string parted = Compare(direct);
        if (!parted.empty()) {
            state.SkipWithError(parted.c_str());
            break;
        }
        for (const auto& r : direct.records)
            stopped += !r.alive;
        ++ticks;
    }
    StopProjectileEffects();
    if (ticks == 0)
        return;
    state.counters["game_ms"] = gameSeconds * 1000.0 / double(ticks);
    state.counters["direct_ms"] = directSeconds * 1000.0 / double(ticks);
    state.counters["ratio"] = directSeconds > 0 ? gameSeconds / directSeconds : 0.0;
    state.counters["stopped_per_tick"] = double(stopped) / double(ticks);
}

} // namespace

BENCHMARK(BM_ProjectileTick)->Unit(benchmark::kMillisecond)->UseRealTime();
