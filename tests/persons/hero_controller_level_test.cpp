// The level load sets the main-hero controller up from the data of the repository.
#include "core/GameMgr.h"
#include "data_level_fixture.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/persons.h"
#include "world/load3d.h"

#include <gtest/gtest.h>

namespace {

class HeroControllerLevelTest : public DataLevelFixture { };

} // namespace

TEST_F(HeroControllerLevelTest, TheLevelLoadSetsTheControllerUpFromTheShippedData)
{
    MainHeroController& c = MainHero_Controller;
    c.dynamicDamage = DynamicDamage();
    std::fill(std::begin(c.splatTextures), std::end(c.splatTextures), 5);
    FlashlightAvailable = 1;
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    const std::string startup = StartupText();
    EXPECT_NE(startup.find("MainHero_Controller.Init Ok"), std::string::npos);
    for (int i = 0; i < kHeroSplatSlots; ++i)
        EXPECT_EQ(c.splatTextures[i] != -1, i < 7) << i;
    EXPECT_EQ(c.dynamicDamage.NumQuickLoad, 3);
    EXPECT_GT(c.dynamicDamage.Damage, 0.0f);
    EXPECT_EQ(FlashlightAvailable, 0);
    EXPECT_EQ(c.activeActions[14], 98);
    // The hero of the sample level plays its idle through the controller's actions.
    ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
    EXPECT_TRUE(c.PlayAction(0));
}
