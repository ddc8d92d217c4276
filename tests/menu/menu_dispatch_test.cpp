// The element callback: every button, switcher, slider and check box by name and event code.
#include "core/frame_timing.h"
#include "menu_fixture.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_timed_effects.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/level_portals.h"

#include <functional>

// Each row opens a starting page, clicks one button and checks the page number together with an
// element of the new page. Both are needed: new_game leaves the number at 1, so only its visible
// button shows that the page changed, while the logo expected for credits is visible on other
// pages too, so there only the number tells.
TEST_F(MenuTest, ButtonClicksOpenTheirPages)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    struct Row {
        const char* button;
        int fromPage; // shown first with the page shower of that number (0: leave as is)
        int page; // page afterwards
        const char* visible; // an element that shows on the new page
    };
    const Row rows[] = {
        { "options", 1, 11, "MenuSwitcher_video_options" },
        { "back", 11, 1, "NameButtonnew_game" },
        { "quit", 1, 18, "text_question_quit" },
        { "not_quit", 18, 1, "NameButtonnew_game" },
        { "profile", 1, 2, "MenuList_player" },
        { "delete_player", 2, 4, "text_question_del_player" },
        { "del_no", 4, 2, "NameButtonnew_player" },
        { "new_player", 2, 3, "MenuTextEdit__editName" },
        { "video", 10, 11, "MenuBar_gamma" },
        { "sound", 10, 13, "MenuBar_sound_music" },
        { "cruelty", 10, 14, "MenuCheck_blood" },
        { "credits", 1, 5, "quorvelImage" },
        { "new_game", 1, 1, "NameButtonbegin_play" },
        { "control", 1, 7, "NameButtonforward" },
        { "main_control", 8, 7, "NameButtonforward" },
        { "other_control", 7, 8, "NameButtonflashlight" },
        { "mouse_control", 7, 9, "MenuBar_mouse_speed" },
        { "save", 1, 16, "NameButton12" },
        { "load", 1, 15, "NameButton14" },
        { "advance", 11, 12, "MenuCheck_SSAO" },
        { "del_yes", 1, 1, "NameButtonnew_game" }, // not a question page: nothing
        { "del_no", 10, 10, "NameButtonvideo" },
        { "default", 10, 10, "NameButtonvideo" },
    };
    for (const Row& r : rows) {
        // Returns to the main page first, so no row depends on where the one before it ended. Rows
        // that start from page 1 need nothing more and take the default branch. A new row with a
        // starting page that has no case below would silently click from the main page.
        m.ShowMainMenu();
        switch (r.fromPage) {
        case 2:
            m.ShowProfileMenu();
            break;
        case 4:
            m.ShowDeletePlayerQuestion();
            break;
        case 7:
            m.ShowMainControlMenu();
            break;
        case 8:
            m.ShowOtherControlMenu();
            break;
        case 10:
            m.ShowOptionsMenu();
            break;
        case 11:
            m.ShowVideoMenu();
            break;
        case 18:
            m.ShowQuitQuestion();
            break;
        default:
            break;
        }
        Click(r.button);
        EXPECT_EQ(m.m_page, r.page) << r.button;
        EXPECT_TRUE(Visible(r.visible)) << r.button << " " << r.visible;
    }
    // The "quit" row has only opened the question. The request is raised by confirming it with
    // quit_now.
    EXPECT_EQ(QuitRequested, 0);
    Click("quit_now");
    EXPECT_EQ(QuitRequested, 1);
    EXPECT_EQ(GraphicsQuality, -1); // advance: the preset becomes custom
}

TEST_F(MenuTest, SlotButtonsSelectAndTheRequestsNeedASlotAndARunningGame)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    m.ShowSaveMenu();
    // A single click only selects the slot. Saving takes the save_game button or a double click,
    // event code 4, on the slot.
    Click("05");
    EXPECT_EQ(m.m_selectedSlot, 5);
    Click("save_game"); // no game running
    Event("NameButton05", 4);
    EXPECT_EQ(m.m_saveRequested, 0);
    // A running level is not enough: with a dead hero the same click is still refused. Only when
    // both conditions hold does the double click raise the request.
    LevelRunning = 1;
    HeroDead = 1;
    Click("save_game");
    EXPECT_EQ(m.m_saveRequested, 0);
    HeroDead = 0;
    Event("NameButton05", 4);
    EXPECT_EQ(m.m_saveRequested, 1);

    m.ShowLoadMenu();
    // Opening the load page moves the selection to slot 14 and so drops the 5 picked on the save
    // page. A slot has to be clicked again before loading.
    EXPECT_EQ(m.m_selectedSlot, 14);
    EXPECT_FALSE(Visible("NameButtonload_game"));
    Click("09");
    Event("NameButton09", 4);
    EXPECT_EQ(m.m_loadRequested, 1);
    EXPECT_EQ(m.m_selectedSlot, 9);
    // Cleared by hand, so that the 1 expected next must come from the load_game button and not
    // from the double click before it.
    m.m_loadRequested = 0;
    Click("load_game");
    EXPECT_EQ(m.m_loadRequested, 1);
    Event("NameButtonoptions", 4); // a double click elsewhere: nothing
}

TEST_F(MenuTest, ReturnAndLastSaveLoadTheNewestSlotOrCloseTheMenu)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    // Without a save there is no newest slot, and the click must leave the request at 0.
    Click("last_save");
    EXPECT_EQ(m.m_loadRequested, 0);
    testing_support::WriteFile(m.m_profileDir + "save002/last.sav", "a");
    testing_support::WriteFile(m.m_profileDir + "save007/last.sav", "b");
    const auto t = std::filesystem::last_write_time(m.m_profileDir + "save002/last.sav");
    // Two files written one after the other may get slightly different times. Copying the time of
    // slot 2 to slot 7 makes the tie exact, so the result shows how a tie is settled.
    std::filesystem::last_write_time(m.m_profileDir + "save007/last.sav", t);
    EXPECT_EQ(m.FindNewestSaveSlot(), 2); // the same second: the lower slot
    std::filesystem::last_write_time(m.m_profileDir + "save007/last.sav", t + std::chrono::seconds(5));
    // The main page has not been shown again since the saves were written, so this button is still
    // hidden. The click reaches the callback all the same, which finds slot 7, now five seconds
    // newer, and requests it.
    Click("return");
    EXPECT_EQ(m.m_selectedSlot, 7);
    EXPECT_EQ(m.m_loadRequested, 1);
    EXPECT_FALSE(m.SaveSlotExists(15));
    // Converted to unsigned, -1 becomes the largest value, so this tries the far end of the range,
    // while 15 is the first number after the slots of the load page.
    EXPECT_FALSE(m.SaveSlotExists(unsigned(-1)));
    EXPECT_TRUE(m.SaveSlotExists(7));

    LevelRunning = 1;
    MenuState = 1;
    // Both saves are still there, but a running game comes first: the same button now closes the
    // menu and goes back to the game.
    Click("return");
    EXPECT_EQ(MenuState, 0);
    EXPECT_EQ(m.m_isOpen, 0);
}

TEST_F(MenuTest, ControlsWriteTheirSettings)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    m.ShowVideoMenu();
    // The pointer leads to the global setting, which is read again after the event. The restart
    // field says whether the change must bring up the restart notice.
    struct SwitcherRow {
        const char* name;
        int32_t* setting;
        bool restart;
    };
    const SwitcherRow switchers[]
        = { { "level_texture", &TextureQuality, true }, { "quality_shades", &ShadowQuality, true },
              { "video_options", &GraphicsQuality, true }, { "filter_texture", &TextureFilter, false } };
    for (const SwitcherRow& r : switchers) {
        // The notice stays up once shown, so it is hidden before each event. Otherwise
        // filter_texture, which needs no restart, would find it left from the rows before.
        gui->findElement("MenuText_need_restart")->setVisible(false);
        auto* sw = static_cast<SISwitcher*>(gui->findElement(std::string("MenuSwitcher_") + r.name));
        sw->setCurrent(1); // the texture filter offers two choices
        Event(sw->name(), 40);
        EXPECT_EQ(*r.setting, 1) << r.name;
        EXPECT_EQ(Visible("MenuText_need_restart"), r.restart) << r.name;
    }

    struct BarRow {
        const char* name;
        float value;
        int code;
    };
    // The volume bars run from 0 to 1 and are stored times 100, so 0.5 becomes 50, with a
    // tolerance of 1 for rounding. The mouse speed is scaled down instead: 0.4 becomes 0.004.
    // Gamma is the one that meets a limit, since 0.9 ends at 75.
    const BarRow bars[] = { { "gamma", 0.9f, 30 }, { "sound_effects", 0.5f, 32 }, { "sound_music", 0.3f, 33 },
        { "sound_speech", 0.7f, 30 }, { "mouse_speed", 0.4f, 30 } };
    for (const BarRow& r : bars) {
        auto* bar = static_cast<SIBar*>(gui->findElement(std::string("MenuBar_") + r.name));
        bar->setValue(r.value);
        Event(bar->name(), 31); // dragging started: nothing yet
        Event(bar->name(), r.code);
    }
    EXPECT_EQ(Gamma, 75); // held at 75
    EXPECT_NEAR(SoundVolume, 50, 1);
    EXPECT_NEAR(MusicVolume, 30, 1);
    EXPECT_NEAR(DynamicMusicVolume, 70, 1);
    EXPECT_NEAR(MouseSensitivity, 0.004f, 0.0002f);

    // The settings are read through functions that convert to int, so one table can hold globals
    // of different types, and the value is fetched after the event.
    struct CheckRow {
        const char* name;
        bool checked;
        std::function<int()> setting;
        int expected;
    };
    // Three boxes work in reverse, as their checked state switches something off: blood unchecked
    // gives 1, dead_body checked gives 0 and sound_mute unchecked gives 1. The others store the
    // state of the box as it is.
    const CheckRow checks[] = { { "blood", false, [] { return int(BloodEnabled); }, 1 },
        { "dead_body", true, [] { return int(DeadBodies); }, 0 },
        { "sound_mute", false, [] { return int(SoundActive); }, 1 }, { "SSAO", true, [] { return int(MenuSsao); }, 1 },
        { "DOF", false, [] { return int(MenuDof); }, 0 }, { "LoShadows", true, [] { return int(MenuLoShadows); }, 1 },
        { "mouseInverse", true, [] { return int(InvertMouse); }, 1 },
        { "drawDialogText", false, [] { return int(DialogSubtitles); }, 0 } };
    for (const CheckRow& r : checks) {
        auto* check = static_cast<SICheck*>(gui->findElement(std::string("MenuCheck_") + r.name));
        check->setChecked(r.checked);
        Event(check->name(), 50);
        EXPECT_EQ(r.setting(), r.expected) << r.name;
    }
}

TEST_F(MenuTest, DifficultyBoxesBehaveAsOneChoice)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    m.ShowNewGameMenu();
    auto box = [&](const char* d) { return static_cast<SICheck*>(gui->findElement(std::string("MenuCheck_") + d)); };
    EXPECT_TRUE(box("difficulties_fair")->m_checked);
    // setChecked changes this one box only. It is the event with code 50 that lets the callback
    // store the difficulty and clear the other boxes.
    box("difficulties_hard")->setChecked(true);
    Event("MenuCheck_difficulties_hard", 50);
    EXPECT_EQ(Difficulty, 2);
    EXPECT_FALSE(box("difficulties_fair")->m_checked);
    box("difficulties_hard")->setChecked(false); // clicking the checked box unchecks it ...
    Event("MenuCheck_difficulties_hard", 50);
    EXPECT_TRUE(box("difficulties_hard")->m_checked); // ... and the choice keeps it
    EXPECT_EQ(Difficulty, 2);
    // Codes 10 and 11 are the pointer entering and leaving. Here they show and hide the
    // description of a difficulty without choosing it.
    Event("MenuCheck_difficulties_easy", 10);
    EXPECT_TRUE(Visible("text_difficulties_easy"));
    Event("MenuCheck_difficulties_easy", 11);
    EXPECT_FALSE(Visible("text_difficulties_easy"));
}

TEST_F(MenuTest, HoverHighlightsALabelUnlessAKeyCaptureIsPending)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    auto* label = static_cast<SIStaticText*>(gui->findElement("MenuTextoptions"));
    Event("NameButtonoptions", 10);
    EXPECT_TRUE(label->m_colorLerpLoop);
    // While hovered, the label's colour swings in a loop towards a green part of 0. Leaving ends
    // the loop and sets the target back to 255.
    EXPECT_FLOAT_EQ(label->m_colorLerpTo.g, 0);
    Event("NameButtonoptions", 11);
    EXPECT_FALSE(label->m_colorLerpLoop);
    EXPECT_FLOAT_EQ(label->m_colorLerpTo.g, 255);
    // 0 is a real action, the first in the key table, so it counts as a pending capture and must
    // not be taken for "none". The loop was already off after the leave event, and the hover that
    // follows must not start it again.
    m.m_keyCaptureAction = 0;
    Event("NameButtonoptions", 10);
    EXPECT_FALSE(label->m_colorLerpLoop);
}

TEST_F(MenuTest, BeginPlayStartsANewGameWithTheStartLevel)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    testing_support::WriteFile(m.m_profileDir + "GameEnded", "");
    GameEndedFlag = 1;
    m.ShowNewGameMenu();
    // The start level is checked before anything is reset, so a refused start keeps the menu open
    // and leaves both the marker file and the flag in place.
    Click("begin_play"); // no start level: nothing changes
    EXPECT_EQ(MenuState, 1);
    EXPECT_TRUE(os::FileExists(m.m_profileDir + "GameEnded"));
    EXPECT_EQ(GameEndedFlag, 1);

    StartLevelName = "levels/sample/sample.txt";
    LocalFlags[3] = 7;
    LevelCounters[2047] = 1;
    HeroDead = 1;
    CurrentSaveSlot = 4;
    GameTime = 12;
    // What a previous game leaves: a script camera, the player's control taken away, used weapon slots, a timed
    // effect and the arrival cursor past the level's only arrival point.
    ScriptCameraActive = 1;
    MainHeroControlDisabled = 1;
    // These references point into the global slot table, so after the click they read what the new
    // game has put there.
    HeroWeaponSlot& carried = HeroWeaponSlots.slots[2][3];
    carried.person = 7; // a slot of the level's hero models
    carried.clip[0] = 5;
    HeroWeaponSlot& picked = HeroWeaponSlots.slots[4][0];
    picked.owned = 1;
    picked.reserve[1] = 9;
    HeroWeaponSlots.group = 4;
    TimedEffectSlots[6].used = 1;
    LevelPortals.assign(1, LevelPortal());
    LevelPortals[0].enabled = LevelPortals[0].isArrivalPoint = 1;
    LevelPortals[0].position[0] = 321;
    ArrivalCursor = 1;
    Click("begin_play");
    EXPECT_EQ(ScriptCameraActive, 0);
    EXPECT_EQ(MainHeroControlDisabled, 0);
    // This slot was never marked as owned above. Having a person assigned is what gets it handed
    // out, with a reserve of 200 and an empty clip, while the picked up slot without one is
    // emptied.
    EXPECT_EQ(carried.owned, 1);
    EXPECT_EQ(carried.reserve[0], 200u);
    EXPECT_EQ(carried.clip[0], 0u);
    EXPECT_EQ(picked.owned, 0);
    EXPECT_EQ(picked.reserve[1], 0u);
    EXPECT_EQ(HeroWeaponSlots.group, 0);
    EXPECT_EQ(HeroWeaponSlots.slot, 1);
    EXPECT_EQ(TimedEffectSlots[6].used, 0);
    EXPECT_FLOAT_EQ(HeroPosition.x, 321.0f); // the search for the arrival point starts again at the first portal
    // Puts back globals that would outlive this test. The checks that follow use none of them, so
    // the clean-up can stand before them.
    HeroWeaponSlots = HeroWeaponState();
    LevelPortals.clear();
    ArrivalCursor = 0;
    HeroPosition = vector3();
    EXPECT_EQ(MenuState, 0);
    EXPECT_EQ(m.m_isOpen, 0);
    EXPECT_FALSE(os::FileExists(m.m_profileDir + "GameEnded"));
    EXPECT_EQ(GameEndedFlag, 0);
    EXPECT_EQ(HeroDead, 0);
    EXPECT_EQ(LocalFlags[3], 0);
    EXPECT_EQ(LevelCounters[2047], 0);
    // 999 lies outside the slots 1 to 14 of the load page, so the new game is tied to none of them
    // and slot 4 is forgotten.
    EXPECT_EQ(CurrentSaveSlot, 999);
    EXPECT_EQ(GameTime, 0);
    EXPECT_NE(LogText().find("new game: first level [levels/sample/sample.txt]"), std::string::npos) << LogText();
}
