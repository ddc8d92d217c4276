#include "core/GameMgr.h"
#include "map_fixture.h"
#include "persons/persons.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>

namespace {

class LevelWeaponsTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        ClearWeapons();
        InfiniteBullets = 0;
    }
    static void ClearWeapons()
    {
        HeroWeaponSlots = HeroWeaponState();
        for (auto& set : HeroWeaponSetStore)
            for (auto& group : set)
                for (HeroWeaponSlot& s : group)
                    s = HeroWeaponSlot();
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        ReleaseNakModels(); // the level's tables are freed here, not left for a later test to drop
        HeroWeaponSlots = HeroWeaponState();
        InfiniteBullets = 0;
        MapFixture::TearDown();
    }
};

// The sample level's weapon list (the pistol "9912 60 0", the rifle "9925 120 0", the knife "9905 0 0" and the
// hand-held computer "9970 0 0") hands the hero those weapons on a developer start, in his table and in both stored
// weapon sets; a player's start reads no list.
TEST_F(LevelWeaponsTest, SampleWeaponListReachesTheHerosSlots)
{
    struct Listed {
        int group, slot;
        uint32_t reserve;
    };
    const Listed listed[] = { { 1, 2, 60 }, { 2, 5, 120 }, { 0, 5, 0 }, { 7, 0, 0 } };
    UseRepositoryData();
    for (int developerStart : { 0, 1 }) {
        SCOPED_TRACE(developerStart);
        ClearWeapons();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", developerStart));
        const uint8_t given = developerStart ? 1 : 0;
        for (const Listed& w : listed) {
            SCOPED_TRACE(w.group * 10 + w.slot);
            const HeroWeaponSlot& s = HeroWeaponSlots.slots[w.group][w.slot];
            EXPECT_EQ(s.owned, given);
            EXPECT_EQ(s.reserve[0], developerStart ? w.reserve : 0u);
            EXPECT_EQ(s.reserve[1], 0u);
            if (w.slot < kHeroSetStoredSlots)
                for (auto& set : HeroWeaponSetStore) {
                    EXPECT_EQ(set[w.group][w.slot].owned, given);
                    EXPECT_EQ(set[w.group][w.slot].reserve[0], developerStart ? w.reserve : 0u);
                }
        }
        EXPECT_EQ(HeroWeaponSlots.slots[0][0].owned, 0); // not in the list
        game.release();
        ReleasePersons();
    }
}

// Entries outside the hero's weapon ids are ignored; without a list every used slot gets full reserves and the
// clip of the tool its model holds.
TEST_F(LevelWeaponsTest, ListEntriesOutsideTheHerosWeaponsAreIgnored)
{
    const LevelWeaponEntry entries[] = { { 9899, 5, 5 }, { 9999, 6, 6 }, { 9998, 7, -3 }, { 9935, 8, 9 } };
    ApplyLevelWeaponList(entries, 4, false);
    EXPECT_EQ(HeroWeaponSlots.slots[9][8].reserve[0], 7u);
    EXPECT_EQ(HeroWeaponSlots.slots[9][8].reserve[1], 0u); // a negative reserve gives none
    EXPECT_EQ(HeroWeaponSlots.slots[3][5].reserve[1], 9u);
    int owned = 0;
    for (auto& group : HeroWeaponSlots.slots)
        for (HeroWeaponSlot& s : group)
            owned += s.owned;
    EXPECT_EQ(owned, 2);

    HeroGroupSlotCount[2] = 2;
    ApplyLevelWeaponList(nullptr, 0, true);
    EXPECT_EQ(HeroWeaponSlots.slots[2][1].owned, 1);
    EXPECT_EQ(HeroWeaponSlots.slots[2][1].reserve[0], 999u);
    EXPECT_EQ(HeroWeaponSlots.slots[2][1].reserve[1], 99u);
    EXPECT_EQ(HeroWeaponSlots.slots[2][2].owned, 0); // beyond the group's count
    HeroGroupSlotCount[2] = 0;
}

} // namespace
