// 50 explosions going off in one tick in the sample level (its map, Nak models and persons, loaded by LoadLevel
// with physics on): the time of the explosion pool's blast update (AddExplosion x 50 and UpdateExplosions: the
// Nak models' fall-off, damage and knocks, the persons' box and line-of-sight tests, their damage events and
// pushes, the hero's quake), against the same fall-off, knocks and pushes computed on plain arrays with the
// line-of-sight tests asked of the physics scene directly. Every tick starts from the same level state on both
// sides; the knocks of every Nak model, the pushes of every person, the hero's knock and the number of damage
// events must agree, or the benchmark reports an error. The counter "ratio" is game / direct.
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "persons/camera.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/map_scene.h"
#include "sample_level_bench.h"
#include "weapons/explosions.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/weapon_pools.h"
#include "world/level_map.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"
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

namespace {

constexpr int kExplosions = 50;
constexpr int kVolleys = 8;
// At full strength a blast yields hit = 1 * 40 * 2 = 80 and a push of 80 * 0.3 = 24, so at this
// damage the 30 cap in DirectBlasts::Tick is never reached.
constexpr float kDamage = 40.0f;

struct Blast {
    vector3 at;
    float radius = 0;
};

class SampleLevel : public BenchSampleLevel {
public:
    // The base is constructed first, so MakeVolleys can already read the loaded map, persons and
    // Nak models.
    SampleLevel()
        : BenchSampleLevel("explosions_bench")
    {
        ScriptCameraActive = 0;
        MakeVolleys();
    }
    // Runs before the base's destructor, so the blasts and events of the last tick are gone before
    // the base part is torn down.
    ~SampleLevel()
    {
        ClearExplosions();
        GetEventQueue()->Clear();
    }

    // Half the blasts around the persons and Nak models, half anywhere in the level box.
    void MakeVolleys()
    {
        const LevelMap* map = GetLevelMap(kMainMapSlot);
        if (!loaded || !map)
            return;
        BenchRandom next(4242u);
        // Aiming points: persons in use first, then the Nak models. The hero's place comes from
        // HeroPosition, as it does in DirectBlasts::Reset.
        std::vector<vector3> targets;
        for (int i = 0; i < PersonCount; ++i)
            if (const Person* p = GetPerson(i); p && p->inUse)
                targets.push_back(i == MainHeroIndex ? HeroPosition : vector3(p->position));
        for (int n = 0; n < NakModelCount; ++n)
            targets.push_back(vector3(NakModels[n].position()));
        for (auto& volley : volleys) {
            volley.resize(kExplosions);
            for (int i = 0; i < kExplosions; ++i) {
                Blast& b = volley[size_t(i)];
                if (i % 2 == 0 && !targets.empty()) {
                    // Even slots walk through the targets and wrap round: with 10 targets, i = 18
                    // takes target 9 and i = 20 takes target 0 again. A volley has 25 even slots,
                    // so targets past the 25th are never aimed at.
                    const vector3& t = targets[size_t(i / 2) % targets.size()];
                    // C++ leaves the order of these draws open, so x and z may swap values between
                    // compilers. Both sides read the stored Blast, so the comparison does not
                    // depend on it.
                    b.at = t + vector3((next() - 0.5f) * 600.0f, next() * 100.0f, (next() - 0.5f) * 600.0f);
                } else {
                    b.at = vector3(map->boxMin[0] + next() * (map->boxMax[0] - map->boxMin[0]), 20.0f + next() * 200.0f,
                        map->boxMin[2] + next() * (map->boxMax[2] - map->boxMin[2]));
                }
                b.radius = 150.0f + next() * 450.0f;
            }
        }
    }

    std::vector<Blast> volleys[kVolleys];
};

SampleLevel& Level()
{
    // Built on the first call and kept until exit, because the library may call the benchmark
    // function several times while it settles the iteration count.
    static SampleLevel level;
    return level;
}

// The same state before every tick on both sides: whole, unknocked Nak models; unpushed persons; no events.
void ResetWorld()
{
    ClearExplosions();
    // Compare counts the damage events left in the queue, so leftovers from an earlier tick would
    // show up as extra hits.
    GetEventQueue()->Clear();
    for (int n = 0; n < NakModelCount; ++n) {
        NakModel& r = NakModels[n];
        // Health this large outlasts a whole volley. The direct side decides once per tick which
        // models can be touched and would differ if one were destroyed halfway.
        r.set<float>(nakoff::kHealth, 1e9f);
        // With the knock cleared, the first blast to reach a model sets its direction and power
        // afresh, matching the kind of 0 in a new Nak.
        r.bytes[nakoff::kKnocked] = 0;
        r.set<float>(nakoff::kKnockPower, 0.0f);
        r.setKnockDirection(gfx::Vector3());
    }
    for (int i = 0; i < PersonCount; ++i)
        if (Person* p = GetPerson(i))
            p->pushVelocity = vector3();
    HeroImpulse = vector3();
}

float Length(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

vector3 Unit(const vector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays zero instead of dividing by zero, which can happen when two opposite
    // knock directions cancel out.
    return l > 0.0f ? v * (1.0f / l) : vector3();
}

// The direct side: the level's Nak models and persons copied into plain arrays once, the same fall-off and
// knocks on them, and the line of sight asked of the physics scene.
struct DirectBlasts {
    struct Nak {
        vector3 at, half;
        bool touchable = false;
        uint8_t kind = 0;
        // kind, dir and power mirror the model's knock byte, direction and power, and Compare
        // checks them against each other.
        vector3 dir;
        float power = 0;
    };
    struct Body {
        vector3 centre, half;
        bool touchable = false, hero = false, ragdoll = false;
        // push builds up over the volley like the person's pushVelocity; hits counts the damage
        // events the game should have queued for that person.
        vector3 push;
        int hits = 0;
    };
    std::vector<Nak> naks;
    std::vector<Body> bodies;
    vector3 heroKnock;

    // Called every tick before either side runs, so nothing the game side changes can leak into
    // the copy. Assigning fresh elements also zeroes the knocks, pushes and hits of the tick
    // before.
    void Reset()
    {
        naks.assign(size_t(NakModelCount), Nak());
        for (int n = 0; n < NakModelCount; ++n) {
            const NakModel& r = NakModels[n];
            Nak& k = naks[size_t(n)];
            k.at = r.position();
            k.half = r.halfExtent();
            // A blast from the pool spares no mine; the damage is too small to destroy anything.
            k.touchable = r.bytes[0] && r.bytes[1];
        }
        bodies.assign(size_t(PersonCount), Body());
        for (int i = 0; i < PersonCount; ++i) {
            const Person* p = GetPerson(i);
            Body& b = bodies[size_t(i)];
            if (!p)
                continue;
            b.hero = i == MainHeroIndex;
            // The hero counts even when not drawn; other persons must have draw set. An index
            // without a person keeps the default false and is skipped.
            b.touchable = p->inUse && p->enabled && !p->excluded && (p->draw || b.hero);
            b.ragdoll = p->ragdollActive;
            b.half = (p->boxMax - p->boxMin) * 0.5f;
            // The person's box is relative to the position: from 0 to 180 in height at y = 10
            // gives a half of 90 and a centre at y = 100.
            b.centre = (p->boxMax + p->boxMin) * 0.5f + (b.hero ? HeroPosition : vector3(p->position));
        }
        heroKnock = vector3();
    }

    // An axis-by-axis box test with the half extents widened by reach. It also lets through
    // corners farther away than reach, so Tick measures the real distance afterwards.
    static bool Near(const vector3& a, const vector3& b, const vector3& half, float reach)
    {
        return std::fabs(a.x - b.x) <= half.x + reach && std::fabs(a.z - b.z) <= half.z + reach
            && std::fabs(a.y - b.y) <= half.y + reach;
    }

    static bool Blocked(phys::Scene& scene, const vector3& from, const vector3& to)
    {
        const vector3 d = to - from;
        const float length = Length(d);
        // Without a length there is no direction to normalize, so a blast exactly on the point
        // counts as unblocked.
        if (!(length > 0.0f))
            return false;
        phys::Vec3 u(d.x, d.y, d.z);
        u.normalize();
        // The origin and length are scaled by 0.01 to the physics scene's units while the
        // direction stays a unit vector. Limiting the length to the target keeps shapes behind it
        // from blocking.
        return scene.raycastAnyShape(phys::Ray { phys::Vec3(from.x * 0.01f, from.y * 0.01f, from.z * 0.01f), u },
            phys::kAllShapes, 7u, length * 0.01f);
    }

    void Tick(phys::Scene& scene, const std::vector<Blast>& volley)
    {
        for (const Blast& e : volley) {
            // The fall-off reaches 100 past the radius, but Near uses the bare radius. With radius
            // 200, a model 240 away along x with a half width of 50 passes Near (240 <= 250) and
            // gets f = 1 - 240 / 300 = 0.2, a power of 5100.
            const float reach = e.radius + 100.0f;
            for (Nak& k : naks) {
                if (!k.touchable || !Near(e.at, k.at, k.half, e.radius))
                    continue;
                const float d = Length(k.at - e.at);
                if (!(d < reach))
                    continue;
                const float f = 1.0f - std::min(d / reach, 1.0f);
                // The 50 added to the height tilts the knock upwards even when blast and model are
                // level.
                const vector3 u = Unit(k.at - e.at + vector3(0, 50, 0));
                if (k.kind != 0) {
                    // Powers add up, but the direction is normalized after each blast, so a later
                    // blast weighs as much as all earlier ones together. The result therefore
                    // depends on the order, and the volley must run in the order the game handles
                    // it.
                    k.dir = Unit(k.dir + u);
                    k.power += f * 25500.0f;
                } else {
                    k.dir = u;
                    k.power = f * 25500.0f;
                }
                k.kind = 2;
            }
            for (Body& b : bodies) {
                if (!b.touchable || !Near(e.at, b.centre, b.half, e.radius))
                    continue;
                const vector3 low(b.centre.x, b.centre.y - b.half.y, b.centre.z);
                const vector3 high(b.centre.x, b.centre.y + b.half.y, b.centre.z);
                // Lower end, centre and top of the box are tried in turn, and one clear line is
                // enough to be hit. The first clear ray ends the test, so only a fully covered
                // person always costs three.
                if (Blocked(scene, e.at, low) && Blocked(scene, e.at, b.centre) && Blocked(scene, e.at, high))
                    continue;
                const float d = Length(b.centre - e.at);
                // A ragdoll is dropped only after its rays are cast; it gets neither push nor hit.
                if (!(d < reach) || b.ragdoll)
                    continue;
                const float f = 1.0f - std::min(d / reach, 1.0f);
                const float hit = f * kDamage * 2.0f;
                // The strength falls with the square of f, since hit already contains it: f = 0.5
                // gives hit = 40 and a push of 0.5 * 40 * 0.3 = 6.
                const vector3 push = Unit(b.centre - e.at + vector3(0, 50, 0)) * std::min(f * hit * 0.3f, 30.0f);
                b.push += push;
                ++b.hits;
                if (b.hero)
                    heroKnock += push;
            }
        }
    }
};

bool Close(const vector3& a, const vector3& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Where the two sides part, or an empty text.
std::string Compare(const DirectBlasts& direct)
{
    char text[160];
    for (int n = 0; n < NakModelCount; ++n) {
        const NakModel& r = NakModels[n];
        const DirectBlasts::Nak& k = direct.naks[size_t(n)];
        if (r.bytes[nakoff::kKnocked] != k.kind || std::fabs(r.get<float>(nakoff::kKnockPower) - k.power) > 0.05f
            || !Close(vector3(r.knockDirection()), k.dir, 1e-4f)) {
            std::snprintf(text, sizeof text, "Nak model %d: game knock %d %.2f, direct %d %.2f", n,
                int(r.bytes[nakoff::kKnocked]), double(r.get<float>(nakoff::kKnockPower)), int(k.kind),
                double(k.power));
            return text;
        }
    }
    std::vector<int> events(size_t(PersonCount), 0);
    // The hero's events target the player entity, not the one at his index. The null check keeps
    // events without a target from matching persons that have no entity.
    for (CEvent* e : GetEventQueue()->Events())
        if (e->type == kDamageEvent && e->target)
            for (int i = 0; i < PersonCount; ++i)
                if (e->target == (i == MainHeroIndex ? game.m_pEM->GetPlayer() : game.m_pEM->GetEntity(i)))
                    ++events[size_t(i)];
    for (int i = 0; i < PersonCount; ++i) {
        const Person* p = GetPerson(i);
        const DirectBlasts::Body& b = direct.bodies[size_t(i)];
        // A person without an entity cannot be the target of an event, so only the push is
        // compared for them.
        const bool hasEntity = i == MainHeroIndex ? game.m_pEM->GetPlayer() : game.m_pEM->GetEntity(i);
        if (p && (!Close(p->pushVelocity, b.push, 1e-3f) || (hasEntity && events[size_t(i)] != b.hits))) {
            std::snprintf(text, sizeof text, "person %d (hero %d): game %d damage events, direct %d hits; push %g %g",
                i, MainHeroIndex, events[size_t(i)], b.hits, double(p->pushVelocity.x), double(b.push.x));
            return text;
        }
    }
    if (!Close(HeroImpulse, direct.heroKnock, 1e-3f))
        return "the hero's knock differs";
    return {};
}

void BM_ExplosionTick(benchmark::State& state)
{
    SampleLevel& level = Level();
    // Compare looks up entities through m_pEM without checking it, so it has to exist before the
    // loop starts.
    if (!level.loaded || !game.m_pEM) {
        state.SkipWithError("the sample level did not load with physics");
        return;
    }
    phys::Scene* scene = Physics::current()->m_scene;
    DirectBlasts direct;
    BenchSides sides;
    long hits = 0;
    for (auto _ : state) {
        const std::vector<Blast>& volley = level.volleys[size_t(sides.ticks % kVolleys)];
        ResetWorld();
        direct.Reset();
        // Filling the pool with AddExplosion belongs to the game side's work, while both resets
        // and Compare stay outside the two lambdas.
        sides.Tick(
            [&volley] {
                for (const Blast& b : volley)
                    AddExplosion(b.at, b.radius, kDamage, 1.0f, -1, 0xff782010u, 0, 0, 0.0f);
                UpdateExplosions();
            },
            [&] { direct.Tick(*scene, volley); });
        const std::string parted = Compare(direct);
        if (!parted.empty()) {
            state.SkipWithError(parted.c_str());
            break;
        }
        for (const auto& b : direct.bodies)
            hits += b.hits;
    }
    // Clears the last volley's blasts, events, knocks and pushes, also after a mismatch has ended
    // the loop early.
    ResetWorld();
    if (sides.ticks == 0)
        return;
    sides.Report(state);
    state.counters["person_hits_per_tick"] = double(hits) / double(sides.ticks);
}

} // namespace

// The library's own time covers the whole loop body, resets and Compare included, so the two sides
// are to be compared by the counters.
BENCHMARK(BM_ExplosionTick)->Unit(benchmark::kMillisecond)->UseRealTime();
