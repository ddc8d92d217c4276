// Abilities whose behaviour is not built yet: they keep the base ability's behaviour and create nothing.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"

CAnimationAb::CAnimationAb()
    : CAbility("CAnimationAb")
{ }

CPerceptionAb::CPerceptionAb()
    : CAbility("CPerceptionAb")
{ }

CPlayerCarryAb::CPlayerCarryAb()
    : CAbility("CPlayerCarryAb")
{ }

CRagdollAb::CRagdollAb()
    : CAbility("CRagdollAb")
{ }

CInventoryAb::CInventoryAb()
    : CAbility("CInventoryAb")
{ }

// The carry ability is not built yet: it holds nothing.
#include "Entity/Ability/Player/PlayerCarryAb.h"

bool PlayerCarryDropActor(const phys::Actor*)
{
    return false;
}

// The animation ability's root motion is not built yet: no entity has any.
#include "Entity/Ability/mover_world.h"

bool TakeAnimationRootMotion(CEntity*, vector3&)
{
    return false;
}
