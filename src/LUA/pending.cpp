// Placeholders for the scripting pieces still to come; each answers its failure value.
#include "LUA/HeroStateAbilities.h"

HeroStateAbilities::~HeroStateAbilities() { }
void HeroStateAbilities::DrawEffects() { }
void HeroStateAbilities::ReleaseShieldActor() { }
bool HeroStateAbilities::GetShieldPose(gfx::Matrix*) const
{
    return false; // no death-camera body exists yet
}
void HeroStateAbilities::CreateShieldActor(const gfx::Matrix&) { }

// The hero state forbids nothing yet.
#include "LUA/hero_state_queries.h"

bool HeroMovementForbidden()
{
    return false;
}
bool HeroShieldViewOn()
{
    return false;
}

// The hero state's hands switch is not built yet.
void HeroStateAbilities::SetHandsDisabled(bool) { }

// The hero state's shot effect is not built yet: a shot from a Nak model shows no muzzle effect.
void HeroStateAbilities::StartShotEffect(int, int32_t, const vector3&) { }
