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

// The battle behaviours that read the hero's swing count are not built yet; the item belt counts them here.
#include "Entity/Behavior/basic_behaviors.h"

int32_t HeroAttackCounter = 0;
