// Placeholders for the scripting pieces still to come; each answers its failure value.
#include "LUA/HeroStateAbilities.h"

HeroStateAbilities::HeroStateAbilities() { }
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

// The hero state's hands and vehicle switches are not built yet.
void HeroStateAbilities::SetHandsDisabled(bool) { }
void HeroStateAbilities::SetDontLeaveVehicle(bool) { }

// The hero state's list of switched-off way-point groups is not built yet.
void HeroStateAbilities::AddDisabledWaypointGroup(int) { }
void HeroStateAbilities::RemoveDisabledWaypointGroup(int) { }

// The hero state's shot effect is not built yet: a shot from a Nak model shows no muzzle effect.
void HeroStateAbilities::StartShotEffect(int, int32_t, const vector3&) { }
// The hero state's move, turn-limit and crouch locks are not built yet.
void HeroStateAbilities::SetMoveDisabled(bool) { }
void HeroStateAbilities::SetRotLimits(float, float) { }
void HeroStateAbilities::SetDontCrouch(bool) { }

// The hero state's free look is not built yet: its flag starts clear and nothing but a loaded save sets it.
bool HeroStateAbilities::IsFreeLook() const
{
    return false;
}

// The hero state's saved-game part is not built yet: nothing is written or read.
bool HeroStateAbilities::Save(std::ostream&)
{
    return false;
}
bool HeroStateAbilities::Load(std::istream&)
{
    return false;
}
