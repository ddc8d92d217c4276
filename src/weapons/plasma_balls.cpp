// Plasma balls: glowing shots in the shooter's colour that fly straight, throw short sparks at nearby surfaces,
// light their surroundings, leave a tinted trail and on impact make an explosion of the ball's power.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/emitter_slots.h"
#include "effects/scene_effects.h"
#include "effects/screen_quake.h"
#include "effects/smoke_emitters.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/person_shots.h"
#include "weapons/projectiles.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "weapons/weapon_sounds.h"
#include "world/ground_queries.h"
#include "world/nak_model_table.h"

#include <algorithm>

// Moves the live plasma balls once per frame and turns a hit into a blast. SpawnPlasmaBall fills
// the first free slot, and UpdatePlasmaBalls passes the live slots to StepBall, which tests the
// frame's path against level, Nak models and persons. With no hit, Fly stores the new position and
// feeds sound, light, sparks and trail; with a hit, the ball explodes and KillBall frees its slot.
// InitPlasmaBalls has to run first, as it empties the pool and loads the emitters and flight
// sounds used here.
PlasmaBall PlasmaBalls[kProjectilePoolSize];
// One past the highest slot in use, not the number of live balls: with slots 0 to 2 live, ending
// slot 1 leaves it at 3.
int32_t PlasmaBallCount = 0;
// Emitter slots, first by effect file, then by copy; entries past kPlasmaBoomLoaded stay -1 after
// InitPlasmaBalls.
int32_t PlasmaBoomTables[kPlasmaBoomTables][kPlasmaBoomTableSize];
int32_t PlasmaTrailEmitter = -1;

namespace {

using gfx::Vector3;

constexpr uint32_t kBallLevelGroups = 3, kSparkGroups = 0x87;
constexpr float kBallKnockStrength = 10000.0f;
constexpr float kSparkReach = 1000.0f;
constexpr float kNoShooterDamage = 20.0f;
constexpr float kLightRadius = 200.0f;
const char* const kBoomFiles[kPlasmaBoomTables] = { "emitters/boom/boom_plazma_01.emt",
    "emitters/boom/boom_plazma_02.emt", "emitters/boom/boom_plazma_03.emt", "emitters/boom/boom_plazma_04.emt" };

void KillBall(int slot)
{
    // Clears nothing but the flag, so StepBall and Fly can still draw the ball from its slot
    // afterwards. The count drops by one at most, which may leave it above some inactive slots;
    // the update loop skips those.
    PlasmaBalls[slot].active = 0;
    if (slot == PlasmaBallCount - 1)
        --PlasmaBallCount;
}

// What a ball deals to the person it hits: its tool's first mode, else its shooter's own shot damage.
float HitValue(const PlasmaBall& b)
{
    if (b.shooter == -1)
        return kNoShooterDamage;
    // The random term is centred on 0, so the damage varies around the tool's value: damage 50,
    // spread 5 and a draw of 0.25 give 50 + 0.25 * 5 * 2 = 52.5. A tool without a description
    // falls through to the shooter's own damage.
    if (b.tool != 0)
        if (const ToolDesc* desc = GetToolDesc(b.tool))
            return float(desc->shotA.damage) + ShotSymmetricRandom() * float(desc->shotA.damageSpread) * 2.0f;
    const Person* p = GetPerson(b.shooter);
    if (!p)
        return kNoShooterDamage;
    return float(p->bareHandDamage[0]) + ShotSymmetricRandom() * float(p->bareHandDamage[1]) * 2.0f;
}

void DrawBall(const PlasmaBall& b, const float position[3])
{
    // The shell is not drawn without the core, while the core can be drawn without the shell.
    if (ProjectileResources.plasmaCore == -1)
        return;
    gfx::Matrix r;
    gfx::MatrixRotationYawPitchRoll(&r, b.partAngles[0][1], b.partAngles[0][0], b.partAngles[0][2]);
    DrawShotModel(ProjectileResources.plasmaCore, position, r, b.colour);
    if (ProjectileResources.plasmaShell == -1)
        return;
    gfx::Matrix scale;
    gfx::MatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
    // Part 0 holds the core's angles; parts 1 to 3 are the same shell mesh drawn three times at
    // double size, each with its own rotation.
    for (int part = 1; part < 4; ++part) {
        gfx::MatrixRotationYawPitchRoll(&r, b.partAngles[part][1], b.partAngles[part][0], b.partAngles[part][2]);
        DrawShotModel(ProjectileResources.plasmaShell, position, scale * r, b.colour);
    }
}

void UpdateSparks(PlasmaBall& b, const Vector3& e)
{
    const float ff = AnimFrameUnits;
    const float at[3] = { e.x, e.y, e.z };
    for (PlasmaSpark& s : b.sparks) {
        // A spark alternates between a timed bolt and a pause, both counted in frame units. The
        // end point stays fixed on the surface while the ball moves on, so the bolt stretches from
        // the ball's current place.
        if (s.active) {
            AddElectricBolt(at, s.endPoint, b.colour, 1.0f, ff, 1, 10.0f, 0, 150.0f, 1, 150.0f, 0, 30.0f, 500.0f, -1);
            s.timer -= ff;
            if (s.timer <= 0.0f) {
                s.active = 0;
                s.delay = ShotRandom01() * 10.0f;
            }
            continue;
        }
        s.delay -= ff;
        if (s.delay > 0.0f)
            continue;
        gfx::Matrix turn;
        const float yaw = ShotSymmetricRandom() * 6.28f, pitch = ShotSymmetricRandom() * 6.28f;
        gfx::MatrixRotationYawPitchRoll(&turn, yaw, pitch, ShotSymmetricRandom() * 6.28f);
        // Turning a unit vector keeps its length at 1, so the ray below is exactly kSparkReach
        // long whatever the angles.
        const Vector3 up(0.0f, 1.0f, 0.0f);
        Vector3 dir;
        gfx::Vec3TransformNormal(&dir, &up, &turn);
        Vector3 hit;
        // A miss leaves the delay at or below 0, so the spark tries a new random direction on the
        // next frame instead of pausing again.
        if (RaycastBetween(e, e + dir * kSparkReach, &hit, kSparkGroups, nullptr, nullptr, nullptr)) {
            PutShotVec(s.endPoint, hit);
            s.active = 1;
            s.timer = ShotRandom01() * 30.0f + 1.0f;
        }
    }
}

void Fly(int slot, PlasmaBall& b, const Vector3& e)
{
    UpdateSparks(b, e);
    const float at[3] = { e.x, e.y, e.z };
    AddDynamicLight(at, kLightRadius, b.colour, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
    // The next frame's rays start at lastPoint, so it must take the end of this step or a stretch
    // of the path would go untested.
    PutShotVec(b.lastPoint, e);
    UpdateFlightSound(b.flightVoice, at, b.velocity);
    PutShotVec(b.position, e);
    // One emitter serves all balls. Colour and position are set and the emitter is updated at
    // once, before the next ball claims it.
    if (SmokeEmitter* trail = GetSmokeEmitter(PlasmaTrailEmitter)) {
        trail->startColor = b.colour;
        trail->finished = 0;
        trail->position = e;
        trail->active = trail->alwaysVisible = trail->alwaysOn = 1;
        trail->spawnTimer = 0.0f;
        UpdateEmitter(PlasmaTrailEmitter);
        trail->finished = 1;
    }
    for (int part = 0; part < 4; ++part)
        for (int k = 0; k < 3; ++k)
            b.partAngles[part][k] += b.partSpin[part][k]; // per drawn frame
    // A ball that leaves the map ends without decal or explosion. Its voice has to be stopped here
    // because the update skips inactive slots from now on.
    if (OutsideMainMapBox(b.position)) {
        StopBankVoice(b.flightVoice);
        b.flightVoice = -1;
        KillBall(slot);
    }
    DrawBall(b, at);
}

void StepBall(int slot, PlasmaBall& b)
{
    Vector3 e = ShotVec(b.position) + ShotVec(b.velocity) * AnimFrameUnits;
    const Vector3 from = ShotVec(b.lastPoint), dir = ShotVec(b.direction);
    int hitKind = 0;
    Vector3 h;
    // The tests run in the order level, Nak models, persons, and a hit pulls e in, so the next
    // test gets a path that ends there. The last test to report a hit therefore decides what was
    // struck.
    if (RaycastBetween(from, e, &h, kBallLevelGroups, nullptr, nullptr, nullptr)) {
        e = h;
        hitKind = 1;
    }
    vector3 point, normal;
    int material = 127;
    const int nak = TraceBulletRay(vector3(from), vector3(dir), vector3(e), &point, &material, &normal, nullptr, -1);
    if (nak != -1) {
        e = h = point;
        hitKind = 2;
    }
    const int person
        = RayTestPersons(vector3(from), vector3(dir), vector3(e), &point, &material, b.shooter, &normal, 1);
    if (person != -1) {
        h = point;
        const float d = HitValue(b);
        // ReactToProjectileHit takes no health from the main hero, so his damage is dealt
        // separately here.
        if (person == MainHeroIndex)
            DamageMainHero(d, 0);
        ReactToProjectileHit(person, dir, h, kBallKnockStrength, d, b.shooter);
        hitKind = 3;
    } else if (nak != -1) {
        // A Nak model is knocked and triggered only when no person was hit before it. The trigger
        // fires even if the model lookup gives null.
        if (NakModel* k = GetNakModel(nak)) {
            k->set<uint8_t>(nakoff::kKnocked, 1);
            k->setKnockDirection(ShotVec(b.velocity));
            k->setVec3(nakoff::kKnockOrigin, h);
            k->set<float>(nakoff::kKnockPower, kBallKnockStrength);
            k->set<float>(nakoff::kKnockTime, GameTime);
        }
        FireNakHitTrigger(nak);
    }
    if (hitKind == 0) {
        Fly(slot, b, e);
        return;
    }
    Vector3 blast = h - dir;
    CreateDecal(&blast, nullptr, 100.0f, 2, 0, 0, 0);
    // CreateDecal received a non-const pointer to blast, so the point, one unit back along the
    // flight, is computed afresh for the explosion.
    blast = h - dir;
    // The second value drops the fraction of the power: a power of 2.7 passes 10.8 and 2.
    AddExplosion(vector3(blast), 4.0f * b.power, float(int(b.power)), 0.25f, b.shooter, b.colour, 0, 0);
    // The position still holds the place where this frame began; it moves to the hit point further
    // down, and not at all for a person hit.
    PlayPlasmaBoom(ShotVec(b.position), b.colour);
    StopBankVoice(b.flightVoice);
    b.flightVoice = -1;
    KillBall(slot);
    if (hitKind != 3)
        PutShotVec(b.position, h);
    DrawBall(b, b.position);
}

} // namespace

void PlayPlasmaBoom(const Vector3& position, uint32_t colour)
{
    PlayBankSound(2, vector3(position));
    for (const auto& table : PlasmaBoomTables)
        for (int i = 0; i < kPlasmaBoomLoaded; ++i) {
            SmokeEmitter* e = GetSmokeEmitter(table[i]);
            // Copies still playing are passed over and the first idle one is started, so a boom
            // uses at most one copy per table. If all copies of a table are busy, that layer is
            // left out.
            if (!e || e->active)
                continue;
            e->startColor = e->endColor = colour;
            e->kind = 0;
            e->finished = 0;
            e->position = position;
            e->active = e->alwaysVisible = e->alwaysOn = 1;
            e->textureFrame = -1.0f;
            e->spawnTimer = 0.0f;
            UpdateEmitter(table[i]);
            e->noAutoSpawn = 1;
            e->oneShot = 1;
            break;
        }
}

void InitPlasmaBalls()
{
    PlasmaBallCount = 0;
    for (PlasmaBall& b : PlasmaBalls)
        b.active = 0;
    // Filling with -1 first keeps the entries that are not loaded below from naming a real
    // emitter.
    for (auto& table : PlasmaBoomTables)
        std::fill(std::begin(table), std::end(table), -1);
    for (int i = 0; i < kPlasmaBoomLoaded; ++i)
        for (int t = 0; t < kPlasmaBoomTables; ++t)
            PlasmaBoomTables[t][i] = LoadEmitter(kBoomFiles[t], 1, 0);
    PlasmaTrailEmitter = LoadEmitter("emitters/plazma_smok.emt", 0, 0);
    (void)LoadEmitter("emitters/boom/boom_plazma_01.emt", 0, 0);
    for (int group = 0; group < 8; ++group)
        LoadPlasmaVariantBank("sounds/predmet/zar_plazma/bfly/bfly_00.wav", group, 0, 8);
}

void SpawnPlasmaBall(const vector3& start, const vector3& direction, float speed, float power, int shooter, int kind,
    uint32_t colour, void* positionOut, int32_t tool)
{
    int slot = 0;
    while (slot < kProjectilePoolSize && PlasmaBalls[slot].active)
        ++slot;
    // With a full pool no ball is made, and positionOut is left unwritten.
    if (slot == kProjectilePoolSize)
        return;
    PlasmaBall& b = PlasmaBalls[slot];
    b.colour = colour;
    b.kind = uint8_t(kind);
    b.tool = tool;
    b.shooter = shooter;
    b.gravityFactor = 0.0f;
    b.active = 1;
    PutShotVec(b.position, start);
    PutShotVec(b.lastPoint, start);
    // The caller gets a pointer into the pool, not a copy. It follows the ball, but a later ball
    // in the same slot will write to the same place.
    if (positionOut)
        *static_cast<float**>(positionOut) = b.position;
    const Vector3 d = ShotUnit(direction);
    // The direction is made unit length first, so speed alone sets the distance covered per frame
    // unit.
    PutShotVec(b.direction, d);
    PutShotVec(b.velocity, d * speed);
    for (auto& part : b.partAngles)
        for (float& a : part)
            a = ShotSymmetricRandom() * 6.28f;
    for (auto& part : b.partSpin)
        for (float& s : part)
            s = ShotSymmetricRandom() * 0.2f;
    b.power = power;
    b.speed = speed;
    // Filling a gap below the count leaves it unchanged; only a ball placed past the end raises
    // it.
    if (slot >= PlasmaBallCount)
        PlasmaBallCount = slot + 1;
    b.flightVoice = StartPlasmaFlightSound(b.position);
    for (PlasmaSpark& s : b.sparks) {
        s.active = 0;
        // Random first delays keep the ball's sparks from all starting on the same frame.
        s.delay = ShotRandom01() * 10.0f;
    }
}

void UpdatePlasmaBalls()
{
    if (ClipVolumeFirstPlane == 0 || PlasmaBallCount == 0)
        return;
    // The count is read again on each pass because StepBall can lower it. That skips no live ball,
    // since only the loss of the last slot lowers it.
    for (int slot = 0; slot < PlasmaBallCount; ++slot)
        if (PlasmaBalls[slot].active)
            StepBall(slot, PlasmaBalls[slot]);
}
