// The screen quake of explosions, trigger actions and scripts, and the electric bolts of the plasma sparks.
#include "effects/screen_quake.h"

#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "effects/light_bolts.h"
#include "effects/trigger_effects.h"
#include "persons/hero_control.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/tool_desc.h"
#include "world/game_flags.h"
#include "world/ground_queries.h"

#include <algorithm>

// Shakes the view in short random steps and fires electric bolts that hurt the person they cross.
// StartScreenQuake only records a quake; UpdateScreenQuake has to be called each frame to move it
// on, publish QuakeOffset and end it. AddElectricBolt shortens the bolt at obstacles, stores it as
// an arc in a shared pool, and only then looks for a person to damage. Both halves draw their
// randomness from SymmetricRandom.
ScreenQuakeState ScreenQuake;

namespace {

constexpr uint32_t kBoltLevelGroups = 3;

// (rand - rand) / 65534: a triangular spread over [-0.5, 0.5].
float SymmetricRandom()
{
    // Two separate statements fix the order of the draws, which a single expression would leave to
    // the compiler.
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

// What the bolt deals to the person it crosses: 1 without a shooter, else the tool's first fire mode, else the
// shooter's own blow.
float BoltHitValue(int32_t toolId, int shooter)
{
    if (shooter == -1)
        return 1.0f;
    if (toolId != 0 && toolId != -1)
        if (const ToolDesc* desc = GetToolDesc(toolId))
            return float(desc->shotA.damage) + SymmetricRandom() * float(desc->shotA.damageSpread) * 2.0f;
    // Reached when there is no tool or its description is not found. The spread is a plus-or-minus
    // value: damage 20 with spread 5 gives 15 to 25, since the random factor of at most 0.5 is
    // doubled.
    const Person* p = GetPerson(shooter);
    if (!p)
        return 1.0f;
    return float(p->bareHandDamage[0]) + SymmetricRandom() * float(p->bareHandDamage[1]) * 2.0f;
}

void WriteArc(const float start[3], const vector3& end, uint32_t colour, float look1, float life,
    const BoltAppearancePair pairs[3])
{
    // A slot is free once its life is no longer positive. With every slot busy the new arc is
    // dropped.
    for (ElectricArc& arc : ElectricArcPool) {
        if (arc.life > 0.0f)
            continue;
        arc = ElectricArc {};
        arc.life = life;
        std::copy(start, start + 3, arc.start);
        arc.end[0] = end.x;
        arc.end[1] = end.y;
        arc.end[2] = end.z;
        arc.colour = colour;
        arc.appearance = look1;
        arc.pair1 = pairs[0];
        arc.pair2 = pairs[1];
        arc.pair3 = pairs[2];
        return;
    }
}

} // namespace

bool UpdateScreenQuake()
{
    ScreenQuakeState& q = ScreenQuake;
    if (!q.active)
        return false;
    // The offset is held until the timer runs out. At 0.4 units a frame it goes 1, 0.6, 0.2, -0.2,
    // and the next frame picks a new one. The end is checked only then, so a quake can slightly
    // outlast its duration. An amplitude of 4 moves each axis by at most 2.
    if (q.stepTimer > 0.0f) {
        // Real frame units, so that slow motion does not slow the shaking.
        q.stepTimer -= FrameUnits;
    } else {
        q.stepTimer = 1.0f;
        if (GameTime - q.startTime > q.duration) {
            q.stepTimer = 0.0f;
            q.active = 0;
            q.offset[0] = q.offset[1] = q.offset[2] = 0.0f;
        } else {
            for (float& o : q.offset)
                o = SymmetricRandom() * q.amplitude;
        }
    }
    QuakeOffset = vector3(q.offset[0], q.offset[1], q.offset[2]);
    return q.active != 0;
}

// A new quake replaces the running one, even a stronger one; nothing is added up.
void StartScreenQuake(float seconds, float amplitude)
{
    ScreenQuake.startTime = GameTime;
    ScreenQuake.duration = seconds;
    ScreenQuake.amplitude = amplitude;
    ScreenQuake.active = 1;
}

void AddElectricBolt(const float start[3], const float end[3], uint32_t colour, float look1, float life, int flag1,
    float look2, int flag2, float look3, int flag3, float look4, int32_t toolId, float look5, float look6, int shooter)
{
    (void)look5;
    (void)look6;
    if (!start || !end || !(life > 0.0f))
        return;
    const vector3 from(start[0], start[1], start[2]);
    vector3 e(end[0], end[1], end[2]);
    vector3 dir = e - from;
    dir.normalize();

    gfx::Vector3 hit;
    if (RaycastBetween(gfx::Vector3(from.x, from.y, from.z), gfx::Vector3(e.x, e.y, e.z), &hit, kBoltLevelGroups,
            nullptr, nullptr, nullptr))
        e = vector3(hit.x, hit.y, hit.z);
    vector3 point;
    int material = 0;
    vector3 normal;
    if (TraceBulletRay(from, dir, e, &point, &material, &normal, nullptr, -1) != -1)
        e = point;
    const BoltAppearancePair pairs[3]
        = { { uint8_t(flag1), look2 }, { uint8_t(flag2), look3 }, { uint8_t(flag3), look4 } };
    // The arc is stored before the person test, so it is drawn to the obstacle and not cut at the
    // person. That test uses the shortened end, so nobody behind a wall is hit.
    WriteArc(start, e, colour, look1, life, pairs);

    const int p = RayTestPersons(from, dir, e, &point, &material, shooter, &normal, 1);
    Person* person = p != -1 ? GetPerson(p) : nullptr;
    if (!person)
        return;
    const float damage = BoltHitValue(toolId, shooter);
    if (p == MainHeroIndex) {
        DamageMainHero(damage, 1);
        return;
    }
    DamagePerson(p, damage, -1, -1);
    if (person->personMotion)
        person->personMotion->m_hitReactionActive = 0;
    // Only 1 to 2047 is accepted as an index. The counter is set, not raised, so repeated hits
    // leave it at 1.
    if (person->deathCounter >= 1 && person->deathCounter < 2048)
        LevelCounters[person->deathCounter] = 1;
    const bool dead = person->health <= 0.0f && !person->ragdollActive;
    PlayPersonSound(&person->voiceSets[dead ? kVoiceDeath : kVoicePain], p, true, false);
    if (shooter != -1 && shooter == MainHeroIndex) {
        // Each hit by the main hero lowers the attitude by one, down to -3: 0, -1, -2, -3, -3.
        person->attitudeToHero = std::max(person->attitudeToHero - 1, -3);
        SharePersonGroupValue(p);
    }
}
