/*
 * Lets the player pick up, hold, drop and throw a loose body through a state machine that Update
 * steps once per call. Keys only change the state; the switch after them acts on it, and two
 * timers end the pick-up and release phases. While carried, the body is kinematic and without
 * collisions and is moved to a pose built from the hero's view. Drop and throw both end in
 * ReleaseCarried, which makes the body dynamic again; DropObject resets everything at once. The
 * carried actor and its Nak index are set and cleared together.
 */
#include "Entity/Ability/Player/PlayerCarryAb.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "LUA/cursors.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "platform/gfx/math/vector_math.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kUseAction = 8;
constexpr int kAttackAction = 6;
constexpr float kReach = 3.0f; // metres
constexpr float kTimerSeconds = 0.5f;
constexpr int kNakObjectKind = 1;

// Indices passed to the RPG ability's GetParamFloat, so the numbers must match that parameter
// table.
enum CarryParam : int {
    kMinCarryMass = 37,
    kMaxCarryMass = 38,
    kMaxThrowForce = 39,
    kMaxThrowForceTime = 40,
};

// The hero's eye and look-at point are the camera's (centimetres).
gfx::Vector3 EyePoint()
{
    return gfx::Vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
}
gfx::Vector3 ViewVector()
{
    return gfx::Vector3(
        CameraLookAt[0] - CameraPosition[0], CameraLookAt[1] - CameraPosition[1], CameraLookAt[2] - CameraPosition[2]);
}

// The Nak model index of a carriable body's user data; -1 when it is none.
int NakIndexOf(const phys::Actor* actor)
{
    const auto* object = actor ? static_cast<const GameObject*>(actor->userData) : nullptr;
    if (!object || object->objType != kNakObjectKind)
        return -1;
    return object->objIndex;
}

void StartTimer(CAlarmTimer& timer)
{
    timer.duration = kTimerSeconds;
    timer.autoUpdate = true;
    timer.Start();
}

// Runs out and stops: true once.
bool Expired(CAlarmTimer& timer)
{
    // A stopped timer never counts as expired, so Update can ask both timers each tick whatever
    // the state.
    if (!timer.running || !timer.IsExpired())
        return false;
    timer.running = false;
    return true;
}

} // namespace

CPlayerCarryAb::CPlayerCarryAb()
    : CAbility("CPlayerCarryAb")
{
    // Both timers start stopped, or Update could see an expiry before any pick or release took
    // place.
    m_pickupTimer.running = false;
    m_releaseTimer.running = false;
}

void CPlayerCarryAb::SetOwner(CEntity* owner)
{
    m_owner = owner;
    Physics* physics = Physics::current();
    // The actor pointer is looked up anew from the index, which is checked against the row count
    // first. When the row has no actor, both fields are reset, so the index never names a body
    // that is not held.
    if (m_carriedIndex >= 0 && physics && size_t(m_carriedIndex) < physics->NakBodyRows.size()
        && physics->NakBodyRows[size_t(m_carriedIndex)].actor) {
        m_carriedActor = physics->NakBodyRows[size_t(m_carriedIndex)].actor;
    } else {
        m_carriedActor = nullptr;
        m_carriedIndex = -1;
    }
}

// The request states (pick, drop, throw) are set by the key part and used up by the switch in the
// same call, so each acts once. Keys are ignored in the picked-up and released states, which gives
// half a second between actions although the use key is read as held down.
void CPlayerCarryAb::Update()
{
    if (!m_enabled || !m_owner)
        return;
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg)
        return;
    // 1. Keys.
    if (IsActionDown(kUseAction)) {
        if (m_state == kCarryIdle)
            m_state = kCarryPickRequested;
        else if (m_state == kCarryHolding)
            m_state = kCarryDropNow;
    }
    const bool attackPressed = IsActionPressed(kAttackAction);
    const bool attackHeld = IsActionDown(kAttackAction);
    if (attackPressed && attackHeld && m_state == kCarryHolding)
        m_state = kCarryCharging;
    // The tick that starts charging already adds its frame step. The charge stops at the maximum
    // time, and letting go of the key turns it into a throw.
    if (m_state == kCarryCharging) {
        if (attackHeld)
            m_throwCharge = std::min(m_throwCharge + GetSimClock().frameStep, rpg->GetParamFloat(kMaxThrowForceTime));
        else if (!attackPressed)
            m_state = kCarryThrowNow;
    }
    // 2. The view ray in metres.
    const gfx::Vector3 eye = EyePoint();
    // The camera works in centimetres and the physics scene in metres, hence the factor 0.01: an
    // eye height of 170 becomes 1.7.
    const phys::Vec3 origin(eye.x * 0.01f, eye.y * 0.01f, eye.z * 0.01f);
    const gfx::Vector3 view = ViewVector();
    phys::Vec3 direction(view.x * 0.01f, view.y * 0.01f, view.z * 0.01f);
    if (direction.magnitude() != 0.0f)
        direction.normalize();
    // 3. By state.
    switch (m_state) {
    case kCarryIdle:
        // Cleared on idle ticks so that the next throw does not start with the charge of the last
        // one.
        m_throwCharge = 0.0f;
        if (CanPick(origin, direction, kReach))
            ActiveCursorSlot = 3; // the pick-up cursor
        break;
    case kCarryPickRequested:
        if (TryPick(origin, direction, kReach)) {
            m_state = kCarryPickedUp;
            StartTimer(m_pickupTimer);
        } else {
            m_state = kCarryIdle;
            ShowCarriedModel();
        }
        break;
    case kCarryPickedUp:
    case kCarryHolding:
    case kCarryCharging:
        CarryObject(GetHoldPose());
        HeroHandsDisabled = 1;
        ShowCarriedModel();
        break;
    case kCarryThrowNow: {
        // The model must be marked before the release, because ReleaseCarried clears the actor
        // from which the model index is read.
        ShowCarriedModel();
        const float maxTime = rpg->GetParamFloat(kMaxThrowForceTime);
        // The share of the full force: with a maximum time of 2 s, a charge of 0.5 s gives 0.25 of
        // it. A maximum time of zero gives no force instead of a division by zero.
        const float scale = maxTime != 0.0f ? m_throwCharge / maxTime : 0.0f;
        Throw(direction * (scale * rpg->GetParamFloat(kMaxThrowForce)));
        StartTimer(m_releaseTimer);
        m_state = kCarryReleased;
        HeroHandsDisabled = 1;
        break;
    }
    case kCarryDropNow:
        ShowCarriedModel();
        Release();
        StartTimer(m_releaseTimer);
        m_state = kCarryReleased;
        HeroHandsDisabled = 1;
        break;
    default:
        break;
    }
    // 4, 5. The timers.
    if (Expired(m_pickupTimer))
        m_state = kCarryHolding;
    // The hands stay disabled until this timer ends, not just until the body is let go.
    if (Expired(m_releaseTimer)) {
        m_state = kCarryIdle;
        HeroHandsDisabled = 0;
        ShowCarriedModel();
    }
}

// Shared by CanPick and TryPick, so the cursor hint and the real pick follow the same rules. Only
// the closest hit counts: if that body is refused, nothing behind it is tried.
phys::Actor* CPlayerCarryAb::FindCarriable(const phys::Vec3& origin, const phys::Vec3& direction, float reach) const
{
    const CRpgAb* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    Physics* physics = Physics::current();
    if (!rpg || !physics || !physics->m_scene || physics->m_raycastDisabled)
        return nullptr;
    const float maxMass = rpg->GetParamFloat(kMaxCarryMass);
    const float minMass = rpg->GetParamFloat(kMinCarryMass);
    ++physics->m_raycastClosestCount;
    phys::RaycastHit hit;
    // The group mask holds only the bit of group 2, 1 << 2 = 4, and the ray ends at reach metres.
    phys::Shape* shape = physics->m_scene->raycastClosestShape(
        phys::Ray { origin, direction }, phys::kDynamicShapes, hit, 1u << 2, reach, 0xFFFFFFFFu);
    if (!shape)
        return nullptr;
    phys::Actor& a = shape->getActor();
    // This also refuses a body that is already carried, since TryPick makes it kinematic.
    if (a.readBodyFlag(phys::kBodyKinematic))
        return nullptr;
    const float mass = a.getMass();
    // Both limits are excluded: with limits 1 and 50, a mass of 50 is refused. Written as a
    // negated test, it also refuses a mass that is not a number.
    if (!(mass > minMass && mass < maxMass))
        return nullptr;
    if (a.getGroup() != 2 || physics->getJointCount(&a) != 0)
        return nullptr;
    const int nak = NakIndexOf(&a);
    if (nak < 0 || nak >= NakModelCount)
        return nullptr;
    return &a;
}

bool CPlayerCarryAb::CanPick(const phys::Vec3& origin, const phys::Vec3& direction, float reach)
{
    return FindCarriable(origin, direction, reach) != nullptr;
}

bool CPlayerCarryAb::TryPick(const phys::Vec3& origin, const phys::Vec3& direction, float reach)
{
    phys::Actor* a = FindCarriable(origin, direction, reach);
    if (!a)
        return false;
    m_carriedIndex = NakIndexOf(a);
    m_carriedActor = a;
    // The body must be kinematic for CarryObject to steer it by pose; with collisions off it does
    // not push other bodies on the way.
    a->raiseBodyFlag(phys::kBodyKinematic);
    a->raiseActorFlag(phys::kActorDisableCollision);
    return true;
}

phys::Mat34 CPlayerCarryAb::GetHoldPose() const
{
    const int nak = NakIndexOf(m_carriedActor);
    if (!m_carriedActor || nak < 0)
        return phys::Mat34();
    // Without mesh info both stay zero, which puts the body at the eye, turned with the view.
    float offset[3] = { 0, 0, 0 }, angles[3] = { 0, 0, 0 };
    if (nak < NakModelCount && NakModels) {
        if (const MeshBodyInfo* info = GetMeshBodyInfo(NakModels[nak].meshIndex())) {
            std::copy(info->carryOffset, info->carryOffset + 3, offset);
            std::copy(info->carryAngles, info->carryAngles + 3, angles);
        }
    }
    gfx::Matrix v;
    gfx::MatrixRotationYawPitchRoll(&v, HeroYaw, HeroPitch, 0.0f);
    const gfx::Vector3 o(offset[0], offset[1], offset[2]);
    gfx::Vector3 turned;
    // The offset is given in view space, so turning it by the hero's yaw and pitch keeps the body
    // at the same place on screen.
    gfx::Vec3TransformCoord(&turned, &o, &v);
    const gfx::Vector3 eye = EyePoint();
    const gfx::Vector3 p(eye.x + turned.x, eye.y + turned.y, eye.z + turned.z);
    gfx::Matrix a, translation;
    // The angles are stored in x, y, z order while the call takes yaw (y), pitch (x), roll (z),
    // hence 1, 0, 2.
    gfx::MatrixRotationYawPitchRoll(&a, angles[1], angles[0], angles[2]);
    gfx::MatrixTranslation(&translation, p.x, p.y, p.z);
    // Row vectors are multiplied from the left: first the model's own turn, then the view's, then
    // the move to the point.
    const gfx::Matrix m = a * v * translation;
    // The physics matrix uses column vectors, so the rotation is transposed: M.m[0][1] takes
    // m.m[1][0]. The loop leaves out the translation, which is set separately in metres.
    phys::Mat34 pose;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            pose.M.m[i][j] = m.m[j][i];
    pose.t = phys::Vec3(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
    return pose;
}

void CPlayerCarryAb::CarryObject(const phys::Mat34& pose)
{
    if (!m_carriedActor)
        return;
    if (!pose.M.isFinite() || !pose.t.isFinite()) {
        // A pose that is not finite would throw the body out of the world: it stays where it is.
        LOG_CRITICAL("CarryObject !newPose.isFinite()");
        return;
    }
    m_carriedActor->moveGlobalPose(pose);
}

void CPlayerCarryAb::ReleaseCarried(const phys::Vec3* impulse)
{
    phys::Actor* a = m_carriedActor;
    if (!a)
        return;
    Physics* physics = Physics::current();
    if (GameDynamicBody* body = physics ? physics->findGameDynamicBody(a) : nullptr) {
        // The body goes on as a fresh copy of its actor.
        if (phys::Actor* c = CloneActor(a, 1)) {
            void* userData = a->userData;
            c->setGroup(a->getGroup());
            c->setDominanceGroup(a->getDominanceGroup());
            c->setGlobalPose(a->getGlobalPose());
            body->setActor(c);
            // Must be set before NakIndexOf(c), which reads the index from the user data.
            c->userData = userData;
            const int nak = NakIndexOf(c);
            if (nak >= 0 && size_t(nak) < physics->NakBodyRows.size())
                physics->NakBodyRows[size_t(nak)].actor = c;
            // The old actor goes last, once its groups and pose are copied and the body and the
            // Nak row point to the new one; otherwise they would keep a dangling pointer.
            a->getScene().releaseActor(*a);
            a = c;
        }
    }
    // Made dynamic before the impulse, since a kinematic body does not react to forces.
    a->clearBodyFlag(phys::kBodyKinematic);
    a->clearActorFlag(phys::kActorDisableCollision);
    a->setLinearVelocity(phys::Vec3());
    a->setLinearMomentum(phys::Vec3());
    a->setAngularVelocity(phys::Vec3());
    a->setAngularMomentum(phys::Vec3());
    if (impulse) {
        a->addForce(*impulse, phys::ForceMode::Impulse, true);
        a->addTorque(*impulse, phys::ForceMode::Impulse, true);
    }
    m_carriedActor = nullptr;
    m_carriedIndex = -1;
}

void CPlayerCarryAb::Release()
{
    ReleaseCarried(nullptr);
}

void CPlayerCarryAb::Throw(const phys::Vec3& impulse)
{
    ReleaseCarried(&impulse);
}

void CPlayerCarryAb::ShowCarriedModel()
{
    const int nak = NakIndexOf(m_carriedActor);
    if (nak >= 0 && nak < NakModelCount && NakModels)
        NakModels[nak].drawFlag() = 1;
}

void CPlayerCarryAb::DropObject()
{
    // Unlike ReleaseCarried, this makes no copy and leaves velocities alone, and it frees the
    // hands without waiting for the release timer.
    if (m_carriedActor) {
        m_carriedActor->clearBodyFlag(phys::kBodyKinematic);
        m_carriedActor->clearActorFlag(phys::kActorDisableCollision);
    }
    ShowCarriedModel();
    m_pickupTimer.running = false;
    m_releaseTimer.running = false;
    m_state = kCarryIdle;
    m_throwCharge = 0.0f;
    HeroHandsDisabled = 0;
    m_carriedActor = nullptr;
    m_carriedIndex = -1;
}

bool IsMovableActor(const phys::Actor* actor)
{
    return actor && actor->isDynamic() && !actor->readBodyFlag(phys::kBodyKinematic);
}

bool PlayerCarryDropActor(const phys::Actor* actor)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    auto* carry = player ? player->GetAbility<CPlayerCarryAb>(kPlayerCarrySlot) : nullptr;
    // The null test matters: with nothing carried, the held actor is null too and would match a
    // null argument.
    if (!actor || !carry || carry->GetCarriedActor() != actor)
        return false;
    carry->DropObject();
    return true;
}
