// The player's entity as the sample level's load makes it.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "persons/person.h"
#include "sample_level_fixture.h"

#include <gtest/gtest.h>

namespace {

class PlayerEntityTest : public SampleLevelFixture { };

constexpr int kCapRadius = 4, kCapHeight = 5; // role-play parameter indices

} // namespace

// The hero counts as one of the hero's models: the player's entity gets the player's ability set (the carry
// ability among them), and its controller has the shape of the player's description, not the defaults the
// role-play ability starts with.
TEST_F(PlayerEntityTest, SampleHeroGetsThePlayersAbilitiesAndDescribedController)
{
    CEntity* player = game.m_pEM->GetPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetPerson(), nullptr);
    EXPECT_EQ(player->GetPerson()->partyMember, 1);
    const bool present[kAbilitySlotCount] = { true, false, false, true, true, true, false, false, true, true };
    for (int slot = 0; slot < kAbilitySlotCount; ++slot)
        EXPECT_EQ(player->GetAbility(slot) != nullptr, present[slot]) << "slot " << slot;

    const CRpgAb* rpg = player->GetAbility<CRpgAb>(kRpgSlot);
    const CMoverAb* mover = player->GetAbility<CMoverAb>(kMoverSlot);
    ASSERT_NE(rpg, nullptr);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetController(), nullptr);
    const float radius = rpg->GetParamFloat(kCapRadius), height = rpg->GetParamFloat(kCapHeight);
    EXPECT_NE(radius, 0.3f) << "the description sets its own shape";
    EXPECT_NE(height, 0.5f);
    EXPECT_FLOAT_EQ(mover->GetController()->getRadius(), radius);
    EXPECT_FLOAT_EQ(mover->GetController()->getHeight(), height);
}
