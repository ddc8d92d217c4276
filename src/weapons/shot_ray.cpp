// The beam and lightning ray: the main hero's capsule and the physics scene, classified by actor group.
#include "weapons/shot_ray.h"

#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/math_helpers.h"
#include "menu/frame_layer.h"
#include "persons/hero_controller.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "weapons/shot_entities.h"

#include <cmath>

// Follows one beam segment and leaves what it struck in this single shared record. The trace
// measures the way to the main hero's capsule, casts a ray into the physics scene, and lets the
// nearer hit fill the record, the actor's group choosing the kind. The two damage functions read
// the record afterwards, so they must run before the next trace overwrites it. Game positions are
// in centimetres and the physics values in metres, hence the factors of 100 and 0.01.
ShotHitRecord ShotHit;

namespace {

constexpr uint32_t kBeamGroups = 0x481a297u;
constexpr int kRobotBrain = 13;

// Writes just the place, normal and material, turning an impact at 1.25 m into 125 cm. Kind,
// entity and body part are left to the caller.
void StoreHit(const phys::RaycastHit& hit)
{
    ShotHit.target = -1;
    ShotHit.point[0] = hit.worldImpact.x * 100.0f;
    ShotHit.point[1] = hit.worldImpact.y * 100.0f;
    ShotHit.point[2] = hit.worldImpact.z * 100.0f;
    ShotHit.normal[0] = hit.worldNormal.x;
    ShotHit.normal[1] = hit.worldNormal.y;
    ShotHit.normal[2] = hit.worldNormal.z;
    ShotHit.material = hit.materialIndex;
}

// Glass-like materials let nine shots in ten through.
void WorldHit(const phys::RaycastHit& hit)
{
    StoreHit(hit);
    const int m = ShotHit.material;
    if ((m == 3 || m == 4 || m == 23) && float(GameRand()) / float(kGameRandMax) < 0.9f) {
        // Kind stays 0 on this path, but the point is already stored, so the caller has a place to
        // trace on from.
        ShotHit.passThrough = 1;
        return;
    }
    ShotHit.kind = 1;
}

void BodyPartHit(const phys::RaycastHit& hit, phys::Actor& actor, int shooter, uint8_t passFlag)
{
    StoreHit(hit);
    const auto* part = static_cast<const GameObject*>(actor.userData);
    // A part without user data leaves kind at 0, although the point has been stored.
    if (!part)
        return;
    ShotHit.entity = part->objIndex;
    // The part's own material replaces the one StoreHit took from the shape.
    ShotHit.material = part->material;
    ShotHit.bodyPart = part->extra[0];
    ShotHit.hitScale = 1.0f;
    ShotHit.kind = 3;
    // The shot may start inside the shooter's own body, so that body never stops it. Kind is 3
    // even so; passThrough is what marks the case.
    if (ShotHit.entity == shooter) {
        ShotHit.passThrough = 1;
        return;
    }
    // A person with brain 13 stops the beam. One whose entity or brain ability is not found lets
    // it through like the others.
    if (passFlag == 1) {
        CEntity* entity = ShotPersonEntity(ShotHit.entity);
        CBrainAb* brains = entity ? entity->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
        if (!(brains && brains->FindBrain(kRobotBrain)))
            ShotHit.passThrough = 1;
    }
}

} // namespace

phys::Actor* GetHeroControllerActor()
{
    CEntity* player = ShotPlayerEntity();
    auto* mover = player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    return mover && mover->HasController() ? mover->GetControllerActor() : nullptr;
}

float SegmentHitsHeroCapsule(const float from[3], const float d[3], float length)
{
    CEntity* player = ShotPlayerEntity();
    auto* mover = player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    const phys::CapsuleController* controller = mover ? mover->GetController() : nullptr;
    const float l = length * 0.01f;
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (!controller || !(l > 0.0f))
        return -1.0f;
    const phys::ExtendedVec3& c = controller->getPosition();
    // The height is taken as the length of the capsule's axis, so the round ends reach one radius
    // beyond it above and below.
    const float half = controller->getHeight() * 0.5f;
    phys::Capsule capsule;
    capsule.segment.p0 = phys::Vec3(float(c.x), float(c.y) - half, float(c.z));
    capsule.segment.p1 = phys::Vec3(float(c.x), float(c.y) + half, float(c.z));
    auto* rpg = player->GetAbility<CRpgAb>(kRpgSlot);
    capsule.radius = controller->getRadius() + (rpg ? rpg->GetParamFloat(7) : 0.0f); // "CC_SkinWidth"
    const phys::Vec3 origin(from[0] * 0.01f, from[1] * 0.01f, from[2] * 0.01f);
    // The vector spans the whole segment, which makes t a fraction of it: on a 1000 cm segment,
    // 0.25 means 250 cm from the start.
    const phys::Vec3 v(d[0] * l, d[1] * l, d[2] * l);
    float t[2] = {};
    const int n = phys::SegmentCapsuleIntersect(origin, v, capsule, t);
    for (int i = 0; i < n; ++i)
        if (t[i] >= 0.0f && t[i] <= 1.0f)
            return t[i];
    return -1.0f;
}

ShotHitRecord* TraceShotRay(const float from[3], const float to[3], int shooter, uint8_t passFlag)
{
    // Only these two fields are reset. The others may still hold values of an earlier trace, so
    // read them according to kind.
    ShotHit.kind = 0;
    ShotHit.passThrough = 0;
    if (!Physics::current())
        return &ShotHit;
    const gfx::Vector3 a(from[0], from[1], from[2]), b(to[0], to[1], to[2]);
    const gfx::Vector3 delta = b - a;
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    gfx::Vector3 d = delta;
    // A segment of zero length keeps its zero delta as direction, which avoids a division by zero.
    if (length > 0.0f)
        d = delta * (1.0f / length);
    // In metres: the part of the segment up to the hero's capsule.
    float l = length * 0.01f;
    bool heroHit = false;
    // The main hero's own shots skip the capsule test, or they could hit the capsule they start
    // from.
    if (shooter != MainHeroIndex) {
        const float t = SegmentHitsHeroCapsule(from, &d.x, length);
        if (t >= 0.0f) {
            // With a 1000 cm segment and t of 0.3, l drops from 10 m to 3 m, the distance to the
            // capsule.
            l *= t;
            heroHit = GetHeroControllerActor() != nullptr;
        }
    }
    phys::RaycastHit hit;
    phys::Shape* shape = RayCastClosest(a, d, length, hit, kBeamGroups, phys::kAllShapes);
    // With the capsule at 3 m, a scene hit at 2 m wins and one at 4 m gives way to the hero; a tie
    // goes to the scene.
    if (shape && !(heroHit && hit.distance > l)) {
        phys::Actor& actor = shape->getActor();
        ShotHit.actor = &actor;
        switch (actor.getGroup()) {
        case kActorGroupStatic:
            WorldHit(hit);
            return &ShotHit;
        case kActorGroupStaticMesh:
            WorldHit(hit);
            // A shot let through by the material has kind 0 and must keep it, or it would count as
            // stopped by the mesh.
            if (ShotHit.kind)
                ShotHit.kind = 2;
            return &ShotHit;
        case kActorGroupDynamic: {
            StoreHit(hit);
            const auto* object = static_cast<const GameObject*>(actor.userData);
            ShotHit.entity = object ? object->objIndex : -1;
            ShotHit.kind = 4;
            return &ShotHit;
        }
        case kActorGroupRagdoll:
            BodyPartHit(hit, actor, shooter, passFlag);
            return &ShotHit;
        default:
            // An actor of another group counts as nothing to stop at, so the capsule behind it is
            // still hit if the segment reached it.
            if (!heroHit)
                return &ShotHit;
        }
    } else if (!heroHit) {
        return &ShotHit;
    }
    ShotHit.kind = 6;
    ShotHit.actor = GetHeroControllerActor();
    for (int k = 0; k < 3; ++k) {
        ShotHit.point[k] = from[k] + (&d.x)[k] * l * 100.0f;
        // The capsule test yields no surface normal, so the reversed ray direction stands in for
        // it. Entity and material are not set for this kind.
        ShotHit.normal[k] = -(&d.x)[k];
    }
    return &ShotHit;
}

void ApplyShotHitToEntity(float damage, float secondDamage, const vector3& direction, float impulse, int owner)
{
    ShotHit.target = -1;
    CEntity* entity = ShotPersonEntity(ShotHit.entity);
    if (!entity)
        return;
    auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    const vector3 point(ShotHit.point[0], ShotHit.point[1], ShotHit.point[2]);
    // A dead person gets no damage event: the damage value becomes the strength of a push on the
    // body at the point hit, converted to metres.
    if (rpg && rpg->IsDead()) {
        phys::Actor* actor = ShotHit.actor;
        // The order matters, as the body flag is asked only of a dynamic actor. Kinematic bodies
        // are left out because they do not respond to forces.
        if (actor && actor->isDynamic() && !actor->readBodyFlag(phys::kBodyKinematic)) {
            actor->addForceAtPos(phys::Vec3(direction.x * damage, direction.y * damage, direction.z * damage),
                phys::Vec3(point.x * 0.01f, point.y * 0.01f, point.z * 0.01f), phys::ForceMode::Impulse, true);
        }
        return;
    }
    auto* event = new CDamageEvent;
    event->target = entity;
    event->sender = owner != -1 && game.m_pEM ? game.m_pEM->GetEntity(owner) : nullptr;
    // The part's factor scales the main damage alone; the second damage goes out unchanged.
    event->data.amount = ShotHit.hitScale * damage;
    event->data.amount2 = secondDamage;
    event->data.damageKind = 0;
    event->data.hitPart = uint32_t(ShotHit.bodyPart);
    event->data.hitPoint = point;
    event->data.direction = direction;
    event->data.force = impulse;
    event->data.extra[0] = point.x;
    event->data.extra[1] = point.y;
    event->data.extra[2] = point.z;
    GetEventQueue()->Push(event);
    auto* pain = new CSpeakerEvent;
    TSpeakerDesc line;
    line.line = "Pain";
    pain->SetData(line);
    pain->sender = entity;
    pain->target = entity;
    GetEventQueue()->Push(pain);
}

void ApplyShotHitToMainHero(float damage, float secondDamage, const vector3&, float, int owner)
{
    ShotHit.target = -1;
    phys::Actor* actor = GetHeroControllerActor();
    CEntity* player = ShotPlayerEntity();
    // A disabled player is spared the splat and the hit direction as well as the damage.
    if (!actor || !player || !player->IsEnabled())
        return;
    MainHero_Controller.StartDamageSplat();
    ShowHitDirection(owner, 0);
    auto* event = new CDamageEvent;
    event->target = player;
    event->sender = game.m_pEM ? game.m_pEM->GetEntity(owner) : nullptr;
    // Goes out in full, without hitScale, since a capsule hit names no body part and the factor
    // may be left from an earlier trace.
    event->data.amount = damage;
    event->data.amount2 = secondDamage;
    event->data.extra[0] = ShotHit.point[0];
    event->data.extra[1] = ShotHit.point[1];
    event->data.extra[2] = ShotHit.point[2];
    GetEventQueue()->Push(event);
}
