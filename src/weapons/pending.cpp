// Placeholders for the weapons and items still to come; each answers its failure value.
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/person_tools.h"
#include "weapons/tool_tables.h"

void ItemBelt::updateInput() { }

// The item belt's console commands refuse while there is no item belt.
float CashCommand(const char*, const std::string&)
{
    return 0.0f;
}

float SetHealthCommand(const char*, const std::string&)
{
    return 0.0f;
}

float SetArmorCommand(const char*, const std::string&)
{
    return 0.0f;
}

float* HeroLaserAimValues()
{
    return nullptr;
}

#include "weapons/tool_tables.h"

void SetToolAlternateForm(int, int) { }

// The timed-effect values of an item description belong to the timed-effect code: none is known yet.
#include "weapons/tool_loading.h"

bool GetToolTimedEffect(int, ToolTimedEffect*)
{
    return false;
}
void SetHeroWeaponOverlayMode(int) { }

#include "weapons/person_weapon_events.h"

void ResetPersonShotState(int, bool) { }

// The level load's calls; not built yet.
#include "weapons/level_start.h"

void ResetMineState() { }

// The item belt's sneaking is not built yet: the hero never sneaks.
#include "weapons/ItemBelt.h"

bool IsItemBeltSneaking()
{
    return false;
}

// The weapon switching that remembers the previous group is not built: there is nothing to forget yet.
#include "weapons/level_start.h"
void ForgetHeroPreviousWeaponGroup() { }

// The motion frame and the car hand-over are not built yet: nothing changes.
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"

uint32_t GetMainHeroMotionFrame()
{
    return 0;
}
void ActivateMainHeroCar(uint32_t, uint32_t, uint32_t, const vector3&, float) { }
void DeactivateMainHeroCar(uint32_t, uint32_t, const vector3&, float) { }
// The trigger actions' hand animations are not built yet.
#include "weapons/trigger_weapons.h"

bool ReloadPersonHandAnimations(int32_t)
{
    return false;
}

// The hero's use action is not built yet: the hero holds no tool.
#include "weapons/hero_weapons.h"

void StartHeroUseAction() { }
void ResetHeroUseAction() { }

// The belt's carried body is not built yet.
void ItemBelt::dropCarried() { }



// The tool descriptions' repeat word is not known yet: no attack restarts on a new press.
#include "weapons/hero_weapons.h"

int32_t GetToolRepeatWord(int32_t)
{
    return 0;
}

