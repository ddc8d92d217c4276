// The hero's weapon selection and the start of a weapon change, the release of a charged attack, and the
// per-shot muzzle-flash bookkeeping of any person. Main thread.
#include "weapons/hero_switch.h"

#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "persons/anim_channels.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kSearchLimit = 101; // candidates tried before the search gives up
constexpr int kLastGroup = 6, kLastGroupSetOne = 2;
constexpr int kActionPrimary = 6, kActionSecondary = 7;
constexpr int32_t kChargedTools[2] = { 9960, 9999 };
constexpr int32_t kSteadyAimTool = 9931; // holding its secondary attack keeps its aim steady
constexpr int32_t kPrimaryCharge = 98, kSecondaryCharge = 101; // each followed by its hold and release clips

bool ValidPair(int group, int slot)
{
    return group >= 0 && group < kHeroWeaponGroups && slot >= 0 && slot < kHeroWeaponGroupSlots;
}

bool IsChargedTool(const Person& p)
{
    return (p.toolState.toolId == kChargedTools[0] || p.toolState.toolId == kChargedTools[1])
        && p.toolState.toolCount > 0;
}

} // namespace

float FrameClockMs()
{
    return float(FrameTiming.lastClockMs);
}

bool SelectNextHeroWeapon()
{
    if (HeroSwitchPending)
        return false;
    const int lastGroup = HeroWeaponSet == 1 ? kLastGroupSetOne : kLastGroup;
    int g = HeroSelectedGroup == -1 ? HeroWeaponSlots.group : HeroSelectedGroup;
    int s = HeroSelectedSlot == -1 ? HeroWeaponSlots.slot : HeroSelectedSlot;
    if (g < 0 || g > lastGroup || s < -1 || s >= kHeroWeaponGroupSlots) {
        // No usable start (nothing in hand, or a group the set does not reach): search from the first slot.
        g = 0;
        s = -1;
    }
    const int startGroup = g, startSlot = s;
    for (int n = 0; n < kSearchLimit; ++n) {
        if (s < HeroGroupSlotCount[g] - 1) {
            ++s;
        } else {
            g = g + 1 > lastGroup ? 0 : g + 1;
            s = 0;
        }
        if (g == startGroup && s == startSlot)
            return false; // came round: the selection stays
        if (!ValidPair(g, s) || HeroGroupSlotCount[g] <= 0)
            continue;
        if (IsHeroSlotSelectable(g, s) && HeroSlotHasAmmo(g, s)) {
            HeroSelectedGroup = g;
            HeroSelectedSlot = s;
            return true;
        }
    }
    return false;
}

void CycleHeroWeapon()
{
    if (HeroSwitchPending)
        return;
    // Without a new usable weapon (the last one dropped, say) nothing changes hands.
    if (!SelectNextHeroWeapon())
        return;
    HeroPreviousPerson = MainHeroIndex;
    BeginHeroWeaponSwitch(HeroWeaponSlots.slots[HeroSelectedGroup][HeroSelectedSlot].person);
}

void BeginHeroWeaponSwitch(int person)
{
    const Person* taker = GetPerson(person);
    const bool selected = ValidPair(HeroSelectedGroup, HeroSelectedSlot);
    if (taker && selected)
        HeroWeaponSlots.slots[HeroSelectedGroup][HeroSelectedSlot].toolId = taker->toolState.toolId;
    if (taker && selected && person != MainHeroIndex) {
        HeroSwitchTarget = person;
        HeroSwitchGroup = HeroSelectedGroup;
        HeroSwitchSlot = HeroSelectedSlot;
        HeroSwitchPending = 1;
        ZoomActive = 0;
        ZoomAmount = 0.0f;
        ViewDirty = 1;
        if (Person* hero = GetPerson(MainHeroIndex)) {
            hero->animBank = 0;
            const int32_t anim = MainHero_Controller.switchOutClip;
            if (!SetPersonAnim(MainHeroIndex, anim, 0, 0.33f, 0, 0, 0)) {
                hero->channels[kChannelA].blending = 0;
                hero->channels[kChannelB].blending = 0;
                SetPersonAnim(MainHeroIndex, anim, 0, 0.33f, 0, 0, 0);
            }
        }
    }
    FireKeyBlocked = 1;
}

namespace {

// One attack of a charged pair: (charge, hold, release) clips of bank 0 and the same of bank 128. Held on, it
// goes on (1); let go on the charge clip of a charged tool it starts the release clip (2); otherwise it ends (0).
int ReleaseAttack(Person& p, int person, int action, int32_t firstClip, bool steadiesAim)
{
    const int32_t anim = p.channels[kChannelA].anim;
    if (IsActionDown(action)) {
        if (steadiesAim && p.toolState.toolId == kSteadyAimTool)
            p.spreadAccum = 0.0f;
        return 1;
    }
    if (IsChargedTool(p) && anim == firstClip) {
        SetPersonAnim(person, firstClip + 2, 1, 0.5f, 0, 0, 0);
        return 2;
    }
    p.spreadAccum = 0.0f;
    return 0;
}

bool PlaysClipOf(int32_t anim, int32_t firstClip)
{
    return (anim >= firstClip && anim <= firstClip + 2) || (anim >= firstClip + 128 && anim <= firstClip + 130);
}

} // namespace

int CheckHeroAttackRelease(int person)
{
    Person* p = GetPerson(person);
    if (!p || (person != MainHeroIndex && person != HeroAuxIndex))
        return 1;
    if (HeroSwitchPending)
        return 0;
    const int32_t anim = p->channels[kChannelA].anim;
    if (PlaysClipOf(anim, kPrimaryCharge))
        return ReleaseAttack(*p, person, kActionPrimary, kPrimaryCharge, false);
    if (PlaysClipOf(anim, kSecondaryCharge))
        return ReleaseAttack(*p, person, kActionSecondary, kSecondaryCharge, true);
    return 1;
}

const FireModeDesc* PersonFireMode(const Person& p, int mode, int32_t toolId, FireModeDesc* mountedCopy)
{
    if (p.relationClass >= 42 && p.relationClass <= 44) {
        static_assert(sizeof(FireModeDesc) == kPersonAttachmentSize);
        std::memcpy(mountedCopy, p.attachments[mode].bytes, sizeof(FireModeDesc));
        return mountedCopy;
    }
    const ToolDesc* d = GetToolDesc(toolId);
    return d ? (mode == 0 ? &d->modeA : &d->modeB) : nullptr;
}

float FlashRollFromDraws(uint32_t step, int a, int b)
{
    if (step == 0)
        return float(a - b) / 65534.0f * 6.28f;
    return std::floor(100.0f * float(a) / 32767.0f) * float(step) * 3.14159265f / 180.0f;
}

void StartMuzzleFlash(int person, bool secondary, int32_t toolId)
{
    Person* p = GetPerson(person);
    if (!p)
        return;
    const int m = secondary ? 1 : 0;
    FireModeDesc mounted;
    const FireModeDesc* d = PersonFireMode(*p, m, toolId, &mounted);
    if (!d)
        return;
    if (d->ejectsShells)
        p->ejectShells[m] = 1;
    if (!d->hasEffects)
        return;
    p->flashOn[m] = 1;
    p->shotTime[m] = FrameClockMs();
    if (!d->flashRandomRoll) {
        p->flashRoll[m] = 0.0f;
        return;
    }
    const int a = GameRand();
    const int b = d->flashRollStep == 0 ? GameRand() : 0;
    p->flashRoll[m] = FlashRollFromDraws(d->flashRollStep, a, b);
}
