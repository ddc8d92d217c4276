/*
 * Turns what a character sees and hears into requests for a new behaviour. Some brains poll the
 * perception ability in Update, others answer sound and enemy reports in OnEvent, and both ways
 * end in RequestBehavior on the owner. Before a request they check the owner's present behaviour,
 * so that a fight or a reaction already under way is not started over. OnEvent returns true when
 * the brain has dealt with the event, which can also mean deciding to do nothing. The cover brain
 * works against the others: while cover still serves, it takes their events and the firing brain
 * holds back.
 */
#include "Entity/Brain/PerceptionBrains.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/brain_queries.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/script_ai_objects.h"
#include "persons/person.h"

#include <cstdlib>
#include <vector>

namespace {

// Flag kept among the dead character's own parameters, so every brain that sees the body shares it
// and a corpse is reported once, not once per witness.
constexpr int kCorpseFoundParam = 2;
constexpr int kCorpseBodyPoint = 7;
// The owner has the behaviour, perception and parameter abilities the event brains need.
bool HasEventSenses(const CEntity* owner)
{
    return owner && owner->GetAbility(kBehaviorSlot) && owner->GetAbility(kPerceptionSlot)
        && owner->GetAbility(kRpgSlot);
}

// Without a player, or a player without a person, this gives a default vector, which callers
// cannot tell from a real position.
vector3 PlayerPersonPosition()
{
    const CEntity* player = PlayerEntity();
    const Person* person = player ? player->GetPerson() : nullptr;
    return person ? person->position : vector3();
}

// While the owner attacks from a cover that still serves against the player (or is about to), it does not
// turn on the enemies it sees. Only the player's position counts, whoever the enemy is.
bool CoverKeepsFromFiring(const CEntity* owner)
{
    const vector3 player = PlayerPersonPosition();
    const CBehavior* behavior = BehaviorOf(owner);
    // The current behaviour counts if the cover shields from the player or the player is in its
    // attack sector. For the behaviour waiting next, only the shielding is asked.
    if (behavior && behavior->GetType() == kCoverAttackBehaviorType
        && (CoverAttackShieldsFrom(behavior, player) || CoverAttackInAttackSector(behavior, player)))
        return true;
    const auto* behaviors = owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
    const CBehavior* next = behaviors ? behaviors->GetNext() : nullptr;
    return next && next->GetType() == kCoverAttackBehaviorType && CoverAttackShieldsFrom(next, player);
}

template <class T> T* PickRandomCandidate(const std::vector<T*>& candidates)
{
    // The empty test also keeps the remainder from dividing by zero. With three candidates, a
    // random value of 7 picks index 1.
    return candidates.empty() ? nullptr : candidates[size_t(std::rand()) % candidates.size()];
}

} // namespace

// ---- Fire on seen ----

CFireOnSeenBrain::CFireOnSeenBrain()
    : CBrain(kFireOnSeenBrainType, "CFireOnSeenBrain")
{ }

// Picks a random living enemy among the visible entities and opens battle with it. An owner
// already in battle keeps its present target.
void CFireOnSeenBrain::Update()
{
    const auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!HasEventSenses(m_owner) || !perception || !IsEntityAlive(m_owner))
        return;
    std::vector<CEntity*> candidates;
    // When cover holds the owner back the list stays empty, so the pick gives null and the update
    // ends below.
    if (!CoverKeepsFromFiring(m_owner))
        for (const CPerceptionAb::TVisible& seen : perception->GetVisible())
            if (seen.entity && IsEntityAlive(seen.entity) && !SameTeam(seen.entity, m_owner))
                candidates.push_back(seen.entity);
    CEntity* enemy = PickRandomCandidate(candidates);
    if (!enemy || CurrentBehaviorType(m_owner) == kBattleBehaviorType)
        return;
    PostSpeakerLine(m_owner, "FOUNDTARGET");
    RequestBehavior(m_owner, CreateBattleBehavior(enemy));
}

// ---- Dangerous sound ----

CDangerousSoundBrain::CDangerousSoundBrain()
    : CBrain(kDangerousSoundBrainType, "CDangerousSoundBrain")
{ }

// Sends the owner to search the place of a dangerous sound that was not made by its own team. An
// event without a sender is treated as foreign.
bool CDangerousSoundBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDangerousEvent)
        return false;
    if (event->sender && SameTeam(event->sender, m_owner))
        return false;
    if (!HasEventSenses(m_owner))
        return false;
    const int type = BehaviorTypeOf(m_owner);
    // In these behaviours the owner ignores the sound, and false leaves the event unused.
    if (type == kBattleBehaviorType || type == kTeamMateBehaviorType || type == kRobotBattleType
        || type == kRobotFrozenType)
        return false;
    const auto& sound = static_cast<CDangerousEvent*>(event)->data;
    // Out of earshot the event still counts as dealt with, though nothing is requested.
    if (!EntityHears(m_owner, sound.position, sound.radius))
        return true;
    PostSpeakerLine(m_owner, "DANGEROUS");
    RequestBehavior(m_owner, CreateSearchBehavior(sound.position));
    return true;
}

// ---- Enemy spotted ----

CEnemySpottedBrain::CEnemySpottedBrain()
    : CBrain(kEnemySpottedBrainType, "CEnemySpottedBrain")
{ }

// Joins a battle that a team mate reports. False means the owner cannot react or is already
// fighting; from there on the result is true, whether or not it joins.
bool CEnemySpottedBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kEnemySpotedEvent)
        return false;
    if (!HasEventSenses(m_owner) || BehaviorTypeOf(m_owner) == kBattleBehaviorType)
        return false;
    auto* spotted = static_cast<CEnemySpotedEvent*>(event);
    CEntity* enemy = spotted->data.enemy;
    // A report without a sender is accepted, but one from another team is taken without any
    // reaction.
    if (!enemy || (event->sender && !SameTeam(event->sender, m_owner)))
        return true;
    // Hearing is measured from the enemy's position, not from that of the character who reported
    // it.
    if (EntityHears(m_owner, spotted->GetEnemyPosition(), spotted->data.radius))
        RequestBehavior(m_owner, CreateBattleBehavior(enemy));
    return true;
}

// ---- Fear ----

CFearBrain::CFearBrain()
    : CBrain(kFearBrainType, "CFearBrain")
{ }

// The sight of the player is enough to cause fear. Only fear already under way holds it back here,
// while OnEvent also leaves a battling owner alone.
void CFearBrain::Update()
{
    const auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!perception || !m_owner->GetAbility(kBehaviorSlot))
        return;
    CEntity* player = PlayerEntity();
    if (!player || !perception->FindVisible(player) || CurrentBehaviorType(m_owner) == kFearBehaviorType)
        return;
    RequestBehavior(m_owner, CreateFearBehavior(player));
}

// Flees from whoever caused the sound. There is no team test, so noise made by a team mate
// frightens as well.
bool CFearBrain::OnEvent(CEvent* event)
{
    if (!event || (event->type != kSoundEvent && event->type != kDangerousEvent))
        return false;
    if (!HasEventSenses(m_owner))
        return false;
    const int type = BehaviorTypeOf(m_owner);
    if (type == kBattleBehaviorType || type == kFearBehaviorType)
        return false;
    // Sound and dangerous-sound events share their payload.
    const auto& sound = *static_cast<const TSoundDesc*>(event->GetData());
    if (!EntityHears(m_owner, sound.position, sound.radius))
        return true;
    RequestBehavior(m_owner, CreateFearBehavior(event->sender));
    return true;
}

// ---- Found corpse ----

CFoundCorpseBrain::CFoundCorpseBrain()
    : CBrain(kFoundCorpseBrainType, "CFoundCorpseBrain")
{ }

void CFoundCorpseBrain::Update()
{
    const auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!perception)
        return;
    std::vector<CEntity*> candidates;
    for (const CPerceptionAb::TVisible& seen : perception->GetVisible()) {
        if (!seen.entity || !SameTeam(seen.entity, m_owner))
            continue;
        const auto* rpg = seen.entity->GetAbility<CRpgAb>(kRpgSlot);
        const CVar* found = rpg ? rpg->GetParam(kCorpseFoundParam) : nullptr;
        // A dead team mate whose flag is missing counts as not found yet, the same as one whose
        // flag is false.
        if (!rpg || (rpg->IsDead() && !(found && found->boolValue)))
            candidates.push_back(seen.entity);
    }
    CEntity* corpse = PickRandomCandidate(candidates);
    if (!corpse || !m_owner->GetAbility(kRpgSlot) || !m_owner->GetAbility(kBehaviorSlot))
        return;
    // This test comes before the flag is set, so an owner too busy to react leaves the corpse for
    // a later update or another witness.
    const int type = CurrentBehaviorType(m_owner);
    if (type == kBattleBehaviorType || type == kFoundCorpseBehaviorType)
        return;
    if (auto* rpg = corpse->GetAbility<CRpgAb>(kRpgSlot))
        rpg->SetParamBool(kCorpseFoundParam, true);
    PostSpeakerLine(m_owner, "FOUNDCORPSE");
    // The behaviour is given the position of one body point, copied from the pose at this moment.
    // A corpse without a person is marked and spoken of, but not walked to.
    if (const Person* body = corpse->GetPerson())
        RequestBehavior(m_owner, CreateFoundCorpseBehavior(body->bonePoints[kCorpseBodyPoint]));
}

// ---- Cover attack ----

CCoverAttackBrain::CCoverAttackBrain()
    : CBrain(kCoverAttackBrainType, "CCoverAttackBrain")
    , m_retry(5.0f)
{ }

// While the owner attacks from cover that shields it from the player, these events are reported as
// used, so that a noise or a call does not draw it out. The player's position decides, wherever
// the event came from.
bool CCoverAttackBrain::OnEvent(CEvent* event)
{
    if (!event)
        return false;
    if (event->type != kSoundEvent && event->type != kDangerousEvent && event->type != kEnemySpotedEvent
        && event->type != kWanderEvent)
        return false;
    const CBehavior* behavior = BehaviorOf(m_owner);
    return behavior && behavior->GetType() == kCoverAttackBehaviorType
        && CoverAttackShieldsFrom(behavior, PlayerPersonPosition());
}

// Has a side effect: while the owner is in cover attack the retry timer is restarted each time, so
// the wait for the next cover counts from leaving the last one. Otherwise it is true only for a
// battle in its moving state.
bool CCoverAttackBrain::IsReady()
{
    const CBehavior* behavior = BehaviorOf(m_owner);
    if (!behavior)
        return false;
    if (behavior->GetType() == kCoverAttackBehaviorType) {
        m_retry.Restart();
        return false;
    }
    return behavior->GetType() == kBattleBehaviorType && BattleBehaviorState(behavior) == kBattleStateMove;
}

void CCoverAttackBrain::Update()
{
    // IsReady stands before the timer test because its restart has to happen on every update, even
    // when the timer is not running.
    if (!m_owner || !m_owner->GetAbility(kBehaviorSlot) || !IsReady() || !m_retry.running)
        return;
    // Reached only in the moving state of a battle, so the alarm is not checked in other
    // behaviours.
    if (!m_retry.Update())
        return;
    SpecAIObject* cover = FindCoverAttackPoint(m_owner, PlayerPersonPosition());
    if (!cover)
        return; // looked for again on the next update
    // Restarted only once a cover is found, so the full wait separates two requests but not two
    // searches.
    m_retry.Restart();
    RequestBehavior(m_owner, CreateCoverAttackBehavior(cover));
}

CBrain* CreateFireOnSeenBrain(XmlNode*)
{
    return new CFireOnSeenBrain();
}
CBrain* CreateDangerousSoundBrain(XmlNode*)
{
    return new CDangerousSoundBrain();
}
CBrain* CreateEnemySpottedBrain(XmlNode*)
{
    return new CEnemySpottedBrain();
}
CBrain* CreateFearBrain(XmlNode*)
{
    return new CFearBrain();
}
CBrain* CreateFoundCorpseBrain(XmlNode*)
{
    return new CFoundCorpseBrain();
}
CBrain* CreateCoverAttackBrain(XmlNode*)
{
    return new CCoverAttackBrain();
}
