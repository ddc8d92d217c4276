// Grenade darts: slow, nearly straight shots that damage the person or Nak model they hit and stop, break glass
// and fly on, and stick in the level for 30 seconds where they hit it. They make no explosion.
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/math_helpers.h"
#include "effects/scene_effects.h"
#include "persons/anim_channels.h"
#include "persons/hero_globals.h"
#include "persons/person.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"
#include "weapons/hit_tests.h"
#include "weapons/person_shots.h"
#include "weapons/projectiles.h"
#include "weapons/tool_tables.h"
#include "weapons/weapon_pools.h"
#include "weapons/weapon_sounds.h"
#include "world/ground_queries.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

// Flies, collides and draws the darts held in one fixed array. SpawnGrenade claims the lowest
// inactive slot, and UpdateGrenades walks the slots below GrenadeDartCount: a flying dart goes
// through StepDart, a stuck one only ages against GameTime. StepDart tests one segment against the
// level, then the Nak models, then the persons, and the last test that stops the dart decides what
// becomes of it. InitGrenades empties the array and loads the sound banks.
GrenadeDart GrenadeDarts[kProjectilePoolSize];
int32_t GrenadeDartCount = 0;

namespace {

using gfx::Vector3;

constexpr uint32_t kLevelGroups = 3;
constexpr float kGravity = 1.5f;
constexpr float kStuckSeconds = 30.0f;
constexpr float kPersonKnock = 2000.0f;
constexpr float kGlassKnockScale = 300.0f;
constexpr uint32_t kDrawTint = 0;

// Glass-like materials let a dart through nine times in ten.
bool PassesGlass(int material)
{
    // The random number is drawn only for these three materials, and anew at each call, so one
    // pane may let a dart through and the next may stop it.
    return (material == 3 || material == 4 || material == 23) && ShotRandom01() >= 0.1f;
}

void KillDart(int slot)
{
    GrenadeDarts[slot].active = 0;
    // GrenadeDartCount is an upper bound of the used slots, not the number of live darts. Slots
    // freed below the last one stay inside it and are skipped by UpdateGrenades.
    if (slot == GrenadeDartCount - 1)
        --GrenadeDartCount;
}

// The angle of the step above its horizontal part: positive climbing, negative falling.
float TiltOf(const Vector3& s)
{
    const Vector3 a = ShotUnit(s), b = ShotUnit(Vector3(s.x, 0.0f, s.z));
    // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp. A step
    // of (3, 4, 0) gives a dot of 0.6 and a tilt of about +0.93 radians.
    const float t = std::acos(std::clamp(gfx::Vec3Dot(&a, &b), -1.0f, 1.0f));
    return s.y > 0.0f ? t : -t;
}

// A Nak model of the shooter's own friendly group (a turret or vehicle of its side) does not stop its darts.
bool SameSideNak(const NakModel& nak, int shooter)
{
    const int32_t group = nak.get<int32_t>(nakoff::kFriendlyGroup);
    const Person* p = GetPerson(shooter);
    // Group -1 matches nobody, and a missing shooter or a party member gets no free passage.
    return group != -1 && p && !p->partyMember && p->group == group;
}

bool IsBreakableGlass(const NakModel& nak)
{
    const Mesh* mesh = nak.meshIndex() >= 0 ? GetMesh(nak.meshIndex()) : nullptr;
    if (!mesh || mesh->gameMaterial == -1)
        return false;
    // Looked up at each hit: the material table is the level's.
    return mesh->gameMaterial == Materials.FindByName("GLASS_BREAK1")
        || mesh->gameMaterial == Materials.FindByName("GLASS_BREAK2");
}

// Damage and a knock for a glass model the dart flies through; knocks of one frame add up.
void BreakGlass(int n, NakModel& nak, const GrenadeDart& d, const Vector3& point)
{
    DamageNakModel(n, d.damage, 0, 0);
    const Vector3 velocity = ShotVec(d.velocity);
    if (nak.get<uint8_t>(nakoff::kKnocked)) {
        // The velocity is added unnormalised, so faster darts weigh more in the direction. Two
        // darts of damage 10 give a power of 3000 + 3000 = 6000.
        nak.setKnockDirection(nak.knockDirection() + velocity);
        nak.set<float>(nakoff::kKnockPower, nak.get<float>(nakoff::kKnockPower) + d.damage * kGlassKnockScale);
        // This halves towards the newest point rather than taking a true mean: hits at 0, 4 and 8
        // along an axis give 2 and then 5.
        nak.setVec3(nakoff::kKnockOrigin, (nak.vec3(nakoff::kKnockOrigin) + point) * 0.5f);
    } else {
        nak.set<uint8_t>(nakoff::kKnocked, 1);
        nak.setKnockDirection(velocity);
        nak.set<float>(nakoff::kKnockPower, d.damage * kGlassKnockScale);
        nak.setVec3(nakoff::kKnockOrigin, point);
    }
    FireNakHitTrigger(n);
    nak.set<float>(nakoff::kKnockTime, GameTime);
}

void DrawDart(const GrenadeDart& d)
{
    gfx::Matrix r;
    gfx::MatrixRotationYawPitchRoll(&r, d.yaw, 0.0f, d.tilt);
    DrawShotModel(ProjectileResources.needleModel, d.position, r, kDrawTint);
}

void StepDart(int slot, GrenadeDart& d)
{
    const float ff = AnimFrameUnits;
    // With the scale of 0.05 set at spawn, a frame of one unit takes 0.075 off the vertical speed.
    // The fall is applied before the step is computed, so this frame already uses it.
    d.velocity[1] += -kGravity * d.gravityScale * ff;
    PutShotVec(d.direction, ShotUnit(ShotVec(d.velocity)));
    const Vector3 step = ShotVec(d.velocity) * ff;
    const Vector3 from = ShotVec(d.lastPoint), dir = ShotVec(d.direction);
    Vector3 e = ShotVec(d.position) + step;
    Vector3 h; // the point of the hit that decides the dart's fate
    int hitKind = 0;

    Vector3 point, normal;
    uint8_t levelMaterial = 127;
    if (RaycastBetween(from, e, &point, kLevelGroups, &normal, &levelMaterial, nullptr)
        && !PassesGlass(levelMaterial)) {
        hitKind = 1;
        // Pulling e back to the hit matters for the tests below, which are handed the shortened
        // segment and so look only in front of the wall.
        e = h = point;
    }
    vector3 nakPoint, nakNormal;
    int material = 127;
    const int n
        = TraceBulletRay(vector3(from), vector3(dir), vector3(e), &nakPoint, &material, &nakNormal, nullptr, -1);
    if (NakModel* nak = n != -1 ? GetNakModel(n) : nullptr) {
        if (PassesGlass(material) || SameSideNak(*nak, d.shooter)) {
            // flies through
        } else if (IsBreakableGlass(*nak)) {
            // Neither e nor hitKind changes here, so a level hit already found in this step still
            // stops the dart behind the glass.
            BreakGlass(n, *nak, d, nakPoint);
        } else {
            e = h = nakPoint;
            hitKind = 2;
            if (material == kFleshMaterial) {
                Vector3 at = nakPoint;
                if (!CreateDecal(&at, &dir, 40.0f + 30.0f * ShotSymmetricRandom(), 1, 0, 0, 0)
                    && ShotRandom01() < 0.5f) {
                    Vector3 below = nakPoint;
                    const Vector3 down(0.0f, -1.0f, 0.0f);
                    CreateDecal(&below, &down, 20.0f + 10.0f * ShotSymmetricRandom(), 1, 0, 0, 0);
                }
            }
        }
    }
    vector3 personPoint, personNormal;
    int personMaterial = 127;
    const int p = RayTestPersons(
        vector3(from), vector3(dir), vector3(e), &personPoint, &personMaterial, d.shooter, &personNormal, 1);
    if (Person* person = p != -1 ? GetPerson(p) : nullptr) {
        h = personPoint;
        // Filled before the damage call, so that whatever a deadly hit triggers there already
        // finds the impulse of this dart.
        person->deathImpulse.on = 1;
        person->deathImpulse.direction = vector3(dir);
        person->deathImpulse.point = personPoint;
        person->deathImpulse.strength = kPersonKnock;
        // The main hero has his own push and damage route; the random push has a length of at most
        // about 1, whatever the dart's speed.
        if (p != MainHeroIndex) {
            person->pushVelocity += dir * ShotRandom01();
            DamagePerson(p, d.damage, -1, -1);
        } else {
            HeroImpulse += dir * ShotRandom01();
            DamageMainHero(d.damage, 1);
        }
        hitKind = 3;
        if (ShotRandom01() < 0.5f)
            SetPersonAnim(p, int(person->animBank) + 61 + PersonRandomInt(3.0f), 1, 0.5f, 0, 0, 0);
    }

    // Set before the hit is handled, so a dart that sticks keeps the tilt of its last step.
    d.tilt = TiltOf(step);
    if (hitKind == 0) {
        UpdateFlightSound(d.voice, d.position, d.velocity);
        PutShotVec(d.lastPoint, e);
        PutShotVec(d.position, e);
        if (OutsideMainMapBox(d.position)) {
            StopBankVoice(d.voice);
            d.voice = -1;
            KillDart(slot);
        }
        return;
    }
    StopBankVoice(d.voice);
    d.voice = -1;
    if (hitKind == 3) {
        KillDart(slot);
        return;
    }
    // Not reached for a person hit. A dart stopped by a Nak model also gets its hit point, but
    // only a level hit leaves it stuck there.
    PutShotVec(d.position, h);
    if (hitKind == 1) {
        d.stuck = 1;
        d.stuckStart = GameTime;
        d.stuckLife = kStuckSeconds;
    } else {
        KillDart(slot);
    }
}

} // namespace

void InitGrenades()
{
    // Only the active flags need clearing: SpawnGrenade sets the flight fields again, and the
    // stuck times are written before stuck darts read them.
    GrenadeDartCount = 0;
    for (GrenadeDart& d : GrenadeDarts)
        d.active = 0;
    for (int group = 0; group < 8; ++group)
        LoadGrenadeVariantBank("sounds/predmet/zar_granata/bfly/bfly_00.wav", group, 0, 8);
}

void SpawnGrenade(
    const vector3& start, const vector3& dir, float speed, float damage, int shooter, int type, void* positionOut)
{
    int slot = 0;
    while (slot < kProjectilePoolSize && GrenadeDarts[slot].active)
        ++slot;
    // With the pool full the shot is dropped silently and positionOut is left unwritten.
    if (slot == kProjectilePoolSize)
        return;
    GrenadeDart& d = GrenadeDarts[slot];
    d.type = uint8_t(type);
    d.stuck = 0;
    d.voice = -1;
    const Vector3 unit = ShotUnit(dir);
    d.gravityScale = 0.05f;
    d.shooter = shooter;
    d.active = 1;
    PutShotVec(d.position, start);
    PutShotVec(d.lastPoint, start);
    // The caller gets the address of the slot's own position, not a copy. It follows the dart, and
    // later any new dart that takes over the slot.
    if (positionOut)
        *static_cast<float**>(positionOut) = d.position;
    PutShotVec(d.velocity, unit * speed);
    PutShotVec(d.direction, unit);
    const Person* p = GetPerson(shooter);
    d.yaw = p ? p->yaw : 0.0f;
    d.tilt = 0.0f;
    d.damage = damage;
    if (slot >= GrenadeDartCount)
        GrenadeDartCount = slot + 1;
}

void UpdateGrenades()
{
    if (ClipVolumeFirstPlane == 0 || GrenadeDartCount <= 0)
        return;
    for (int slot = 0; slot < GrenadeDartCount; ++slot) {
        GrenadeDart& d = GrenadeDarts[slot];
        if (d.active != 1)
            continue;
        if (d.stuck) {
            // Without this, a dart stuck at 500 would outlive a load back to 100 until the clock
            // passed 530; now it goes after 130.
            if (d.stuckStart > GameTime)
                d.stuckStart = GameTime; // the clock went back (a game was loaded)
            if (GameTime - d.stuckStart > d.stuckLife)
                d.active = 0;
        } else {
            StepDart(slot, d);
        }
        // d still refers to the array after KillDart, so a dart that ended in this step is drawn
        // one last time.
        DrawDart(d);
    }
}
