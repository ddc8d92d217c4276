// The item belt as the game builds it from its files: its lists and texts, the hands' sets, the belt entries
// and their cursor, cash and the tool ids.
#include "belt_fixture.h"
#include "weapons/hero_weapons.h"
#include "weapons/power_ups.h"
#include "weapons/world_tools.h"

#include <gtest/gtest.h>

// Entries compare by count and name (found by the containers' comparisons, hence outside the test's namespace).
bool operator==(const SpecObjSlot& a, const SpecObjSlot& b)
{
    // Vector equality applies this pair by pair, so the expected lists below fix the order of the
    // entries as well as their names and counts.
    return a.count == b.count && a.name == b.name;
}

namespace {

using Names = std::vector<std::string>;

class ItemBeltTest : public BeltFixture {
protected:
    // The sample files are written before a test body runs, because the belt reads its lists when
    // GetItemBelt builds it. A test that needs other files must change them before its first
    // GetItemBelt call.
    void SetUp() override
    {
        BeltFixture::SetUp();
        WriteSampleFiles();
    }
    static std::vector<SpecObjSlot> Entries(const ItemBelt& b) { return b.entries; }
};

TEST_F(ItemBeltTest, ANewBeltReadsItsListsLowerCasedAndHoldsNothingButTheEmptyEntry)
{
    ItemBelt* belt = GetItemBelt();
    ASSERT_NE(belt, nullptr);
    EXPECT_EQ(GetItemBelt(), belt); // one belt until released
    EXPECT_EQ(belt->noWeaponName, "knife");
    EXPECT_EQ(belt->bodyName, "knife");
    // Only the first "Weapons" element counts; attribute names are the members, values are not read.
    EXPECT_EQ(belt->weaponNames, (Names { "knife", "pistol", "rifle" }));
    EXPECT_EQ(belt->specSubjectNames, (Names { "health", "mine" }));
    EXPECT_EQ(belt->subjectNames, (Names { "money", "key" }));
    EXPECT_EQ(Entries(*belt), (std::vector<SpecObjSlot> { { 1, "nothing" } }));
    EXPECT_EQ(belt->selected, -1);
    EXPECT_EQ(belt->activeSet, BeltSet::NoWeapon);
    // Stepping on from -1 lands on index 0. As "nothing" is the only entry, there is no neighbour
    // on either side and both neighbour indexes are -1.
    EXPECT_EQ(belt->selectNext(), 0);
    EXPECT_EQ(belt->nextIndex, -1);
    EXPECT_EQ(belt->prevIndex, -1);

    // The cursor stood at 0 before the release, so -1 shows that a new belt was built. The old
    // pointer must not be used from here on.
    ReleaseItemBelt();
    EXPECT_EQ(GetItemBelt()->selected, -1); // a fresh belt after a release
}

// A variant id is 9900 plus its base: 9912 gives 12 and answers as the pistol. 9961 gives 61, the
// health, yet is refused, so the base id is not applied to pickable items.
TEST_F(ItemBeltTest, ToolKindsFollowTheListsAndVariantsCountAsTheirBaseWeapon)
{
    const ItemBelt* belt = GetItemBelt();
    struct Case {
        int32_t id;
        bool weapon, pickable, subject;
    } cases[] = {
        { 12, true, false, false }, // pistol
        { 9912, true, false, false }, // its variant
        { 9961, false, false, false }, // variants count only for weapons
        { 61, false, true, false }, // health
        { 63, false, true, true }, // money: a subject is pickable too
        { 7, false, false, false }, // cpc is in no list
        { 4444, false, false, false }, // no name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(belt->isWeapon(c.id), c.weapon) << c.id;
        EXPECT_EQ(belt->isPickableItem(c.id), c.pickable) << c.id;
        EXPECT_EQ(belt->isSubject(c.id), c.subject) << c.id;
    }
}

TEST_F(ItemBeltTest, WithoutTheWeaponListNothingCanBeSelected)
{
    // The list must go before the belt is built, and the path index is refreshed afterwards so
    // that it matches the files on disk.
    std::remove((m_data / "scripts/objects/weaponSettings.xml").c_str());
    os::RefreshPathIndex();
    ItemBelt* belt = GetItemBelt();
    EXPECT_TRUE(belt->noWeaponName.empty());
    EXPECT_TRUE(belt->weaponNames.empty());
    EXPECT_FALSE(belt->isWeapon(12));
    // The set starts at Pda rather than at NoWeapon, so that a selectNoWeapon that still worked
    // would show as a change. With an empty noWeaponName it leaves the set alone.
    belt->activeSet = BeltSet::Pda;
    belt->selectNoWeapon();
    EXPECT_EQ(belt->activeSet, BeltSet::Pda);
    EXPECT_NE(LogText().find("weaponSettings.xml"), std::string::npos);
}

TEST_F(ItemBeltTest, UpgradeTextsComeByToolIdWithLineZeroForTheRest)
{
    WriteUniTable("txt/tools_up.txt", "0 dummy\r\n12 An extended magazine.\r\n98 last\r\n99 never read\r\n");
    ItemBelt* belt = GetItemBelt();
    EXPECT_EQ(belt->getToolUpgradeText(12), u"An extended magazine.");
    EXPECT_EQ(belt->getToolUpgradeText(98), u"last");
    EXPECT_EQ(belt->getToolUpgradeText(99), u"dummy");
    EXPECT_EQ(belt->getToolUpgradeText(25), u"dummy");
}

TEST_F(ItemBeltTest, WithoutUpgradeTextsEveryToolHasAnEmptyOne)
{
    EXPECT_EQ(GetItemBelt()->getToolUpgradeText(12), u"");
}

TEST_F(ItemBeltTest, EntriesStackAndTheCursorStaysInsideThem)
{
    ItemBelt* belt = GetItemBelt();
    belt->addEntry("health");
    belt->addEntry("mine");
    // The second "health" raises the count of the entry at index 1 instead of adding one at the
    // end, so "mine" keeps index 2.
    belt->addEntry("health");
    EXPECT_EQ(Entries(*belt), (std::vector<SpecObjSlot> { { 1, "nothing" }, { 2, "health" }, { 1, "mine" } }));
    EXPECT_EQ(belt->findEntryIndex("mine"), 2);
    EXPECT_EQ(belt->findEntryIndex(""), -1);
    EXPECT_EQ(belt->findEntry("Mine"), nullptr);

    // The cursor: next from none starts at 0; it holds at both ends (no wrap-around).
    struct Step {
        bool next;
        int32_t selected, nextIndex, prevIndex;
    } steps[] = {
        { true, 0, 1, -1 },
        { true, 1, 2, 0 },
        { true, 2, -1, 1 },
        { true, 2, -1, 1 },
        { false, 1, 2, 0 },
        { false, 0, 1, -1 },
        { false, 0, 1, -1 },
    };
    // Each step goes on from the cursor the previous one left, so the order of the rows matters.
    // The select call also has to come first, since it updates the two neighbour indexes checked
    // after it.
    for (const Step& s : steps) {
        EXPECT_EQ(s.next ? belt->selectNext() : belt->selectPrev(), s.selected);
        EXPECT_EQ(belt->nextIndex, s.nextIndex);
        EXPECT_EQ(belt->prevIndex, s.prevIndex);
    }

    // Taking one: the count falls; at 0 the entry goes, the index the caller holds becomes none and the
    // cursor moves on; an index outside the entries changes nothing.
    int32_t index = 1;
    // takeOne changes its argument only when the entry goes. Here "health" falls from 2 to 1 and
    // the index stays 1.
    EXPECT_EQ(belt->takeOne(index), 1);
    EXPECT_EQ(index, 1);
    // The cursor is put on the entry about to vanish. When "health" is removed, "mine" slides from
    // index 2 to 1, so selected still reads 1 but now stands for "mine".
    belt->selected = 1;
    EXPECT_EQ(belt->takeOne(index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Entries(*belt), (std::vector<SpecObjSlot> { { 1, "nothing" }, { 1, "mine" } }));
    EXPECT_EQ(belt->selected, 1);
    // With two entries left, 2 is the first index past the end. The result -1 is distinct from 0,
    // which means that the last one was taken.
    for (int32_t bad : { -1, 2, 100 })
        EXPECT_EQ(belt->takeOne(bad), -1);
    EXPECT_EQ(belt->entries.size(), 2u);

    // An item put back: onto its stack (the caller's name emptied), or as a new entry (the name kept).
    std::string item = "mine";
    belt->returnItemToBelt(item);
    EXPECT_TRUE(item.empty());
    item = "health";
    belt->returnItemToBelt(item);
    EXPECT_EQ(item, "health");
    EXPECT_EQ(Entries(*belt), (std::vector<SpecObjSlot> { { 1, "nothing" }, { 2, "mine" }, { 1, "health" } }));

    // Without entries even a step back gives -1, unlike the step back at index 0 above, which
    // stayed at 0.
    belt->entries.clear();
    EXPECT_EQ(belt->selectPrev(), -1);
    EXPECT_EQ(belt->nextIndex, -1);
}

TEST_F(ItemBeltTest, TheHandsSetsFollowTheirOperations)
{
    ItemBelt* belt = GetItemBelt();
    belt->weaponName = "pistol";
    belt->itemName = "mine";
    struct Case {
        const char* what;
        void (*op)(ItemBelt&);
        int32_t from, to;
    } cases[] = {
        { "selectSet 4 does nothing", [](ItemBelt& b) { b.selectSet(BeltSet::ItemUse); }, 0, 0 },
        { "selectSet 1", [](ItemBelt& b) { b.selectSet(BeltSet::Weapon); }, 0, 1 },
        { "selectSet 3", [](ItemBelt& b) { b.selectSet(BeltSet::Pda); }, 1, 3 },
        { "selectItem cpc", [](ItemBelt& b) { b.selectItem("cpc"); }, 0, BeltSet::Pda },
        { "selectItem CPC is an item", [](ItemBelt& b) { b.selectItem("CPC"); }, 0, BeltSet::Item },
        { "forgetWeapon while the weapon is in hand", [](ItemBelt& b) { b.forgetWeapon(); }, 1, 0 },
        { "forgetWeapon while an item is in hand", [](ItemBelt& b) { b.forgetWeapon(); }, 2, 2 },
        { "forgetItem while the item is in hand", [](ItemBelt& b) { b.forgetItem(); }, 2, 0 },
        { "returnToWeapon", [](ItemBelt& b) { b.returnToWeapon(); }, 3, 1 },
        { "selectNoWeapon", [](ItemBelt& b) { b.selectNoWeapon(); }, 5, 0 },
    };
    // Both names and the set are put back before each case, because the forget operations empty a
    // name and would otherwise change the cases after them.
    for (const Case& c : cases) {
        belt->weaponName = "pistol";
        belt->itemName = "mine";
        belt->activeSet = c.from;
        c.op(*belt);
        EXPECT_EQ(belt->activeSet, c.to) << c.what;
    }
    belt->forgetWeapon();
    EXPECT_TRUE(belt->weaponName.empty());
    belt->activeSet = BeltSet::Item;
    belt->returnToWeapon(); // no weapon left: the empty hands
    EXPECT_EQ(belt->activeSet, BeltSet::NoWeapon);

    // Indexed by set number. Set 1 is empty because the weapon was forgotten above, set 4 gives
    // the same item as set 2, set 5 the same name as set 0, and 6 gives an empty name.
    const char* names[] = { "knife", "", "mine", "cpc", "mine", "knife", "" };
    belt->itemName = "mine";
    for (int32_t set = 0; set <= 6; ++set) {
        belt->activeSet = set;
        EXPECT_EQ(belt->getSelectedName(), names[set]) << set;
    }
}

TEST_F(ItemBeltTest, TheCpcSetFailsWithoutItsToolAndUnknownToolsAreRecordedAnyway)
{
    // selectSet and selectEntry need the tool id of "cpc" and leave the set unchanged without it.
    // selectItem and setWeapon do not depend on the id, so they switch sets even for a name that
    // is not in the map.
    ToolNameMap.erase("cpc");
    ItemBelt* belt = GetItemBelt();
    belt->activeSet = BeltSet::Weapon;
    belt->selectSet(BeltSet::Pda);
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
    EXPECT_FALSE(belt->selectEntry("cpc"));
    belt->selectItem("cpc");
    EXPECT_EQ(belt->activeSet, BeltSet::Pda);
    belt->setWeapon("unknown");
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
    EXPECT_EQ(belt->weaponName, "unknown");
}

TEST_F(ItemBeltTest, ToolsWithoutAHeroWeaponGroupAreRefused)
{
    ItemBelt* belt = GetItemBelt();
    EXPECT_TRUE(belt->selectEntry("rifle"));
    EXPECT_FALSE(belt->selectEntry("big")); // id 250 would be group 25 of 10
    // The message carries the id, which shows that the name was found and the refusal came from
    // its group, not from an unknown name.
    EXPECT_NE(LogText().find("(tool 250)"), std::string::npos);
}

TEST_F(ItemBeltTest, RestoringAWeaponWithoutHeroModelKeepsTheHero)
{
    ItemBelt* belt = GetItemBelt();
    // The pistol is tool 12, hence group 1, slot 2. Its person of -1 means no hero model to switch
    // to, so the index 3 must survive while the weapon is still taken in hand.
    MainHeroIndex = 3;
    HeroWeaponSlots.slots[1][2].person = -1;
    belt->weaponName = "pistol";
    EXPECT_TRUE(belt->restoreWeapon());
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
    EXPECT_EQ(MainHeroIndex, 3);
    EXPECT_FALSE(belt->restoreWeapon()); // already in hand
    belt->activeSet = BeltSet::NoWeapon;
    // Unlike setWeapon, restoreWeapon refuses a name without a tool and keeps the current set.
    belt->weaponName = "unknown";
    EXPECT_FALSE(belt->restoreWeapon());
    EXPECT_EQ(belt->activeSet, BeltSet::NoWeapon);
}

TEST_F(ItemBeltTest, SettingAWeaponDropsTheOldOneUnlessItIsTheCar)
{
    ItemBelt* belt = GetItemBelt();
    const int32_t before = NumTools;
    belt->weaponName = "mhcar";
    belt->setWeapon("rifle");
    // Dropping a weapon would add a tool to the world, so an unchanged count shows that the car
    // was replaced without being dropped.
    EXPECT_EQ(NumTools, before);
    EXPECT_EQ(belt->weaponName, "rifle");
    EXPECT_EQ(belt->activeSet, BeltSet::Weapon);
}

TEST_F(ItemBeltTest, CashIsNeverNegativeAndReadsTruncated)
{
    ItemBelt* belt = GetItemBelt();
    struct Case {
        float cash;
        int change, result;
    } cases[] = {
        { 30.0f, -50, 0 },
        { 30.0f, -30, 0 },
        { 30.0f, -29, 1 },
        { 12.9f, 0, 12 },
        { 0.0f, 2147483647, 2147483520 },
    };
    // 30 - 50 would be -20 and is held at 0, while 12.9 reads as 12. In the last row 2147483647
    // has no exact float and would round up to 2147483648, which does not fit an int; the result
    // is the largest float below that, 2147483520.
    for (const Case& c : cases) {
        belt->heroCash = c.cash;
        belt->changeCash(c.change);
        EXPECT_EQ(belt->getCash(), c.result) << c.cash << " " << c.change;
        EXPECT_GE(belt->heroCash, 0.0f);
    }
}

TEST_F(ItemBeltTest, CollectedSubjectsAreFoundByExactName)
{
    ItemBelt* belt = GetItemBelt();
    // The list does hold an empty name, so the last check shows that an empty name is refused even
    // when it would match.
    belt->collectedNames = { "key", "" };
    EXPECT_TRUE(belt->hasItem("key"));
    EXPECT_FALSE(belt->hasItem("Key"));
    EXPECT_FALSE(belt->hasItem(""));
}

// Runs on the plain fixture, so the small sample files of ItemBeltTest are not written. The data
// folder is switched and the tool names loaded before the belt and the kits are created, as these
// take their values from that data.
TEST_F(BeltFixture, TheSampleDataArmsTheBeltAndTunesTheKits)
{
    UseRepositoryData();
    LoadToolsMapping();
    const ItemBelt* belt = GetItemBelt();
    EXPECT_EQ(belt->noWeaponName, "knife");
    EXPECT_EQ(belt->bodyName, "knife");
    EXPECT_EQ(belt->weaponNames, (Names { "knife", "pistol", "rifle", "grenade", "launcher", "molotov", "dartgun" }));
    EXPECT_EQ(belt->specSubjectNames, (Names { "health", "smallhealth", "armor", "mine" }));
    EXPECT_EQ(belt->subjectNames, Names { "money" });
    EXPECT_TRUE(belt->isWeapon(ToolIdFromName("knife")));
    EXPECT_FLOAT_EQ(CHealth().amount, 0.5f);
    EXPECT_FLOAT_EQ(CSmallHealth().amount, 0.25f);
    EXPECT_FLOAT_EQ(CArmor().amount, 1.0f);
    EXPECT_FLOAT_EQ(CHealthRegenerator().charge, 20.0f);
    EXPECT_FLOAT_EQ(CToolsFinder().charge, 30.0f);
    EXPECT_FLOAT_EQ(CNightVision().initialCharge, 60.0f);
}

TEST(ToolIds, SplitIntoGroupAndSlotWithVariantsAbove9900)
{
    struct Case {
        uint32_t id, group, slot;
        int32_t base;
        bool variant;
    } cases[] = {
        { 0, 0, 0, 0, false },
        { 5, 0, 5, 5, false },
        { 25, 2, 5, 25, false },
        { 9899, 989, 9, 9899, false },
        { 9900, 990, 0, 0, true },
        { 9925, 992, 5, 25, true },
    };
    for (const Case& c : cases) {
        // Both outputs start at 77, a value no case expects, so a result that was not written
        // would be noticed. For 9925 the slot is 5 and the group 992, while the base is 9925 -
        // 9900 = 25.
        uint32_t group = 77, slot = 77;
        SplitToolIdToSlot(c.id, group, slot);
        EXPECT_EQ(group, c.group) << c.id;
        EXPECT_EQ(slot, c.slot) << c.id;
        EXPECT_EQ(BaseToolId(int32_t(c.id)), c.base) << c.id;
        EXPECT_EQ(IsVariantToolId(int32_t(c.id)), c.variant) << c.id;
    }
}

} // namespace
