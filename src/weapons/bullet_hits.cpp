// What a bullet does to what its traced segment hit: damage and push, bursts, decals, impact sound, the AI's
// notice, and whether it stops, passes through or ricochets.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/person_decals.h"
#include "effects/scene_effects.h"
#include "menu/frame_layer.h"
#include "persons/hero_controller.h"
#include "persons/hero_globals.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "weapons/bullets.h"
#include "weapons/console_vars.h"
#include "weapons/debris_tracers.h"
#include "weapons/shot_effects.h"
#include "weapons/shot_entities.h"
#include "weapons/tool_tables.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <cstdio>

namespace {

using gfx::Vector3;

constexpr int kWater = 7, kDebrisMaterial = 5;
constexpr int kRobotBrain = 13;
// World units here are centimetres, as HitPoint's factor of 100 shows, so a danger event reaches 4
// m.
constexpr float kNoiseRadius = 400.0f;
constexpr float kPassStep = 10.0f; // how far past the hit point a bullet that passes goes on
constexpr uint32_t kWhite = 0xFFFFFFFFu;

float Random01()
{
    // Both casts come before the division; an integer division would give 0 for every draw below
    // the maximum.
    return float(GameRand()) / float(kGameRandMax);
}

// The difference of two draws lies around zero with either sign, and two equal draws give exactly
// 0. Callers scale it to spread a value evenly about its middle.
float SymmetricRandom()
{
    const int a = GameRand();
    const int b = GameRand();
    return float(a - b) / 65534.0f;
}

// The configuration byte is the blood-off switch (1: no blood), whatever its name says.
bool NoBlood()
{
    return BloodEnabled != 0;
}

Vector3 V(const float v[3])
{
    return Vector3(v[0], v[1], v[2]);
}

Vector3 Unit(const Vector3& v)
{
    Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

// Physics works in metres and the game in centimetres: an impact at x = 1.5 becomes 150. Metres()
// is the way back, needed before a point is handed to an actor.
Vector3 HitPoint(const phys::RaycastHit& hit)
{
    return Vector3(hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f, hit.worldImpact.z * 100.0f);
}

Vector3 HitNormal(const phys::RaycastHit& hit)
{
    return Vector3(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
}

phys::Vec3 Metres(const Vector3& v)
{
    return phys::Vec3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f);
}

void SetPosition(Bullet& b, const Vector3& p)
{
    b.position[0] = p.x;
    b.position[1] = p.y;
    b.position[2] = p.z;
}

// The bullet goes on from a little past the point.
bool Pass(Bullet& b, const Vector3& point)
{
    // The direction is normalised first so that the step is 10 units whatever the vector's length;
    // a ricochet leaves it scattered and no longer of unit length.
    SetPosition(b, point + Unit(V(b.direction)) * kPassStep);
    return true;
}

bool GlassLike(int material)
{
    return material == 3 || material == 4 || material == 23;
}

bool IsMainHeroShot(const Bullet& b)
{
    // The test for -1 keeps a bullet without a shooter from counting as the hero's while
    // MainHeroIndex is itself -1.
    return b.shooter != -1 && b.shooter == MainHeroIndex;
}

void Burst(int emitter, const Vector3& point, const Vector3& normal, bool againstBullet, const Bullet& b)
{
    const float at[3] = { point.x, point.y, point.z }, n[3] = { normal.x, normal.y, normal.z };
    StartHitEmitter(emitter, kWhite, at, n, againstBullet, &b);
}

// The material's two shot emitters (flesh: the first two blood emitters) at the point along the normal.
void EmitterPair(int material, const Vector3& point, const Vector3& normal, const Bullet& b)
{
    if (material == kFleshMaterial) {
        Burst(BloodEmitters[0], point, normal, false, b);
        Burst(BloodEmitters[1], point, normal, false, b);
        return;
    }
    // A material without a record gives no burst at all.
    if (const GameMaterialRecord* m = FindGameMaterial(material)) {
        Burst(m->shotEmitterSlot1, point, normal, false, b);
        Burst(m->shotEmitterSlot2, point, normal, false, b);
    }
}

// A stain along the shot; where it finds no surface, sometimes a smaller one on the floor below.
void BloodDecals(const Vector3& point, const Vector3& direction, int kind)
{
    // One random value scales both stains, so they match in size: s = 0 gives 40 and 20, s = 0.5
    // gives 55 and 25.
    const float s = SymmetricRandom();
    Vector3 at = point;
    if (CreateDecal(&at, &direction, 40.0f + 30.0f * s, kind, 0, 0, 0) != 0 || Random01() >= 0.5f)
        return;
    // CreateDecal takes the point by a pointer it can write through, so the second attempt starts
    // from the original point again.
    at = point;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    CreateDecal(&at, &down, 20.0f + 10.0f * s, kind, 0, 0, 0);
}

void PostDanger(CEntity* sender, const Vector3& point)
{
    auto* event = new CDangerousEvent;
    event->sender = sender;
    event->data.position = vector3(point.x, point.y, point.z);
    event->data.radius = kNoiseRadius;
    GetEventQueue()->Push(event);
}

void PostHeroHitNoiseAt(const Vector3& point)
{
    const float p[3] = { point.x, point.y, point.z };
    PostHeroHitNoise(p);
}

// The AI hears where a shot of the player (or of the main hero) struck: one danger event.
void AiNotice(const Bullet& b, const Vector3& point)
{
    CEntity* player = ShotPlayerEntity();
    if (player && b.shooter != -1 && player->GetPersonSlot() == b.shooter)
        PostDanger(player, point);
    else if (IsMainHeroShot(b))
        PostHeroHitNoiseAt(point);
}

// Ends the bullet and returns false, the answer that tells the caller the flight is over. AiNotice
// reads the shooter from the slot after the kill, so KillBullet has to leave that field in place.
bool StopAt(int slot, const Vector3& point)
{
    KillBullet(slot);
    AiNotice(Bullets[slot], point);
    return false;
}

// The end of a hit on a body: the bullet rests at the point with the material's impact sound, the hero's shot is
// heard there, and the bullet stops.
bool StopWithHitSound(int slot, Bullet& b, const Vector3& point, int material)
{
    // PlayBulletHitSound takes its place from the bullet, so the position must be set before the
    // sound is asked for.
    SetPosition(b, point);
    PlayBulletHitSound(slot, material);
    if (IsMainHeroShot(b))
        PostHeroHitNoiseAt(point);
    return StopAt(slot, point);
}

// Team mates spare each other; an entity without a group has no team.
bool SameTeam(const CEntity* a, const CEntity* b)
{
    // A missing entity on either side gives false, so a shot with no known attacker is treated as
    // hostile.
    return a && b && a->GetGroup() != -1 && a->GetGroup() == b->GetGroup();
}

bool IsRobot(const CEntity* entity)
{
    const auto* brains = entity ? entity->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    return brains && brains->FindBrain(kRobotBrain);
}

// The damage factor of the ragdoll part whose actor was hit (1 when the actor is not one of the person's parts).
float PartMultiplier(int person, const phys::Actor& actor)
{
    // The index comes from an actor's user data, so it is checked before it selects a ragdoll.
    // Parts are matched by actor address.
    if (person < 0 || person >= kRagdollSlots)
        return 1.0f;
    for (const RagdollPart& part : Ragdolls[person].parts)
        if (part.actor == &actor)
            return part.partValue;
    return 1.0f;
}

bool Movable(const phys::Actor& actor)
{
    // A kinematic body is driven by its target poses and takes no forces, so the ragdoll pushes
    // test for it first.
    return actor.isDynamic() && !actor.readBodyFlag(phys::kBodyKinematic);
}

void Push(phys::Actor& actor, const Vector3& force, const Vector3& point, phys::ForceMode mode)
{
    // The point is converted to metres for the physics scene, while the force goes in unscaled.
    actor.addForceAtPos(phys::Vec3(force.x, force.y, force.z), Metres(point), mode, true);
}

// A bullet's damage event (kind 0) carrying where the shot came from; the caller adds where it struck.
CDamageEvent* PostDamage(CEntity* sender, CEntity* target, const Bullet& b, float amount)
{
    auto* event = new CDamageEvent;
    event->sender = sender;
    event->target = target;
    event->data.amount = amount;
    event->data.amount2 = b.secondDamage;
    event->data.damageKind = 0;
    // The origin is the bullet's current position, so the event must be made before SetPosition
    // moves the bullet to the hit point. BulletHitPerson depends on that order.
    for (int k = 0; k < 3; ++k)
        event->data.extra[k] = b.position[k];
    // The event is already queued when its pointer is returned. The caller fills in the remaining
    // fields at once, before the queue gets to handle it.
    GetEventQueue()->Push(event);
    return event;
}

void RestartDeathClock(CEntity* victim)
{
    const auto* behaviors = victim->GetAbility<CBehaviorAb>(kBehaviorSlot);
    CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
    // The type is compared first because the cast is unchecked; a victim whose current behaviour
    // is another one is left as it is.
    if (current && current->GetType() == kDieBehaviorType)
        static_cast<CDieBehavior*>(current)->ResetTimeDead();
}

// The wound decal the person's drawing builds on its body next time it is in view.
void RequestWound(int person, const Bullet& b, const Vector3& point, const Vector3& dir)
{
    Person* p = GetPerson(person);
    PersonWoundDecal* wound = GetPersonWoundDecal(person);
    if (!p || !wound)
        return;
    // Decal kind 5 makes the large wound, radius 80 and size 50 to 55; other kinds make radius 30
    // and size 15 to 20.
    const bool large = b.decalKind == 5;
    p->woundKind = large ? 4 : 0;
    wound->radius = large ? 80.0f : 30.0f;
    wound->size = (large ? 50.0f : 15.0f) + 5.0f * Random01();
    // The wound sits 2 units inside the body and faces back along the shot, towards where the
    // bullet came from.
    wound->point = point + dir * 2.0f;
    wound->direction = -dir;
    p->woundPending = 1;
}

} // namespace

void PostHeroHitNoise(const float point[3])
{
    // The danger event needs the player's entity as its sender; without one nothing is posted.
    if (CEntity* player = ShotPlayerEntity())
        PostDanger(player, V(point));
}

// True means the bullet flies on, false that it has ended; the other hit functions answer the same
// way. A hit that does not pass through glass gets its sound, debris, emitters and decal first,
// and then either ricochets or stops.
bool BulletHitLevel(int slot, const float*, float, const phys::RaycastHit& hit)
{
    Bullet& b = Bullets[slot];
    const int material = hit.materialIndex;
    const Vector3 point = HitPoint(hit), normal = HitNormal(hit), dir = V(b.direction);
    // Glass lets nine shots in ten through; the bullet goes on from past the pane so that the next trace does
    // not meet the same face again.
    if (GlassLike(material) && Random01() < 0.9f)
        return Pass(b, point);

    SetPosition(b, point);
    // Effects start one direction vector back towards the shooter, which puts them in front of the
    // surface instead of inside it.
    const Vector3 p = point - dir;
    PlayBulletHitSound(slot, material);
    if (IsMainHeroShot(b))
        PostHeroHitNoiseAt(p);
    const GameMaterialRecord* record = FindGameMaterial(material);
    if (record && record->particleMeshSlot != -1) {
        // The debris gets a random turn about the vertical axis, up to 6.28 radians or about a
        // full circle, so that repeated hits do not look alike.
        const float at[3] = { p.x, p.y, p.z }, spin[3] = { 0.0f, Random01() * 6.28f, 0.0f };
        AddDebrisTracer(record->particleMeshSlot, at, spin);
    }
    EmitterPair(material, p, normal, b);

    // Size depends on the material: 6 for materials 0, 21 and 22, 7.5 for 13, and 3 for the rest.
    // Decal kind 5 replaces this with a random 20 to 40.
    float size = material == 0 || material == 21 || material == 22 ? 6.0f : material == 13 ? 7.5f : 3.0f;
    if (b.decalKind == 5)
        size = (Random01() + 1.0f) * 20.0f;
    Vector3 at = point;
    // CreateDecal may write to the point, so it gets a copy. When it returns 4, an emitter named
    // after the material, such as "material13", is thrown off along the normal.
    if (CreateDecal(&at, &dir, size, b.decalKind, material, 0, 0) == 4 && game.m_pRigidEmitters) {
        char name[32];
        std::snprintf(name, sizeof name, "material%d", material);
        game.m_pRigidEmitters->CreateEmitter(name, point, normal * 300.0f);
    }

    // Material 23 is also glass-like, so nine of ten shots have already passed through it and the
    // remaining tenth can still ricochet.
    const bool ricochets = material == 1 || material == 14 || material == 15 || material == 16 || material == 23;
    if (Ricochet && b.ricochetsLeft != 0 && b.kind != 1 && ricochets) {
        // This gives the bullet a new flight voice, releasing the one it already holds if another
        // is free.
        StartBulletSound(slot);
        // Mirrors the direction about the surface: (0.6, -0.8, 0) on a floor with normal (0, 1, 0)
        // has a dot product of -0.8 and becomes (0.6, 0.8, 0). The random terms below then scatter
        // it on each axis.
        Vector3 bounce = dir - normal * (2.0f * gfx::Vec3Dot(&dir, &normal));
        bounce.x += SymmetricRandom() * 0.25f;
        bounce.y += SymmetricRandom() * 0.25f;
        bounce.z += SymmetricRandom() * 0.25f;
        // The new flight starts on the side the bullet came from, clear of the face, so that the
        // next trace does not begin on the surface it has just struck.
        SetPosition(b, p - dir * 10.0f);
        for (int k = 0; k < 3; ++k) {
            // The velocity is built from the stored speed with a tenth taken off. The speed field
            // is not lowered here, so a later bounce starts from the same figure.
            b.velocity[k] = b.speed * (&bounce.x)[k] * 0.9f;
            b.direction[k] = (&bounce.x)[k];
        }
        --b.ricochetsLeft;
        return true;
    }
    return StopAt(slot, point);
}

// Works by object type: 7 is pushed and sparks, 1 and 6 are models that can take damage, and
// anything else, including no object, just stops the bullet.
bool BulletHitBody(int slot, GameObject* object, const float*, const phys::RaycastHit& hit)
{
    Bullet& b = Bullets[slot];
    const int material = hit.materialIndex;
    const Vector3 point = HitPoint(hit), normal = HitNormal(hit), dir = V(b.direction);
    // The direction is normalised so that the push is as strong as the bullet's impulse and does
    // not grow with the vector's length.
    const Vector3 push = Unit(dir) * b.impulse;
    const int kind = object ? object->objType : 0;
    if (kind == 7) {
        // Crack debris: pushed, sparks of its own material.
        if (object->body && object->body->getActor())
            Push(*object->body->getActor(), push, point, phys::ForceMode::Acceleration);
        EmitterPair(kDebrisMaterial, point, normal, b);
        SetPosition(b, point);
        if (b.kind <= 1)
            PlayBulletHitSound(slot, kDebrisMaterial);
    } else if (kind == 1 || kind == 6) {
        NakModel* nak = GetNakModel(object->objIndex);
        if (nak) {
            // A model that is inactive or not drawn does not block shots: the bullet passes on
            // without damage or effects.
            if (!nak->active() || !nak->drawFlag())
                return Pass(b, point);
            if (GlassLike(material) && Random01() < 0.9f)
                return Pass(b, point);
            // A value of -1 means no group is spared, so the model takes damage from everyone.
            const int32_t friends = nak->get<int32_t>(nakoff::kFriendlyGroup);
            // Party members and shooters of group 0 do damage even when the group matches, and so
            // does a bullet whose shooter is not found.
            const Person* shooter = GetPerson(b.shooter);
            // A group does not shoot up its own vehicles and turrets.
            if (friends != -1 && shooter && !shooter->partyMember && shooter->group != 0 && shooter->group == friends) {
                // A spared model still stops the bullet, but without damage, push, sparks or
                // sound.
                if (IsMainHeroShot(b))
                    PostHeroHitNoiseAt(point);
            } else {
                if (material == kFleshMaterial)
                    BloodDecals(point, dir, 1);
                // The second damage is cut to a whole number here: 2.9 goes in as 2.
                DamageNakModel(object->objIndex, b.damage, 0, int(b.secondDamage));
                nak->setKnockDirection(dir);
                nak->setVec3(nakoff::kKnockOrigin, point);
                phys::Actor* actor = hit.shape ? &hit.shape->getActor() : nullptr;
                if (actor && actor->isDynamic() && object->body)
                    Push(*actor, push, point, phys::ForceMode::Acceleration);
                const Vector3 p = point - dir;
                EmitterPair(material, p, normal, b);
                // The bullet is moved before the sound because the sound plays at its position.
                // Kinds above 1 make no impact sound on models or crack debris.
                SetPosition(b, p);
                if (b.kind <= 1)
                    PlayBulletHitSound(slot, material);
                if (IsMainHeroShot(b))
                    PostHeroHitNoiseAt(p);
            }
        }
    }
    return StopAt(slot, point);
}

// Wraps the vehicle's model index in a temporary object of type 1, so that BulletHitBody handles
// it like any other model, with the same group rule and effects. The actor's user data must be a
// Vehicle, as the cast does not check it.
bool BulletHitVehicle(int slot, const float stepDirection[3], float, const phys::RaycastHit& hit)
{
    const auto* vehicle = hit.shape ? static_cast<const Vehicle*>(hit.shape->getActor().userData) : nullptr;
    GameObject object;
    object.objType = 1;
    object.objIndex = vehicle ? VehicleNakIndex(*vehicle) : -1;
    return BulletHitBody(slot, &object, stepDirection, hit);
}

// Shots on the shooter himself or a team mate pass through. A dead body is pushed, a living victim
// gets damage and pain events, and both then get blood or sparks before the bullet stops.
bool BulletHitPerson(int slot, const float*, float, const phys::RaycastHit& hit)
{
    Bullet& b = Bullets[slot];
    const Vector3 point = HitPoint(hit), dir = Unit(V(b.direction));
    phys::Actor* actor = hit.shape ? &hit.shape->getActor() : nullptr;
    const auto* part = actor ? static_cast<const GameObject*>(actor->userData) : nullptr;
    if (!part)
        return StopAt(slot, point);
    // The material comes from the struck body part, not from the raycast hit.
    const int person = part->objIndex, material = part->material;
    if (person == b.shooter)
        return Pass(b, point);
    CEntity* attacker = ShotShooterEntity(b.shooter);
    CEntity* victim = ShotPersonEntity(person);
    // Robots are the exception to the team rule: a team mate's bullet hits them like an enemy's.
    if (SameTeam(attacker, victim) && !IsRobot(victim))
        return Pass(b, point);

    StopBulletSound(slot);
    const auto* rpg = victim ? victim->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    // The dead take no more damage events. Unless ragdoll impulses are blocked, the struck part is
    // pushed and the time since death starts again, even where the part itself cannot be moved.
    if (rpg && rpg->IsDead()) {
        if (!RagdollImpulseBlocked) {
            if (Movable(*actor)) {
                actor->wakeUp();
                Push(*actor, dir * b.impulse, point, phys::ForceMode::Impulse);
            }
            RestartDeathClock(victim);
        }
    } else if (victim) {
        // The part's factor scales the damage: 20 on a part worth 2 posts 40. The bullet still
        // stands where this step began, which is what PostDamage records as the origin.
        CDamageEvent* damage = PostDamage(attacker, victim, b, b.damage * PartMultiplier(person, *actor));
        damage->data.hitPart = uint32_t(part->extra[0]);
        damage->data.hitPoint = vector3(point.x, point.y, point.z);
        damage->data.direction = vector3(b.direction[0], b.direction[1], b.direction[2]);
        damage->data.force = b.impulse;
        // The victim is both sender and target of the "Pain" line, which is queued after the
        // damage event.
        auto* pain = new CSpeakerEvent;
        TSpeakerDesc line;
        line.line = "Pain";
        pain->SetData(line);
        pain->sender = victim;
        pain->target = victim;
        GetEventQueue()->Push(pain);
    }

    // The parameter is looked up once, at the first call that gets this far, and kept. A negative
    // index means it does not exist, and blood kind 1 is used.
    static const int bloodType = FindRpgParam("NPC_BloodType");
    const int kind = rpg && bloodType >= 0 && rpg->GetParamFloat(bloodType) == 1.0f ? 5 : 1;
    if (material == kFleshMaterial) {
        if (!NoBlood())
            BloodDecals(point, V(b.direction), kind);
        // The wound on the body is requested even with blood switched off; that switch covers the
        // stains and the burst.
        RequestWound(person, b, point, dir);
        // The burst starts 10 units further along the shot, inside the body or beyond it.
        if (!NoBlood() && b.decalKind != 5)
            Burst(BloodEmitters[0], point + dir * 10.0f, dir, false, b);
    } else {
        EmitterPair(material, point, dir, b);
    }
    return StopWithHitSound(slot, b, point, material);
}

// Pushes and marks a body part without posting damage, since no person is looked up. The push uses
// the step direction passed in, while the stains follow the bullet's own direction.
bool BulletHitBodyPart(int slot, const float stepDirection[3], float, const phys::RaycastHit& hit)
{
    Bullet& b = Bullets[slot];
    const Vector3 point = HitPoint(hit), normal = HitNormal(hit);
    StopBulletSound(slot);
    phys::Actor* actor = hit.shape ? &hit.shape->getActor() : nullptr;
    if (actor && Movable(*actor)) {
        actor->wakeUp();
        Push(*actor, V(stepDirection) * b.impulse, point, phys::ForceMode::Impulse);
    }
    const auto* part = actor ? static_cast<const GameObject*>(actor->userData) : nullptr;
    // The part's own material counts when the actor carries an object; otherwise the one from the
    // raycast does.
    const int material = part ? part->material : hit.materialIndex;
    if (material == kFleshMaterial) {
        if (!NoBlood()) {
            BloodDecals(point, V(b.direction), 1);
            Burst(BloodEmitters[0], point, normal, false, b);
            Burst(BloodEmitters[1], point, normal, true, b);
            Burst(BloodEmitters[2], point, normal, true, b);
        }
    } else {
        EmitterPair(material, point, normal, b);
    }
    return StopWithHitSound(slot, b, point, material);
}

// Ends the bullet through KillBullet directly and not StopAt, so a shot into water posts no danger
// event.
bool BulletHitWater(int slot, const float*, const phys::RaycastHit& hit)
{
    Bullet& b = Bullets[slot];
    const Vector3 point = HitPoint(hit), normal = HitNormal(hit), dir = V(b.direction);
    SetPosition(b, point);
    // A shot into the water leaves a trail of bubbles along the 3 m below the surface.
    if (b.velocity[1] < 0.0f && WaterBubbleEmitter != -1) {
        for (int i = 0; i < 50; ++i) {
            // Dividing by 49 puts the first of the 50 bursts at the surface and the last exactly
            // 300 units along the shot, about 6.1 apart.
            const Vector3 at = point + dir * (300.0f * float(i) / 49.0f);
            const float p[3] = { at.x, at.y, at.z };
            StartEmitterBurst(WaterBubbleEmitter, p);
        }
    }
    EmitterPair(kWater, point - dir, normal, b);
    SetPosition(b, point);
    PlayBulletHitSound(slot, kWater);
    KillBullet(slot);
    return false;
}

bool BulletHitHero(int slot, const float hitPoint[3], float, phys::Actor* controllerActor)
{
    Bullet& b = Bullets[slot];
    // The hit point arrives in metres, unlike the positions kept in the bullet.
    const Vector3 point = V(hitPoint) * 100.0f;
    // The controller actor's user data is taken as the hero's entity directly, not as a GameObject
    // as in BulletHitPerson.
    auto* hero = controllerActor ? static_cast<CEntity*>(controllerActor->userData) : nullptr;
    if (!hero || !hero->IsEnabled() || IsMainHeroShot(b))
        return Pass(b, point);
    CEntity* attacker = ShotShooterEntity(b.shooter);
    if (SameTeam(attacker, hero))
        return Pass(b, point);
    // The view is kicked along the bullet's flight by a random share of up to 0.2 of its
    // direction, added to any shake already there.
    ViewShake = ViewShake + vector3(b.direction[0], b.direction[1], b.direction[2]) * (Random01() * 0.2f);
    // Damage the hero does to himself shows no splat and no direction marker, but the damage event
    // is still posted.
    if (attacker != hero) {
        MainHero_Controller.StartDamageSplat();
        ShowHitDirection(b.shooter, 0);
    }
    KillBullet(slot);
    PostDamage(attacker, hero, b, b.damage);
    return false;
}
