// Behaviours not built yet: nothing is created.
#include "Entity/Ability/CBehavior.h"

CBehavior* CreatePlayerBehavior()
{
    return nullptr;
}

// The behaviours that scripts request and whose classes are not built yet: nothing is created.
#include "Entity/Behavior/script_behaviors.h"

CBehavior* CreateTeamMateBehavior(CEntity*)
{
    return nullptr;
}
CBehavior* CreateCoverAttackBehavior(SpecAIObject*)
{
    return nullptr;
}
CBehavior* CreateHelicopterBehavior()
{
    return nullptr;
}
void HelicopterBehaviorMoveTo(CBehavior*, const vector3&) { }
CBehavior* CreateHelicopterDieBehavior()
{
    return nullptr;
}

// The behaviour kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Behavior/behavior_registry.h"

CBehavior* CreateCoverAttackFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreatePlayerFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateKQPlayerFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateKQFatalityFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateHelicopterFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateHelicopterDieFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateHoverBotFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateTeamMateFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateInteractiveObjectFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateMineFromDescription(XmlNode*)
{
    return nullptr;
}

// The player's behaviour is not built yet: it never uses an interactive object.
#include "Entity/Behavior/player_behavior_state.h"

bool IsPlayerUsingInteractiveObject(const CBehavior*)
{
    return false;
}

// Placeholders added beside the others.
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/brain_queries.h"
bool CoverAttackShieldsFrom(const CBehavior*, const vector3&)
{
    return false;
}
bool CoverAttackInAttackSector(const CBehavior*, const vector3&)
{
    return false;
}
