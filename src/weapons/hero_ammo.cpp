// The hero's weapon slots and their ammunition: clips and reserves per fire mode, counted per ammunition type,
// reloads, the scripts' ammunition services and the clips of the other persons. Main thread.
#include "Entity/Misc/person_orders.h"
#include "core/LogMgr.h"
#include "core/console_vars.h"
#include "persons/anim_channels.h"
#include "persons/hero_control.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "weapons/console_vars.h"
#include "weapons/hero_damage.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_shots.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_tables.h"

#include <algorithm>
#include <climits>

// Keeps the hero's rounds in HeroWeaponSlots, as clips and reserves per fire mode, and reads from
// each tool's description which ammunition type a mode uses. ConsumeHeroAmmo takes a shot from the
// clip and starts the reload or idle animation when too little is left; StartHeroReload and
// TryHeroReload handle requests. ReloadHeroClip moves rounds from reserve to clip and then lets
// MergeHeroAmmo gather matching reserves into the current slot. The counting and setting functions
// work on reserves only, limited by AmmoTypeMax. Other persons follow a shorter path whose
// reserves are topped up at each reload.
int32_t HeroGroupSlotCount[kHeroWeaponGroups] = {};
// While a type's maximum is 0, StoreHeroAmmo cuts every amount of it to 0, so the maximum has to
// be set before the ammunition.
uint32_t AmmoTypeMax[kAmmoTypeCount] = {};

namespace {

constexpr int32_t kReserveASecondClipTool = 9972; // its second clip fills from the first reserve
constexpr int32_t kNoSecondReloadTool = 32; // a person's secondary reload request of it is answered at once
constexpr uint32_t kPersonReserve = 9999;
constexpr uint32_t kScriptReloadClip = 20;
constexpr int32_t kAmmoSavingEffectTool = 811;
constexpr int kHeroBankWithDraw = 128; // the hero's bank whose reload first draws the weapon (clip 19)
constexpr int kHeroReadyClip = 18, kHeroDrawClip = 19;

// The tool of a slot: its hero model's current tool, the slot's own tool id without a model.
int32_t SlotTool(const HeroWeaponSlot& slot)
{
    // The model's tool wins over the slot's id, so a tool changed on the model counts at once in
    // all lookups made through here.
    if (const Person* p = GetPerson(slot.person))
        return p->toolState.toolId;
    return slot.toolId;
}

bool UsesType(const ToolShotView* d, int mode, int type)
{
    // Callers pass -1 for a mode without ammunition, and the test on type keeps that from matching
    // anything.
    return d != nullptr && type >= 0 && d->modes[mode].usesAmmo != 0 && d->modes[mode].ammoType == type;
}

// Both modes fire from the clip of the first one.
bool SharedClip(const ToolShotView& d)
{
    return d.modes[0].usesAmmo && d.modes[1].usesAmmo && d.modes[0].ammoType == d.modes[1].ammoType;
}

// Every slot with a hero model, group by group, below each group's slot count.
template <typename F> void ForEachHeroSlot(F f)
{
    for (int g = 0; g < kHeroWeaponGroups; ++g) {
        // The clamp keeps a count outside the table from running past the slots of the group.
        const int count = std::clamp(HeroGroupSlotCount[g], 0, kHeroWeaponGroupSlots);
        for (int s = 0; s < count; ++s) {
            HeroWeaponSlot& slot = HeroWeaponSlots.slots[g][s];
            if (slot.person >= 0)
                f(g, s, slot);
        }
    }
}

uint32_t AddCapped(uint32_t a, uint32_t b)
{
    // Summed in 64 bits, because a 32-bit sum would wrap to a small number: 4294967290 + 10 stays
    // at 4294967295 instead of becoming 4.
    return uint32_t(std::min<uint64_t>(uint64_t(a) + b, UINT32_MAX));
}

// Rounds that fill the clip from the reserve. A clip already above its size (a tool changed under it) takes
// nothing rather than wrapping round to the whole reserve.
uint32_t FillAmount(uint32_t clip, uint32_t clipSize, uint32_t reserve)
{
    // A clip of 5 out of 30 with 12 in reserve takes min(25, 12) = 12; a clip of 40 out of 30
    // takes 0.
    return clip >= clipSize ? 0 : std::min(clipSize - clip, reserve);
}

void LeaveAim()
{
    if (ZoomActive) {
        ZoomAmount = 0.0f;
        ZoomActive = 0;
    }
}

int HeroBank()
{
    const Person* hero = MainHeroPerson();
    return hero ? int(hero->animBank) : 0;
}

int HeroAnim()
{
    const Person* hero = MainHeroPerson();
    return hero ? hero->channels[kChannelA].anim : -1;
}

bool StartHeroClip(int relativeClip)
{
    return MainHeroPerson() != nullptr && SetPersonAnim(MainHeroIndex, HeroBank() + relativeClip, 1, 0.3f, 0, 0, 0);
}

bool HeroReloading()
{
    const int anim = HeroAnim();
    return MainHeroPerson() != nullptr && (anim == HeroBank() + kClipReload || anim == HeroBank() + kClipReload2);
}

// The current slot and its tool description (null for an unknown tool); false outside the table.
bool CurrentSlotTool(HeroWeaponSlot** slot, const ToolShotView** desc, int32_t* tool)
{
    *slot = CurrentHeroWeaponSlot();
    if (*slot == nullptr)
        return false;
    *tool = SlotTool(**slot);
    *desc = FindToolDesc(*tool);
    return true;
}

void StoreHeroAmmo(int type, uint32_t amount)
{
    // AmmoTypeMax is indexed unchecked here, so callers have to pass the type through
    // AmmoTypeInRange first.
    amount = std::min(amount, AmmoTypeMax[type]);
    bool first = true;
    ForEachHeroSlot([&](int, int, HeroWeaponSlot& slot) {
        if (!slot.owned)
            return;
        const ToolShotView* d = FindToolDesc(SlotTool(slot));
        if (UsesType(d, 0, type)) {
            // The whole amount goes to the first owned slot whose first mode uses the type, and
            // the other matching reserves are emptied, so shared rounds are not counted twice.
            // With 90 rounds and two such slots the result is 90 and 0. Clips are not touched.
            slot.reserve[0] = first ? amount : 0;
            first = false;
        }
        if (UsesType(d, 1, type))
            slot.reserve[1] = 0;
    });
}

bool AmmoTypeInRange(int type, const char* caller)
{
    if (type >= 0 && type < kAmmoTypeCount)
        return true;
    LOG_WARNING("%s: ammunition type %d outside 0..255", caller, type);
    return false;
}

} // namespace

bool IsHeroSlotSelectable(int group, int slot)
{
    if (group < 0 || group >= kHeroWeaponGroups || slot < 0 || slot >= kHeroWeaponGroupSlots)
        return false;
    const HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
    return s.person >= 0 && s.owned != 0;
}

bool HeroSlotHasAmmo(int group, int slot)
{
    if (group < 0 || group >= kHeroWeaponGroups || slot < 0 || slot >= kHeroWeaponGroupSlots)
        return false;
    const HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
    if (s.person < 0)
        return false;
    const int32_t tool = SlotTool(s);
    const ToolShotView* d = FindToolDesc(tool);
    // An unknown tool or one that needs no ammunition counts as supplied, so it is not turned down
    // for lack of rounds.
    if (d == nullptr || !d->modes[0].usesAmmo || uint64_t(s.clip[0]) + s.reserve[0] > 0)
        return true;
    // The second clip of this tool draws on the first reserve, so its second mode has no reserve
    // of its own to look for; -1 makes UsesType refuse every slot.
    const int typeB = d->modes[1].usesAmmo && tool != kReserveASecondClipTool ? d->modes[1].ammoType : -1;
    bool found = false;
    // Reserves of other slots count because MergeHeroAmmo can move them over once this slot is the
    // current one. Rounds in other slots' clips do not, as nothing moves those.
    ForEachHeroSlot([&](int, int, HeroWeaponSlot& other) {
        const int32_t otherTool = SlotTool(other);
        const ToolShotView* o = FindToolDesc(otherTool);
        if (UsesType(o, 0, d->modes[0].ammoType) && other.reserve[0] > 0)
            found = true;
        if (otherTool != kReserveASecondClipTool && UsesType(o, 1, typeB) && other.reserve[1] > 0)
            found = true;
    });
    return found;
}

int SetHeroWeaponSlot(int group, int slot, uint8_t hudIcon, bool active, bool slotOption)
{
    if (group < 0 || group >= kHeroWeaponGroups || slot < 0 || slot >= kHeroWeaponGroupSlots)
        return 0;
    HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
    if (s.person < 0)
        return 0;
    s.hudIcon = hudIcon;
    s.owned = active ? 1 : 0;
    s.slotOption = slotOption ? 1 : 0;
    return 1;
}

uint32_t CountHeroAmmo(int ammoType)
{
    if (!AmmoTypeInRange(ammoType, "CountHeroAmmo"))
        return 0;
    uint32_t total = 0;
    // Only reserves of owned slots are added; rounds already in a clip are left out. A tool whose
    // two modes share the type adds both of its reserves.
    ForEachHeroSlot([&](int, int, HeroWeaponSlot& slot) {
        if (!slot.owned)
            return;
        const ToolShotView* d = FindToolDesc(SlotTool(slot));
        if (UsesType(d, 0, ammoType))
            total = AddCapped(total, slot.reserve[0]);
        if (UsesType(d, 1, ammoType))
            total = AddCapped(total, slot.reserve[1]);
    });
    return total;
}

void SetHeroAmmo(int ammoType, int amount)
{
    if (AmmoTypeInRange(ammoType, "SetHeroAmmo"))
        StoreHeroAmmo(ammoType, uint32_t(std::max(amount, 0)));
}

void ammoTypeSetMaximum(int ammoType, int maximum)
{
    if (!AmmoTypeInRange(ammoType, "ammoTypeSetMaximum"))
        return;
    AmmoTypeMax[ammoType] = uint32_t(std::max(maximum, 0));
    // Stores the reserves again under the new limit: with 120 rounds in reserve, a maximum lowered
    // to 50 leaves 50.
    StoreHeroAmmo(ammoType, std::min(AmmoTypeMax[ammoType], CountHeroAmmo(ammoType)));
}

void ConsumeHeroAmmo(bool secondary)
{
    // Returns before the clip is looked at, so no reload or idle animation is started from here
    // either.
    if (InfiniteBullets != 0 || HeroTimedEffect == kAmmoSavingEffectTool)
        return;
    HeroWeaponSlot* slot = nullptr;
    const ToolShotView* d = nullptr;
    int32_t tool = 0;
    if (!CurrentSlotTool(&slot, &d, &tool) || d == nullptr)
        return;
    if (secondary && !d->modes[1].usesAmmo)
        secondary = false;
    if (!secondary && !d->modes[0].usesAmmo)
        return;
    const ToolFireMode& a = d->modes[0];
    const ToolFireMode& b = d->modes[1];
    if (!secondary || SharedClip(*d)) {
        // The cost is that of the mode fired, but the check below asks whether a first-mode shot
        // is still possible. With 3 in the clip, a secondary cost of 2 and a primary cost of 1, 1
        // round is left and no reload starts.
        const uint32_t n = secondary ? b.ammoPerShot : a.ammoPerShot;
        // The min stops the unsigned clip from wrapping below zero when it holds less than one
        // shot. With the cheat on, the clip stays as it is but the check below still runs.
        if (CheatFlags[kCheatAmmo] == 0)
            slot->clip[0] -= std::min(n, slot->clip[0]);
        if (slot->clip[0] >= a.ammoPerShot)
            return;
        // Clip and reserve are added because a leftover round still helps: 1 in the clip and 1 in
        // reserve make a shot of cost 2 possible after a reload.
        if (uint64_t(slot->reserve[0]) + slot->clip[0] < a.ammoPerShot) {
            StartHeroClip(kClipIdle);
        } else {
            LeaveAim();
            StartHeroClip(kClipReload);
        }
        return;
    }
    slot->clip[1] -= std::min(b.ammoPerShot, slot->clip[1]);
    if (slot->clip[1] >= b.ammoPerShot)
        return;
    // Has to name the same reserve that ReloadHeroClip will draw from, or a reload could start
    // with nothing to load.
    const uint32_t reserve = tool == kReserveASecondClipTool ? slot->reserve[0] : slot->reserve[1];
    if (uint64_t(reserve) + slot->clip[1] < b.ammoPerShot) {
        StartHeroClip(kClipIdle);
    } else {
        LeaveAim();
        StartHeroClip(kClipReload2);
    }
}

bool StartHeroReload(bool secondary)
{
    if (HeroSwitchPending || HeroReloading())
        return false;
    HeroWeaponSlot* slot = nullptr;
    const ToolShotView* d = nullptr;
    int32_t tool = 0;
    if (!CurrentSlotTool(&slot, &d, &tool))
        return false;
    // True does not mean that a reload began: it is also the answer when the tool needs no
    // ammunition or the reserve is empty. False means refused, or a clip that is already full.
    if (d == nullptr || !d->modes[0].usesAmmo)
        return true;
    if (HeroUnderwater)
        return false;
    // Only the weapon of group 3, slot 2 reloads its second mode on its own.
    const bool modeB = secondary && HeroWeaponSlots.group == 3 && HeroWeaponSlots.slot == 2;
    if (modeB) {
        if (slot->clip[1] >= d->modes[1].clipSize)
            return false;
        if (slot->reserve[1] == 0)
            return true;
        LeaveAim();
        StartHeroClip(kClipReload2);
        return true;
    }
    if (slot->clip[0] >= d->modes[0].clipSize)
        return false;
    if (slot->reserve[0] == 0)
        return true;
    LeaveAim();
    if (HeroBank() == kHeroBankWithDraw && HeroAnim() != kHeroReadyClip)
        SetPersonAnim(MainHeroIndex, kHeroDrawClip, 1, 0.5f, 0, 0, 0);
    StartHeroClip(kClipReload);
    return true;
}

int TryHeroReload(bool secondary)
{
    if (HeroSwitchPending || HeroReloading())
        return 0;
    HeroWeaponSlot* slot = nullptr;
    const ToolShotView* d = nullptr;
    int32_t tool = 0;
    if (!CurrentSlotTool(&slot, &d, &tool))
        return 0;
    if (HeroUnderwater && d != nullptr && d->modes[0].usesAmmo)
        return 0;
    // With a shared clip only clip 0 is used, so the request has to be answered from there.
    if (secondary && d != nullptr && SharedClip(*d))
        secondary = false;
    // These tools reload on the spot without an animation, so the count returned already includes
    // the new rounds.
    if (tool == 9970 || tool == 9960 || tool == 9999) {
        if (slot->clip[0] == 0)
            ReloadHeroClip(secondary);
        // The result is the number of rounds ready to fire, 0 meaning none yet; the min keeps a
        // huge unsigned clip from turning negative as an int.
        return int(std::min<uint32_t>(slot->clip[0], INT_MAX));
    }
    if (d == nullptr || !d->modes[0].usesAmmo)
        return 1;
    if (secondary) {
        const bool fromA = tool == kReserveASecondClipTool;
        if (slot->clip[1] == 0 && (fromA ? slot->reserve[0] : slot->reserve[1]) != 0) {
            if (!fromA)
                LeaveAim();
            StartHeroClip(kClipReload2);
        }
        return int(std::min<uint32_t>(slot->clip[1], INT_MAX));
    }
    if (slot->clip[0] == 0 && slot->reserve[0] != 0) {
        LeaveAim();
        // The draw has to come first for this bank. The call answers 0, and a later call starts
        // the reload once the ready clip is playing.
        if (HeroBank() == kHeroBankWithDraw && HeroAnim() != kHeroReadyClip) {
            SetPersonAnim(MainHeroIndex, kHeroDrawClip, 1, 0.5f, 0, 0, 0);
            return 0;
        }
        // If the animation cannot start, the clip is filled directly, since its end would not come
        // to do so. With a clip size of 30 and 12 in reserve the call then returns 12; with the
        // animation started it returns 0.
        if (!StartHeroClip(kClipReload))
            ReloadHeroClip(false);
    }
    return int(std::min<uint32_t>(slot->clip[0], INT_MAX));
}

void ReloadHeroClip(bool secondary)
{
    HeroWeaponSlot* slot = nullptr;
    const ToolShotView* d = nullptr;
    int32_t tool = 0;
    if (!CurrentSlotTool(&slot, &d, &tool) || d == nullptr)
        return;
    const int mode = secondary ? 1 : 0;
    // A reference, so that the subtraction below changes the slot itself.
    uint32_t& reserve = secondary && tool == kReserveASecondClipTool ? slot->reserve[0] : slot->reserve[mode];
    const uint32_t k = FillAmount(slot->clip[mode], d->modes[mode].clipSize, reserve);
    slot->clip[mode] += k;
    reserve -= k;
    // Merged after the fill, so this reload used only the slot's own reserve: with 5 of its own
    // and 40 in another slot, an empty clip of size 30 gets 5, and the 40 wait for the next
    // reload.
    MergeHeroAmmo();
}

void MergeHeroAmmo()
{
    HeroWeaponSlot* current = nullptr;
    const ToolShotView* d = nullptr;
    int32_t tool = 0;
    if (!CurrentSlotTool(&current, &d, &tool))
        return;
    const int a = d != nullptr && d->modes[0].usesAmmo ? d->modes[0].ammoType : -1;
    const int b = d != nullptr && d->modes[1].usesAmmo && tool != kReserveASecondClipTool ? d->modes[1].ammoType : -1;
    ForEachHeroSlot([&](int, int, HeroWeaponSlot& slot) {
        // The current slot has to be skipped: it would add its reserve to itself and then set it
        // to 0, losing all the rounds.
        if (&slot == current)
            return;
        const int32_t other = SlotTool(slot);
        const ToolShotView* u = FindToolDesc(other);
        if (UsesType(u, 0, a)) {
            current->reserve[0] = AddCapped(current->reserve[0], slot.reserve[0]);
            slot.reserve[0] = 0;
        }
        if (other != kReserveASecondClipTool && UsesType(u, 1, b)) {
            current->reserve[1] = AddCapped(current->reserve[1], slot.reserve[1]);
            slot.reserve[1] = 0;
        }
    });
}

namespace {

// Starts a person's reload animation, remembering what it played; false when the animation does not start.
bool StartPersonReloadClip(int index, Person& p)
{
    // Kept only on the first start. A repeated start would otherwise remember the reload clip
    // itself as the animation to return to.
    if (!p.reloading)
        p.reloadReturnAnim = p.channels[kChannelA].anim;
    if (PersGetActivity(index) != 0)
        PersonAnimToIdle(index);
    if (SetPersonAnim(index, int(p.animBank) + kClipReload, 1, 0.3f, 0, 0, 0)) {
        p.reloading = 1;
        return true;
    }
    p.reloadReturnAnim = -1;
    return false;
}

// The person's tool in hand and its description; null without tool or for an unknown one.
const ToolShotView* PersonTool(const Person& p)
{
    if (p.toolState.toolId == 0 || p.toolState.toolCount == 0)
        return nullptr;
    return FindToolDesc(p.toolState.toolId);
}

} // namespace

void ConsumePersonAmmo(int person, bool secondary)
{
    Person* p = GetPerson(person);
    const ToolShotView* d = p ? PersonTool(*p) : nullptr;
    if (d == nullptr)
        return;
    if (p->canReload)
        p->weaponClip[0] = p->weaponClip[1] = kScriptReloadClip;
    const ToolFireMode& a = d->modes[0];
    const ToolFireMode& b = d->modes[1];
    if (secondary && b.usesAmmo && p->toolState.toolId != kReserveASecondClipTool) {
        p->weaponClip[1] -= std::min(b.ammoPerShot, p->weaponClip[1]);
        // Raised back to the cost of one shot, so the second mode cannot run dry and needs no
        // reload: with a cost of 1, a clip of 1 drops to 0 and returns to 1.
        p->weaponClip[1] = std::max(p->weaponClip[1], b.ammoPerShot);
        return;
    }
    if (!a.usesAmmo)
        return;
    p->weaponClip[0] -= std::min(a.ammoPerShot, p->weaponClip[0]);
    // A person with layeredAnims set gets neither the reload nor the idle animation from here,
    // even with too few rounds left.
    if (p->weaponClip[0] >= a.ammoPerShot || p->layeredAnims)
        return;
    if (uint64_t(p->weaponReserve[0]) + p->weaponClip[0] < a.ammoPerShot)
        SetPersonAnim(person, int(p->animBank) + kClipIdle, 1, 0.3f, 0, 0, 0);
    else
        StartPersonReloadClip(person, *p);
}

int StartPersonReload(int person, bool secondary)
{
    Person* p = GetPerson(person);
    if (p == nullptr)
        return 0;
    if (p->canReload)
        return 1;
    if (p->channels[kChannelA].anim == int(p->animBank) + kClipReload)
        return 0;
    // Topped up at each request, so a reload by these persons does not fail for want of rounds.
    p->weaponReserve[0] = p->weaponReserve[1] = kPersonReserve;
    const ToolShotView* d = PersonTool(*p);
    if (d == nullptr || !d->modes[0].usesAmmo || (secondary && p->toolState.toolId == kNoSecondReloadTool))
        return 1;
    // Rounds arrive at once only when the animation fails to start; otherwise the clip is still 0
    // and so is the result. A clip that holds any rounds is not topped up here.
    if (p->weaponClip[0] == 0 && !StartPersonReloadClip(person, *p))
        ReloadPersonClip(person, false);
    return int(std::min<uint32_t>(p->weaponClip[0], INT_MAX));
}

void ReloadPersonClip(int person, bool secondary)
{
    Person* p = GetPerson(person);
    if (p == nullptr || p->canReload)
        return;
    p->weaponReserve[0] = p->weaponReserve[1] = kPersonReserve;
    // Cleared before the tool is looked up, so a person who no longer holds a tool does not stay
    // marked as reloading.
    p->reloading = 0;
    const ToolShotView* d = PersonTool(*p);
    if (d == nullptr)
        return;
    const int mode = secondary ? 1 : 0;
    uint32_t& reserve
        = secondary && p->toolState.toolId == kReserveASecondClipTool ? p->weaponReserve[0] : p->weaponReserve[mode];
    // The reserve was just set to 9999, so the clip is filled completely unless it lacks more than
    // that.
    const uint32_t k = FillAmount(p->weaponClip[mode], d->modes[mode].clipSize, reserve);
    p->weaponClip[mode] += k;
    reserve -= k;
}

// The reload clip of another person reached its end (frame event 2): the fire mode's clip is filled.
void ResetPersonShotState(int person, bool secondary)
{
    // Does nothing for a person with canReload set, because ReloadPersonClip returns before it
    // changes anything.
    ReloadPersonClip(person, secondary);
}
