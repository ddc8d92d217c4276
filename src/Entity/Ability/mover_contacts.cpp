// What character controllers meet: the hit report every controller shares (bodies pushed and pressed,
// platforms that carry, persons pushing each other) and the trigger handlers of the controllers' actor group
// (moving bodies, gravity, damage zones, ladders, water).
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/CVar.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/ai_services.h"
#include "Entity/SimClock.h"
#include "persons/person.h"
#include "platform/physics/controller.h"
#include "world/pvolumes.h"

#include <cmath>
#include <cstring>

namespace {

// Index of CC_CanPersonPush in the parameter table of the RPG ability; it has to follow that table
// if rows move.
constexpr int kCanPersonPush = 10;
constexpr int kControllerGroup = 12, kBodyGroup = 2, kWaterGroup = 13, kLadderGroup = 16, kGravityGroup = 17;
constexpr int kDamageZoneGroup = 18;
// Byte offsets into a volume's raw record: three floats from 44, one float at 84 and a 32-bit
// unsigned integer at 220. They have to match the layout of the record, as nothing checks them.
constexpr size_t kGravityDirectionOffset = 44, kGravityStrengthOffset = 84, kDamageRateOffset = 220;
constexpr float kNoiseRadius = 800.0f;
constexpr int kMaxControllerPushes = 2;
constexpr float kMinCarrySpeed = 0.01f;

// The cast is unchecked. It holds for actors whose userData is an entity; the trigger volumes
// below keep a PVolume in the same field and need VolumeOf instead.
CEntity* EntityOf(const phys::Actor& actor)
{
    return static_cast<CEntity*>(actor.userData);
}

// Accepts null, so it can be chained directly onto EntityOf.
CMoverAb* MoverOf(CEntity* entity)
{
    return entity ? entity->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
}

// A zero vector comes back unchanged instead of being divided by zero, so callers get no direction
// and therefore no push. For example, (3, 0, 4) becomes (0.6, 0, 0.8).
phys::Vec3 Normalised(phys::Vec3 v)
{
    const float length = v.magnitude();
    return length != 0.0f ? v / length : v;
}

// The entity must not be null. One without the RPG ability counts as unable to push.
bool CanPersonPush(const CEntity* entity)
{
    const CRpgAb* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    const CVar* v = rpg ? rpg->GetParam(kCanPersonPush) : nullptr;
    return v && v->boolValue;
}

// The mover of the entity whose controller the shape belongs to, with a controller; else null.
CMoverAb* ControllerMover(phys::Shape& shape, CEntity** entityOut = nullptr)
{
    CEntity* entity = EntityOf(shape.getActor());
    CMoverAb* mover = MoverOf(entity);
    // Filled in even when the result is null, so callers should test the returned mover before
    // they use the entity.
    if (entityOut)
        *entityOut = entity;
    return mover && mover->GetController() ? mover : nullptr;
}

const PVolume* VolumeOf(phys::Shape& triggerShape)
{
    return static_cast<const PVolume*>(triggerShape.getActor().userData);
}

// Keeps no state of its own, which lets one instance serve every controller; what has to be
// remembered, such as the push count, lives in the mover.
class MoverHitReport final : public phys::UserControllerHitReport {
public:
    // Sorts the touched actor by how it moves: static ones are ignored, simulated bodies are
    // pressed or pushed, and kinematic ones carry the controller. The effect is passed on through
    // the mover, and the result is kActionNone on each path.
    phys::ControllerAction onShapeHit(const phys::ControllerShapeHit& hit) override
    {
        if (!hit.controller || !hit.shape)
            return phys::kActionNone;
        CMoverAb* mover = MoverOf(EntityOf(*hit.controller->getActor()));
        if (!mover || !mover->GetController())
            return phys::kActionNone;
        phys::Actor& actor = hit.shape->getActor();
        if (!actor.isDynamic())
            return phys::kActionNone;
        if (!actor.readBodyFlag(phys::kBodyKinematic)) {
            const phys::Vec3 point = hit.worldPos.toVec3();
            // For a unit normal this means within about 8 degrees of straight up; steeper contacts
            // count as a push from the side.
            if (hit.worldNormal.y > 0.99f) {
                mover->PressBody(&actor, point); // standing on it
            } else {
                phys::Vec3 direction = point - hit.controller->getPosition().toVec3();
                // Dropping the height keeps the push horizontal, whether the contact is high or
                // low on the capsule. A contact exactly above or below the centre leaves a zero
                // direction.
                direction.y = 0.0f;
                mover->PushBody(&actor, Normalised(direction));
            }
            return phys::kActionNone;
        }
        // A moving platform carries the controller that touches it.
        ShapeMotion motion;
        // Only the platform's shift in position counts here, not its rotation. MovingBodyTrigger
        // also covers turning bodies.
        if (TheMoverWorld.shapeMotion && TheMoverWorld.shapeMotion(*hit.shape, motion))
            mover->AddDisplacement(hit.shape->getGlobalPose().t - motion.previousPose.t);
        return phys::kActionNone;
    }

    // Moves the other person a little ahead and to the side. The noise is queued before the push
    // limit is checked, so a player's contact is heard even when no push follows.
    phys::ControllerAction onControllerHit(const phys::ControllersHit& hit) override
    {
        if (!hit.controller || !hit.other)
            return phys::kActionNone;
        CEntity* entity = EntityOf(*hit.controller->getActor());
        CEntity* other = EntityOf(*hit.other->getActor());
        if (!entity || !other)
            return phys::kActionNone;
        if (!CanPersonPush(entity) || !CanPersonPush(other))
            return phys::kActionPush;
        if (entity->IsPlayer()) {
            // Bumping into a person is a noise for that person only.
            auto* noise = new CSoundEvent();
            noise->sender = entity;
            noise->target = other;
            if (const Person* person = entity->GetPerson())
                noise->data.position = person->position;
            noise->data.radius = kNoiseRadius;
            // The raw pointer is handed to the queue and is not deleted here.
            GetEventQueue()->Push(noise);
        }
        // Used as a scale, it makes the push one unit of length per second: a step of 0.02 moves
        // the other person 0.02 ahead.
        const float step = TheMoverWorld.simulationStep;
        const phys::Vec3 direction
            = Normalised(hit.other->getPosition().toVec3() - hit.controller->getPosition().toVec3()) * step;
        CMoverAb* mover = MoverOf(entity);
        if (!mover)
            return phys::kActionNone;
        // Contacts one and two go on to the move; from the third the count exceeds the limit and
        // the other person is left alone.
        if (++mover->m_controllerPushes > kMaxControllerPushes)
            return phys::kActionNone;
        const phys::Vec3& last = mover->GetLastHorizontal();
        // The mover's last horizontal motion turned by a quarter: (0, 0, 1) gives (1, 0, 0). At
        // 0.3 of the step it slides the other person out of the way instead of just ahead. Without
        // earlier motion it is zero.
        const phys::Vec3 side = Normalised(phys::Vec3(last.z, 0.0f, -last.x));
        uint32_t flags = 0;
        // A bit mask of groups 0, 1, 2, 7, 8 and 25. It includes the bodies' group 2 but not the
        // controllers' own group 12.
        const uint32_t groups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 7) | (1u << 8) | (1u << 25);
        hit.other->move(direction + side * step * 0.3f, groups, 0.001f, flags, 1.0f);
        if (TheMoverWorld.moveCounter)
            ++*TheMoverWorld.moveCounter;
        return phys::kActionPush;
    }
};

// Shared by all controllers through GetMoverHitReport. It has static lifetime, so callers must not
// delete it.
MoverHitReport TheMoverHitReport;

void NoTrigger(phys::Shape&, phys::Shape&, uint32_t) { }

} // namespace

phys::UserControllerHitReport* GetMoverHitReport()
{
    return &TheMoverHitReport;
}

// TheMoverWorld.setTriggerHandler has to be in place first; otherwise nothing is registered and no
// error is reported. Ladder and water handlers are added only for the player.
void RegisterMoverTriggers(bool player)
{
    if (!TheMoverWorld.setTriggerHandler)
        return;
    // Registers the handler under both orders of the pair, so it is found whichever group comes
    // first.
    auto both = [](int other, MoverTriggerHandler handler) {
        TheMoverWorld.setTriggerHandler(kControllerGroup, other, handler);
        TheMoverWorld.setTriggerHandler(other, kControllerGroup, handler);
    };
    both(kBodyGroup, &MovingBodyTrigger);
    both(kGravityGroup, &GravityVolumeTrigger);
    both(kDamageZoneGroup, &DamageZoneTrigger);
    if (player) {
        both(kLadderGroup, &LadderVolumeTrigger);
        both(kWaterGroup, &WaterVolumeTrigger);
    }
}

// Carries a controller along with a moving body. It measures how far the body's point at the
// controller has moved, ignores very slow motion, and kills the entity if the body is crushing.
void MovingBodyTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    ShapeMotion motion;
    // The negated comparison also rejects a step time that is not a number, and it protects the
    // division below.
    if (!TheMoverWorld.shapeMotion || !TheMoverWorld.shapeMotion(triggerShape, motion) || !(motion.stepTime > 0.0f))
        return;
    // The motion of the body's point where the controller is, since the previous pose, enlarged by 10 %.
    const phys::Vec3 p = otherShape.getGlobalPosition();
    const phys::Mat34 pose = triggerShape.getGlobalPose();
    // Fixing the controller's position in the body's own frame lets both poses be applied to the
    // same point, so rotation counts as well as translation. A platform that slid 0.1 gives 0.11
    // after the enlargement.
    const phys::Vec3 local = pose.inverseTransform(p);
    const phys::Vec3 displacement = (pose.transform(local) - motion.previousPose.transform(local)) * 1.1f;
    // Compares speed, not distance: with a step of 0.02 s the enlarged displacement has to exceed
    // 0.0002. A body slower than that returns here and so does not crush either.
    if (!((displacement / motion.stepTime).magnitude() > kMinCarrySpeed))
        return;
    CEntity* entity = nullptr;
    CMoverAb* mover = ControllerMover(otherShape, &entity);
    if (!mover)
        return;
    mover->AddDisplacement(displacement);
    mover->SetCarried();
    if (motion.crushing) {
        TDamageDesc damage;
        damage.damageKind = 1;
        PostDeathRequest(entity, nullptr, damage);
    }
}

// The direction is normalised, so the strength alone sets the speed: a strength of 5 over a frame
// of 0.02 s adds 0.1. A zero direction adds nothing.
void GravityVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    const PVolume* volume = VolumeOf(triggerShape);
    CMoverAb* mover = ControllerMover(otherShape);
    if (!volume || !volume->enabled || !mover)
        return;
    float direction[3], strength = 0.0f;
    // Copied byte by byte because the record is raw data, which avoids alignment and aliasing
    // trouble.
    std::memcpy(direction, volume->record + kGravityDirectionOffset, sizeof(direction));
    std::memcpy(&strength, volume->record + kGravityStrengthOffset, sizeof(strength));
    const phys::Vec3 d = Normalised(phys::Vec3(direction[0], direction[1], direction[2]));
    mover->AddDisplacement(d * strength * GetSimClock().frameStep);
}

// Needs an entity with a mover but, unlike the gravity and ladder handlers, not an existing
// controller.
void DamageZoneTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t)
{
    const PVolume* volume = VolumeOf(triggerShape);
    CEntity* entity = EntityOf(otherShape.getActor());
    if (!volume || !volume->enabled || !entity || !MoverOf(entity))
        return;
    uint32_t rate = 0;
    std::memcpy(&rate, volume->record + kDamageRateOffset, sizeof(rate));
    auto* event = new CDamageEvent();
    // The stored rate is in hundredths per second. A rate of 500 with a frame of 0.02 s gives 0.1
    // per event, or 5 over a second of one event per frame, whatever the frame rate.
    event->data.amount = GetSimClock().frameStep * float(rate) * 0.01f;
    event->data.amount2 = 0.0f;
    event->target = entity;
    GetEventQueue()->Push(event);
}

// Translates trigger states into the codes of CMoverAb::OnLadder: 1 on entering, 2 while staying,
// 3 on leaving. Only the player climbs. The volume is fetched without VolumeOf because OnLadder is
// given a non-const pointer.
void LadderVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status)
{
    auto* volume = static_cast<PVolume*>(triggerShape.getActor().userData);
    CEntity* entity = nullptr;
    CMoverAb* mover = ControllerMover(otherShape, &entity);
    if (!volume || !mover || !entity->IsPlayer())
        return;
    // Checked before the status, so a disabled ladder cannot start or continue a climb.
    if (!volume->enabled) {
        // A ladder switched off ends the climb.
        if (mover->IsOnLadder())
            mover->OnLadder(3, volume);
        return;
    }
    switch (status) {
    case phys::kTriggerEnter:
        mover->OnLadder(1, volume);
        break;
    case phys::kTriggerLeave:
        mover->OnLadder(3, volume);
        break;
    case phys::kTriggerStay:
        mover->OnLadder(2, volume);
        break;
    default:
        break;
    }
}

// Gives the water group a handler with the required signature that changes nothing.
void WaterVolumeTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status)
{
    NoTrigger(triggerShape, otherShape, status); // water acts through the hero's own volume tests
}
