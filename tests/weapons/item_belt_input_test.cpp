#include "../Entity/entity_fixture.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "belt_fixture.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "persons/console_vars.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/input/input.h"
#include "weapons/hero_weapons.h"
#include "weapons/power_ups.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// The belt's actions, each bound to a key of its own on a snapshot keyboard.
constexpr int kActions[] = { 6, 8, 16, 17, 18, 37, 38, 39, 40, 41, 42, 46, 48, 85, 86 };
uint8_t KeyOf(int action)
{
    return uint8_t(0x40 + action);
}

// Tool ids of the written mapping: hands and weapons below 100, then the belt items and subjects.
constexpr int kRifle = 25, kHealth = 61, kMoney500 = 63, kKey = 64;

class ItemBeltInputTest : public BeltFixture {
protected:
    void SetUp() override
    {
        BeltFixture::SetUp();
        WriteText("tools/tools_mapping.txt",
            "[weapons]\nknife = 5\npistol = 12\nrifle = 25\ncpc = 7\nhealth = 61\nmine = 62\nmoney500 = 63\n"
            "key = 64\n");
        LoadToolsMapping();
        WriteText("scripts/objects/weaponSettings.xml",
            "<Settings noWeapon=\"knife\" Body=\"knife\">\n"
            "  <Weapons knife=\"1\" pistol=\"1\" rifle=\"1\"/>\n"
            "  <SpecSubjects health=\"1\" smallhealth=\"1\" armor=\"1\" mine=\"1\"/>\n"
            "  <Subjects money500=\"1\" key=\"1\"/>\n"
            "</Settings>\n");
        ToolDescTable.assign(2, ToolDesc {});
        ToolDescCount = 2;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        ToolIdMap[kMoney500] = 1;
        ToolDescTable[1].cashValue = 500;
        NumTools = 0;
        HeroWeaponSlots = HeroWeaponState();
        MainHeroControlDisabled = 0;
        MainHeroRotDisabled = 0;

        ResetActionInputForTests();
        for (int a : kActions)
            ActionKeyTable[a] = KeyOf(a);
        auto backend = std::make_unique<input::SnapshotBackend>();
        m_keys = backend.get();
        input::SetBackend(std::move(backend));
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_TRUE(ForceFrameRate(30.0f));
        belt = GetItemBelt();
    }
    void TearDown() override
    {
        ReleaseDirectInput();
        ForceFrameRate(0.0f);
        NumTools = 0;
        ToolDescTable.assign(1, ToolDesc {});
        ToolDescCount = 1;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        HeroWeaponSlots = HeroWeaponState();
        MainHeroControlDisabled = 0;
        MainHeroRotDisabled = 0;
        BeltFixture::TearDown();
    }

    // One game frame: the clock, the input snapshot with these actions' keys down, the belt's update.
    void Frame(const std::vector<int>& actions = {})
    {
        UpdateFrameTiming();
        m_keys->ClearKeys();
        for (int a : actions)
            m_keys->SetKey(KeyOf(a), true);
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
        belt->updateInput();
    }
    // A press: the keys go up for a frame first, so that the next frame sees them go down.
    void Press(int action)
    {
        Frame();
        Frame({ action });
    }
    void SetEntries(const std::vector<SpecObjSlot>& entries)
    {
        belt->entries = entries;
        belt->selected = belt->nextIndex = belt->prevIndex = -1;
    }
    int Count(const std::string& name) const
    {
        const SpecObjSlot* e = belt->findEntry(name);
        return e ? e->count : 0;
    }
    // A tool lying in the world at entry 0, aimed at by the hero.
    void AimAtWorldTool(int toolId, uint32_t ammo = 0)
    {
        Tools[0] = Tool {};
        Tools[0].toolId = toolId;
        Tools[0].ammoA = ammo;
        NumTools = 1;
        belt->toolCandidate = 0;
    }

    ItemBelt* belt = nullptr;
    input::SnapshotBackend* m_keys = nullptr;
};

// The hand keys move between the sets only when the named tool can be taken in hand; a locked hero control
// ignores them.
TEST_F(ItemBeltInputTest, HandKeysChangeTheSet)
{
    struct Case {
        int32_t set;
        const char* weapon;
        const char* item;
        int action;
        bool locked;
        int32_t expected;
    };
    const Case cases[] = {
        { BeltSet::Item, "pistol", "health", 16, false, BeltSet::NoWeapon },
        { BeltSet::Item, "pistol", "health", 16, true, BeltSet::Item },
        { BeltSet::NoWeapon, "pistol", "", 17, false, BeltSet::Weapon },
        { BeltSet::NoWeapon, "", "", 17, false, BeltSet::NoWeapon }, // no remembered weapon
        { BeltSet::Weapon, "pistol", "mine", 18, false, BeltSet::Item },
        { BeltSet::Weapon, "pistol", "", 18, false, BeltSet::Weapon },
        { BeltSet::Weapon, "pistol", "unknown", 18, false, BeltSet::Weapon }, // not in the tool mapping
        { BeltSet::Item, "pistol", "health", 6, false, BeltSet::ItemUse },
        { BeltSet::Weapon, "pistol", "", 6, false, BeltSet::Weapon },
        { BeltSet::Body, "pistol", "", 8, false, BeltSet::Weapon },
        { BeltSet::Body, "", "", 8, false, BeltSet::NoWeapon },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " action " << c.action << " locked " << c.locked);
        belt->activeSet = c.set;
        belt->weaponName = c.weapon;
        belt->itemName = c.item;
        Frame();
        MainHeroControlDisabled = c.locked ? 1 : 0;
        Frame({ c.action });
        MainHeroControlDisabled = 0;
        EXPECT_EQ(belt->activeSet, c.expected);
    }
}

// "useTools" uses the entry under the cursor: one off the count and a power-up started; the last one removes the
// entry and the cursor goes to the first. "nothing" and a mine without a placement point use nothing.
TEST_F(ItemBeltInputTest, UseToolsUsesTheEntryUnderTheCursor)
{
    SetEntries({ { 1, "nothing" }, { 2, "health" }, { 1, "mine" } });
    belt->selectNext();
    belt->selectNext();
    ASSERT_EQ(belt->selected, 1);

    Press(46);
    EXPECT_EQ(Count("health"), 1);
    ASSERT_FALSE(belt->activePowerUps.empty());
    EXPECT_EQ(belt->activePowerUps.back()->kind, PowerUpKind::Health);
    EXPECT_EQ(belt->selected, 1);

    Press(46);
    EXPECT_EQ(belt->findEntryIndex("health"), -1);
    EXPECT_EQ(belt->selected, 0);
    EXPECT_EQ(belt->nextIndex, 1);

    const size_t started = belt->activePowerUps.size();
    Press(46); // the cursor is on "nothing"
    EXPECT_EQ(belt->itemName, "nothing");
    EXPECT_EQ(belt->entries.size(), 2u);

    belt->selectNext(); // the mine, with no wall in view
    Press(46);
    EXPECT_EQ(Count("mine"), 1);
    EXPECT_EQ(belt->mineInstaller, nullptr);
    EXPECT_LE(belt->activePowerUps.size(), started);
}

// The item keys use their entry at once and open the selector on it; the mine key only moves the cursor to the
// mine; a key whose item is not carried does nothing.
TEST_F(ItemBeltInputTest, ItemKeysUseTheirEntryAndOpenTheSelector)
{
    SetEntries({ { 1, "nothing" }, { 1, "smallhealth" }, { 1, "mine" }, { 2, "armor" } });

    Press(37); // night vision: none carried
    EXPECT_EQ(belt->selectorState, 0);
    EXPECT_EQ(belt->selected, -1);

    Press(38);
    EXPECT_EQ(belt->findEntryIndex("smallhealth"), -1);
    ASSERT_FALSE(belt->activePowerUps.empty());
    EXPECT_EQ(belt->activePowerUps.back()->kind, PowerUpKind::SmallHealth);
    EXPECT_EQ(belt->selectorState, 1);
    EXPECT_EQ(belt->selected, 0); // the used-up entry leaves the cursor on the first one

    Press(42);
    EXPECT_EQ(belt->selected, belt->findEntryIndex("mine"));
    EXPECT_EQ(Count("mine"), 1);

    Press(40);
    EXPECT_EQ(Count("armor"), 1);
    EXPECT_EQ(belt->selected, belt->findEntryIndex("armor"));
    EXPECT_EQ(belt->activePowerUps.back()->kind, PowerUpKind::Armor);
}

// The player's state gates the items: at full health no health item is used (by "useTools" or its key) and at
// full armour no armour; a dead hero opens no selector and uses nothing.
TEST_F(ItemBeltInputTest, PlayerStateGatesTheItems)
{
    const entity_test::LoneHero hero;
    CRpgAb* rpg = hero.Rpg();
    ASSERT_NE(rpg, nullptr);

    struct Case {
        float hp, armor;
        int action;
        const char* entry;
        bool used;
    };
    const Case cases[] = {
        { 100, 0, 46, "smallhealth", false },
        { 100, 0, 38, "smallhealth", false },
        { 100, 0, 39, "health", false },
        { 60, 0, 39, "health", true },
        { 60, 50, 40, "armor", false },
        { 60, 10, 46, "armor", true },
        { 0, 0, 46, "regenerator", false }, // dead
        { 0, 0, 41, "regenerator", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " key " << c.action << " hp " << c.hp);
        rpg->SetParamFloat(kRpgMaxHP, 100.0f);
        rpg->SetParamFloat(kRpgHP, c.hp);
        rpg->SetParamFloat(kRpgMaxArmor, 50.0f);
        rpg->SetParamFloat(kRpgArmor, c.armor);
        SetEntries({ { 1, "nothing" }, { 2, c.entry } });
        belt->selectNext();
        belt->selectNext();
        belt->selectorState = 0;
        Press(c.action);
        EXPECT_EQ(Count(c.entry), c.used ? 1 : 2);
        EXPECT_EQ(belt->activePowerUps.size(), c.used ? 1u : 0u);
        for (PowerUp* p : belt->activePowerUps)
            delete p;
        belt->activePowerUps.clear();
    }
    Frame();
    Frame({ 85 });
    EXPECT_EQ(belt->selectorState, 0); // dead: the selector stays closed

    MainHeroIndex = -1;
}

// The selector fades in over 0.5 s, stays 5 s after the last cursor key and fades out over 0.5 s, whatever the
// frame rate.
TEST_F(ItemBeltInputTest, SelectorShowsFiveSecondsAfterTheLastKey)
{
    for (float fps : { 15.0f, 30.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        ReleaseItemBelt();
        belt = GetItemBelt();
        ASSERT_TRUE(ForceFrameRate(fps));
        for (int i = 0; i < 10; ++i)
            Frame(); // the frame clock settles on the rate
        const float dt = 1.0f / fps;

        Frame({ 85 });
        ASSERT_EQ(belt->selectorState, 1);
        EXPECT_EQ(belt->selected, 0);
        // Run until the state changes; the seconds it took.
        const auto runUntilNot = [&](int32_t state) {
            float t = 0.0f;
            float lastAlpha = belt->selectorAlpha;
            while (belt->selectorState == state && t < 20.0f) {
                Frame();
                t += dt;
                if (state == 1) {
                    EXPECT_GE(belt->selectorAlpha, lastAlpha);
                }
                if (state == 3 && belt->selectorState == 3) {
                    EXPECT_LE(belt->selectorAlpha, lastAlpha);
                }
                lastAlpha = belt->selectorAlpha;
            }
            return t;
        };
        EXPECT_NEAR(runUntilNot(1), 0.5f, dt + 1e-3f);
        EXPECT_EQ(belt->selectorAlpha, 255.0f);

        // A key after 2 s starts the 5 s again.
        for (float t = 0.0f; t < 2.0f; t += dt)
            Frame();
        Frame({ 86 });
        EXPECT_NEAR(runUntilNot(2), 5.0f, 2 * dt + 1e-3f);
        EXPECT_NEAR(runUntilNot(3), 0.5f, dt + 1e-3f);
        EXPECT_EQ(belt->selectorState, 0);
        EXPECT_EQ(belt->selectorAlpha, 0.0f);
    }
}

// Each usable item starts its power-up; the mine starts the installer; other names start nothing. The item
// is no longer remembered afterwards.
TEST_F(ItemBeltInputTest, UsingAnItemStartsItsPowerUp)
{
    struct Case {
        const char* name;
        int32_t kind; // -1: nothing started
    };
    const Case cases[] = { { "armor", PowerUpKind::Armor }, { "smallhealth", PowerUpKind::SmallHealth },
        { "health", PowerUpKind::Health }, { "regenerator", PowerUpKind::HealthRegenerator },
        { "toolsfinder", PowerUpKind::ToolsFinder }, { "nightvision", PowerUpKind::NightVision }, { "stimulator", -1 },
        { "nothing", -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseItemBelt();
        belt = GetItemBelt();
        belt->itemName = c.name;
        belt->useItem();
        EXPECT_TRUE(belt->itemName.empty());
        if (c.kind == -1) {
            EXPECT_TRUE(belt->activePowerUps.empty());
            continue;
        }
        ASSERT_EQ(belt->activePowerUps.size(), 1u);
        EXPECT_EQ(belt->activePowerUps[0]->kind, c.kind);
    }

    // A second mine replaces the running installer.
    for (int i = 0; i < 2; ++i) {
        belt->itemName = "mine";
        belt->useItem();
        ASSERT_NE(belt->mineInstaller, nullptr);
        EXPECT_EQ(belt->mineInstaller->kind, PowerUpKind::MineInstall);
    }
    EXPECT_TRUE(belt->activePowerUps.empty());
}

// Money raises the cash and is not listed; a quest item is listed; a belt item stacks on its entry. Each leaves
// the world.
TEST_F(ItemBeltInputTest, PickedUpItemsGoToCashListOrBelt)
{
    AimAtWorldTool(kMoney500);
    belt->pickUpItem(kMoney500);
    EXPECT_EQ(belt->getCash(), 500);
    EXPECT_TRUE(belt->collectedNames.empty());
    EXPECT_EQ(Tools[0].taken, 1);

    AimAtWorldTool(kKey);
    belt->pickUpItem(kKey);
    EXPECT_EQ(belt->collectedNames, std::vector<std::string> { "key" });
    EXPECT_TRUE(belt->hasItem("key"));
    EXPECT_EQ(Tools[0].taken, 1);

    for (int n = 1; n <= 2; ++n) {
        AimAtWorldTool(kHealth);
        belt->pickUpItem(kHealth);
        EXPECT_EQ(Count("health"), n);
        EXPECT_EQ(Tools[0].taken, 1);
    }
    EXPECT_EQ(belt->getCash(), 500);
}

// A picked-up weapon becomes the hero's and goes into the hands with the rounds it lay with, keeping the reserve the
// hero carried for it; the item in hand goes back onto the belt.
TEST_F(ItemBeltInputTest, PickedUpWeaponGoesIntoTheHands)
{
    belt->weaponName = "pistol";
    belt->itemName = "mine";
    belt->activeSet = BeltSet::Item;
    HeroWeaponSlots.slots[2][5].reserve[0] = 40;
    HeroWeaponSlots.slots[2][5].owned = 0;
    AimAtWorldTool(kRifle, 17);

    belt->pickUpWeapon(kRifle);
    EXPECT_EQ(belt->weaponName, "rifle");
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
    EXPECT_EQ(HeroWeaponSlots.slots[2][5].clip[0], 17u);
    EXPECT_EQ(HeroWeaponSlots.slots[2][5].reserve[0], 40u);
    EXPECT_EQ(HeroWeaponSlots.slots[2][5].owned, 1) << "the weapon is the hero's";
    EXPECT_EQ(Count("mine"), 1);
    EXPECT_EQ(Tools[0].taken, 1);
}

// At most nine of a kind are carried: with nine the aimed tool is refused, with eight it can be picked up.
TEST_F(ItemBeltInputTest, NinthOfAKindIsTheLast)
{
    for (int carried : { 8, 9 }) {
        SCOPED_TRACE(carried);
        SetEntries({ { 1, "nothing" }, { carried, "health" } });
        AimAtWorldTool(kHealth);
        belt->toolAnnounce();
        EXPECT_EQ(belt->toolCandidate, carried == 9 ? -1 : 0);
    }
}

// The mine faces along the wall's normal: yaw from the normal's direction in the ground plane, the pose standing
// at the point.
TEST_F(ItemBeltInputTest, MinePoseFollowsTheWallNormal)
{
    struct Case {
        float normal[3];
        float yaw, pitch;
    };
    const float half = 1.5707964f;
    const Case cases[] = { { { 1, 0, 0 }, 0.0f, -half }, { { 0, 0, 1 }, -half, 0.0f }, { { 0, 0, -1 }, half, 0.0f },
        { { -1, 0.1f, 0 }, 2 * half, half } };
    const float point[3] = { 120.0f, 35.0f, -40.0f };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal[0] << " " << c.normal[2]);
        belt->computeMinePose(point, c.normal);
        gfx::Matrix expected;
        gfx::MatrixRotationYawPitchRoll(&expected, c.yaw, c.pitch, 0.0f);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(belt->minePose[r * 4 + k], expected.m[r][k], 1e-5f) << r << k;
        EXPECT_FLOAT_EQ(belt->minePose[12], point[0]);
        EXPECT_FLOAT_EQ(belt->minePose[13], point[1]);
        EXPECT_FLOAT_EQ(belt->minePose[14], point[2]);
    }
}

} // namespace
