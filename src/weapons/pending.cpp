// Placeholders for the weapons and items still to come; each answers its failure value.
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/person_tools.h"
#include "weapons/tool_tables.h"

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

// The tool descriptions' repeat word is not known yet: no attack restarts on a new press.
#include "weapons/hero_weapons.h"

int32_t GetToolRepeatWord(int32_t)
{
    return 0;
}

// Where the tool description keeps its aimed-weapon flag is not known yet: no tool counts as aimed.
#include "weapons/tool_desc.h"

bool ToolIsAimedWeapon(int)
{
    return false;
}
