#include "core/console_vars.h"
#include "person_fixture.h"
#include "persons/hero_frame.h"
#include "persons/hero_state.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/hud_pass.h"
#include "weapons/person_shots.h"
#include "weapons/tool_tables.h"
#include "weapons/trigger_weapons.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Ammunition types of the fixture's tools.
constexpr int kRifleAmmo = 5, kShells = 6, kCells = 7, kDarts = 8;
constexpr int32_t kRifle = 10, kPistol = 11, kShotgun = 12, kKnife = 13, kTwinMode = 14, kSplitClip = 9972;

ToolShotView Tool(
    int32_t id, int typeA, uint32_t clipA, uint32_t perShotA, int typeB = -1, uint32_t clipB = 0, uint32_t perShotB = 0)
{
    ToolShotView d;
    d.id = id;
    d.modes[0] = { uint8_t(typeA >= 0), typeA, 0, 0, 0, 0, 0, 0, clipA, perShotA };
    d.modes[1] = { uint8_t(typeB >= 0), typeB, 0, 0, 0, 0, 0, 0, clipB, perShotB };
    return d;
}

// The hero's slot table with the fixture's tools; slots get a hero model index of their own.
class HeroAmmoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
        std::fill(std::begin(AmmoTypeMax), std::end(AmmoTypeMax), 0u);
        ToolShotViews.clear();
        for (const ToolShotView& d :
            { Tool(kRifle, kRifleAmmo, 30, 1), Tool(kPistol, kRifleAmmo, 12, 1), Tool(kShotgun, kShells, 8, 2),
                Tool(kKnife, -1, 0, 0), Tool(kTwinMode, kRifleAmmo, 30, 1, kRifleAmmo, 0, 3),
                Tool(kSplitClip, kCells, 10, 1, kDarts, 3, 1), Tool(9970, kDarts, 1, 1) })
            ToolShotViews[d.id] = d;
        InfiniteBullets = 0;
        HeroTimedEffect = 0;
        CheatFlags[kCheatAmmo] = 0;
        MainHeroIndex = -1; // no hero model: reload animations cannot start
    }
    void TearDown() override
    {
        HeroWeaponSlots = HeroWeaponState();
        HeroSwitchPending = 0;
        ToolShotViews.clear();
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
    }
    // A weapon in (group, slot) carried by a hero model; the group's slot count grows to reach it.
    static HeroWeaponSlot& Give(int group, int slot, int32_t tool, uint32_t clipA = 0, uint32_t reserveA = 0,
        uint32_t clipB = 0, uint32_t reserveB = 0, bool owned = true)
    {
        HeroWeaponSlot& s = HeroWeaponSlots.slots[group][slot];
        s.person = 100 + group * 10 + slot; // no record: the slot's own tool id counts
        s.toolId = tool;
        s.owned = owned;
        s.clip[0] = clipA;
        s.reserve[0] = reserveA;
        s.clip[1] = clipB;
        s.reserve[1] = reserveB;
        HeroGroupSlotCount[group] = std::max(HeroGroupSlotCount[group], slot + 1);
        return s;
    }
    static void Hold(int group, int slot)
    {
        HeroWeaponSlots.group = group;
        HeroWeaponSlots.slot = slot;
    }
};

TEST_F(HeroAmmoTest, ScriptAmmunitionIsCountedAndSetPerType)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        int type;
        uint32_t total; // CountHeroAmmo afterwards
        uint32_t rifleReserve, pistolReserve;
    };
    const Case cases[] = {
        { "a type without maximum holds nothing", [] { SetHeroAmmo(kRifleAmmo, 50); }, kRifleAmmo, 0, 0, 0 },
        { "the whole amount goes to the first weapon of the type",
            [] {
                AmmoTypeMax[kRifleAmmo] = 200;
                SetHeroAmmo(kRifleAmmo, 50);
            },
            kRifleAmmo, 50, 50, 0 },
        { "the maximum caps the amount",
            [] {
                AmmoTypeMax[kRifleAmmo] = 40;
                SetHeroAmmo(kRifleAmmo, 50);
            },
            kRifleAmmo, 40, 40, 0 },
        { "a negative amount leaves nothing",
            [] {
                AmmoTypeMax[kRifleAmmo] = 200;
                SetHeroAmmo(kRifleAmmo, -5);
            },
            kRifleAmmo, 0, 0, 0 },
        { "a lower maximum cuts what the hero holds",
            [] {
                AmmoTypeMax[kRifleAmmo] = 200;
                SetHeroAmmo(kRifleAmmo, 120);
                ammoTypeSetMaximum(kRifleAmmo, 30);
            },
            kRifleAmmo, 30, 30, 0 },
        { "types outside 0..255 are refused",
            [] {
                ammoTypeSetMaximum(256, 10);
                ammoTypeSetMaximum(-1, 10);
                SetHeroAmmo(-1, 10);
            },
            -1, 0, 7, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Give(0, 0, kKnife);
        Give(1, 0, kRifle, 0, 7);
        Give(1, 1, kPistol, 0, 9);
        Give(2, 0, kPistol, 0, 11, 0, 0, false); // not the hero's yet: neither counted nor set
        Give(2, 1, kTwinMode, 0, 0, 0, 13); // its second mode's reserve of the type is emptied
        HeroWeaponSlots.slots[2][5] = HeroWeaponSlots.slots[1][1]; // beyond the group's count
        c.act();
        EXPECT_EQ(CountHeroAmmo(c.type), c.total);
        EXPECT_EQ(HeroWeaponSlots.slots[1][0].reserve[0], c.rifleReserve);
        EXPECT_EQ(HeroWeaponSlots.slots[1][1].reserve[0], c.pistolReserve);
        EXPECT_EQ(HeroWeaponSlots.slots[2][0].reserve[0], 11u);
        EXPECT_EQ(HeroWeaponSlots.slots[2][5].reserve[0], 9u);
        EXPECT_EQ(HeroWeaponSlots.slots[2][1].reserve[1], c.type == -1 ? 13u : 0u);
        EXPECT_EQ(AmmoTypeMax[255], 0u);
    }
}

TEST_F(HeroAmmoTest, SlotFlagsNeedAHeroModel)
{
    Give(1, 0, kRifle);
    EXPECT_EQ(SetHeroWeaponSlot(1, 0, 4, true, true), 1);
    EXPECT_EQ(HeroWeaponSlots.slots[1][0].hudIcon, 4);
    EXPECT_EQ(HeroWeaponSlots.slots[1][0].slotOption, 1);
    EXPECT_TRUE(IsHeroSlotSelectable(1, 0));
    EXPECT_EQ(SetHeroWeaponSlot(1, 0, 4, false, false), 1);
    EXPECT_FALSE(IsHeroSlotSelectable(1, 0));
    for (auto [g, s] : { std::pair { 1, 1 }, { -1, 0 }, { 10, 0 }, { 0, 32 } }) {
        EXPECT_EQ(SetHeroWeaponSlot(g, s, 1, true, false), 0) << g << "," << s;
        EXPECT_FALSE(IsHeroSlotSelectable(g, s));
    }
}

TEST_F(HeroAmmoTest, ShotsTakeRoundsFromTheClipOfTheirMode)
{
    struct Case {
        const char* name;
        int32_t tool;
        bool secondary;
        uint32_t clipA, reserveA, clipB;
        std::function<void()> before;
        uint32_t clipAAfter, clipBAfter;
    };
    const Case cases[] = {
        { "one round per shot", kRifle, false, 10, 5, 0, nullptr, 9, 0 },
        { "two rounds per shot, one left: the clip empties", kShotgun, false, 1, 5, 0, nullptr, 0, 0 },
        { "a secondary shot of a tool without second mode is a primary one", kRifle, true, 10, 0, 0, nullptr, 9, 0 },
        { "a shared clip: the second mode's rounds from the first clip", kTwinMode, true, 10, 0, 0, nullptr, 7, 0 },
        { "its own second clip", kSplitClip, true, 10, 0, 3, nullptr, 10, 2 },
        { "a melee tool uses nothing", kKnife, false, 0, 0, 0, nullptr, 0, 0 },
        { "unlimited ammunition", kRifle, false, 10, 0, 0, [] { InfiniteBullets = 1; }, 10, 0 },
        { "the ammunition-saving effect", kRifle, false, 10, 0, 0, [] { HeroTimedEffect = 811; }, 10, 0 },
        { "the clip cheat", kRifle, false, 10, 0, 0, [] { CheatFlags[kCheatAmmo] = 1; }, 10, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Give(0, 0, c.tool, c.clipA, c.reserveA, c.clipB);
        Hold(0, 0);
        if (c.before)
            c.before();
        ConsumeHeroAmmo(c.secondary);
        EXPECT_EQ(HeroWeaponSlots.slots[0][0].clip[0], c.clipAAfter);
        EXPECT_EQ(HeroWeaponSlots.slots[0][0].clip[1], c.clipBAfter);
        EXPECT_EQ(HeroWeaponSlots.slots[0][0].reserve[0], c.reserveA);
    }
}

TEST_F(HeroAmmoTest, ReloadsFillTheClipFromTheReserve)
{
    // An empty clip with reserve: without a reload animation to play the clip fills at once.
    HeroWeaponSlot& rifle = Give(1, 0, kRifle, 0, 45);
    Hold(1, 0);
    EXPECT_EQ(TryHeroReload(false), 30);
    EXPECT_EQ(rifle.reserve[0], 15u);
    // The reserve runs short of a full clip.
    rifle.clip[0] = 20;
    ReloadHeroClip(false);
    EXPECT_EQ(rifle.clip[0], 30u);
    EXPECT_EQ(rifle.reserve[0], 5u);
    // A clip above its size (the tool changed under it) takes nothing instead of the whole reserve.
    rifle.clip[0] = 40;
    ReloadHeroClip(false);
    EXPECT_EQ(rifle.clip[0], 40u);
    EXPECT_EQ(rifle.reserve[0], 5u);
    // Nothing fires while a weapon change is under way.
    HeroSwitchPending = 1;
    EXPECT_EQ(TryHeroReload(false), 0);
    HeroSwitchPending = 0;

    // The second clip of 9972 fills from the first reserve.
    HeroWeaponSlot& split = Give(3, 2, kSplitClip, 0, 6, 0, 0);
    Hold(3, 2);
    ReloadHeroClip(true);
    EXPECT_EQ(split.clip[1], 3u);
    EXPECT_EQ(split.reserve[0], 3u);

    // A melee tool always strikes; the grenade tools reload at once when empty.
    Give(0, 0, kKnife);
    Hold(0, 0);
    EXPECT_EQ(TryHeroReload(false), 1);
    HeroWeaponSlot& grenade = Give(0, 1, 9970, 0, 2);
    Hold(0, 1);
    EXPECT_EQ(TryHeroReload(false), 1);
    EXPECT_EQ(grenade.reserve[0], 1u);
    // No slot in hand: no shot.
    Hold(-1, -1);
    EXPECT_EQ(TryHeroReload(false), 0);
}

TEST_F(HeroAmmoTest, ReserveOfATypeGathersInTheWeaponInHand)
{
    HeroWeaponSlot& rifle = Give(1, 0, kRifle, 0, 10);
    HeroWeaponSlot& pistol = Give(1, 1, kPistol, 0, 20, 0, 0, false); // gathered whether active or not
    HeroWeaponSlot& twin = Give(4, 0, kTwinMode, 0, 30, 0, 4);
    HeroWeaponSlot& shotgun = Give(2, 0, kShotgun, 0, 8);
    Hold(1, 0);
    ReloadHeroClip(false);
    EXPECT_EQ(rifle.clip[0], 10u);
    EXPECT_EQ(rifle.reserve[0], 50u);
    EXPECT_EQ(pistol.reserve[0], 0u);
    EXPECT_EQ(twin.reserve[0], 0u);
    EXPECT_EQ(twin.reserve[1], 4u); // the rifle has no second mode to take it
    EXPECT_EQ(shotgun.reserve[0], 8u); // another type stays
    // An emptied weapon stays selectable while another one holds reserve of its type.
    EXPECT_TRUE(HeroSlotHasAmmo(1, 1));
    EXPECT_FALSE(HeroSlotHasAmmo(1, 2)); // no hero model
    rifle.reserve[0] = 0;
    EXPECT_FALSE(HeroSlotHasAmmo(1, 1));
    EXPECT_TRUE(HeroSlotHasAmmo(2, 0));
    // The second reserve of tool 9972 is never gathered.
    HeroWeaponSlot& split = Give(3, 2, kSplitClip, 0, 0, 0, 5);
    Hold(3, 2);
    MergeHeroAmmo();
    EXPECT_EQ(split.reserve[1], 5u);
    // Nothing in hand: nothing moves.
    Hold(-1, -1);
    MergeHeroAmmo();
    EXPECT_EQ(shotgun.reserve[0], 8u);
}

class PersonAmmoTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        ToolShotViews.clear();
        for (const ToolShotView& d : { Tool(kRifle, kRifleAmmo, 30, 1, kDarts, 2, 1), Tool(kShotgun, kShells, 8, 2) })
            ToolShotViews[d.id] = d;
        ASSERT_NE(AllocPerson(0), nullptr);
        PersonCount = 1;
        m_p = Models[0];
        m_p->toolState.toolId = kRifle;
        m_p->toolState.toolCount = 1;
    }
    void TearDown() override
    {
        ToolShotViews.clear();
        PersonFixture::TearDown();
    }
    Person* m_p = nullptr;
};

TEST_F(PersonAmmoTest, PersonsNeverRunOutOfAmmunition)
{
    // The first reload gives unlimited reserves and, without a reload animation, a full clip at once.
    EXPECT_EQ(StartPersonReload(0, false), 30);
    EXPECT_EQ(m_p->weaponReserve[0], 9999u - 30u);
    for (int shot = 0; shot < 30; ++shot)
        ConsumePersonAmmo(0, false);
    EXPECT_EQ(m_p->weaponClip[0], 0u);
    ReloadPersonClip(0, false);
    EXPECT_EQ(m_p->weaponClip[0], 30u);
    EXPECT_EQ(m_p->weaponReserve[0], 9999u - 30u); // the reserve is reset before each reload
    // The second mode refills to one shot.
    ConsumePersonAmmo(0, true);
    ConsumePersonAmmo(0, true);
    EXPECT_EQ(m_p->weaponClip[1], 1u);
    // A clip above its size takes nothing from the reserve.
    m_p->weaponClip[0] = 40;
    ReloadPersonClip(0, false);
    EXPECT_EQ(m_p->weaponClip[0], 40u);
    EXPECT_EQ(m_p->weaponReserve[0], 9999u);

    // With the script's reload byte the clips stay at 20 and no reload is asked.
    m_p->canReload = 1;
    ConsumePersonAmmo(0, false);
    EXPECT_EQ(m_p->weaponClip[0], 19u);
    ConsumePersonAmmo(0, false);
    EXPECT_EQ(m_p->weaponClip[0], 19u);
    EXPECT_EQ(StartPersonReload(0, false), 1);
    // Bad indices and persons without a tool change nothing.
    ConsumePersonAmmo(-1, false);
    EXPECT_EQ(StartPersonReload(kMaxPersons, false), 0);
    m_p->canReload = 0;
    m_p->toolState.toolCount = 0;
    EXPECT_EQ(StartPersonReload(0, false), 1);
}

} // namespace
