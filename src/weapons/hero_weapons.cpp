/*
 * Defines the weapon globals that the hero's selection, switch and set-swap code share, with small
 * lookups and setters over them. Lookups answer an unknown tool or slot with null or 0. The use
 * action runs from start to reset, stamped with GameTime.
 */
#include "weapons/hero_weapons.h"

#include "core/frame_timing.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_tables.h"

std::map<int32_t, ToolShotView> ToolShotViews;
HeroWeaponState HeroWeaponSlots;
// -1 means nothing selected: SelectNextHeroWeapon then searches on from the slot in hand.
int32_t HeroSelectedGroup = -1, HeroSelectedSlot = -1;
int32_t HeroSwitchTarget = -1, HeroSwitchGroup = -1, HeroSwitchSlot = -1, HeroPreviousPerson = -1;
uint8_t HeroSwitchPending = 0;
int32_t HeroWeaponOverlayMode = 0;
HeroUseActionState HeroUseAction;
// The one-time scene set-up's values.
int32_t GrenadeToolNum = 60;
int32_t GrenadeToolNum2 = 99;
int32_t MainHeroGrenadeToolNum = 9960;
int32_t MainHeroGrenadeToolNum2 = 9999;

void SetToolAlternateForm(int form, int toolId, int alternateToolId)
{
    // Forms other than 0 and 1 change nothing.
    if (form == 0) {
        GrenadeToolNum = toolId;
        MainHeroGrenadeToolNum = alternateToolId;
    } else if (form == 1) {
        GrenadeToolNum2 = toolId;
        MainHeroGrenadeToolNum2 = alternateToolId;
    }
}

int32_t GetToolRepeatWord(int32_t toolId)
{
    const ToolShotView* d = FindToolDesc(toolId);
    return d ? int32_t(d->repeatWord) : 0;
}

const ToolShotView* FindToolDesc(int32_t toolId)
{
    auto it = ToolShotViews.find(toolId);
    // Map entries stay put on insertion, so the pointer holds until its entry is erased.
    return it == ToolShotViews.end() ? nullptr : &it->second;
}

HeroWeaponSlot* CurrentHeroWeaponSlot()
{
    HeroWeaponState& w = HeroWeaponSlots;
    if (w.group < 0 || w.group >= kHeroWeaponGroups || w.slot < 0 || w.slot >= kHeroWeaponGroupSlots)
        return nullptr;
    return &w.slots[w.group][w.slot];
}

void SetHeroWeaponOverlayMode(int mode)
{
    HeroWeaponOverlayMode = mode;
}

void StartHeroUseAction()
{
    HeroUseActionState& u = HeroUseAction;
    // A repeated start is ignored, so startTime keeps the first one.
    if (u.running || !u.ready)
        return;
    u.running = 1;
    u.startTime = GameTime;
}

void ResetHeroUseAction()
{
    // ready is left as it was.
    HeroUseAction.running = 0;
    HeroUseAction.startTime = 0.0f;
}
