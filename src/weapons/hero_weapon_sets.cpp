// The hero's model per weapon slot, his two weapon sets and the weapons a level description hands him.
// The grid loads on the load thread (start-up and level load); the set swap runs in the frame.
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/video.h"
#include "weapons/hero_weapons.h"
#include "weapons/hud_pass.h"
#include "weapons/tool_tables.h"
#include "weapons/trigger_weapons.h"

#include <algorithm>
#include <cstdio>
#include <string>

int32_t HeroWeaponSet = 0;
int32_t HeroWeaponSetApplied = 0;
HeroWeaponSlot HeroWeaponSetStore[kHeroWeaponSets][kHeroWeaponGroups][kHeroSetStoredSlots];
int32_t HeroSetPerson[kHeroWeaponSets][kHeroWeaponGroups][kHeroWeaponGroupSlots];
int32_t HeroFirstGroup = -1, HeroFirstSlot = -1;

namespace {

constexpr int kGridSlots = 10; // slots 0..9 of each group have a model file
constexpr int kSetCopySlots = 8; // slots of each group that the sets keep apart at a load
constexpr int32_t kSetGroupCounts[kHeroWeaponSets][kHeroWeaponGroups]
    = { { 2, 3, 2, 3, 3, 1, 1, 0, 0, 0 }, { 2, 1, 2, 0, 0, 0, 0, 0, 0, 0 } };
constexpr int32_t kFirstWeaponTool = 9900, kLastWeaponTool = 9998;
constexpr uint32_t kFullReserveA = 999, kFullReserveB = 99;

void SetPersonEnabled(int index, uint8_t enabled)
{
    if (Person* p = GetPerson(index))
        p->enabled = enabled;
}

uint32_t CarriedClipSize(const HeroWeaponSlot& slot)
{
    const Person* p = GetPerson(slot.person);
    const ToolShotView* d = p ? FindToolDesc(p->toolState.toolId) : nullptr;
    return d ? d->modes[0].clipSize : 0;
}

// A slot made present with its two reserves, in the table and in both stored sets.
void GiveLevelWeapon(int group, int slot, uint32_t reserveA, uint32_t reserveB)
{
    HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
    s.owned = 1;
    s.reserve[0] = reserveA;
    s.reserve[1] = reserveB;
    if (slot >= kHeroSetStoredSlots)
        return;
    for (auto& set : HeroWeaponSetStore) {
        set[group][slot].owned = 1;
        set[group][slot].reserve[0] = reserveA;
        set[group][slot].reserve[1] = reserveB;
    }
}

} // namespace

void ApplyLevelWeaponList(const LevelWeaponEntry* entries, int count, bool fillAll)
{
    for (int i = 0; i < count; ++i) {
        const LevelWeaponEntry& e = entries[i];
        if (e.toolId < kFirstWeaponTool || e.toolId > kLastWeaponTool)
            continue;
        const int n = e.toolId - kFirstWeaponTool;
        // Reserves are counts: a negative one in the description gives none.
        GiveLevelWeapon(n / 10, n % 10, uint32_t(std::max(e.reserveA, 0)), uint32_t(std::max(e.reserveB, 0)));
    }
    if (!fillAll)
        return;
    for (int g = 0; g < kHeroWeaponGroups; ++g) {
        const int slots = std::clamp(HeroGroupSlotCount[g], 0, kHeroWeaponGroupSlots);
        for (int s = 0; s < slots; ++s) {
            GiveLevelWeapon(g, s, kFullReserveA, kFullReserveB);
            HeroWeaponSlot& slot = HeroWeaponSlots.slots[g][s];
            if (slot.person >= 0)
                slot.clip[0] = CarriedClipSize(slot);
        }
    }
}

void SwapHeroWeaponSet()
{
    if (HeroWeaponSet == HeroWeaponSetApplied)
        return;
    if (HeroWeaponSet < 0 || HeroWeaponSet >= kHeroWeaponSets) {
        LOG_WARNING("SwapHeroWeaponSet: weapon set %d outside 0..1; set 0 is kept", HeroWeaponSet);
        HeroWeaponSet = HeroWeaponSetApplied;
        return;
    }
    const int left = HeroWeaponSetApplied;
    const int entered = HeroWeaponSet;
    HeroWeaponSetApplied = HeroWeaponSet;
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kHeroSetStoredSlots; ++s) {
            HeroWeaponSetStore[left][g][s] = HeroWeaponSlots.slots[g][s];
            HeroWeaponSlots.slots[g][s] = HeroWeaponSetStore[entered][g][s];
        }
    // The slot records of the set entered carry its own hero models.
    for (int g = 0; g < kHeroWeaponGroups; ++g) {
        HeroGroupSlotCount[g] = kSetGroupCounts[entered][g];
        for (int s = 0; s < kHeroSetStoredSlots; ++s)
            HeroWeaponSlots.slots[g][s].person = HeroSetPerson[entered][g][s];
    }
    const int slot = entered == 1 ? 1 : 0;
    HeroWeaponSlots.group = 0;
    HeroWeaponSlots.slot = slot;
    // Every model of the set left is put away (the sets may share models: the new hero is enabled after).
    SetPersonEnabled(MainHeroIndex, 0);
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kHeroSetStoredSlots; ++s)
            SetPersonEnabled(HeroSetPerson[left][g][s], 0);
    const int hero = HeroSetPerson[entered][0][slot];
    Person* p = GetPerson(hero);
    if (p == nullptr) {
        // A set without a model for its first weapon keeps the hero person there is.
        LOG_WARNING("SwapHeroWeaponSet: set %d has no hero model at group 0, slot %d", entered, slot);
        SetPersonEnabled(MainHeroIndex, 1);
        return;
    }
    MainHeroIndex = hero;
    HeroWeaponSlot& current = HeroWeaponSlots.slots[0][slot];
    current.toolId = p->toolState.toolId;
    current.owned = 1;
    if (entered == 1) {
        const ToolShotView* d = FindToolDesc(current.toolId);
        current.clip[0] = d ? d->modes[0].clipSize : 0;
    }
    p->enabled = 1;
}

bool SetHeroModelSet(int32_t set)
{
    if (set < 0 || set >= kHeroWeaponSets) {
        LOG_WARNING("SetHeroModelSet: model set %d outside 0..1", set);
        return false;
    }
    HeroWeaponSet = set;
    if (set != HeroWeaponSetApplied)
        HeroHealth = 100.0f;
    return true;
}

void LoadHeroWeaponPersonGrid(const char* baseName)
{
    std::string name = baseName ? baseName : "";
    const size_t dot = name.find('.');
    if (dot == std::string::npos || dot < 2) {
        LOG_WARNING("LoadHeroWeaponPersonGrid: [%s] has no two characters before an extension", name.c_str());
        return;
    }
    name.resize(std::min(name.size(), dot + 4));
    FileSystem* fs = GetFileSystem();
    for (int g = 0; g < kHeroWeaponGroups; ++g) {
        int highest = -1;
        for (int s = 0; s < kGridSlots; ++s) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%1.1d%1.1d", g, s);
            name[dot - 2] = digits[0];
            name[dot - 1] = digits[1];
            // Most slots have no model: a missing file is no error.
            const int index
                = fs != nullptr && fs->Exists(name) ? LoadPerson(name.c_str(), vector3(), 0.0f, true, true) : -1;
            HeroWeaponSlots.slots[g][s].person = index;
            Person* p = GetPerson(index);
            if (p == nullptr) {
                HeroWeaponSlots.slots[g][s].person = -1;
                continue;
            }
            highest = s;
            if (HeroFirstGroup == -1) {
                HeroFirstGroup = g;
                HeroFirstSlot = s;
            }
            HeroWeaponSlots.slots[g][s].toolId = p->toolState.toolId;
            p->enabled = 0;
            p->partyMember = 1;
            // The hero models draw through the shared hero buffers, not their own.
            if (p->vertexBuffer != nullptr) {
                p->vertexBuffer->Release();
                p->vertexBuffer = nullptr;
            }
        }
        HeroGroupSlotCount[g] = highest + 1;
    }
}

void LoadHeroWeaponPersons()
{
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kGridSlots; ++s) {
            HeroSetPerson[1][g][s] = HeroSetPerson[0][g][s] = -1;
            HeroWeaponSlots.slots[g][s].person = -1;
        }
    LoadHeroWeaponPersonGrid("persons/mhero_0000.per");
    HeroWeaponSlot* current = CurrentHeroWeaponSlot();
    MainHeroIndex = current != nullptr && HeroWeaponSlots.slot < kGridSlots ? current->person : -1;
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kGridSlots; ++s)
            SetPersonEnabled(HeroWeaponSlots.slots[g][s].person, 0);
    if (MainHeroIndex == -1) {
        for (int g = 0; g < kHeroWeaponGroups && MainHeroIndex == -1; ++g)
            for (int s = 0; s < kGridSlots && MainHeroIndex == -1; ++s)
                if (HeroWeaponSlots.slots[g][s].person != -1) {
                    HeroWeaponSlots.group = g;
                    HeroWeaponSlots.slot = s;
                    MainHeroIndex = HeroWeaponSlots.slots[g][s].person;
                    if (HeroWeaponSet == 0)
                        SetPersonEnabled(MainHeroIndex, 1);
                }
    } else {
        SetPersonEnabled(MainHeroIndex, 1);
    }
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kSetCopySlots; ++s) {
            HeroSetPerson[0][g][s] = HeroWeaponSlots.slots[g][s].person;
            HeroWeaponSetStore[0][g][s] = HeroWeaponSlots.slots[g][s];
            // Nothing else names the second set's models: it is carried by the same ones.
            HeroSetPerson[1][g][s] = HeroSetPerson[0][g][s];
            HeroWeaponSetStore[1][g][s].person = HeroSetPerson[1][g][s];
        }
    if (HeroWeaponSet == 1)
        for (int g = 0; g < kHeroWeaponGroups; ++g)
            for (int s = 0; s < kSetCopySlots; ++s) {
                HeroWeaponSlots.slots[g][s] = HeroWeaponSetStore[1][g][s];
                HeroWeaponSlots.slots[g][s].person = HeroSetPerson[1][g][s];
            }
    if (MainHeroIndex == -1) {
        // The first model of the kept slots other than person 0.
        for (int g = 0; g < kHeroWeaponGroups && MainHeroIndex == -1; ++g)
            for (int s = 0; s < kSetCopySlots; ++s) {
                const int person = HeroWeaponSlots.slots[g][s].person;
                if (person != 0 && person != -1) {
                    MainHeroIndex = person;
                    break;
                }
            }
    }
}

void InitHeroWeaponPersons()
{
    LoadHeroWeaponPersons();
    ReopenHeroModelAviTextures();
}

void ApplyHeroSetGroupCounts(int set)
{
    if (set < 0 || set >= kHeroWeaponSets)
        return;
    constexpr int kSetGroups = 8; // the groups a set's counts replace
    for (int g = 0; g < kSetGroups; ++g)
        HeroGroupSlotCount[g] = kSetGroupCounts[set][g];
}
