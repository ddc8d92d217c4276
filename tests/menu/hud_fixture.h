// The HUD over a played level: the main hero as person 0 of a one-person entity set, with 100 of 100 HP, no
// armour out of 50 and no regeneration, frame steps of a tenth of a second, and the level's HUD.
#pragma once

#include "../Entity/entity_fixture.h"
#include "../gui/gui_fixture.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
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
        m_hero = entity_test::MakePerson("persons/hero.per");
        Models[0] = m_hero.get();
        PersonCount = 1;
        MainHeroIndex = 0;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        game.m_pEM = m_em.get();
        rpg = m_em->GetPlayer() ? dynamic_cast<CRpgAb*>(m_em->GetPlayer()->GetAbility(kRpgSlot)) : nullptr;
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
        game.m_pEM = nullptr;
        m_em.reset();
        Models[0] = nullptr;
        PersonCount = 0;
        HeroWeaponSlots = HeroWeaponState();
    }

    std::unique_ptr<Person> m_hero;
    std::unique_ptr<CEntityManager> m_em;
    CRpgAb* rpg = nullptr;
    Hud* hud = nullptr;
};
