/*
 * Takes an entity from its death blow to the removal of its body. Start plays a death animation if
 * a damage entry yields one, and otherwise hands the person straight to the ragdoll. From then on
 * Update carries m_state forward: kAnimation waits for the animation to end, kForces pushes the
 * freed ragdoll, kRagdoll lasts until an RPG ability is found, and kBody settles the corpse and
 * waits to remove it. The damage entries copied from the death request feed both the choice of
 * animation and the later forces. Update returns false throughout, so the end is marked by
 * disabling the owner.
 */
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/CFactory.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_ragdoll.h"
#include "render/mesh.h"
#include "weapons/person_tools.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr int kNpcBet = 111, kCombustible = 77, kDropWeapon = 61;

// A missing ability or parameter reads as false, so callers may pass the result of GetAbility
// unchecked.
bool ParamBool(const CRpgAb* rpg, int index)
{
    const CVar* v = rpg ? rpg->GetParam(index) : nullptr;
    return v && v->boolValue;
}

// Slots without an ability are skipped, so the list may name abilities this entity does not have.
void DisableSlots(CEntity* entity, std::initializer_list<int> slots)
{
    for (int slot : slots)
        if (CAbility* a = entity->GetAbility(slot))
            a->Disable();
}

// The part of the mesh's root bone.
const RagdollPart* RootPart(const Person& p, int slot)
{
    const Mesh* m = p.meshIndex >= 0 && p.meshIndex < kMeshSlots ? Meshes[p.meshIndex] : nullptr;
    if (!m || slot < 0 || slot >= kRagdollSlots)
        return nullptr;
    // A root part without an actor does not count, so callers can use the actor of a non-null
    // result directly.
    for (const RagdollPart& part : Ragdolls[slot].parts)
        if (part.bone == m->named.root && part.actor)
            return &part;
    return nullptr;
}

// The first part with a body.
const RagdollPart* FirstBody(int slot)
{
    if (slot < 0 || slot >= kRagdollSlots)
        return nullptr;
    for (const RagdollPart& part : Ragdolls[slot].parts)
        if (part.actor)
            return &part;
    return nullptr;
}

} // namespace

bool PersonHasRagdoll(int slot)
{
    return FirstBody(slot) != nullptr;
}

// The first body speaks for the whole ragdoll. Without a body the answer is false, and
// RagdollTakesOver then leaves the state at kNothing.
bool PersonRagdollIsKinematic(int slot)
{
    const RagdollPart* part = FirstBody(slot);
    return part && part->actor->readBodyFlag(phys::kBodyKinematic);
}

CBehavior* CreateDieBehavior(const CDeathRequestEvent* request)
{
    return new CDieBehavior(request);
}

CBehavior* CreateDieFromDescription(XmlNode*)
{
    return new CDieBehavior(nullptr);
}

// The type tag is checked before the cast; null and behaviours of other types are ignored
// silently.
void StoreDieImpactVoice(CBehavior* behavior, int32_t voice)
{
    if (behavior && behavior->GetType() == kDieBehaviorType)
        static_cast<CDieBehavior*>(behavior)->SetImpactVoice(voice);
}

CDieBehavior::CDieBehavior(const CDeathRequestEvent* request)
    : CBehavior(kDieBehaviorType, "CDieBehavior")
    , m_request(std::make_unique<CDeathRequestEvent>())
{
    // Without a request the default-constructed one stays in place, so Start and Update can read
    // the damages without a null check.
    if (request)
        *m_request = *request;
    m_interruptible = false;
    m_removal.running = false;
}

// The HP and perception steps run on every call with an owner; everything after the m_started
// check is skipped once that flag is set.
void CDieBehavior::Start()
{
    if (!m_owner)
        return;
    CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (rpg)
        rpg->SetParamFloat(kRpgHP, -1.0f);
    DisableSlots(m_owner, { kPerceptionSlot });
    if (m_started)
        return;
    const auto& entries = m_request->data.damages;
    const bool forceDie = HasDieAnimation(m_owner, "force_die");
    // The head bone's index in the mesh, or -1 if the person or mesh is missing. The loop tests
    // head >= 0 before casting, because -1 as uint32_t is 0xFFFFFFFF, the value that stands for
    // "no part" in hitPart.
    const int head = [this] {
        const Person* p = GetPerson();
        const Mesh* m = p && p->meshIndex >= 0 && p->meshIndex < kMeshSlots ? Meshes[p->meshIndex] : nullptr;
        return m ? m->named.head : -1;
    }();
    bool headKill = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TDeathDamageDesc& e = entries[i];
        if (ParamBool(rpg, kNpcBet) && !headKill && i + 1 < entries.size() && head >= 0
            && e.hitPart == uint32_t(head)) {
            CountHeadKillBet(true);
            headKill = true;
        }
        // The first entry that gives a name decides the animation. An available "force_die"
        // overrides the entry's own name, so the first entry already settles it. Forces of the
        // later entries are not lost: kForces goes through all of them.
        const std::string name = forceDie ? "force_die" : e.name;
        if (!name.empty()) {
            m_state = kAnimation;
            if (!PlayDieAnimation(m_owner, name))
                RagdollTakesOver(); // no such animation: the ragdoll at once
            return;
        }
    }
    if (!headKill && ParamBool(rpg, kNpcBet))
        CountHeadKillBet(false);
    RagdollTakesOver();
    m_started = true;
}

// Reached from Start when no death animation plays and from Update when one has ended. The state
// stays kNothing unless a kinematic ragdoll is there to be freed; only then does kForces follow on
// the next update.
void CDieBehavior::RagdollTakesOver()
{
    m_state = kNothing;
    Person* p = GetPerson();
    const int slot = GetPersonIndex();
    if (!p)
        return;
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->AttachLoopedSound(nullptr, nullptr); // the looped animation sound stops
    // The hero's death staging (death camera, hero-dead flag) belongs to the hero's camera and state.
    for (int hand : { 2, 4 }) {
        // The emitters are stopped before either branch takes the tool out of the hand.
        StopPersonToolEmitters(slot, hand);
        if (ParamBool(m_owner->GetAbility<CRpgAb>(kRpgSlot), kDropWeapon))
            DropPersonHandTool(slot, hand);
        else
            ClearPersonHandTool(slot, hand);
    }
    // BurnsAway starts the burning only once this flag is set.
    p->isDead = 1;
    m_deathPosition = p->position;
    // A kinematic body does not respond to forces, so the flag must be cleared before kForces
    // pushes the parts. The abilities that animate and move the person are switched off first.
    if (PersonRagdollIsKinematic(slot)) {
        DisableSlots(
            m_owner, { kAnimationSlot, kRagdollSlot, kMoverPostUpdateSlot, kMoverSlot, kPerceptionSlot, kBrainSlot });
        SetRagdollKinematic(slot, false);
        m_ragdollFreed[0] = true;
        m_state = kForces;
    }
    if (auto* inventory = m_owner->GetAbility<CInventoryAb>(kInventorySlot))
        inventory->DropItems();
}

bool CDieBehavior::Update()
{
    if (!m_owner)
        return false;
    const int slot = GetPersonIndex();
    switch (m_state) {
    case kAnimation: {
        // The ragdoll takes over once the death animation has ended (at once without an animation ability).
        const auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
        if (!animation || animation->IsAnimationFinished()) {
            RagdollTakesOver();
            m_started = true;
        }
        break;
    }
    case kForces:
        DisableSlots(m_owner, { kMoverPostUpdateSlot, kMoverSlot, kPerceptionSlot, kBrainSlot });
        // A hitPart of 0xFFFFFFFF names no particular part and is passed on as -1.
        for (const TDeathDamageDesc& e : m_request->data.damages)
            AddRagdollForce(slot, e.hitPart == 0xFFFFFFFFu ? -1 : int(e.hitPart), e.hitPoint, e.direction, e.force);
        m_state = kRagdoll;
        break;
    case kRagdoll:
        // kBody takes the body's lifetime from the RPG ability, so the state waits here while
        // there is none.
        if (m_owner->GetAbility<CRpgAb>(kRpgSlot))
            m_state = kBody;
        break;
    case kBody: {
        Person* p = GetPerson();
        // m_timeDead also includes the time spent in the death animation. Once the root part is
        // nearly still, with both speeds below about 0.22 (the root of 0.05), all bodies are put
        // to sleep together; a root already asleep skips this.
        if (p && m_timeDead > 2.0f) {
            const RagdollPart* root = RootPart(*p, slot);
            if (root && !root->actor->isSleeping() && root->actor->getLinearVelocity().magnitudeSquared() < 0.05f
                && root->actor->getAngularVelocity().magnitudeSquared() < 0.05f)
                for (const RagdollPart& part : Ragdolls[slot].parts)
                    if (part.actor)
                        part.actor->putToSleep();
        }
        // After BurnsAway has removed the body, the break keeps the timer branch from releasing
        // the ragdoll a second time.
        if (p && m_timeDead > 2.0f && BurnsAway(*p, slot))
            break;
        // Being seen stops the timer, and the next unseen update starts it afresh. The body must
        // therefore stay out of sight for the whole lifetime in one stretch: with a lifetime of
        // 10, a glimpse at 9 means another full 10.
        if (m_owner->IsPersonVisible()) {
            m_removal.running = false;
        } else if (m_removal.running) {
            if (m_removal.IsExpired()) {
                ReleaseRagdoll(slot);
                if (p)
                    p->enabled = 0;
                m_owner->Disable();
            }
        } else {
            const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
            // Without an RPG ability the duration is FLT_MAX, which in practice keeps the body for
            // good.
            m_removal.duration = rpg ? rpg->GetParamFloat(kRpgRagdollLifeTime) : FLT_MAX;
            m_removal.autoUpdate = true;
            m_removal.Start();
        }
        break;
    }
    default:
        break;
    }
    m_timeDead += GetSimClock().frameStep;
    return false;
}

// Gives the ragdoll's root position to whoever asks, in the kRagdoll state only. The event counts
// as handled even if no root position was found; its point is then left as it was.
bool CDieBehavior::OnEvent(CEvent* event)
{
    if (!event || event->type != kPositionIOEvent || m_state != kRagdoll)
        return false;
    gfx::Vector3 root;
    if (GetRagdollRootPos(GetPersonIndex(), root))
        static_cast<CPositionIOEvent*>(event)->data.point = root;
    return true;
}

// Returns true only on the update that removes the body. The first call for a dead person just
// sets the countdown to 1; later calls lower it by a quarter of the frame step until it reaches
// -2, which takes 3 / 0.25 = 12 units of clock time. With a step of 0.04 that is 0.01 per call,
// about 300 calls.
bool CDieBehavior::BurnsAway(Person& p, int slot)
{
    PersonMotion* motion = p.personMotion;
    if (!motion || !ParamBool(m_owner->GetAbility<CRpgAb>(kRpgSlot), kCombustible))
        return false;
    if (!motion->m_corpseBurning) {
        if (p.isDead) {
            motion->m_corpseBurning = 1;
            motion->m_corpseCountdown = 1.0f;
        }
        return false;
    }
    motion->m_corpseCountdown = std::max(motion->m_corpseCountdown - GetSimClock().frameStep * 0.25f, -2.0f);
    if (motion->m_corpseCountdown > -2.0f) {
        motion->EmitCorpseSmoke();
        return false;
    }
    ReleaseRagdoll(slot);
    p.enabled = 0;
    m_owner->Disable();
    return true;
}

// Postpones the removal rather than cancelling it: the next kBody update that finds the person out
// of sight starts the timer again. The burning countdown is not affected.
void CDieBehavior::KeepBody()
{
    m_removal.running = false;
}
