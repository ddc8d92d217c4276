// Animations played as behaviours, hit reactions, strangling and knock-downs.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/animation_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/ai_services.h"
#include "core/LogMgr.h"
#include "persons/anim_channels.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kCanPersonPush = 10; // "CC_CanPersonPush"
constexpr float kRadiansToDegrees = 57.295776f;

// A null entity and an entity without the ability both come back as null, so callers test one
// result and may pass a player or owner that is null.
CRpgAb* Rpg(const CEntity* entity)
{
    return entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// Slots that hold no ability are skipped, so the same list serves entities with different sets of
// abilities. The entity itself must not be null.
void SetAbilitiesEnabled(CEntity* entity, std::initializer_list<int> slots, bool enable)
{
    for (int slot : slots)
        if (CAbility* a = entity->GetAbility(slot))
            enable ? a->Enable() : a->Disable();
}

float Length(const vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The sine of the angle between two directions; 0 when either is zero.
float SineBetween(const vector3& a, const vector3& b)
{
    const float la = Length(a), lb = Length(b);
    // A zero length would make the division below 0 / 0, so a missing direction counts as no
    // deviation at all.
    if (la <= 0.0f || lb <= 0.0f)
        return 0.0f;
    // Rounding can push the quotient of two parallel vectors slightly past 1, and acos of such a
    // value is NaN; the clamp keeps it in range.
    const float cosine = std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb), -1.0f, 1.0f);
    // The angle lies between 0 and pi, so the sine is not negative and does not tell front from
    // back: 30 and 150 degrees both give 0.5.
    return std::sin(std::acos(cosine));
}

} // namespace

CBehavior* CreateAnimationBehavior(uint32_t clip, bool motion, bool instant)
{
    auto* b = new CAnimationBehavior(int(clip));
    b->SetApplyMotion(motion);
    b->SetInstant(instant);
    return b;
}
CBehavior* CreateAnimationGroupBehavior(const std::string& group)
{
    return new CAnimationBehavior(group);
}
CBehavior* CreateAnimationFromDescription(XmlNode*)
{
    return new CAnimationBehavior(0);
}
CBehavior* CreateAnimationSufferBehavior(CEntity* attacker, const CSufferEvent* hit)
{
    return new CAnimationSufferBehavior(attacker, hit);
}
CBehavior* CreateAnimationSufferFromDescription(XmlNode*)
{
    return new CAnimationSufferBehavior();
}
CBehavior* CreateAsphyxiateBehavior()
{
    return new CAsphyxiateBehavior();
}
CBehavior* CreateAsphyxiateFromDescription(XmlNode*)
{
    return new CAsphyxiateBehavior();
}
CBehavior* CreateCriticalDamageBehavior(const TDamageDesc& damage)
{
    return new CCriticalDamageBehavior(damage);
}
CBehavior* CreateCriticalDamageFromDescription(XmlNode*)
{
    return new CCriticalDamageBehavior();
}

CAnimationBehavior::CAnimationBehavior()
    : CBehavior(kAnimationBehaviorType, "CAnimationBehavior")
{ }

// The group stays empty here, and that is how Play and Update tell a single clip from a group.
CAnimationBehavior::CAnimationBehavior(int animation)
    : CAnimationBehavior()
{
    m_animation = animation;
}

CAnimationBehavior::CAnimationBehavior(const std::string& group)
    : CAnimationBehavior()
{
    m_animation = -1;
    m_group = group;
}

// Starts the single clip, or an entry chosen afresh from the group. Update calls it on its first
// run and again whenever a group entry has ended.
void CAnimationBehavior::Play()
{
    auto* animation = m_owner ? m_owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    if (animation) {
        if (m_group.empty()) {
            animation->PlayAnimation(m_animation, false);
        } else {
            CAnimationMappingEntry* entry = ChooseMappingEntry(m_group, m_owner);
            if (!entry)
                LogWritef(kLogCritical, ".\\Entity\\Behavior\\AnimationBehvior", 145, true,
                    "CAnimationBehavior ~ invalid xml path ( %s | %s )", m_group.c_str(), m_owner->GetName().c_str());
            animation->PlayEntry(entry, false);
        }
        // The clip plays on its own, not under another part's override. (The persons' channels keep no hold
        // flags, so an instant animation has nothing more to release.)
        ClearPersonAnimOverride(m_owner->GetPersonSlot());
    }
    // Set even when no animation ability was found, so Update does not call Play again on every
    // tick.
    m_state = 1;
}

// Returns true when the behaviour is over. A single clip ends once it has played through; a group
// picks its next entry instead and ends by itself only when the person is gone.
bool CAnimationBehavior::Update()
{
    if (!GetPerson())
        return true;
    // The first update only starts the clip. The finished test waits for a later update, so it is
    // not made in the same call that starts the clip.
    if (m_state == 0) {
        Play();
        return false;
    }
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return false;
    // The motion is applied before the finished test, so the update in which the clip ends still
    // moves the entity.
    if (m_applyMotion)
        animation->ApplyAnimationMotion();
    if (!animation->IsAnimationFinished())
        return false;
    if (m_group.empty())
        return true;
    Play(); // a group goes on with its next entry
    return false;
}

void CAnimationBehavior::DebugDraw()
{
    char text[64];
    std::snprintf(text, sizeof text, "Animation ( %i )%s", m_animation, m_applyMotion ? " A" : "");
    DrawBehaviorLabel(this, text);
}

CAnimationSufferBehavior::CAnimationSufferBehavior()
    : CBehavior(kAnimationSufferBehaviorType, "CAnimationSufferBehavior")
{ }

// The attacker's person slot is kept beside the pointer because Relink finds the attacker again by
// it; -1 stands for no attacker. Without a hit the default hit data stays.
CAnimationSufferBehavior::CAnimationSufferBehavior(CEntity* attacker, const CSufferEvent* hit)
    : CAnimationSufferBehavior()
{
    m_attacker = attacker;
    m_attackerPerson = attacker ? attacker->GetPersonSlot() : -1;
    if (hit)
        m_hit = hit->data;
}

// Gives back the push permission that a fatality takes away in Play. It is set after other
// reactions too, so the owner must still be reachable when the behaviour is destroyed.
CAnimationSufferBehavior::~CAnimationSufferBehavior()
{
    if (CRpgAb* rpg = Rpg(m_owner))
        rpg->SetParamBool(kCanPersonPush, true);
}

// Chooses the clip by the kind of reaction, with a non-zero variant selecting the near form; a
// named death takes its clip by the name in the hit. It runs again after Merge, which puts the
// state back to 0.
void CAnimationSufferBehavior::Play()
{
    const bool near = m_hit.variant != 0;
    CAnimationMappingEntry* entry = nullptr;
    switch (m_hit.react) {
    case kBlocked:
        entry = SoldierAH::SufferAnimation(m_owner, "suffer_block", near);
        break;
    case kFatality:
        entry = SoldierAH::SufferAnimation(m_owner, "suffer_fatality", near);
        // The fatality leaves the victim at 1 HP and bars pushing for as long as this behaviour
        // lives; the destructor lifts the bar.
        if (CRpgAb* rpg = Rpg(m_owner)) {
            rpg->SetParamFloat(kRpgHP, 1.0f);
            rpg->SetParamBool(kCanPersonPush, false);
        }
        break;
    case kNamedDie:
        entry = SoldierAH::DieAnimation(m_owner, m_hit.name);
        break;
    default:
        entry = SoldierAH::SufferAnimation(m_owner, "suffer_anim", near);
        break;
    }
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->PlayEntry(entry, false);
    m_state = 1;
}

bool CAnimationSufferBehavior::Update()
{
    if (!GetPerson())
        return true;
    if (m_state == 0) {
        Play();
        return false;
    }
    return IsAnimationDone();
}

// Takes over the newer hit and restarts with its clip on the next Update, except when the newer
// one is a fatality: then the running reaction goes on unchanged. Either way this method owns the
// newer behaviour and deletes it, so the caller must not touch it afterwards. It must be a
// CAnimationSufferBehavior, since the cast is unchecked.
void CAnimationSufferBehavior::Merge(CBehavior* newer)
{
    auto* hit = static_cast<CAnimationSufferBehavior*>(newer);
    if (hit->m_hit.react != kFatality) {
        m_attacker = hit->m_attacker;
        m_attackerPerson = hit->m_attackerPerson;
        m_hit = hit->m_hit;
        m_state = 0;
    }
    delete newer;
}

void CAnimationSufferBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Animation Suffer");
}

// The old attacker pointer may not be used after a change of owner, so it is looked up again by
// person slot; without an owner or manager it becomes null.
void CAnimationSufferBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    const CEntityManager* manager = owner ? owner->GetManager() : nullptr;
    m_attacker = manager ? manager->GetEntity(m_attackerPerson) : nullptr;
}

CAsphyxiateBehavior::CAsphyxiateBehavior()
    : CBehavior(kAsphyxiateBehaviorType, "CAsphyxiateBehavior")
{
    m_interruptible = false;
}

// Must run before the first Update, as it puts the state machine at its beginning. The victim is
// left with 0.1 HP for the time of the strangling.
void CAsphyxiateBehavior::Start()
{
    m_state = kNothing;
    if (CRpgAb* rpg = Rpg(m_owner))
        rpg->SetParamFloat(kRpgHP, 0.1f);
}

// Distance times sine measures how far the victim lies off a line through the hero. The first test
// uses the hero's facing and the flat direction, the second the camera view and the full
// direction. A victim 100 away at 45 degrees from the facing is about 71 off the line and breaks
// free; at 30 degrees he is 50 off, and is held if the view test gives less than 110.
bool AsphyxiateVictimBreaksFree(const vector3& hero, float heroYaw, const vector3& view, const vector3& victim)
{
    const vector3 to = victim - hero;
    const float distance = Length(to);
    // Yaw 0 faces along +x and a quarter turn faces along -z, hence the minus sign.
    const vector3 facing(std::cos(heroYaw), 0.0f, -std::sin(heroYaw));
    return distance * SineBetween(facing, vector3(to.x, 0.0f, to.z)) >= 60.0f
        || distance * SineBetween(view, to) >= 110.0f;
}

// Ends a completed strangling: requests the victim's death with a push away from the hero, changes
// the hero's animation and heals him. The following Update sees kDone and reports the end.
void CAsphyxiateBehavior::Kill()
{
    CEntity* player = m_owner->GetManager() ? m_owner->GetManager()->GetPlayer() : nullptr;
    const Person* hero = MainHeroPerson();
    const Person* p = m_owner->GetPerson();
    TDamageDesc damage;
    damage.force = OwnerParam(m_owner, "AsphyxiatePushForce", 3500.0f);
    if (hero && p) {
        const vector3 away = p->position - hero->position;
        const float length = Length(away);
        // When both stand on the same spot there is no direction to normalise, and the damage
        // keeps its default one.
        if (length > 0.0f)
            damage.direction = vector3(away.x / length, away.y / length, away.z / length);
    }
    PostDeathRequest(m_owner, player, damage);
    if (MainHeroIndex >= 0)
        SetPersonAnim(MainHeroIndex, 100, 1, 0.5f, 0, 0, 0);
    // The amount is read from the victim's parameters, not the hero's, so different victims can
    // give different health.
    if (CRpgAb* heroRpg = Rpg(player))
        heroRpg->AddHP(OwnerParam(m_owner, "AsphyxiateHealthInc", 10.0f));
    m_state = kDone;
}

// Runs start clip, then either the kill or the release clip. Returns true at once when a needed
// clip or the animation ability is missing; otherwise the end is reported one update after kDone
// is set.
bool CAsphyxiateBehavior::Update()
{
    auto* animation = m_owner ? m_owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    switch (m_state) {
    case kNothing: {
        CAnimationMappingEntry* entry = animation ? SoldierAH::AsphyxiateStartAnimation(m_owner) : nullptr;
        if (!entry)
            return true;
        animation->PlayEntry(entry, false);
        m_state = kStart;
        return false;
    }
    case kStart: {
        if (!animation)
            return true;
        animation->ApplyAnimationMotion();
        const Person* hero = MainHeroPerson();
        const Person* p = GetPerson();
        const vector3 view(CameraViewDirection[0], CameraViewDirection[1], CameraViewDirection[2]);
        // Tested before the end of the clip, so a victim who gets off the line in the clip's last
        // update is released and not killed.
        if (hero && p && AsphyxiateVictimBreaksFree(hero->position, hero->yaw, view, p->position)) {
            if (MainHeroIndex >= 0)
                SetPersonAnim(MainHeroIndex, 0, 1, 0.5f, 0, 0, 0);
            CAnimationMappingEntry* entry = SoldierAH::AsphyxiateEndAnimation(m_owner);
            if (!entry)
                return true;
            animation->PlayEntry(entry, false);
            m_state = kEnd;
        } else if (animation->IsAnimationFinished()) {
            Kill();
        }
        return false;
    }
    case kEnd:
        if (!animation)
            return true;
        animation->ApplyAnimationMotion();
        if (animation->IsAnimationFinished())
            m_state = kDone;
        return false;
    default:
        return true;
    }
}

void CAsphyxiateBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Asphyxiate");
}

CCriticalDamageBehavior::CCriticalDamageBehavior()
    : CBehavior(kCriticalDamageBehaviorType, "CCriticalDamageBehavior")
{
    m_interruptible = false;
    m_lieTimer.autoUpdate = true;
}

CCriticalDamageBehavior::CCriticalDamageBehavior(const TDamageDesc& damage)
    : CCriticalDamageBehavior()
{
    m_damage = damage;
}

// Hands perception the target that Start saved, so the enemy known before the knock-down is known
// again afterwards.
CCriticalDamageBehavior::~CCriticalDamageBehavior()
{
    if (auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr)
        perception->SetTarget(m_savedTarget);
}

void CCriticalDamageBehavior::Start()
{
    m_state = kNothing;
    const auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    m_savedTarget = perception ? perception->GetTarget() : nullptr;
}

// Ragdoll, mover and mover post-update are switched together: off when the body falls, on again
// when the blend out of the lying pose is over.
void CCriticalDamageBehavior::EnableBody(bool enable)
{
    SetAbilitiesEnabled(m_owner, { kRagdollSlot, kMoverSlot, kMoverPostUpdateSlot }, enable);
}

// Takes the body through falling, lying, blending into a lying clip and standing up, at most one
// state per update. Returns true when the stand-up clip is done or the person is gone.
bool CCriticalDamageBehavior::Update()
{
    Person* p = GetPerson();
    if (!p)
        return true;
    const int slot = GetPersonIndex();
    switch (m_state) {
    case kNothing:
        // Without a LieTime parameter the time is FLT_MAX, so the body in practice stays down.
        if (Rpg(m_owner))
            m_lieTimer.SetTime(OwnerParam(m_owner, "LieTime", FLT_MAX));
        m_lieTimer.running = true;
        // Only a ragdoll still led by animation is set loose and pushed; one that is already loose
        // gets no second push.
        if (PersonRagdollIsKinematic(slot)) {
            SetRagdollKinematic(slot, false);
            AddRagdollForce(slot, m_damage.hitPart == 0xFFFFFFFFu ? -1 : int(m_damage.hitPart), m_damage.hitPoint,
                m_damage.direction, m_damage.force);
        }
        EnableBody(false);
        m_state = kLying;
        break;
    case kLying:
        if (m_lieTimer.IsExpired()) {
            // The identity has 0 in _12, so a person without motion data falls to the "LookDown"
            // choice below.
            gfx::Matrix pelvis = gfx::Matrix::Identity();
            if (p->personMotion)
                p->personMotion->GetBoneWorldMatrix(pelvis, "Bip01");
            m_lieKind = pelvis._12 > 0.0f ? "LookUp" : "LookDown"; // the pelvis's x axis points up or down
            // Without a lying clip no blend is started here, and the next state passes as soon as
            // no timed animation is active.
            if (CAnimationMappingEntry* entry = SoldierAH::CriticalDamageLyingAnimation(m_owner, m_lieKind))
                StartPersonTimedAnim(slot, entry->animationId, OwnerParam(m_owner, "RagdollMixSpeed", 0.01f));
            if (PersonHasRagdoll(slot) && !PersonRagdollIsKinematic(slot))
                SetRagdollKinematic(slot, true);
            m_state = kBlending;
        }
        break;
    case kBlending:
        if (!IsPersonTimedAnimActive(slot)) {
            EnableBody(true);
            // Uses the same lie kind as the lying clip, so the stand-up starts from the side the
            // body was found on.
            if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
                animation->PlayEntry(SoldierAH::CriticalDamageStandUpAnimation(m_owner, m_lieKind), false);
            m_state = kStandingUp;
        }
        break;
    case kStandingUp:
        // Without an animation ability there is no clip to wait for.
        return IsAnimationDoneOrNone();
    default:
        break;
    }
    return false;
}

// Answers question 2 with 1 by writing into the event's own data, where the asker can read it.
// Other events and questions are left to others.
bool CCriticalDamageBehavior::OnEvent(CEvent* event)
{
    if (!event || event->type != kQuestionEvent)
        return false;
    auto* question = static_cast<TQuestionDesc*>(event->GetData());
    if (question->question != 2)
        return false;
    question->answer = 1;
    return true;
}

void CCriticalDamageBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "CriticalDamage");
}
