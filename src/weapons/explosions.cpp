// The explosion pool and the two Nak-model reactions that lead to explosions (a destroyed explosive model and a
// bouncing mine's leap).
#include "weapons/explosions.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/Physics.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/emitter_slots.h"
#include "effects/scene_effects.h"
#include "effects/screen_quake.h"
#include "menu/frame_layer.h"
#include "persons/camera.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "weapons/shot_entities.h"
#include "weapons/tool_tables.h"
#include "weapons/weapon_pools.h"
#include "weapons/weapon_sounds.h"
#include "world/ground_queries.h"
#include "world/legacy_collision.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

Explosion Explosions[kExplosionPoolSize];

namespace {

// Nak record fields the blast and the mines use beyond those named in nakoff.
constexpr size_t kNakBlastValue = 1752, kNakMineJumpTime = 2208, kNakDynamicBody = 1196;
constexpr uint8_t kKnockMineJump = 1, kKnockBlast = 2;
constexpr int kMineJumpSound = 3; // in HeroLevelSounds
constexpr int kExplosionDamageKind = 2; // the damage kind of blasts in damage events
constexpr float kKnockPerFalloff = 25500.0f;
constexpr float kPersonImpulseShare = 0.25f;
constexpr float kQuakeReach = 3000.0f;
constexpr uint32_t kLineOfSightGroups = 7;

vector3 Normalised(const vector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? vector3(v.x / l, v.y / l, v.z / l) : vector3(0.0f, 0.0f, 0.0f);
}

float Distance(const vector3& a, const vector3& b)
{
    const vector3 d(a.x - b.x, a.y - b.y, a.z - b.z);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Three symmetric random values, drawn x first.
vector3 RandomOffset(float scale)
{
    const float x = ExplosionSymmetricRandom() * scale;
    const float y = ExplosionSymmetricRandom() * scale;
    const float z = ExplosionSymmetricRandom() * scale;
    return vector3(x, y, z);
}

bool WithinBox(const vector3& a, const vector3& b, const vector3& half, float reach)
{
    return std::fabs(a.x - b.x) <= half.x + reach && std::fabs(a.z - b.z) <= half.z + reach
        && std::fabs(a.y - b.y) <= half.y + reach;
}

// The fall-off factor of a blast at distance d: 1 at the centre, 0 from radius + 100 on (strictly inside only).
bool Falloff(const Explosion& e, float d, float& k)
{
    const float reach = e.radius + 100.0f;
    if (!(d < reach))
        return false;
    k = 1.0f - std::min(d / reach, 1.0f);
    return true;
}

void FireShrapnel(const Explosion& e)
{
    for (int i = 0; i < 32; ++i) {
        const float x = ExplosionSymmetricRandom();
        const float y = ExplosionSymmetricRandom() + 0.1f;
        const float z = ExplosionSymmetricRandom();
        const vector3 dir = Normalised(vector3(x, y, z));
        SpawnBullet(
            e.position, dir, 400.0f, 100.0f, e.owner, 0, nullptr, -1, 0.0f, 1.0f, 1, 2.0f, 100.0f, 0xffc08000u, 0);
    }
}

void BlastNakModels(const Explosion& e)
{
    for (int n = 0; n < NakModelCount; ++n) {
        NakModel* nak = GetNakModel(n);
        if (!nak || !nak->active() || !nak->drawFlag())
            continue;
        if (e.spareMines && nak->bytes[nakoff::kMineKind] != 0)
            continue;
        const vector3 at(nak->position());
        if (!WithinBox(e.position, at, vector3(nak->halfExtent()), e.radius))
            continue;
        float k = 0.0f;
        if (!Falloff(e, Distance(at, e.position), k))
            continue;
        const vector3 u = Normalised(vector3(at.x - e.position.x, at.y - e.position.y + 50.0f, at.z - e.position.z));
        // The damage may destroy the model (and set off a mine); its knock is written all the same.
        DamageNakModel(n, k * float(e.damage) * 2.0f, 0, int(k * e.vehicleDamage * 2.0f));
        // A knock still pending takes this one in: the directions average, the strengths add up.
        if (nak->bytes[nakoff::kKnocked] != 0) {
            nak->setKnockDirection(Normalised(vector3(nak->knockDirection()) + u));
            nak->set<float>(nakoff::kKnockPower, nak->get<float>(nakoff::kKnockPower) + k * kKnockPerFalloff);
        } else {
            nak->setKnockDirection(u);
            nak->set<float>(nakoff::kKnockPower, k * kKnockPerFalloff);
        }
        nak->bytes[nakoff::kKnocked] = kKnockBlast;
        nak->setVec3(nakoff::kKnockOrigin, at + RandomOffset(100.0f));
        FireNakHitTrigger(n);
    }
}

// The bone that takes a blast's impulse: the mesh's first hit box, 0 without a mesh.
int ImpulseBone(const Person& p)
{
    const Mesh* mesh = GetMesh(p.meshIndex);
    if (!mesh || !mesh->hitBoxes)
        return 0;
    for (uint32_t b = 0; b < mesh->boneCount; ++b)
        if (mesh->hitBoxes[b].hasBox)
            return int(b);
    return 0;
}

bool SeesPerson(const vector3& from, const vector3& centre, float halfHeight)
{
    for (const float dy : { -halfHeight, 0.0f, halfHeight })
        if (!IsLineBlocked(from, vector3(centre.x, centre.y + dy, centre.z), kLineOfSightGroups))
            return true;
    return false;
}

// A living person's entity takes the blast as a damage event; the impulse rides with it, so that the ragdoll
// gets it when the blast kills.
void DamagePersonEntity(
    int i, const Explosion& e, float hit, int bone, const vector3& point, const vector3& u, float strength)
{
    CEntity* victim = ShotPersonEntity(i);
    const auto* rpg = victim ? victim->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!victim || (rpg && rpg->IsDead()) || !GetEventQueue())
        return;
    auto* event = new CDamageEvent;
    // An owner of 0 is not taken as the attacker.
    event->sender = e.owner != 0 ? ShotShooterEntity(e.owner) : nullptr;
    event->target = victim;
    event->data.amount = hit;
    event->data.amount2 = 0.0f;
    event->data.damageKind = kExplosionDamageKind;
    event->data.hitPart = uint32_t(bone);
    event->data.hitPoint = point;
    event->data.direction = u;
    event->data.force = strength;
    event->data.extra[0] = e.position.x;
    event->data.extra[1] = e.position.y;
    event->data.extra[2] = e.position.z;
    GetEventQueue()->Push(event);
}

void BlastPerson(int i, Person& p, const Explosion& e)
{
    const bool hero = i == MainHeroIndex;
    const vector3 half = (vector3(p.boxMax) - vector3(p.boxMin)) * 0.5f;
    const vector3 centre = (vector3(p.boxMax) + vector3(p.boxMin)) * 0.5f + (hero ? HeroPosition : vector3(p.position));
    const float d = Distance(centre, e.position);
    if (hero && d < kQuakeReach) {
        ScreenQuake.startTime = GameTime;
        ScreenQuake.duration = 0.25f;
        ScreenQuake.active = 1;
        ScreenQuake.amplitude = (1.0f - d / kQuakeReach) * 50.0f;
    }
    if (!WithinBox(e.position, centre, half, e.radius) || !SeesPerson(e.position, centre, half.y))
        return;
    float k = 0.0f;
    if (!Falloff(e, d, k))
        return;
    const float hit = k * float(e.damage) * 2.0f;
    const vector3 u = Normalised(centre - e.position + vector3(0.0f, 50.0f, 0.0f));
    const vector3 point = centre + RandomOffset(100.0f);
    const float strength = k * kKnockPerFalloff * kPersonImpulseShare;
    const int bone = ImpulseBone(p);
    if (p.ragdollActive) {
        // A body already lying as a ragdoll is thrown by the blast at once.
        if (!RagdollImpulseBlocked) {
            WakeRagdoll(i);
            AddRagdollForce(i, bone, point, u, strength);
        }
        return;
    }
    if (!e.damagePending)
        return;
    const float push = std::min(k * hit * 0.3f, 30.0f);
    p.pushVelocity = p.pushVelocity + u * push;
    if (hero) {
        DamageMainHero(hit, 0);
        HeroImpulse += u * push;
        ShowHitDirection(-1, 0);
    } else {
        DamagePersonEntity(i, e, hit, bone, point, u, strength);
    }
}

void BlastPersons(const Explosion& e)
{
    for (int i = 0; i < PersonCount; ++i) {
        if (i == MainHeroIndex && ScriptCameraActive)
            continue;
        Person* p = GetPerson(i);
        if (!p || !p->inUse || !p->enabled || p->excluded)
            continue;
        // The hero's person is not drawn in the first-person view; it counts as shown.
        if (!p->draw && i != MainHeroIndex)
            continue;
        BlastPerson(i, *p, e);
    }
}

void Blast(Explosion& e)
{
    if (e.shrapnel)
        FireShrapnel(e);
    BlastNakModels(e);
    BlastPersons(e);
}

} // namespace

float ExplosionSymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) * (1.0f / 65534.0f);
}

void ClearExplosions()
{
    for (Explosion& e : Explosions)
        e.active = 0;
}

void AddExplosion(const vector3& position, float radius, float damage, float duration, int owner, uint32_t lightColour,
    int spareMines, int shrapnel, float vehicleDamage)
{
    Explosion* e
        = std::find_if(std::begin(Explosions), std::end(Explosions), [](const Explosion& x) { return !x.active; });
    if (e == std::end(Explosions))
        return;
    e->active = 1;
    e->startTime = GameTime;
    e->duration = duration;
    e->radius = radius;
    e->radiusSq = radius * radius;
    e->position = position;
    e->damagePending = 1;
    // A negative (or NaN) damage would wrap to some four billion as an unsigned value: it does no damage.
    e->damage = damage > 0.0f ? uint32_t(std::min(double(damage), 4294967295.0)) : 0u;
    e->owner = owner;
    e->blasted = 0;
    e->lightColour = lightColour;
    e->spareMines = uint8_t(spareMines);
    e->shrapnel = uint8_t(shrapnel);
    e->vehicleDamage = vehicleDamage;
}

void UpdateExplosions()
{
    for (Explosion& e : Explosions) {
        if (!e.active)
            continue;
        // A record whose time is up still blasts (or lights) in this update.
        if (GameTime - e.startTime > e.duration)
            e.active = 0;
        if (e.blasted) {
            const float at[3] = { e.position.x, e.position.y, e.position.z };
            AddDynamicLight(
                at, e.radius + ExplosionSymmetricRandom() * 50.0f, e.lightColour, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
            continue;
        }
        Blast(e);
        e.blasted = 1;
        e.damagePending = 0;
    }
}

void ExplodeNakModel(int n)
{
    NakModel* nak = GetNakModel(n);
    if (!nak)
        return;
    nak->active() = 0;
    FireNakDestroyTrigger(n);
    vector3 at(nak->position());
    PlayBoomEffect(at + vector3(0.0f, 10.0f, 0.0f));
    CreateDecal(&at, nullptr, 100.0f, 2, 0, 0, 0);
    const float blast = nak->get<float>(kNakBlastValue);
    AddExplosion(nak->position(), 4.0f * blast, float(int32_t(blast)), 0.25f, -1, 0xff782010u, 1, 1, 0.0f);
}

void JumpNakMine(int n)
{
    NakModel* nak = GetNakModel(n);
    if (!nak)
        return;
    nak->bytes[nakoff::kMineJumpState] = 1;
    nak->set<float>(kNakMineJumpTime, GameTime);
    nak->bytes[kNakDynamicBody] = 1;
    nak->bytes[nakoff::kKnocked] = kKnockMineJump;
    nak->setKnockDirection(vector3(0.0f, 1.0f, 0.0f));
    nak->set<float>(nakoff::kKnockPower, 1200.0f);
    const vector3 at(nak->position());
    nak->setVec3(nakoff::kKnockOrigin, at + RandomOffset(5.0f));
    const int voice = HeroLevelSounds[kMineJumpSound];
    if (voice != -1) {
        const float position[3] = { at.x, at.y, at.z };
        PlayVoice3D(voice, 0, 1, position);
    }
}
