// The menu built from the shipped descriptions: element names, rectangles, labels and what each page shows.
#include "menu_fixture.h"

namespace {

// Builds a set of element names to compare with VisibleMenuElements(): the first list gets the
// "NameButton" prefix, the second is taken as written. Items({ "back" }, { "MenuList_player" })
// gives "NameButtonback" and "MenuList_player". Being a set, it ignores the order in which a row
// lists its names, and a name listed twice counts once.
std::set<std::string> Items(std::initializer_list<const char*> buttons, std::initializer_list<const char*> others = {})
{
    std::set<std::string> s;
    for (const char* b : buttons)
        s.insert(std::string("NameButton") + b);
    for (const char* o : others)
        s.insert(o);
    return s;
}

} // namespace

// Checks the name lists the menu keeps against the elements the GUI holds. The player is made
// current before the menu is created, because a menu without one starts on the player page.
TEST_F(MenuTest, BuildsEveryElementFromTheShippedDescriptionsWithoutErrors)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    // The two index marks split this list: the key buttons run from 44 to 68, which makes 25, and
    // 56 divides them into twelve from "forward" to "whistle" and thirteen after them. Adding a
    // menu button in front of them shifts the size and both marks together.
    EXPECT_EQ(m.m_buttons.size(), 69u); // the menu buttons, then 25 key buttons
    EXPECT_EQ(m.m_firstKeyButton, 44);
    EXPECT_EQ(m.m_otherKeysStart, 56);
    EXPECT_EQ(m.m_buttons[44], "forward");
    EXPECT_EQ(m.m_buttons[55], "whistle");
    // A button needs two elements under the same short name, the button itself and its label.
    // Looking them up by type also catches a name that exists but belongs to another kind of
    // element.
    for (const std::string& b : m.m_buttons) {
        EXPECT_NE(gui->findElementOfType(m.m_buttonPrefix + b, kSIButton), nullptr) << b;
        EXPECT_NE(gui->findElementOfType(m.m_textPrefix + b, kSIStaticText), nullptr) << b;
    }
    for (const std::string& s : m.m_switchers)
        EXPECT_NE(gui->findElementOfType(m.m_switcherPrefix + s, kSISwitcher), nullptr) << s;
    for (const std::string& b : m.m_bars)
        EXPECT_NE(gui->findElementOfType(m.m_barPrefix + b, kSIBar), nullptr) << b;
    for (const std::string& c : m.m_checks)
        EXPECT_NE(gui->findElementOfType(m.m_checkPrefix + c, kSICheck), nullptr) << c;
    // These names are complete already, so no prefix is added, and they are of mixed kinds, so the
    // type is left open.
    for (const std::string& t : m.m_extraElements)
        EXPECT_NE(gui->findElement(t), nullptr) << t;
    // The log is read after the lookups, so it covers the whole build. The search is for plain
    // substrings: a harmless log row that happens to contain "needs" or "wrong" fails this test
    // too, which is why the log is printed with the failure.
    const std::string log = LogText();
    for (const char* word : { "not found", "failed", "wrong", "cannot be read", "needs", "no box" })
        EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
}

TEST_F(MenuTest, LabelsRectanglesAndKeyTextsComeFromTheTables)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    struct Label {
        const char* element;
        const char16_t* text;
    };
    const Label labels[] = { { "MenuTextreturn", u"Continue" }, { "MenuTextnew_game", u"New game" },
        { "MenuTextquit_now", u"Yes" }, { "MenuTextarmor", u"Armour" }, { "MenuTextscreen_param", u"Screen size" },
        { "MenuTextgamma", u"Brightness" }, { "MenuTextmouse_speed", u"Mouse speed" },
        { "MenuText_need_restart", u"Some changes take effect after a restart." } };
    for (const Label& l : labels)
        EXPECT_EQ(gui->getStaticTextWText(l.element), l.text) << l.element;

    // A button of 128 x 32 texels at (640, 244) of the 1024 x 768 layout; its label is lowered by a tenth of
    // the button's height and starts at its centre.
    SIRect b;
    // Positions come back as fractions of the screen, not as pixels. The right edge is 640 + 128 =
    // 768, giving 768 / 1024 = 0.75, and the bottom is 244 + 32 = 276. A failed lookup ends the
    // test here, since the comparisons below would have no valid rectangle to work on.
    ASSERT_EQ(gui->getElementPosition("NameButtonnew_game", &b.left, &b.top, &b.right, &b.bottom), 1);
    EXPECT_FLOAT_EQ(b.left, 640.0f / 1024);
    EXPECT_FLOAT_EQ(b.top, 244.0f / 768);
    EXPECT_FLOAT_EQ(b.right, 768.0f / 1024);
    EXPECT_FLOAT_EQ(b.bottom, 276.0f / 768);
    SIRect l;
    ASSERT_EQ(gui->getElementPosition("MenuTextnew_game", &l.left, &l.top, &l.right, &l.bottom), 1);
    // The centre of the button is (640 + 768) / 2 = 704. The label's top is 244 + 32 / 10 = 247.2
    // layout pixels, compared with a small tolerance because the tenth is computed in floating
    // point.
    EXPECT_FLOAT_EQ(l.left, 704.0f / 1024);
    EXPECT_NEAR(l.top, b.top + (b.bottom - b.top) / 10, 1e-6);
    // A key label is a box as wide as its button directly to its left.
    SIRect k, kl;
    gui->getElementPosition("NameButtonforward", &k.left, &k.top, &k.right, &k.bottom);
    gui->getElementPosition("MenuTextforward", &kl.left, &kl.top, &kl.right, &kl.bottom);
    EXPECT_FLOAT_EQ(kl.right, k.left);
    EXPECT_FLOAT_EQ(kl.left, k.left - (k.right - k.left));
    // The key text is a child of its button and names the bound control.
    SIInterfaceElement* keyText = gui->findElement("NameButtonforward_text");
    // Stops the test when the child is missing, because the next check dereferences it.
    ASSERT_NE(keyText, nullptr);
    EXPECT_EQ(keyText->parent(), gui->findElement("NameButtonforward"));
    LoadKeyTokens();
    // The expected text is derived from the live binding in entry 0 of the table, not spelled out,
    // so another default key for "forward" does not break this check.
    EXPECT_EQ(gui->getStaticTextWText("NameButtonforward_text"), GetKeyCodeName(ActionKeyTable[0]));
    // The background pictures with their queues.
    const SIInterfaceElement* sky1 = gui->findElement("BackGroundSky_1");
    const SIInterfaceElement* city2 = gui->findElement("BackGroundCity_2");
    const SIInterfaceElement* sky2 = gui->findElement("BackGroundSky_2");
    ASSERT_TRUE(sky1 && city2 && sky2);
    EXPECT_EQ(sky1->m_renderQueue, 10);
    EXPECT_EQ(city2->m_renderQueue, 13);
    EXPECT_FLOAT_EQ(sky2->m_rect.bottom, 0.66f);
    (void)m;
}

// Shows the pages one after another on the same menu, without hiding anything in between. Each
// page must therefore also hide what the previous one left, and comparing whole sets finds
// leftovers as well as missing elements.
TEST_F(MenuTest, EachPageShowsItsElements)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    EXPECT_EQ(m.m_page, 1);
    struct Page {
        const char* name;
        void (CGameMenu::*show)();
        int page;
        std::set<std::string> shown;
    };
    // The order of the last two rows matters. The new game page keeps the number of the page it
    // was opened from: 19 here is left by the change player question, while the new_game click in
    // the dispatch test stays on 1. The load page offers slots 01 to 14 but the save page only 01
    // to 12, so 13 and 14 cannot be picked for saving.
    const Page pages[] = {
        { "main", &CGameMenu::ShowMainMenu, 1,
            Items({ "new_game", "load", "save", "options", "control", "credits", "quit", "profile" }) },
        { "profile", &CGameMenu::ShowProfileMenu, 2,
            Items(
                { "new_player", "choose_player", "delete_player", "back" }, { "MenuList_player", "MenuList_image" }) },
        { "new player", &CGameMenu::ShowNewPlayerMenu, 3,
            Items({ "name_ok" }, { "MenuTextEdit__editName", "MenuList_player", "MenuList_image" }) },
        { "delete question", &CGameMenu::ShowDeletePlayerQuestion, 4,
            Items({ "del_yes", "del_no" }, { "text_question_del_player" }) },
        { "credits", &CGameMenu::ShowCredits, 5, {} },
        { "main keys", &CGameMenu::ShowMainControlMenu, 7,
            Items({ "main_control", "other_control", "mouse_control", "default", "back", "forward", "backward", "left",
                      "right", "attack", "use", "running", "block", "PDA", "nextSubject", "prevSubject", "useTools",
                      "whistle" },
                { "text_weapon_keys" }) },
        { "other keys", &CGameMenu::ShowOtherControlMenu, 8,
            Items({ "main_control", "other_control", "mouse_control", "default", "back", "flashlight", "first_aid",
                "first_aid_big", "heat_visor", "mine", "regenerator", "armor", "quickSave", "quickLoad", "screenshoot",
                "jump", "crouch" }) },
        { "mouse", &CGameMenu::ShowMouseMenu, 9,
            Items({ "main_control", "other_control", "mouse_control", "default", "back" },
                { "MenuBar_mouse_speed", "MenuCheck_mouseInverse" }) },
        { "options", &CGameMenu::ShowOptionsMenu, 10, Items({ "video", "sound", "cruelty", "back", "default" }) },
        { "video", &CGameMenu::ShowVideoMenu, 11,
            Items({ "video", "sound", "cruelty", "back", "default", "advance" },
                { "MenuSwitcher_video_options", "MenuSwitcher_screen_param", "MenuSwitcher_level_texture",
                    "MenuSwitcher_filter_texture", "MenuBar_gamma", "MenuCheck_drawDialogText" }) },
        { "advanced", &CGameMenu::ShowAdvancedVideoMenu, 12,
            Items({ "video", "sound", "cruelty", "back", "default" },
                { "MenuCheck_SSAO", "MenuCheck_Parallax", "MenuCheck_Sunrays", "MenuCheck_Bump", "MenuCheck_MBlur",
                    "MenuCheck_VolRays", "MenuCheck_LoShadows", "MenuCheck_Hdr", "MenuCheck_Specular",
                    "MenuCheck_LightsNearClip", "MenuCheck_Grass", "MenuCheck_DOF" }) },
        { "sound", &CGameMenu::ShowSoundMenu, 13,
            Items({ "video", "sound", "cruelty", "back", "default" },
                { "MenuBar_sound_effects", "MenuBar_sound_music", "MenuCheck_sound_mute" }) },
        { "cruelty", &CGameMenu::ShowCrueltyMenu, 14,
            Items({ "video", "sound", "cruelty", "back", "default" }, { "MenuCheck_blood", "MenuCheck_dead_body" }) },
        { "load", &CGameMenu::ShowLoadMenu, 15,
            Items({ "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "back" },
                { "MenuSaveLoadScreen" }) },
        { "save", &CGameMenu::ShowSaveMenu, 16,
            Items({ "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "back" },
                { "MenuSaveLoadScreen" }) },
        { "death", &CGameMenu::ShowDeathMenu, 17, Items({ "last_save", "load", "back" }) },
        { "quit", &CGameMenu::ShowQuitQuestion, 18, Items({ "quit_now", "not_quit" }, { "text_question_quit" }) },
        { "change player", &CGameMenu::ShowChangePlayerQuestion, 19,
            Items({ "del_yes", "del_no" }, { "text_question_change_player" }) },
        { "new game", &CGameMenu::ShowNewGameMenu, 19,
            Items({ "begin_play", "back" },
                { "text_difficulties", "MenuCheck_difficulties_easy", "MenuCheck_difficulties_fair",
                    "MenuCheck_difficulties_hard" }) },
    };
    for (const Page& p : pages) {
        (m.*p.show)();
        EXPECT_EQ(m.m_page, p.page) << p.name;
        EXPECT_EQ(VisibleMenuElements(), p.shown) << p.name;
        // The backdrop and the logo stay visible on every page of the table. They are in none of
        // the expected sets, so VisibleMenuElements() has to leave them out, as it does the button
        // labels, which are checked separately below.
        for (const char* background :
            { "BackGroundSky_1", "BackGroundCity_1", "BackGroundSky_2", "BackGroundCity_2", "quorvelImage" })
            EXPECT_TRUE(Visible(background)) << p.name << " " << background;
        for (const std::string& b : p.shown) {
            // rfind with position 0 tests for the prefix only. The prefix has 10 characters, so
            // "NameButtonback" leads to the label "MenuTextback". Lists, switchers, bars and check
            // boxes are skipped.
            if (b.rfind("NameButton", 0) == 0) {
                EXPECT_TRUE(Visible("MenuText" + b.substr(10))) << p.name << " label of " << b;
            }
        }
    }
    // Hiding everything differs from changing the page: it also takes away the logo, and the page
    // number becomes 0, which none of the pages above uses.
    m.HideAll();
    EXPECT_EQ(m.m_page, 0);
    EXPECT_TRUE(VisibleMenuElements().empty());
    EXPECT_FALSE(Visible("quorvelImage"));
}

// No player is made current here, and that alone changes the page the menu starts on.
TEST_F(MenuTest, WithoutAPlayerTheMenuStartsOnThePlayerPageAndTheMainPageOpensIt)
{
    CGameMenu& m = Menu();
    EXPECT_EQ(m.m_page, 2);
    EXPECT_TRUE(m.m_playerName.empty());
    EXPECT_FALSE(Visible("NameButtonback")); // no player to go back with
    EXPECT_FALSE(gui->findElementOfType("NameButtonchoose_player", kSIButton) == nullptr);
    // The button exists but is disabled, which a check of its visibility would not tell.
    EXPECT_FALSE(static_cast<SIButton*>(gui->findElement("NameButtonchoose_player"))->m_enabled);
    // The main page has nothing to offer without a player (a failed level load returns to it): the player
    // page opens instead of an empty screen.
    m.m_page = 0;
    // The page number was set to 0 just before, so the 2 expected next must come from this call
    // and cannot be left over from the start of the menu.
    m.ShowMainMenu();
    EXPECT_EQ(m.m_page, 2);
    EXPECT_TRUE(Visible("NameButtonnew_player"));
    EXPECT_FALSE(VisibleMenuElements().empty());
}

TEST_F(MenuTest, RebuildingAfterAPlayerWasChosenGivesTheSameElements)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    const size_t elements = gui->m_elements.size();
    // A second build has to replace the first. If the names were appended instead, the list would
    // hold 138 buttons. The replaced elements leave the GUI only in its next update, so the
    // element count is comparable only after that.
    m.InitMainMenu();
    gui->update(0.02f); // deferred deletions
    EXPECT_EQ(m.m_buttons.size(), 69u); // the menu buttons, then 25 key buttons
    EXPECT_EQ(gui->m_elements.size(), elements);
    EXPECT_EQ(gui->getStaticTextWText("MenuTextquit_now"), u"Yes");
}

TEST_F(MenuTest, ReturnIsOfferedForARunningGameOrASaveButNeverAfterTheGameWasCompleted)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    EXPECT_FALSE(Visible("NameButtonreturn"));
    // Slot 3 is the directory save003 with a last.sav in it. The content "x" is no real save, so
    // the button depends on the file being there. The page has to be shown again each time,
    // because that is when the button's visibility is decided.
    testing_support::WriteFile(m.m_profileDir + "save003/last.sav", "x");
    m.ShowMainMenu();
    EXPECT_TRUE(Visible("NameButtonreturn"));
    GameEndedFlag = 1;
    m.ShowMainMenu();
    EXPECT_FALSE(Visible("NameButtonreturn"));
    GameEndedFlag = 0;
    // Removing the save leaves the running level as the only reason to offer the button, so the
    // last check covers that case by itself.
    std::filesystem::remove_all(m.m_profileDir + "save003");
    LevelRunning = 1;
    m.ShowMainMenu();
    EXPECT_TRUE(Visible("NameButtonreturn"));
}

// The alpha moves by 500 a second, starting upwards, and is held at 0 and 255 where it turns. From
// 250, 0.1 s would give 300, so it stops at 255; 0.4 s takes off 200, leaving 55; another 0.4 s
// would give -145, so it stops at 0; 0.01 s then adds 5. The part of a step beyond a limit is
// dropped, not reflected.
TEST_F(MenuTest, LogoAlphaStopsExactlyAtItsTurningPoints)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    SIInterfaceElement* logo = gui->findElement("quorvelImage");
    logo->setAlpha(250);
    m.Update(0.1f);
    EXPECT_FLOAT_EQ(logo->getAlpha(), 255);
    m.Update(0.4f);
    EXPECT_FLOAT_EQ(logo->getAlpha(), 55);
    m.Update(0.4f);
    EXPECT_FLOAT_EQ(logo->getAlpha(), 0);
    m.Update(0.01f);
    EXPECT_FLOAT_EQ(logo->getAlpha(), 5);
}
