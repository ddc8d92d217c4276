/*
 * Turns one displacement per tick into a collision-checked move of an entity's capsule. Update
 * asks a source for the step (the actor stood on, the ladder, or the movement callback), adjusts
 * the crouch, adds the jump curve, accumulated displacement, pushes and momentum, and then calls
 * the controller's move. The controller exists between CreateController and ReleaseController,
 * which ownership changes, enabling and disabling call, and much of the code returns early without
 * one. Person records are in centimetres and the controller in metres, so positions are scaled by
 * 0.01 on the way in. Ladder and actor state is kept both as pointers and as indices, so SetOwner
 * can find the objects again.
 */
#include "Entity/Ability/MoverAb.h"

#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CVar.h"
#include "Entity/console_vars.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "world/pvolumes.h"

#include <algorithm>
#include <cmath>

// Shared by every mover: the controller manager, the scene, the time steps and the hooks.
// CreateController fails until both the manager and the scene are set.
MoverWorld TheMoverWorld;

namespace {

// Parameter indices of the controller and the jump.
constexpr int kCapRadius = 4, kCapHeight = 5, kSlopeLimit = 6, kSkinWidth = 7, kStepOffset = 8;
constexpr int kNoCollidablePerson = 11, kJumpVelocity = 16, kJumpGravity = 18, kResizeHeight = 19;
constexpr int kPushForce = 50, kPressForce = 51;
constexpr int kJumpVelocitySlow = 35, kJumpGravitySlow = 36;
// The first two are groups for the controller's shapes, the third is for its actor. Group 27 is
// absent from the mask Update builds, so a capsule in it does not stop another mover.
constexpr uint16_t kPersonGroup = 8, kUncollidablePersonGroup = 27, kControllerActorGroup = 12;
constexpr float kDegrees = 0.017453292f;
constexpr float kPushSeconds = 0.5f;

CRpgAb* RpgOf(const CEntity* entity)
{
    return entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// A parameter that does not exist reads as false.
bool RpgBool(const CRpgAb& rpg, int index)
{
    const CVar* v = rpg.GetParam(index);
    return v && v->boolValue;
}

// Seconds for the jump curve and the push. UpdateStance does not use this: it takes simulationStep
// directly, in slow motion too.
float StepTime()
{
    return TheMoverWorld.slowMotion ? TheMoverWorld.scaledFrameTime : TheMoverWorld.simulationStep;
}

} // namespace

// A call during a running jump is ignored, otherwise holding the key would restart the curve in
// mid-air.
void Jump::Start(float jumpVelocity)
{
    if (active)
        return;
    // The main hero's jump voice, whichever entity jumps.
    if (Person* hero = GetPerson(MainHeroIndex))
        PlayPersonSound(&hero->voiceSets[kVoiceJump], MainHeroIndex, true, false);
    elapsed = 0.0f;
    velocity = jumpVelocity;
    active = true;
}

// Returns the difference between two points of the curve, so the steps add up to the exact height
// whatever their length. With velocity 5, gravity -5 and dt 0.1 the first rise is 0.5 - 0.05 =
// 0.45 and the second 0.5 - 0.15 = 0.35; together 0.8, which is 5 * 0.2 - 5 * 0.04.
float Jump::Step(float dt, float gravity)
{
    // Going into slow motion ends a running jump, since slow motion has its own velocity and
    // gravity parameters and the curve cannot change them halfway. Leaving slow motion does not
    // end it.
    if (!slowMotionSeen && TheMoverWorld.slowMotion)
        Stop();
    // Recorded before the inactive return, so the change is also noticed between jumps.
    slowMotionSeen = TheMoverWorld.slowMotion;
    if (!active)
        return 0.0f;
    const float t0 = elapsed, t = elapsed + dt;
    elapsed = t;
    // The change of the height curve over the step; the walk's gravity is taken back while the jump lasts.
    const float rise = velocity * dt + gravity * (t * t - t0 * t0);
    return rise - TheMoverWorld.gravity.y * dt;
}

CMoverAb::CMoverAb()
    : CAbility("CMoverAb")
{ }

// The shared manager creates and releases controllers, so the capsule has to be handed back there.
CMoverAb::~CMoverAb()
{
    ReleaseController();
}

// The fallback stands in for a missing parameter ability; a zero stored in an existing one is
// returned as zero.
float CMoverAb::Param(int index, float fallback) const
{
    const CRpgAb* rpg = RpgOf(m_owner);
    return rpg ? rpg->GetParamFloat(index) : fallback;
}

bool CMoverAb::CreateController()
{
    const CRpgAb* rpg = RpgOf(m_owner);
    Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    if (m_controller)
        return true; // a second controller would stay behind in the scene
    // Nothing has been changed at this point, so a failed call can be repeated once the world is
    // ready.
    if (!rpg || !TheMoverWorld.controllers || !TheMoverWorld.scene)
        return false;
    // Set anew with each new controller: a callback installed by SetMovementCallback is replaced
    // when Enable creates the capsule again after Disable.
    m_callback = m_owner->IsPlayer() ? &PlayerWalkMove : &NpcAnimationMove;
    RegisterMoverTriggers(m_owner->IsPlayer());
    const float radius = rpg->GetParamFloat(kCapRadius);
    const float height = rpg->GetParamFloat(kCapHeight);
    const float skin = rpg->GetParamFloat(kSkinWidth);
    phys::CapsuleControllerDesc desc;
    const vector3 feet = person ? person->position : vector3();
    desc.position = phys::ExtendedVec3(double(feet.x) * 0.01, double(feet.y) * 0.01, double(feet.z) * 0.01);
    // The controller is placed by its centre, the person by the feet. Height is the cylinder
    // without its caps: height 1.0, skin 0.05 and radius 0.3 lift the centre by 0.5 + 0.05 + 0.3 =
    // 0.85 m.
    desc.position.y += double(height * 0.5f + skin + radius);
    desc.radius = radius;
    desc.height = height;
    desc.upDirection = phys::UpAxis::Y;
    // The parameter is in degrees and the controller takes the cosine: 45 degrees becomes about
    // 0.707, and a steeper limit gives a smaller number.
    desc.slopeLimit = std::cos(rpg->GetParamFloat(kSlopeLimit) * kDegrees);
    desc.skinWidth = skin;
    desc.stepOffset = rpg->GetParamFloat(kStepOffset);
    desc.callback = GetMoverHitReport();
    desc.interactionFlag = phys::kInteractionUseFilter;
    desc.userData = nullptr;
    m_height = height;
    // Belongs to the full height; UpdateStance does not adjust it while crouching.
    m_footOffset = height * 0.5f + skin + radius;
    auto* controller
        = static_cast<phys::CapsuleController*>(TheMoverWorld.controllers->createController(TheMoverWorld.scene, desc));
    if (!controller)
        return false;
    m_controller = controller;
    m_lastSetPosition = phys::Vec3(float(desc.position.x), float(desc.position.y), float(desc.position.z));
    phys::Actor* actor = controller->getActor();
    const uint16_t group = RpgBool(*rpg, kNoCollidablePerson) ? kUncollidablePersonGroup : kPersonGroup;
    for (uint32_t i = actor->getNbShapes(); i-- > 0;)
        actor->getShapes()[i]->setGroup(group);
    // Leads from a physics actor back to its entity; the descriptor's own user data stays null.
    actor->userData = m_owner;
    actor->setGroup(kControllerActorGroup);
    return true;
}

// Can be called repeatedly. When the manager is already gone the pointer is just dropped, so no
// later call reaches a dead controller.
void CMoverAb::ReleaseController()
{
    if (!m_controller)
        return;
    if (TheMoverWorld.controllers)
        TheMoverWorld.controllers->releaseController(*m_controller);
    m_controller = nullptr;
}

bool CMoverAb::HasController() const
{
    return m_controller != nullptr;
}

phys::Actor* CMoverAb::GetControllerActor() const
{
    return m_controller ? m_controller->getActor() : nullptr;
}

void CMoverAb::ReportSceneChanged()
{
    if (m_controller)
        m_controller->reportSceneChanged();
}

// Removes the capsule as well, so a disabled entity no longer stands in the way of others.
void CMoverAb::Disable()
{
    m_enabled = false;
    ReleaseController();
}

void CMoverAb::Enable()
{
    m_enabled = true;
    // The new capsule starts at the person's present position, not where the old one was released.
    if (!m_controller)
        CreateController();
}

void CMoverAb::SetOwner(CEntity* owner)
{
    m_owner = owner;
    // The player gets a controller even while the ability is disabled; other entities wait for
    // Enable.
    if (owner && (owner->IsPlayer() || m_enabled))
        CreateController();
    if (!owner || !owner->IsPlayer() || !m_controller)
        return;
    // Restores what a saved game keeps by index.
    auto volumeAt = [](int index) -> PVolume* {
        // An index outside the present level's table gives null instead of a pointer past its end.
        return index >= 0 && size_t(index) < PVolumes.size() ? &PVolumes[size_t(index)] : nullptr;
    };
    if (m_waterVolumeIndex != -1)
        m_waterVolume = volumeAt(m_waterVolumeIndex);
    if (m_ladderVolumeIndex != -1)
        m_ladderVolume = volumeAt(m_ladderVolumeIndex);
    // Pointers do not survive a saved game, so the shape is found again from the body's row and
    // the shape's index, which is checked against the actor's present shape count.
    if (m_actorRow != -1 && m_shapeIndex != -1 && TheMoverWorld.bodyRowActor) {
        phys::Actor* actor = TheMoverWorld.bodyRowActor(m_actorRow);
        if (actor && m_shapeIndex >= 0 && uint32_t(m_shapeIndex) < actor->getNbShapes())
            m_actorShape = actor->getShapes()[m_shapeIndex];
    }
    m_controller->setPosition(
        phys::ExtendedVec3(double(m_lastSetPosition.x), double(m_lastSetPosition.y), double(m_lastSetPosition.z)));
    m_controller->setHeight(m_height);
}

void CMoverAb::Update()
{
    // The first update while enabled only marks the ability as started; movement begins with the
    // one after it.
    if (!m_started) {
        m_started = m_enabled;
        return;
    }
    // Counted per tick, so it is cleared ahead of the returns below.
    m_controllerPushes = 0;
    const CRpgAb* rpg = RpgOf(m_owner);
    if (!m_enabled || !m_controller || !rpg)
        return;

    // Entities far from the player stand still. AiDistance is in metres and the records in
    // centimetres, so 30 means 3000. The player's distance to itself is zero.
    if (const CEntityManager* manager = m_owner->GetManager()) {
        const CEntity* player = manager->GetPlayer();
        const Person* a = player ? player->GetPerson() : nullptr;
        const Person* b = m_owner->GetPerson();
        if (a && b) {
            const float dx = a->position.x - b->position.x, dy = a->position.y - b->position.y;
            const float dz = a->position.z - b->position.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > AiDistance * 100.0f)
                return;
        }
    }

    phys::Vec3 displacement;
    bool jump = false, crouch = false, direct = false;
    bool moved = false;
    // An actor underfoot comes before a ladder, in agreement with IsOnLadder, and the callback
    // runs when neither holds the entity.
    if (m_onActor) {
        moved = PlayerActorMove(m_owner, m_actorShape, m_localPoint, displacement, jump, crouch, direct);
    } else if (m_onLadder) {
        moved = PlayerLadderMove(m_owner, m_ladderVolume, displacement, jump, crouch, direct);
    } else if (m_callback) {
        moved = m_callback(m_owner, displacement, jump, crouch, direct);
        // Compares squares: a horizontal step shorter than 0.01 m counts as standing still.
        if (m_owner->IsPlayer() && displacement.x * displacement.x + displacement.z * displacement.z < 0.0001f)
            m_movementMode = 0;
    }
    // Accumulated displacement, push time and the jump clock are left as they are and carry on
    // with the next update that moves.
    if (!moved)
        return;

    const bool slow = TheMoverWorld.slowMotion;
    // Started before the curve is stepped below, so the take-off already moves in this tick.
    if (jump)
        m_jump.Start(rpg->GetParamFloat(slow ? kJumpVelocitySlow : kJumpVelocity));
    // Has to come before the position is read or the move is made, because a change of height also
    // shifts the centre.
    UpdateStance(crouch);

    // The controller is placed without a sweep, and the jump, push, momentum and ground contact
    // are skipped for this tick.
    if (direct) {
        const phys::ExtendedVec3& p = m_controller->getPosition();
        m_controller->setPosition(phys::ExtendedVec3(p.x + displacement.x, p.y + displacement.y, p.z + displacement.z));
        return;
    }

    // Groups 0, 1, 2, 7, 15 and 25, with the persons' 8 unless this one collides with no person.
    uint32_t groups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 7) | (1u << 15) | (1u << 25);
    if (!RpgBool(*rpg, kNoCollidablePerson))
        groups |= 1u << kPersonGroup;
    const float dt = StepTime();
    const float gravity = rpg->GetParamFloat(slow ? kJumpGravitySlow : kJumpGravity);

    float x = displacement.x + m_accumulated.x;
    float y = m_jump.Step(dt, gravity) + displacement.y + m_accumulated.y;
    float z = displacement.z + m_accumulated.z;
    if (m_carried) {
        // A moving body carried the controller: its motion replaces the proposed one.
        x = m_accumulated.x;
        z = m_accumulated.z;
        y = m_accumulated.y + m_jump.Step(dt, gravity);
        m_carried = false;
    }
    // Taken before push and glide are mixed in, so it holds the walked or carried motion alone.
    m_lastHorizontal = phys::Vec3(x, 0.0f, z);
    // Time is taken off first and the step then applied in full. A push of 2 m/s with steps of
    // 0.02 s adds 0.04 m a step, about 1 m over its half second.
    if (m_pushTime > 0.0f) {
        m_pushTime -= dt;
        x += m_pushVelocity.x * dt;
        y += m_pushVelocity.y * dt;
        z += m_pushVelocity.z * dt;
    } else {
        m_pushTime = 0.0f;
        // AddPush adds to this velocity, so an expired push must be cleared or it would return
        // with the next one.
        m_pushVelocity = phys::Vec3();
    }
    if (m_owner->IsPlayer()) {
        // A step of no time leaves the momentum alone, so the glide resumes after a pause.
        if (TheMoverWorld.simulationStep > 0.0f) {
            // Without horizontal motion the player glides to a halt. The result is stored as the
            // new momentum, so 0.1 m becomes 0.085, then about 0.072, and so on.
            if (std::sqrt(x * x + z * z) < 0.00001f) {
                x = m_momentum.x * 0.85f;
                z = m_momentum.z * 0.85f;
            }
            m_momentum = phys::Vec3(x, y, z);
        }
    } else {
        m_momentum = phys::Vec3(x, y, z);
    }
    // Each contribution counts once. Cleared before the move, so that displacement added during it
    // is kept for the next update.
    m_accumulated = phys::Vec3();

    uint32_t flags = 0;
    m_controller->move(phys::Vec3(x, y, z), groups, 0.000001f, flags, 1.0f);
    if (TheMoverWorld.moveCounter)
        ++*TheMoverWorld.moveCounter;
    // Landing ends the curve; otherwise it would keep pulling downwards and Start would refuse the
    // next jump.
    if (flags & phys::kCollisionDown)
        m_jump.Stop();
    // The player's ground contact is the hero's landing (a step of no time touches nothing).
    if (m_owner->IsPlayer() && dt > 0.0f)
        SetHeroLanded((flags & phys::kCollisionDown) != 0);
}

// Uses the capsule's present height, so the feet meet the point when crouched too.
void CMoverAb::SetPosition(const vector3& point)
{
    if (!m_controller)
        return;
    const float skin = Param(kSkinWidth, 0.2f);
    const phys::ExtendedVec3 centre(double(point.x) * 0.01,
        double(point.y) * 0.01 + double(m_controller->getHeight() * 0.5f + skin + m_controller->getRadius()),
        double(point.z) * 0.01);
    m_controller->setPosition(centre);
    m_lastSetPosition = phys::Vec3(float(centre.x), float(centre.y), float(centre.z));
    // Refreshes the position record at once instead of at that ability's next turn. Its very first
    // update copies nothing.
    if (auto* post = m_owner->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot))
        post->Update();
}

float CMoverAb::GetHeightRatio() const
{
    if (!m_controller)
        return 0.0f;
    if (m_stance == 1)
        return 1.0f;
    if (m_stance == 0)
        return 0.0f;
    // Reached between the two end stances: height 0.9 of a full 1.2 gives 0.75.
    const float full = Param(kCapHeight, 0.0f);
    return full > 0.0f ? m_controller->getHeight() / full : 0.0f;
}

void CMoverAb::AddPush(const phys::Vec3& velocity)
{
    if (!m_owner || !m_owner->IsPlayer())
        return;
    // Pushes add up, but the time restarts at its full length and is not extended.
    m_pushVelocity += velocity;
    m_pushTime = kPushSeconds;
}

void CMoverAb::EnablePlayerInput()
{
    if (m_owner && m_owner->IsPlayer())
        m_callback = &PlayerWalkMove;
}

bool CMoverAb::CheckCapsuleOverlap(const phys::Vec3& centre, float height, float radius)
{
    if (!m_controller)
        return false;
    // The segment joins the centres of the two round caps, so the tested body is height plus twice
    // the radius tall.
    phys::Capsule capsule;
    capsule.segment.p0 = phys::Vec3(centre.x, centre.y - height * 0.5f, centre.z);
    capsule.segment.p1 = phys::Vec3(centre.x, centre.y + height * 0.5f, centre.z);
    capsule.radius = radius;
    // The query would otherwise meet the entity's own capsule. Every path has to turn collision on
    // again.
    m_controller->setCollision(false);
    const bool overlap = m_controller->getScene().checkOverlapCapsule(capsule, phys::kStaticShapes, 7u);
    m_controller->setCollision(true);
    return overlap;
}

// Stance is 0 fully crouched, 1 standing and 2 in between. The height changes by 1.5 m per second:
// a step of 0.02 s gives 0.03 m, so the full change takes several calls.
bool CMoverAb::UpdateStance(bool crouch)
{
    if (!m_controller)
        return false;
    const bool player = m_owner && m_owner->IsPlayer();
    const float h = m_controller->getHeight();
    const float r = m_controller->getRadius();
    const phys::ExtendedVec3& p = m_controller->getPosition();
    phys::Vec3 centre(float(p.x), float(p.y), float(p.z));
    m_lastSetPosition = centre;
    m_height = h;
    const float rate = TheMoverWorld.simulationStep * 1.5f;
    const float full = Param(kCapHeight, h);
    float height = h;
    int stance = 2;
    if (crouch) {
        if (player)
            SetHeroCrouched(true);
        if (m_stance == 0)
            return false;
        const float lowest = Param(kResizeHeight, 0.25f);
        height = h - rate;
        // The last step is cut to the limit, so the end stance is reached exactly and later calls
        // return early.
        if (height <= lowest) {
            height = lowest;
            stance = 0;
        }
    } else {
        if (m_stance == 1) {
            if (player)
                SetHeroCrouched(false);
            return false;
        }
        // Tests the full standing height, not just the next step, so nobody rises halfway under a
        // low ceiling. From 0.4 to 1.0 the tested centre is 0.3 m higher, which keeps the feet in
        // place.
        if (CheckCapsuleOverlap(phys::Vec3(centre.x, centre.y + (full - h) * 0.5f, centre.z), full, r))
            return false; // no room to stand
        if (player)
            SetHeroCrouched(false);
        height = h + rate;
        if (height >= full) {
            height = full;
            stance = 1;
        }
    }
    // The feet stay where they are: the centre moves by half the change.
    centre.y += (height - h) * 0.5f;
    // A refused step leaves the controller and the stance as they were, and the next call tries
    // again.
    if (CheckCapsuleOverlap(centre, height, r))
        return false;
    m_controller->setPosition(phys::ExtendedVec3(double(centre.x), double(centre.y), double(centre.z)));
    m_controller->setHeight(height);
    m_lastSetPosition = centre;
    m_height = height;
    m_stance = stance;
    return true;
}

bool CMoverAb::AttachToActorShapeAt(phys::Actor* actor, int shapeIndex, int actorRow, const phys::Vec3& localPoint)
{
    // The index is checked against the actor's shape count before the shape array is read.
    if (!m_owner || !m_owner->IsPlayer() || !actor || shapeIndex < 0 || uint32_t(shapeIndex) >= actor->getNbShapes())
        return false;
    m_onActor = true;
    m_actorShape = actor->getShapes()[shapeIndex];
    // Row and index are the form in which SetOwner can find the shape again.
    m_shapeIndex = shapeIndex;
    m_actorRow = actorRow;
    m_localPoint = localPoint;
    return true;
}

bool CMoverAb::AttachToActorShape(phys::Actor* actor, int shapeIndex, int actorRow)
{
    // Checked here as well, because the shape's pose is read before the call below makes its own
    // check.
    if (!m_owner || !m_owner->IsPlayer() || !actor || shapeIndex < 0 || uint32_t(shapeIndex) >= actor->getNbShapes())
        return false;
    phys::Vec3 local;
    if (m_controller) {
        const phys::ExtendedVec3& c = m_controller->getPosition();
        // Stored in the shape's own frame, so the point follows when the shape moves or turns.
        local = actor->getShapes()[shapeIndex]->getGlobalPose().inverseTransform(c.toVec3());
    }
    return AttachToActorShapeAt(actor, shapeIndex, actorRow, local);
}

// The indices go back to -1 too, or SetOwner would look the old shape up again.
void CMoverAb::DetachFromActor()
{
    m_onActor = false;
    m_actorShape = nullptr;
    m_actorRow = -1;
    m_shapeIndex = -1;
    m_localPoint = phys::Vec3();
}

void CMoverAb::OnLadder(int event, PVolume* volume)
{
    // A volume's index is its place in the level's volume table.
    auto indexOf = [](const PVolume* v) {
        // A volume outside the table gives -1, which SetOwner takes as nothing to restore.
        return v && !PVolumes.empty() && v >= PVolumes.data() && v < PVolumes.data() + PVolumes.size()
            ? int(v - PVolumes.data())
            : -1;
    };
    switch (event) {
    case 1:
    case 2:
        // Staying refreshes the volume and the hands but does not put the entity on the ladder;
        // entering does, and also ends a jump so that its curve does not run on afterwards.
        if (event == 1)
            m_onLadder = true;
        m_ladderVolume = volume;
        m_ladderVolumeIndex = indexOf(volume);
        HeroHandsDisabled = 1;
        if (event == 1)
            m_jump.Stop();
        break;
    case 3:
        // The volume pointer keeps its last value; Update reads it only while this flag is set.
        m_onLadder = false;
        m_ladderVolumeIndex = -1;
        HeroHandsDisabled = 0;
        break;
    default:
        break;
    }
}

// The direction is not normalised, so its length scales the force.
void CMoverAb::PushBody(phys::Actor* actor, const phys::Vec3& direction)
{
    if (!actor || !RpgOf(m_owner))
        return;
    actor->addForce(direction * Param(kPushForce, 0.0f), phys::ForceMode::Force, true);
}

void CMoverAb::PressBody(phys::Actor* actor, const phys::Vec3& point)
{
    if (!actor || !RpgOf(m_owner))
        return;
    // Applied at the contact point and not at the centre of mass, so pressing near an edge can tip
    // the body.
    actor->addForceAtPos(phys::Vec3(0.0f, -1.0f, 0.0f) * Param(kPressForce, 0.0f), point, phys::ForceMode::Force, true);
}
