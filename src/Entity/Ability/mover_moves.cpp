// The movement callbacks of the movement ability and the player's speeds.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CVar.h"
#include "Entity/Misc/person_orders.h"
#include "LUA/console_vars.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "platform/physics/controller.h"
#include "weapons/ItemBelt.h"

#include <cmath>

namespace {

constexpr int kNoGravity = 12;
constexpr int kActionForward = 0, kActionBackward = 1, kActionLeft = 2, kActionRight = 3, kActionCrouch = 4;
constexpr int kActionRun = 35;
constexpr uint8_t kKeyHome = 0xC7, kKeyEnd = 0xCF;
constexpr float kNoClipRise = 10.0f;

// Speed parameters by mode (1 crouch .. 5 slow motion) and kind (forward, backward, strafe).
constexpr int kSpeedParams[5][3] = {
    { 26, 27, 28 }, // crouch
    { 13, 14, 15 }, // walk
    { 20, 21, 22 }, // run
    { 29, 30, 31 }, // ladder
    { 32, 33, 34 }, // slow motion
};
constexpr int kSneakParams[3] = { 23, 24, 25 };

bool KeyHeld(uint8_t key)
{
    return (KeyboardState[key] & 0x80) != 0;
}

float StepTime()
{
    return TheMoverWorld.slowMotion ? TheMoverWorld.scaledFrameTime : TheMoverWorld.simulationStep;
}

// The start-up script's "speed" percentage as a factor.
float SpeedFactor()
{
    return float(GameSpeedPercent) * 0.01f;
}

// The four walking keys: forward/backward along z, left/right along x.
phys::Vec3 KeyDisplacement(CEntity* entity, bool tellHero)
{
    phys::Vec3 d;
    if (IsActionDown(kActionForward)) {
        d.z += GetMoveSpeed(entity, 0);
        if (tellHero)
            SetHeroMovementKind(1);
    }
    if (IsActionDown(kActionBackward)) {
        d.z -= GetMoveSpeed(entity, 1);
        if (tellHero)
            SetHeroMovementKind(6);
    }
    if (IsActionDown(kActionLeft)) {
        d.x -= GetMoveSpeed(entity, 2);
        if (tellHero)
            SetHeroMovementKind(4);
    }
    if (IsActionDown(kActionRight)) {
        d.x += GetMoveSpeed(entity, 2);
        if (tellHero)
            SetHeroMovementKind(5);
    }
    return d * SpeedFactor();
}

// Home raises and End lowers by 10 while the hero walks without collision; true then (a direct move).
bool NoClipRise(phys::Vec3& d)
{
    if (!NoClip)
        return false;
    if (KeyHeld(kKeyHome))
        d.y += kNoClipRise;
    if (KeyHeld(kKeyEnd))
        d.y -= kNoClipRise;
    return true;
}

} // namespace

bool PlayerWalkMove(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct)
{
    if (!entity || !entity->IsPlayer())
        return false;
    phys::Vec3 d = KeyDisplacement(entity, true);
    direct = NoClipRise(d);
    // The hero control decides crouching and jumping from the action keys; the capsule follows.
    jump = TakeHeroJumpRequest();
    crouch = IsHeroCrouchRequested();
    if (SlowMotion == 1)
        d = phys::Vec3();
    const float c = std::cos(HeroYaw), s = std::sin(HeroYaw);
    displacement = phys::Vec3(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
    const float dt = StepTime();
    displacement = displacement * dt;
    if (!direct)
        displacement += TheMoverWorld.gravity * dt;
    return true;
}

bool NpcAnimationMove(CEntity* entity, phys::Vec3& displacement, bool& jump, bool& crouch, bool& direct)
{
    vector3 delta;
    if (!entity || !TakeAnimationRootMotion(entity, delta))
        return false;
    displacement = phys::Vec3(delta.x * 0.01f, delta.y * 0.01f, delta.z * 0.01f);
    jump = false;
    crouch = false;
    direct = false;
    // A move to a way point that the level's triggers ordered takes the clip's step along its line; the body
    // follows the person there.
    if (Person* person = entity->GetPerson(); person && person->ai.movingToWaypoint) {
        const vector3 from = person->position;
        if (PersWayPointMoveFrame(entity->GetPersonSlot(), delta)) {
            const vector3 to = person->position;
            person->position = from; // the mover's post update writes it from the body
            displacement = phys::Vec3((to.x - from.x) * 0.01f, (to.y - from.y) * 0.01f, (to.z - from.z) * 0.01f);
            direct = true;
            return true;
        }
    }
    const CBehaviorAb* behaviors = entity->GetAbility<CBehaviorAb>(kBehaviorSlot);
    if (behaviors && behaviors->IsLocked()) {
        const CBehavior* active = behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
        if (active && active->GetType() == kAnimationBehaviorType) {
            direct = true; // the animation places the entity itself, through walls and without gravity
            return true;
        }
    }
    const CRpgAb* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    const CVar* noGravity = rpg ? rpg->GetParam(kNoGravity) : nullptr;
    if (!noGravity || !noGravity->boolValue)
        displacement += TheMoverWorld.gravity * TheMoverWorld.simulationStep;
    return true;
}

bool PlayerLadderMove(CEntity* entity, PVolume* ladder, phys::Vec3& displacement, bool&, bool&, bool& direct)
{
    if (!entity || !entity->IsPlayer() || !ladder)
        return false;
    phys::Vec3 d = KeyDisplacement(entity, false);
    // Looking up or down moves along the ladder: yaw after pitch.
    const float ca = std::cos(HeroYaw), sa = std::sin(HeroYaw);
    const float p = HeroPitch;
    const float cp = std::cos(p), sp = std::sin(p);
    const phys::Vec3 pitched(d.x, cp * d.y - sp * d.z, sp * d.y + cp * d.z);
    phys::Vec3 r(ca * pitched.x + sa * pitched.z, pitched.y, -sa * pitched.x + ca * pitched.z);
    r = r * TheMoverWorld.simulationStep;
    direct = NoClipRise(r);
    displacement = r;
    return true;
}

bool PlayerActorMove(CEntity* entity, phys::Shape* shape, const phys::Vec3& localPoint, phys::Vec3& displacement, bool&,
    bool& crouch, bool& direct)
{
    if (!entity || !entity->IsPlayer() || !shape)
        return false;
    const CMoverAb* mover = entity->GetAbility<CMoverAb>(kMoverSlot);
    if (!mover || !mover->GetController())
        return false;
    direct = true;
    crouch = IsActionDown(kActionCrouch) && !NoClip;
    const phys::Vec3 target = shape->getGlobalPose().transform(localPoint);
    const phys::ExtendedVec3& c = mover->GetController()->getPosition();
    displacement = phys::Vec3(float(target.x - c.x), float(target.y - c.y), float(target.z - c.z));
    return true;
}

float GetMoveSpeed(CEntity* entity, int kind)
{
    const CRpgAb* rpg = entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    CMoverAb* mover = entity ? entity->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    if (!rpg || !mover || kind < 0 || kind > 2)
        return 0.0f;
    int mode = 2;
    if (mover->IsOnLadder())
        mode = 4;
    else if (mover->GetHeightRatio() < 0.5f)
        mode = 1;
    else if (IsActionDown(kActionRun) && HeroStamina > 0.0f)
        mode = 3;
    if (TheMoverWorld.slowMotion)
        mode = 5;
    mover->SetMovementMode(mode);
    if (IsItemBeltSneaking())
        return rpg->GetParamFloat(kSneakParams[kind]);
    return rpg->GetParamFloat(kSpeedParams[mode - 1][kind]);
}
