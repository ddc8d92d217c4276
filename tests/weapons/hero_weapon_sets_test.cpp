#include "person_fixture.h"
#include "persons/hero_state.h"
#include "weapons/hero_weapons.h"
#include "weapons/hud_pass.h"
#include "weapons/tool_tables.h"
#include "weapons/trigger_weapons.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kRifle = 9911, kPistol = 9900;

// Hero model files for some slots of the grid, written into the fixture's data folder.
class HeroModelGridTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        Write("models/hero.msh", meshgen::Write(PersonMesh()));
        Write("models/animation/base/00.anm", persongen::WriteAnm(persongen::SampleBaseSet()));
        persongen::PerFile per;
        per.meshPath = "models/hero.msh";
        for (const char* name : { "00", "01", "30", "32" })
            Write(std::string("persons/mhero_00") + name + ".per", persongen::WritePer(per));
        HeroWeaponSlots = HeroWeaponState();
        HeroWeaponSet = HeroWeaponSetApplied = 0;
        HeroFirstGroup = HeroFirstSlot = -1;
        for (auto& set : HeroWeaponSetStore)
            for (auto& group : set)
                for (HeroWeaponSlot& s : group)
                    s = HeroWeaponSlot();
        ToolShotViews.clear();
        ToolShotView rifle;
        rifle.modes[0].usesAmmo = 1;
        rifle.modes[0].clipSize = 30;
        ToolShotViews[kRifle] = rifle;
    }
    void TearDown() override
    {
        HeroWeaponSlots = HeroWeaponState();
        HeroWeaponSet = HeroWeaponSetApplied = 0;
        ToolShotViews.clear();
        std::fill(std::begin(HeroGroupSlotCount), std::end(HeroGroupSlotCount), 0);
        PersonFixture::TearDown();
    }
};

TEST_F(HeroModelGridTest, GridLoadsOneHiddenHeroModelPerSlotFile)
{
    // The slot in hand has no model: the first model of the grid becomes the hero.
    HeroWeaponSlots.group = 5;
    HeroWeaponSlots.slot = 5;
    InitHeroWeaponPersons();
    ASSERT_EQ(PersonCount, 4);
    EXPECT_EQ(HeroGroupSlotCount[0], 2);
    EXPECT_EQ(HeroGroupSlotCount[1], 0);
    EXPECT_EQ(HeroGroupSlotCount[3], 3); // slots 0 and 2 loaded
    EXPECT_EQ(HeroWeaponSlots.slots[3][1].person, -1);
    EXPECT_EQ(HeroWeaponSlots.slots[3][2].person, 3);
    EXPECT_EQ(HeroFirstGroup, 0);
    EXPECT_EQ(HeroFirstSlot, 0);
    EXPECT_EQ(MainHeroIndex, 0);
    EXPECT_EQ(HeroWeaponSlots.group, 0);
    EXPECT_EQ(HeroWeaponSlots.slot, 0);
    for (int i = 0; i < PersonCount; ++i) {
        EXPECT_EQ(Models[i]->enabled, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(Models[i]->partyMember, 1) << i;
        EXPECT_EQ(Models[i]->vertexBuffer, nullptr) << i;
    }
    // Both sets know the models of the first slots.
    EXPECT_EQ(HeroSetPerson[0][3][2], 3);
    EXPECT_EQ(HeroSetPerson[1][0][1], 1);

    // The second load (a new level) keeps a current slot that has a model.
    ReleasePersons();
    HeroWeaponSlots.group = 3;
    HeroWeaponSlots.slot = 2;
    InitHeroWeaponPersons();
    EXPECT_EQ(MainHeroIndex, HeroWeaponSlots.slots[3][2].person);
    EXPECT_EQ(Models[MainHeroIndex]->enabled, 1);
    EXPECT_EQ(Models[HeroWeaponSlots.slots[0][0].person]->enabled, 0);
}

TEST_F(HeroModelGridTest, WeaponSetSwapKeepsEachSetsSlots)
{
    InitHeroWeaponPersons();
    Models[1]->toolState.toolId = kRifle; // the model of group 0, slot 1 holds the rifle
    HeroWeaponSlots.slots[0][0].owned = 1;
    HeroWeaponSlots.slots[0][0].reserve[0] = 77;
    HeroHealth = 40.0f;

    // A trigger asks for set 1; the HUD applies it in the next frame.
    ASSERT_TRUE(SetHeroModelSet(1));
    EXPECT_FLOAT_EQ(HeroHealth, 100.0f);
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].reserve[0], 77u);
    SwapHeroWeaponSet();
    EXPECT_EQ(HeroWeaponSetApplied, 1);
    EXPECT_EQ(HeroWeaponSlots.group, 0);
    EXPECT_EQ(HeroWeaponSlots.slot, 1);
    EXPECT_EQ(MainHeroIndex, 1);
    EXPECT_EQ(Models[1]->enabled, 1);
    EXPECT_EQ(Models[0]->enabled, 0);
    const HeroWeaponSlot& taken = HeroWeaponSlots.slots[0][1];
    EXPECT_EQ(taken.toolId, kRifle);
    EXPECT_EQ(taken.owned, 1);
    EXPECT_EQ(taken.clip[0], 30u);
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].reserve[0], 0u); // set 1 starts empty
    const int32_t setOneCounts[10] = { 2, 1, 2, 0, 0, 0, 0, 0, 0, 0 };
    for (int g = 0; g < 10; ++g)
        EXPECT_EQ(HeroGroupSlotCount[g], setOneCounts[g]) << g;
    SwapHeroWeaponSet(); // applied already: nothing changes
    EXPECT_EQ(MainHeroIndex, 1);

    // Back to set 0: its slots come back as they were left.
    HeroHealth = 40.0f;
    ASSERT_TRUE(SetHeroModelSet(0));
    SwapHeroWeaponSet();
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].reserve[0], 77u);
    EXPECT_EQ(HeroWeaponSlots.slot, 0);
    EXPECT_EQ(MainHeroIndex, 0);
    EXPECT_EQ(Models[0]->enabled, 1);
    EXPECT_EQ(Models[1]->enabled, 0);
    EXPECT_EQ(HeroGroupSlotCount[1], 3);
    // Sets other than 0 and 1 are refused.
    EXPECT_FALSE(SetHeroModelSet(2));
    EXPECT_FALSE(SetHeroModelSet(-1));
    EXPECT_EQ(HeroWeaponSet, 0);
}

} // namespace
