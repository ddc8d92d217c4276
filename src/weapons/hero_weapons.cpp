#include "weapons/hero_weapons.h"

std::map<int32_t, ToolShotView> ToolShotViews;
HeroWeaponState HeroWeaponSlots;
int32_t HeroSelectedGroup = -1, HeroSelectedSlot = -1;
int32_t HeroSwitchTarget = -1, HeroSwitchGroup = -1, HeroSwitchSlot = -1, HeroPreviousPerson = -1;
uint8_t HeroSwitchPending = 0;
// The one-time scene set-up's values.
int32_t GrenadeToolNum = 60;
int32_t GrenadeToolNum2 = 99;
int32_t MainHeroGrenadeToolNum = 9960;
int32_t MainHeroGrenadeToolNum2 = 9999;

const ToolShotView* FindToolDesc(int32_t toolId)
{
    auto it = ToolShotViews.find(toolId);
    return it == ToolShotViews.end() ? nullptr : &it->second;
}

HeroWeaponSlot* CurrentHeroWeaponSlot()
{
    HeroWeaponState& w = HeroWeaponSlots;
    if (w.group < 0 || w.group >= kHeroWeaponGroups || w.slot < 0 || w.slot >= kHeroWeaponGroupSlots)
        return nullptr;
    return &w.slots[w.group][w.slot];
}
