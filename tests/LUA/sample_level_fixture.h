// The sample level of data/ loaded as the program loads it, with physics on, and the game's Lua state.
#pragma once

#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "map_fixture.h"
#include "menu/game_menu.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "world/load3d.h"

#include <lua.hpp>
#include <string>

class SampleLevelFixture : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        PrepareData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        // The player is the hero model of the weapon in hand, loaded after the scene's own persons.
        const HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(MainHeroIndex, slot->person);
        ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
        m_hero = MainHeroIndex;
        L = GetLuaState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        LevelRunning = 0;
        MapFixture::TearDown();
    }

    // The data folder the level is loaded from: the repository's.
    virtual void PrepareData() { UseRepositoryData(); }

    // How often a text stands in the log so far.
    size_t LogCount(const std::string& text) const
    {
        const std::string log = m_log.Text();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // Script code with every "HERO" standing for the player's person index.
    std::string WithHero(std::string code) const
    {
        const std::string index = std::to_string(m_hero);
        for (size_t at = code.find("HERO"); at != std::string::npos; at = code.find("HERO", at + index.size()))
            code.replace(at, 4, index);
        return code;
    }

    lua_State* L = nullptr;
    int m_hero = -1; // the person the player controls
    uint8_t m_savedPhysics = 0;
};
