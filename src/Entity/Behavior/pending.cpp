// Behaviours not built yet: nothing is created.
#include "Entity/Ability/CBehavior.h"

CBehavior* CreateStayBehavior()
{
    return nullptr;
}

CBehavior* CreateDummyBehavior()
{
    return nullptr;
}

CBehavior* CreatePlayerBehavior()
{
    return nullptr;
}

// No die behaviour exists yet: there is nowhere to keep the impact voice.
#include "Entity/Behavior/die_behavior.h"

void StoreDieImpactVoice(CBehavior*, int32_t) { }
