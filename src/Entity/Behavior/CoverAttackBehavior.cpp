// The cover attacker: walks to its cover point, lines up with the point's heading, waits in cover and attacks
// whoever stands in the point's attack sectors; an attack marked "exit" leaves the cover for a battle.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/ally_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/brain_queries.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/cover_points.h"
#include "Entity/console_vars.h"
#include "core/GameMgr.h"
#include "persons/person.h"

#include <cmath>
#include <numbers>

namespace {

// Keeps an attacker at a cover point through a cycle of states. kNothing decides what comes next:
// draw the weapon, walk to the point, or attack. After the walk, a cover stay or an attack without
// exit, kAlign puts the owner back on the point and returns to kNothing. Sectors placed at the
// cover point decide both who can be attacked and which clip is played. An attack entry marked as
// exit hands over to a battle behaviour instead. The point is marked busy on construction and
// released on destruction.
constexpr float kCoverAlignTurnSpeed = 500.0f; // degrees per second
constexpr float kCoverAlignTolerance = 0.08726647f; // 5 degrees

bool CoverTargetIsPlayer(const CEntity* entity)
{
    const CEntityManager* manager = entity ? entity->GetManager() : nullptr;
    return manager && manager->GetPlayer() == entity;
}

float CoverLength(const vector3& d)
{
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

// Builds the named part of the cover's sectors, which the caller then owns; null without an entity
// or cover, or when none are created. Origin and facing come from the cover point, not from where
// the entity happens to stand.
SectorAI* CreateCoverPointSectors(CEntity* entity, const SpecAIObject* cover, const char* part)
{
    if (!entity || !cover)
        return nullptr;
    SectorAI* sectors = SoldierAH::CreateCoverAttackSectors(entity, cover->GetName(), part);
    if (sectors) {
        sectors->SetOrigin(cover->GetPosition());
        sectors->SetFacing(GetCoverPointYaw(cover));
    }
    return sectors;
}

CCoverAttackBehavior::CCoverAttackBehavior()
    : CBehavior(kCoverAttackBehaviorType, "CCoverAttackBehavior")
{ }

CCoverAttackBehavior::CCoverAttackBehavior(SpecAIObject* cover)
    : CCoverAttackBehavior()
{
    if (!cover)
        return;
    m_cover = cover;
    // The id outlives the pointer: the destructor and Relink look the object up by it.
    m_coverId = cover->GetId();
    m_coverPosition = cover->GetPosition();
    cover->SetBusy(true);
}

CCoverAttackBehavior::~CCoverAttackBehavior()
{
    // The level's objects may already be gone: only a cover point the manager still holds is freed. It is freed
    // even when the behaviour never had an owner (a request that was refused or merged), or it would stay busy
    // for the rest of the level.
    if (m_cover && game.m_pAIObjects && game.m_pAIObjects->FindById(m_coverId) == m_cover)
        m_cover->SetBusy(false);
}

// Keeps the slot and player flag in step with the pointer, for Relink to find the target again.
void CCoverAttackBehavior::TakeTarget(CEntity* target)
{
    m_target = target;
    m_targetPerson = target ? target->GetPersonSlot() : -1;
    m_targetIsPlayer = CoverTargetIsPlayer(target);
}

// Builds the attack sectors once; later calls do nothing, so Update can call this each time.
void CCoverAttackBehavior::BuildSectors()
{
    if (!m_sectors && m_cover)
        m_sectors.reset(CreateCoverPointSectors(m_owner, m_cover, "attack"));
}

// Marks the owner's found-corpse brain for removal and restarts the cycle. m_inPosition is kept,
// so an attacker already aligned does not walk to the point again.
void CCoverAttackBehavior::Start()
{
    if (auto* brains = m_owner ? m_owner->GetAbility<CBrainAb>(kBrainSlot) : nullptr)
        if (CBrain* corpses = brains->FindBrain(kFoundCorpseBrainType))
            corpses->MarkForRemoval();
    m_state = kNothing;
}

bool CCoverAttackBehavior::Update()
{
    const Person* p = GetPerson();
    if (!p)
        return true;
    // A cover attack made without a cover point (by its factory key, or whose point was gone after a saved
    // game) has nowhere to go: it ends at once.
    if (!m_cover)
        return true;
    // Perception holds no target while in cover; one is set again only when leaving for a battle.
    if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(nullptr);
    TakeTarget(m_target);
    BuildSectors();
    // A target in the sectors interrupts every state but kAttack, even the walk or the weapon
    // change. StartAttack leaves kNothing, so the decision below is then skipped.
    if (m_state != kAttack && !m_target)
        if (CEntity* target = FindTarget()) {
            m_target = target;
            StartAttack();
        }
    if (m_state == kNothing) {
        const auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
        if (!rpg)
            return true;
        if (!rpg->IsArmed()) {
            m_toStay.reset(CreateToStayBehavior("avtomat"));
            StartSubBehavior(m_toStay.get(), m_owner);
            m_state = kToBattle;
        } else if (!m_sectors) {
            // Without sectors no target could ever be chosen, so the behaviour ends.
            return true;
        } else if (m_inPosition) {
            StartAttack();
        } else {
            StartMove();
        }
    }
    switch (m_state) {
    case kToBattle:
        // Back to kNothing, where the weapon is tested again before the walk begins.
        if (!m_toStay || m_toStay->Update())
            m_state = kNothing;
        break;
    case kMove:
        if (!m_move || m_move->Update()) {
            // The move may end short of its goal: beyond kReachDistance the cover is given up,
            // within it kAlign closes the gap.
            if (CoverLength(m_coverPosition - p->position) > kReachDistance)
                return true;
            m_state = kAlign;
        }
        break;
    case kAlign:
        if (AlignInCover()) {
            m_inPosition = true;
            m_state = kNothing;
        }
        break;
    case kCoverStay:
        // The stay clip has run out with nobody in the sectors: align again, then look for a
        // target once more.
        if (CoverStayStep())
            m_state = kAlign;
        break;
    case kAttack:
        if (IsAnimationDone()) {
            auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
            if (behaviors && m_exit) {
                // Perception gets the target back before the battle behaviour is queued.
                if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot))
                    perception->SetTarget(m_target);
                behaviors->SetNextBehavior(CreateBattleBehavior(m_target));
                return true;
            }
            // Forgetting the target makes the next round choose afresh, and aligning makes up for
            // any movement the attack clip caused.
            m_target = nullptr;
            m_state = kAlign;
        }
        break;
    default:
        break;
    }
    if (EntityDebug && m_sectors)
        m_sectors->DebugDraw();
    return false;
}

void CCoverAttackBehavior::StartMove()
{
    m_move = std::make_unique<CMoveBehavior>(m_coverPosition);
    StartSubBehavior(m_move.get(), m_owner);
    m_state = kMove;
}

// Turns and slides the owner onto the cover point, and returns true when both position and yaw
// fit. With no animation ability or sectors it counts as aligned at once.
bool CCoverAttackBehavior::AlignInCover()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation || !m_sectors)
        return true;
    const float facing = GetCoverPointYaw(m_cover);
    // RotateToAngle is given the heading, a quarter turn ahead of the yaw; the test further down
    // compares yaw with yaw and so leaves the offset out.
    animation->RotateToAngle(facing + std::numbers::pi_v<float> * 0.5f, kCoverAlignTurnSpeed);
    Person* p = GetPerson();
    const vector3 d = m_coverPosition - p->position;
    const float length = CoverLength(d);
    const float step = kAlignSpeed * GetSimClock().frameStep;
    auto* mover = m_owner->GetAbility<CMoverAb>(kMoverSlot);
    // Closer than one frame's step, the owner is put exactly on the point, which avoids
    // overshooting it. Only from here on can the yaw test end the alignment.
    if (length < step) {
        if (mover)
            mover->SetPosition(m_coverPosition);
        float difference = 0.0f;
        AngleDelta(p->yaw, facing, &difference);
        return std::fabs(difference) < kCoverAlignTolerance;
    }
    if (mover) {
        // Shortens the offset to one step and scales it by 0.01 for the physics. With d (30, 0,
        // 40), length 50 and step 5 the factor is 0.001, giving (0.03, 0, 0.04).
        const vector3 s = d * (step / length * 0.01f);
        mover->AddDisplacement(phys::Vec3(s.x, s.y, s.z));
    }
    return false;
}

// Returns the first fitting entity in the manager's order, not the nearest. Members of the owner's
// group and entities with behaviour disabled are passed over.
CEntity* CCoverAttackBehavior::FindTarget()
{
    CEntityManager* manager = m_owner->GetManager();
    const Person* p = GetPerson();
    if (!manager || !p || !m_sectors)
        return nullptr;
    for (int n = 0; n < manager->GetActiveCount(); ++n) {
        CEntity* entity = manager->GetActiveEntity(n);
        const Person* e = entity ? entity->GetPerson() : nullptr;
        if (!e || entity == m_owner || entity->GetGroup() == m_owner->GetGroup() || !entity->IsBehaviorEnabled())
            continue;
        const float dx = e->position.x - p->position.x, dz = e->position.z - p->position.z;
        // Range is measured horizontally from the owner, in squares to avoid a root, and before
        // the sectors are asked.
        if (dx * dx + dz * dz > kTargetRange * kTargetRange)
            continue;
        if (m_sectors->Choose(m_owner, e->position))
            return entity;
    }
    return nullptr;
}

// Attacks the stored target, or looks for one and falls back to the cover stay when there is none.
void CCoverAttackBehavior::StartAttack()
{
    if (!m_target)
        m_target = FindTarget();
    if (!m_target) {
        StartCoverStay();
        return;
    }
    TakeTarget(m_target);
    const Person* e = m_target->GetPerson();
    // Chosen again from the target's present position, since it decides the clip and whether this
    // attack leaves the cover.
    CAnimationMappingEntry* entry = m_sectors && e ? m_sectors->Choose(m_owner, e->position) : nullptr;
    // Reset on every attack: without an entry the attack does not leave the cover.
    m_exit = entry && entry->exit;
    if (entry)
        if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
            animation->PlayEntry(entry, true);
    m_state = kAttack;
}

// Needs m_cover, which Update guarantees by ending early when it is null.
void CCoverAttackBehavior::StartCoverStay()
{
    CAnimationMappingEntry* entry = SoldierAH::CoverAttackStayAnimation(m_owner, m_cover->GetName());
    if (entry)
        if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
            animation->PlayEntry(entry, true);
    m_state = kCoverStay;
}

bool CCoverAttackBehavior::CoverStayStep()
{
    m_target = FindTarget();
    if (m_target) {
        StartAttack();
        // StartAttack has already set the next state; returning true here would make Update
        // overwrite it with kAlign.
        return false;
    }
    return IsAnimationDone();
}

bool CCoverAttackBehavior::OnEvent(CEvent* event)
{
    if (!event || !m_owner)
        return false;
    if (event->type == kSufferEvent) {
        // Handing over deletes this behaviour: only locals are used from here on.
        CEntity* owner = m_owner;
        auto* behaviors = owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
        if (!behaviors)
            return false;
        CEntityManager* manager = owner->GetManager();
        // The battle is opened against the player, whoever caused the suffering; without a manager
        // it gets no target.
        behaviors->SetCurrentBehavior(CreateBattleBehavior(manager ? manager->GetPlayer() : nullptr));
        // The event is passed on to whichever behaviour is in charge after the change, so the hit
        // is not lost with this one.
        CBehavior* next = behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
        return next && next->OnEvent(event);
    }
    if (event->type == kQuestionEvent) {
        auto* question = static_cast<TQuestionDesc*>(event->GetData());
        // Only question 1 receives an answer; other questions are left untouched, though the event
        // still counts as handled.
        if (question && question->question == 1)
            question->answer = 1;
        return true;
    }
    return false;
}

void CCoverAttackBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "CoverAttack");
}

// Restores the pointers from the stored slot and id. The cover is accepted only if the object
// found is still a cover point, and is then marked busy again; otherwise Update ends the
// behaviour.
void CCoverAttackBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    m_target = FindEntityAgain(owner, m_targetPerson, m_targetIsPlayer);
    if (m_coverId != -1) {
        SpecAIObject* object = game.m_pAIObjects ? game.m_pAIObjects->FindById(m_coverId) : nullptr;
        if (object && object->GetType() == AIObjectType::CoverPoint) {
            m_cover = object;
            m_cover->SetBusy(true);
        } else {
            m_cover = nullptr;
            m_coverId = -1;
        }
    }
    if (m_toStay)
        m_toStay->Relink(owner);
    if (m_move)
        m_move->Relink(owner);
    // Comes last, because the sectors need both the new owner and the recovered cover.
    BuildSectors();
}

// Once an exit attack has been chosen every point counts as inside, since the owner is leaving its
// cover anyway.
bool CCoverAttackBehavior::IsInAttackSector(const vector3& point)
{
    if (!m_cover)
        return false;
    if (m_exit)
        return true;
    return m_sectors && m_sectors->Choose(m_owner, point) != nullptr;
}

bool CCoverAttackBehavior::IsCoverValid(const vector3& point)
{
    if (!m_cover)
        return false;
    if (m_exit)
        return true;
    // Validity uses its own "valid" sectors, not the attack ones; they are built for each question
    // and freed on return.
    std::unique_ptr<SectorAI> valid(CreateCoverPointSectors(m_owner, m_cover, "valid"));
    return valid && valid->Choose(m_owner, point) != nullptr;
}

CBehavior* CreateCoverAttackBehavior(SpecAIObject* cover)
{
    return new CCoverAttackBehavior(cover);
}

CBehavior* CreateCoverAttackFromDescription(XmlNode*)
{
    return new CCoverAttackBehavior();
}

// Accepts any behaviour: null or another type answers false, and the type test is what makes the
// downcast permissible.
bool CoverAttackShieldsFrom(const CBehavior* coverAttack, const vector3& point)
{
    // The sectors' choice keeps cool-down state of the owner's mapping, so the question needs the behaviour
    // itself, not a constant view of it.
    return coverAttack && coverAttack->GetType() == kCoverAttackBehaviorType
        && const_cast<CCoverAttackBehavior*>(static_cast<const CCoverAttackBehavior*>(coverAttack))
               ->IsCoverValid(point);
}

bool CoverAttackInAttackSector(const CBehavior* coverAttack, const vector3& point)
{
    return coverAttack && coverAttack->GetType() == kCoverAttackBehaviorType
        && const_cast<CCoverAttackBehavior*>(static_cast<const CCoverAttackBehavior*>(coverAttack))
               ->IsInAttackSector(point);
}
