/*
 * Null-tolerant shortcuts from an entity to its behaviour, health, group, hearing and the event
 * queue. The ability lookups go through the fixed slot numbers and treat a null entity like one
 * that lacks the ability. BehaviorTypeOf builds on BehaviorOf and so falls back to the default
 * behaviour, while CurrentBehaviorType reports only a current one.
 */
#include "Entity/Brain/brain_helpers.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "persons/person.h"

CBehavior* BehaviorOf(const CEntity* entity)
{
    const auto* behaviors = entity ? entity->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!behaviors)
        return nullptr;
    return behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
}

int CurrentBehaviorType(const CEntity* entity)
{
    const auto* behaviors = entity ? entity->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    return behaviors && behaviors->GetCurrent() ? behaviors->GetCurrent()->GetType() : kInvalidBehaviorType;
}

int BehaviorTypeOf(const CEntity* entity)
{
    const CBehavior* behavior = BehaviorOf(entity);
    return behavior ? behavior->GetType() : kInvalidBehaviorType;
}

// The caller gives the behaviour away: it may already be deleted on return, so the pointer must
// not be used afterwards.
void RequestBehavior(CEntity* entity, CBehavior* behavior)
{
    auto* behaviors = entity ? entity->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (behaviors)
        behaviors->SetNextBehavior(behavior);
    else
        delete behavior;
}

bool IsEntityAlive(const CEntity* entity)
{
    const auto* rpg = entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    // A null entity also counts as alive here, so a caller that needs a real entity must test the
    // pointer itself.
    return !rpg || !rpg->IsDead();
}

bool SameTeam(const CEntity* a, const CEntity* b)
{
    return a && b && a->GetGroup() == b->GetGroup();
}

bool EntityHears(const CEntity* entity, const vector3& point, float radius)
{
    const Person* person = entity ? entity->GetPerson() : nullptr;
    const auto* perception = entity ? entity->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!person || !perception)
        return false;
    const auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot);
    // The hearing distance is looked up by weapon group, so it can change with the weapon.
    const float hear = perception->GetParams(rpg ? rpg->GetWeaponGroup() : std::string()).hear;
    return CanHearEvent(point, radius, person->position, hear);
}

void PostSpeakerLine(CEntity* entity, const std::string& line)
{
    EventQueue* queue = GetEventQueue();
    // Leaving before the event is allocated means nothing has to be freed when there is no queue.
    if (!queue)
        return;
    auto* speech = new CSpeakerEvent();
    TSpeakerDesc desc;
    desc.line = line;
    speech->SetData(desc);
    speech->sender = entity;
    speech->target = entity;
    queue->Push(speech);
}

CEntity* PlayerEntity()
{
    return game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
}
