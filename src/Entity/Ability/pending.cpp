// Abilities whose behaviour is not built yet: they keep the base ability's behaviour and create nothing.
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"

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
