// The game menu on the repository's data, a recording device, a 1024 x 768 screen, a private log and a
// private user data folder.
#pragma once

#include "../gui/gui_fixture.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/game_main.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"

#include <filesystem>
#include <set>

class MenuTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_repo = std::make_unique<testing_support::ScopedCurrentDir>(testing_support::RepoDataDir());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        ResetUserDataDirForTests();
        CGameMenu::DestroyForTests();
        PlayerList.clear();
        GameEndedFlag = 0;
        LevelRunning = 0;
        HeroDead = 0;
        MenuState = 1;
        QuitRequested = 0;
        Difficulty = 1;
        StartLevelName.clear();
        LoadConfig(); // start-up values and key bindings: no user copy exists yet
        ScreenWidth = 1024; // the screen of the fixture, not the configuration's start-up size
        ScreenHeight = 768;
    }

    void TearDown() override
    {
        CGameMenu::DestroyForTests();
        gui.reset();
        DestroyFileSystem();
        m_repo.reset();
        ResetUserDataDirForTests();
        GuiTest::TearDown();
    }

    std::string Profile() { return GetUserDataDir() + "Profile/"; }

    // A player folder made before the menu starts, and "curUser.info" naming it.
    void MakeCurrentPlayer(const std::string& name)
    {
        std::filesystem::create_directories(Profile() + name);
        testing_support::WriteFile(Profile() + "curUser.info", name);
    }

    CGameMenu& Menu()
    {
        CGameMenu* menu = CGameMenu::Get();
        EXPECT_NE(menu, nullptr);
        return *menu;
    }

    bool Visible(const std::string& name)
    {
        SIInterfaceElement* e = gui->m_elements.count(name) ? gui->m_elements[name] : nullptr;
        return e && e->m_visible;
    }

    // The names of the visible elements among those the menu names (prefix + list entries, texts).
    std::set<std::string> VisibleMenuElements()
    {
        CGameMenu& m = Menu();
        std::set<std::string> names;
        auto add = [&](const std::string& n) {
            if (Visible(n))
                names.insert(n);
        };
        for (const std::string& b : m.m_buttons)
            add(m.m_buttonPrefix + b);
        for (const std::string& s : m.m_switchers)
            add(m.m_switcherPrefix + s);
        for (const std::string& b : m.m_bars)
            add(m.m_barPrefix + b);
        for (const std::string& c : m.m_checks)
            add(m.m_checkPrefix + c);
        for (const std::string& t : m.m_extraElements)
            add(t);
        for (const char* n : { "MenuTextEdit__editName", "MenuList_player", "MenuList_image", "MenuSaveLoadScreen",
                 "MenuText_need_restart" })
            add(n);
        return names;
    }

    // The element's callback as the GUI calls it.
    void Event(const std::string& name, int32_t code)
    {
        SIInterfaceElement* e = gui->findElement(name);
        ASSERT_NE(e, nullptr) << name;
        GameMenuElementCallback(e, code);
    }
    void Click(const std::string& button) { Event("NameButton" + button, 3); }

    testing_support::ScopedUserDataDir m_user;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_repo;
};
