// The HUD over a played level: the main hero as person 0 of a one-person entity set, with 100 of 100 HP, no
// armour out of 50 and no regeneration, frame steps of a tenth of a second, and the level's HUD.
#pragma once

#include "../Entity/entity_fixture.h"
#include "../gui/gui_fixture.h"
#include "core/frame_timing.h"
#include "menu/HelpString.h"
#include "menu/Hud.h"
#include "menu/menu_state.h"
#include "persons/hero_state.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"

#include <memory>

class HudFixture : public GuiTest {
protected:
    // After GuiTest::SetUp and the HUD texture.
    void StartHud()
    {
        m_hero = std::make_unique<entity_test::LoneHero>();
        rpg = m_hero->Rpg();
        ASSERT_NE(rpg, nullptr);
        rpg->SetParamFloat(kRpgMaxHP, 100);
        rpg->SetParamFloat(kRpgHP, 100);
        rpg->SetParamFloat(kRpgMaxArmor, 50);
        rpg->SetParamFloat(kRpgArmor, 0);
        rpg->SetParamFloat(48, 1000); // no regeneration unless a test asks for it
        FrameTiming.frameTime = 0.1f;
        GetSimClock().frameStep = 0.1f;
        MenuState = 0;
        hud = Hud::Get();
        ASSERT_NE(hud, nullptr);
    }
    // Before GuiTest::TearDown.
    void EndHud()
    {
        Hud::Release();
        HelpString::Release();
        ReleaseItemBelt();
        m_hero.reset();
        HeroWeaponSlots = HeroWeaponState();
    }

    std::unique_ptr<entity_test::LoneHero> m_hero;
    CRpgAb* rpg = nullptr;
    Hud* hud = nullptr;
};
