#include "belt_fixture.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"
#include "persons/persons.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"

#include <gtest/gtest.h>

namespace {

class ItemBeltScriptTest : public BeltFixture {
protected:
    void SetUp() override
    {
        BeltFixture::SetUp();
        HeroWeaponSlots = HeroWeaponState();
        m_savedController = MainHero_Controller;
    }
    void TearDown() override
    {
        MainHero_Controller = m_savedController;
        HeroWeaponSlots = HeroWeaponState();
        BeltFixture::TearDown();
    }
    MainHeroController m_savedController;
};

// "cash" sets the cash to the number of its text (never below 0); without a text it fails and changes nothing.
TEST_F(ItemBeltScriptTest, CashCommandSetsTheCash)
{
    struct Case {
        const char* args;
        float result;
        int cash;
    };
    const Case cases[] = { { "-5", 1, 0 }, { "", 0, 300 }, { "250", 1, 250 }, { "12abc", 1, 12 }, { "abc", 1, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ItemBelt* belt = GetItemBelt();
        belt->changeCash(300 - belt->getCash());
        EXPECT_EQ(CashCommand("cash", c.args), c.result);
        EXPECT_EQ(belt->getCash(), c.cash);
    }
    // Without a player the health and armour commands have nothing to set, but only an empty text fails.
    EXPECT_EQ(SetHealthCommand("set_health", ""), 0.0f);
    EXPECT_EQ(SetArmorCommand("set_armor", "50"), 1.0f);
}

TEST_F(ItemBeltScriptTest, MotionFrameIsTruncated)
{
    for (const auto& [frame, expected] : { std::pair { 12.9f, 12u }, { 0.4f, 0u }, { -3.0f, 0u } }) {
        MainHero_Controller.channelA.frame = frame;
        EXPECT_EQ(GetMainHeroMotionFrame(), expected) << frame;
    }
}

// The car takes the hero with the view limits of the car; each activation saves the limits in force, so after
// two activations leaving the car restores the car's limits. A slot without hero person is refused.
TEST_F(ItemBeltScriptTest, CarSavesAndRestoresTheViewLimits)
{
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(AllocPerson(i), nullptr);
    PersonCount = 2;
    MainHeroIndex = 0;
    Models[0]->inUse = 1;
    HeroWeaponSlots.slots[0][5].person = 0;
    HeroWeaponSlots.slots[9][1].person = 1;
    const float walking[4] = { 1.0f, -1.0f, 3.0f, -3.0f };
    std::copy(walking, walking + 4, MainHero_Controller.viewLimits);
    const float car[4] = { 0.7853982f, -0.7853982f, 0.87266463f, -1.5707964f };

    ActivateMainHeroCar(9, 31, 0, vector3(1, 2, 3), 0.5f); // no hero person there
    EXPECT_EQ(MainHeroIndex, 0);
    EXPECT_EQ(MainHero_Controller.viewLimits[0], walking[0]);

    ActivateMainHeroCar(9, 1, 0, vector3(100, 20, 300), 0.5f);
    EXPECT_EQ(MainHeroIndex, 1);
    EXPECT_EQ(Models[0]->inUse, 0);
    EXPECT_EQ(Models[1]->inUse, 1);
    EXPECT_EQ(Models[1]->position.x, 100.0f);
    EXPECT_EQ(HeroYaw, 0.5f);
    EXPECT_EQ(MainHero_Controller.carView, 1);
    EXPECT_FLOAT_EQ(MainHero_Controller.carHeading, -1.5707964f);
    EXPECT_EQ(GetItemBelt()->weaponName, "mhcar");
    EXPECT_EQ(GetItemBelt()->activeSet, BeltSet::Weapon);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(MainHero_Controller.viewLimits[k], car[k]);
        EXPECT_EQ(MainHero_Controller.savedViewLimits[k], walking[k]);
    }

    ActivateMainHeroCar(9, 1, 0, vector3(100, 20, 300), 0.5f);
    DeactivateMainHeroCar(0, 5, vector3(7, 8, 9), -0.25f);
    EXPECT_EQ(MainHeroIndex, 0);
    EXPECT_EQ(Models[0]->position.z, 9.0f);
    EXPECT_EQ(MainHero_Controller.carView, 0);
    EXPECT_EQ(MainHero_Controller.carHeading, 0.0f);
    EXPECT_EQ(GetItemBelt()->weaponName, "noweapon");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(MainHero_Controller.viewLimits[k], car[k]);
}

} // namespace
