// Behaviours not built yet: nothing is created.
#include "Entity/Ability/CBehavior.h"

CBehavior* CreateStayBehavior()
{
    return nullptr;
}

CBehavior* CreatePlayerBehavior()
{
    return nullptr;
}

// The behaviours that scripts request and whose classes are not built yet: nothing is created.
#include "Entity/Behavior/script_behaviors.h"

CBehavior* CreateSearchBehavior(const vector3&)
{
    return nullptr;
}
CBehavior* CreateCheckBehavior(const vector3&)
{
    return nullptr;
}
CBehavior* CreateToStayBehavior(const std::string&)
{
    return nullptr;
}
CBehavior* CreateBattleBehavior(CEntity*)
{
    return nullptr;
}
CBehavior* CreateTeamMateBehavior(CEntity*)
{
    return nullptr;
}
CBehavior* CreateCoverAttackBehavior(SpecAIObject*)
{
    return nullptr;
}
CBehavior* CreateAnimationGroupBehavior(const std::string&)
{
    return nullptr;
}
CBehavior* CreateAnimationBehavior(uint32_t, bool, bool)
{
    return nullptr;
}
CBehavior* CreateHelicopterBehavior()
{
    return nullptr;
}
bool IsBattleBehaviorFiring(const CBehavior*)
{
    return false;
}
void HelicopterBehaviorMoveTo(CBehavior*, const vector3&) { }
CBehavior* CreateFearBehavior(CEntity*)
{
    return nullptr;
}
CBehavior* CreateFoundCorpseBehavior(const vector3&)
{
    return nullptr;
}
CBehavior* CreateWanderBehavior(const vector3&)
{
    return nullptr;
}
CBehavior* CreateAsphyxiateBehavior()
{
    return nullptr;
}
CBehavior* CreateHelicopterDieBehavior()
{
    return nullptr;
}
CBehavior* CreateAnimationSufferBehavior(CEntity*, const CSufferEvent*)
{
    return nullptr;
}

// The battle behaviours that read the hero's swing count are not built yet; the item belt counts them here.
#include "Entity/Behavior/basic_behaviors.h"

int32_t HeroAttackCounter = 0;

// The behaviour kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Behavior/behavior_registry.h"

CBehavior* CreateStayFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateBattleFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateSearchFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateToStayFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateAnimationFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateAnimationSufferFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateWanderFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateCheckFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateCoverAttackFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateFearFromDescription(XmlNode*)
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
CBehavior* CreatePoisonFromDescription(XmlNode*)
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
CBehavior* CreateAsphyxiateFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateCriticalDamageFromDescription(XmlNode*)
{
    return nullptr;
}
CBehavior* CreateFoundCorpseFromDescription(XmlNode*)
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

// The battle and cover-attack behaviours are not built yet: brains learn nothing of their state.
#include "Entity/Behavior/brain_queries.h"

int BattleBehaviorState(const CBehavior*)
{
    return -1;
}
void SetBattleBehaviorEnemy(CBehavior*, CEntity*) { }
bool CoverAttackShieldsFrom(const CBehavior*, const vector3&)
{
    return false;
}
bool CoverAttackInAttackSector(const CBehavior*, const vector3&)
{
    return false;
}
