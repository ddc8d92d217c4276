// Abilities whose behaviour is not built yet: they keep the base ability's behaviour and create nothing.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Ability/RagdollAb.h"

CAnimationAb::CAnimationAb()
    : CAbility("CAnimationAb")
{ }

CPerceptionAb::CPerceptionAb()
    : CAbility("CPerceptionAb")
{ }

CMoverAb::CMoverAb()
    : CAbility("CMoverAb")
{ }

bool CMoverAb::CreateController()
{
    return false; // no character controllers yet
}

bool CMoverAb::HasController() const
{
    return false;
}

void CMoverAb::ReportSceneChanged() { }
phys::Actor* CMoverAb::GetControllerActor() const
{
    return nullptr; // no controller is made yet
}

CMoverPostUpdateAb::CMoverPostUpdateAb()
    : CAbility("CMoverPostUpdateAb")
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
