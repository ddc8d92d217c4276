// Player profiles in a private user data folder: create, choose, delete, hostile names and links.
#include "core/string_utils.h"
#include "menu_fixture.h"

#include <functional>

namespace fs = std::filesystem;

namespace {
std::string ReadCurrentUser(const std::string& profile)
{
    return testing_support::ReadFile(profile + "curUser.info");
}
} // namespace

TEST_F(MenuTest, CreateChooseAndDeletePlayers)
{
    CGameMenu& m = Menu();
    EXPECT_EQ(m.m_page, 2);
    auto* edit = static_cast<SITextEdit*>(gui->findElement("MenuTextEdit__editName"));
    edit->setText(u"Anna");
    Click("name_ok");
    EXPECT_EQ(m.m_playerName, "Anna");
    EXPECT_EQ(m.m_profileDir, Profile() + "Anna/");
    EXPECT_TRUE(fs::is_directory(Profile() + "Anna"));
    EXPECT_EQ(ReadCurrentUser(Profile()), "Anna");
    EXPECT_EQ(m.m_page, 2);
    EXPECT_TRUE(static_cast<SIButton*>(gui->findElement("NameButtonchoose_player"))->m_enabled);

    edit->m_text.clear(); // the player typed nothing
    Event("MenuTextEdit__editName", 22); // Enter with an empty name
    EXPECT_EQ(m.m_playerName, "Player");
    EXPECT_EQ(PlayerList, (std::set<std::u16string> { u"Anna", u"Player" }));

    LevelRunning = 1;
    gui->selectListBoxText("MenuList_player", u"Anna");
    Click("choose_player"); // a game runs: the question first
    EXPECT_EQ(m.m_page, 19);
    Click("del_yes");
    EXPECT_EQ(m.m_playerName, "Anna");
    EXPECT_EQ(LevelRunning, 0); // another player: the running game ends
    EXPECT_EQ(m.m_page, 1);

    testing_support::WriteFile(Profile() + "Anna/save001/last.sav", "x");
    gui->selectListBoxText("MenuList_player", u"Anna");
    m.ShowDeletePlayerQuestion();
    Click("del_yes");
    EXPECT_FALSE(fs::exists(Profile() + "Anna"));
    EXPECT_EQ(PlayerList, (std::set<std::u16string> { u"Player" }));
    EXPECT_EQ(m.m_playerName, "Player");
    EXPECT_EQ(ReadCurrentUser(Profile()), "Player");
    EXPECT_TRUE(fs::is_directory(Profile()));
}

TEST_F(MenuTest, TheMenuStartsWithTheStoredPlayerAndTheGameEndedMarker)
{
    MakeCurrentPlayer("Bo");
    testing_support::WriteFile(Profile() + "Bo/GameEnded", "");
    fs::create_directories(Profile() + "Cy");
    fs::create_directories(Profile() + "Locked");
    fs::permissions(Profile() + "Locked", fs::perms::owner_write, fs::perm_options::remove);
    CGameMenu& m = Menu();
    EXPECT_EQ(m.m_playerName, "Bo");
    EXPECT_EQ(GameEndedFlag, 1);
    EXPECT_EQ(PlayerList, (std::set<std::u16string> { u"Bo", u"Cy" }));
    EXPECT_EQ(m.m_page, 1);
    fs::permissions(Profile() + "Locked", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(MenuTest, HostileAndOverlongNamesAreRefused)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    const std::u16string refused[] = { u"..", u".", u"../x", u"a/b", u"a\\b", u" ", u"C:x", u"~", u"a%b", u"\t",
        u"x\u2028", std::u16string(33, u'a') };
    for (const std::u16string& name : refused) {
        EXPECT_FALSE(IsValidPlayerName(name)) << WideToString(name);
        EXPECT_FALSE(m.ChoosePlayer(name)) << WideToString(name);
        EXPECT_EQ(m.m_playerName, "Anna");
    }
    for (const std::u16string& name :
        { std::u16string(u"Jo Ann"), std::u16string(u"x_1-2"), std::u16string(u"Zo\u00eb"), std::u16string(32, u'a') })
        EXPECT_TRUE(IsValidPlayerName(name)) << WideToString(name);
    EXPECT_TRUE(fs::is_directory(GetUserDataDir()));
    EXPECT_EQ(PlayerList.size(), 1u);
}

TEST_F(MenuTest, TenPlayersAtMost)
{
    for (int i = 0; i < 9; ++i)
        fs::create_directories(Profile() + "P" + std::to_string(i));
    MakeCurrentPlayer("P0");
    CGameMenu& m = Menu();
    EXPECT_TRUE(m.ChoosePlayer(u"Tenth"));
    EXPECT_EQ(m.m_playerName, "Tenth");
    EXPECT_EQ(PlayerCount, 10);
    EXPECT_FALSE(m.ChoosePlayer(u"Eleventh"));
    EXPECT_EQ(m.m_playerName, "Tenth");
    EXPECT_FALSE(fs::exists(Profile() + "Eleventh"));
    auto* list = static_cast<SIListBox*>(gui->findElement("MenuList_player"));
    EXPECT_EQ(list->rowCount(), 10);
}

TEST_F(MenuTest, DeletingAPlayerNeverFollowsLinksOutOfItsFolder)
{
    testing_support::TempDir outside;
    testing_support::WriteFile(outside / "keep.txt", "precious");
    fs::create_directories(outside / "folder");
    testing_support::WriteFile(outside / "folder/inner.txt", "precious");
    MakeCurrentPlayer("Anna");
    fs::create_directories(Profile() + "Anna/save001");
    fs::create_symlink(outside / "folder", Profile() + "Anna/save001/linked_folder");
    fs::create_symlink(outside / "keep.txt", Profile() + "Anna/linked_file");
    CGameMenu& m = Menu();
    gui->selectListBoxText("MenuList_player", u"Anna");
    m.DeletePlayer();
    EXPECT_FALSE(fs::exists(Profile() + "Anna"));
    EXPECT_EQ(testing_support::ReadFile(outside / "keep.txt"), "precious");
    EXPECT_EQ(testing_support::ReadFile(outside / "folder/inner.txt"), "precious");

    // A linked folder itself is never treated as a folder to empty.
    fs::create_directory_symlink(outside.path(), Profile() + "Link");
    EXPECT_FALSE(DeleteFolderTree(Profile() + "Link"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(MenuTest, AHostileNameInTheStoredCurrentPlayerIsNotChosen)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    m.SaveCurrentPlayer();
    EXPECT_EQ(ReadCurrentUser(Profile()), "Anna");
    // curUser.info naming a hostile player is ignored at start-up: no player is chosen from it.
    CGameMenu::DestroyForTests();
    PlayerList.clear();
    testing_support::WriteFile(Profile() + "curUser.info", "..");
    gui.reset();
    gui = std::make_unique<ScripInterfaceManager>();
    CGameMenu& again = Menu();
    EXPECT_TRUE(again.m_playerName.empty());
    EXPECT_EQ(again.m_page, 2);
    EXPECT_TRUE(fs::is_directory(Profile()));
}

TEST_F(MenuTest, ChoosingAPlayerOnAFullDiskKeepsTheStoredPlayer)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    // The temporary beside the file takes no bytes, as on a full disk.
    fs::create_symlink("/dev/full", Profile() + "curUser.info.new");
    EXPECT_TRUE(m.ChoosePlayer(u"Bo"));
    EXPECT_EQ(ReadCurrentUser(Profile()), "Anna");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Profile() + "curUser.info.new")));
    EXPECT_NE(LogText().find("Could not write"), std::string::npos);
    EXPECT_TRUE(m.ChoosePlayer(u"Cy"));
    EXPECT_EQ(ReadCurrentUser(Profile()), "Cy");
}

// "curUser.info" names the player by one line of a plain file: a line end of another system is no part of the
// name; a folder or a device there names nobody, and a file without a line end is read no further than a name
// can be long.
TEST_F(MenuTest, TheStoredCurrentPlayerIsOneLineOfAPlainFile)
{
    fs::create_directories(Profile() + "Anna");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string player;
    };
    const Case cases[] = {
        { "CR LF", [](const std::string& p) { testing_support::WriteFile(p, "Anna\r\n"); }, "Anna" },
        { "two lines", [](const std::string& p) { testing_support::WriteFile(p, "Anna\nBo"); }, "Anna" },
        { "folder", [](const std::string& p) { fs::create_directories(p); }, "" },
        { "link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "" },
        { "no line end", [](const std::string& p) { testing_support::WriteFile(p, std::string(1 << 20, 'a')); }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGameMenu::DestroyForTests();
        PlayerList.clear();
        fs::remove_all(Profile() + "curUser.info");
        c.make(Profile() + "curUser.info");
        gui.reset();
        gui = std::make_unique<ScripInterfaceManager>();
        CGameMenu& m = Menu();
        EXPECT_EQ(m.m_playerName, c.player);
        EXPECT_EQ(m.m_page, c.player.empty() ? 2 : 1);
        EXPECT_FALSE(PlayerList.count(u"Player"));
    }
    fs::remove_all(Profile() + "curUser.info");
}

// The menu built for the first time over a level that runs already (started with "-loadlevel") takes the stored
// player without ending that level: Escape's menu offers to continue it.
TEST_F(MenuTest, TheFirstPlayerOfTheRunKeepsTheRunningLevel)
{
    MakeCurrentPlayer("Tester");
    LevelRunning = 1;
    CGameMenu& m = Menu();
    EXPECT_EQ(m.m_playerName, "Tester");
    EXPECT_EQ(LevelRunning, 1);
    m.InitMainMenu();
    m.ShowMainMenu();
    EXPECT_TRUE(Visible("NameButtonreturn"));
    EXPECT_TRUE(m.GameRunning());
}

// A name that cannot be a player is refused where it was typed: the page stays, says why and empties the field.
TEST_F(MenuTest, ARefusedNameIsSaidOnThePage)
{
    MakeCurrentPlayer("Anna");
    CGameMenu& m = Menu();
    m.ShowNewPlayerMenu();
    auto* edit = static_cast<SITextEdit*>(gui->findElement("MenuTextEdit__editName"));
    edit->setText(u"a/b");
    Click("name_ok");
    EXPECT_EQ(m.m_page, 3);
    EXPECT_EQ(m.m_playerName, "Anna");
    EXPECT_TRUE(Visible("MenuText_name_refused"));
    EXPECT_FALSE(static_cast<SIStaticText*>(gui->findElement("MenuText_name_refused"))->getText().empty());
    EXPECT_EQ(edit->getText(), u"");

    edit->setText(u"\u0410\u043d\u044f"); // letters of another alphabet make a name
    Click("name_ok");
    EXPECT_EQ(m.m_page, 2);
    EXPECT_EQ(m.m_playerName, WideToString(u"\u0410\u043d\u044f"));
    EXPECT_FALSE(Visible("MenuText_name_refused"));
}
