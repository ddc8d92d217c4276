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
