// The real executable on the sample level: a quick save with its key, then the soldier fights the hero, then a
// quick load with its key puts both back where the save found them, the hero with his hit points of then. The
// hero who dies in the damage zone, after a new game or a level given on the command line, gets the menu's death
// page; no save is made of him, and its Load and Continue bring back the saved game with a living hero.
#include "game_process.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Ask;
using e2e::GameProcess;

namespace {

constexpr int kSoldier = 1, kGuard = 3;
constexpr int kScanF5 = 62, kScanF9 = 66; // the shipped keys of quick save and quick load
constexpr int kScanEscape = 41, kScanUp = 82; // Escape, and the up arrow: forward in the shipped bindings
constexpr int kScanR = 21; // reload
constexpr int kDeathPage = 17, kLoadPage = 15;
constexpr int kWidth = 640, kHeight = 480;

struct Point {
    float x = 0, y = 0, z = 0;
};

float Distance(const Point& a, const Point& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

bool SoldierAt(GameProcess& game, Point& at)
{
    const std::string line = "test driver: person " + std::to_string(kSoldier) + " at ";
    std::string t;
    float hp = 0;
    return Ask(game, "persons", line, t) && std::sscanf(t.c_str(), "%f %f %f hp %f", &at.x, &at.y, &at.z, &hp) == 4;
}

bool HeroAt(GameProcess& game, Point& at)
{
    std::string t;
    if (!Ask(game, "trace 1", "test driver: trace ", t))
        return false;
    const size_t hero = t.find(" hero ");
    return hero != std::string::npos && std::sscanf(t.c_str() + hero, " hero %f %f %f", &at.x, &at.y, &at.z) == 3;
}

bool HeroHp(GameProcess& game, float& hp)
{
    std::string t;
    if (!Ask(game, "belt", "test driver: belt ", t))
        return false;
    const size_t at = t.find(" hp ");
    return at != std::string::npos && std::sscanf(t.c_str() + at, " hp %f", &hp) == 1;
}

// Holds the key down until the start-up log shows the line once more than before.
bool PressUntilStartupLine(GameProcess& game, int scan, const std::string& line)
{
    const auto count = [&] { return e2e::CountLines(game.StartupLog(), line); };
    const size_t before = count();
    game.Send("key " + std::to_string(scan) + " 1");
    const bool seen = game.WaitFor([&] { return count() > before; }, 60s);
    game.Send("key " + std::to_string(scan) + " 0");
    return seen;
}

// The menu as the driver reports it: MenuState, its page, the hero's death flag and the buttons shown.
struct MenuSeen {
    int state = -1, page = -1, open = -1, dead = -1;
    std::string buttons;
    bool Shows(const std::string& button) const
    {
        return (buttons + " ").find(" " + button + " ") != std::string::npos;
    }
};

bool ReadMenu(GameProcess& game, MenuSeen& menu)
{
    std::string t;
    if (!Ask(game, "menu", "test driver: menu state ", t))
        return false;
    char buttons[512] = {};
    const int n = std::sscanf(t.c_str(), "%d page %d open %d dead %d buttons%511[^\n<]", &menu.state, &menu.page,
        &menu.open, &menu.dead, buttons);
    menu.buttons = buttons;
    return n >= 4;
}

bool WaitForPage(GameProcess& game, int page, MenuSeen& menu, std::chrono::seconds limit = 90s)
{
    return game.WaitFor([&] { return ReadMenu(game, menu) && menu.state != 0 && menu.page == page; }, limit);
}

// A menu button's centre on the 640 x 480 screen: the buttons (128 x 32) are placed on the 1024 x 768 screen.
void ClickButton(GameProcess& game, int left, int top)
{
    game.Click((left + 64) * kWidth / 1024, (top + 16) * kHeight / 768);
}

void PressKey(GameProcess& game, int scan)
{
    game.Send("key " + std::to_string(scan) + " 1");
    std::this_thread::sleep_for(400ms);
    game.Send("key " + std::to_string(scan) + " 0");
    std::this_thread::sleep_for(800ms);
}

// The hero walks into room B's damage zone (5 hit points a game second) down to his last hit point and dies
// there; a quick save key pressed over his body saves nothing; the fade then opens the death page.
void DieInTheDamageZone(GameProcess& game)
{
    e2e::StandAt(game, 1360, 250, 1000, 150, 250);
    game.Send("console set_health 1");
    float hp = 1;
    ASSERT_TRUE(game.WaitFor([&] { return HeroHp(game, hp) && hp <= 0.0f; }, 60s)) << "hp " << hp;
    const size_t saves = e2e::CountLines(game.StartupLog(), "SaveGame Ok");
    PressKey(game, kScanF5);
    MenuSeen menu;
    ASSERT_TRUE(WaitForPage(game, kDeathPage, menu))
        << "no death page: menu state " << menu.state << " page " << menu.page << " buttons" << menu.buttons;
    EXPECT_EQ(menu.dead, 1);
    for (const char* button : { "last_save", "load", "back" })
        EXPECT_TRUE(menu.Shows(button)) << button << " not shown; shown:" << menu.buttons;
    EXPECT_FALSE(menu.Shows("return"));
    EXPECT_FALSE(menu.Shows("save"));
    EXPECT_EQ(e2e::CountLines(game.StartupLog(), "SaveGame Ok"), saves) << "a dead hero was saved";
    // Escape (the page's Back) goes to the main page, not into a dead game, and a second Escape keeps the menu.
    PressKey(game, kScanEscape);
    ASSERT_TRUE(ReadMenu(game, menu));
    EXPECT_EQ(menu.state, 1);
    EXPECT_EQ(menu.page, 1);
    EXPECT_TRUE(menu.Shows("load")) << "shown:" << menu.buttons;
    PressKey(game, kScanEscape);
    ASSERT_TRUE(ReadMenu(game, menu));
    EXPECT_EQ(menu.state, 1) << "Escape went back into the dead game";
    EXPECT_EQ(game.HtmlLog().find("element with name [NameButton"), std::string::npos)
        << "the menu's buttons were missing";
}

TEST(SavedGameFlow, AQuickLoadPutsTheSoldierAndTheHeroBackWhereTheQuickSaveFoundThem)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    // The soldier stands still until the save is made.
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    // The hero at the east end of room B, in the soldier's sight once his brains work.
    e2e::StandAndLook(game, 1100, 120, 460, -250);
    std::this_thread::sleep_for(500ms);
    Point soldier, hero;
    float hp = 0;
    ASSERT_TRUE(SoldierAt(game, soldier));
    ASSERT_TRUE(HeroAt(game, hero));
    ASSERT_TRUE(HeroHp(game, hp));
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF5, "SaveGame Ok")) << "the quick save key saved nothing";
    const std::string slot = game.Folder() + "Profile/Tester/save014/";
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(slot + "last.sav") && fs::exists(slot + "slot.sum"); }, 30s));

    // The soldier goes for the hero until he has moved or hurt him; the hero steps aside.
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    game.Send("behaviour " + std::to_string(kSoldier) + " 1");
    Point now;
    float hpNow = hp;
    ASSERT_TRUE(game.WaitFor(
        [&] { return SoldierAt(game, now) && HeroHp(game, hpNow) && (Distance(now, soldier) > 50 || hpNow < hp); },
        90s))
        << "the soldier neither moved nor hurt the hero";
    e2e::StandAt(game, 300, 300, 600, 120, 300);
    Point moved;
    ASSERT_TRUE(HeroAt(game, moved));
    ASSERT_GT(Distance(moved, hero), 100.0f);

    e2e::HoldOff(game, { kSoldier });
    // The saved level is the running one: it is restored in place.
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF9, "LoadSavedGame Ok")) << "the quick load key loaded nothing";
    std::this_thread::sleep_for(1s);
    Point soldierBack, heroBack;
    float hpBack = 0;
    ASSERT_TRUE(SoldierAt(game, soldierBack));
    ASSERT_TRUE(HeroAt(game, heroBack));
    ASSERT_TRUE(HeroHp(game, hpBack));
    EXPECT_LT(Distance(soldierBack, soldier), 20.0f) << "the soldier is at " << soldierBack.x << " " << soldierBack.z
                                                     << ", saved at " << soldier.x << " " << soldier.z;
    EXPECT_LT(Distance(heroBack, hero), 20.0f)
        << "the hero is at " << heroBack.x << " " << heroBack.z << ", saved at " << hero.x << " " << hero.z;
    EXPECT_EQ(hpBack, hp);
    EXPECT_EQ(game.Quit(), 0);
}

// The last text of the help line over the game, as the driver reports it (it shows for a few seconds).
std::string HelpLine(GameProcess& game)
{
    std::string t;
    if (!Ask(game, "help", "test driver: help line shown ", t))
        return "?";
    const size_t open = t.find('[');
    return open == std::string::npos ? "?" : t.substr(open + 1, t.find(']', open) - open - 1);
}

// Holds the key for two seconds (many frames, however fast they come) and lets it go.
void HoldKey(GameProcess& game, int scan)
{
    game.Send("key " + std::to_string(scan) + " 1");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(e2e::RunFrames(game, 4));
    game.Send("key " + std::to_string(scan) + " 0");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(e2e::RunFrames(game, 2));
}

// The same without asking the game for its frames, for a game that cannot write its log: three seconds of holding.
void HoldKeyUnseen(GameProcess& game, int scan)
{
    game.Send("key " + std::to_string(scan) + " 1");
    std::this_thread::sleep_for(3s);
    game.Send("key " + std::to_string(scan) + " 0");
    std::this_thread::sleep_for(2s);
}

// The quick keys as a player meets them: a held key saves or loads once and says so on the screen; a slot whose
// save was cut off between its two folder renames is loaded; on a full disk the save and the load say that they
// failed, the slot stays as it was, and once there is room again both work.
TEST(SavedGameFlow, TheQuickKeysActOncePerPressSayHowItWentAndSurviveAFullDisk)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    const auto count = [&](const char* line) { return e2e::CountLines(game.StartupLog(), line); };

    size_t saves = count("SaveGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    EXPECT_EQ(count("SaveGame Ok"), saves + 1) << "a held quick save key saved more than once";
    EXPECT_EQ(HelpLine(game), "Game saved");
    size_t loads = count("LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    ASSERT_TRUE(game.WaitFor([&] { return count("LoadSavedGame Ok") > loads; }, 60s));
    ASSERT_TRUE(e2e::RunFrames(game, 10));
    EXPECT_EQ(count("LoadSavedGame Ok"), loads + 1) << "a held quick load key loaded more than once";
    EXPECT_EQ(HelpLine(game), "Game loaded");
    // The saved physics holds no joint that the load cannot make again (the rope's links, which the rope builds).
    EXPECT_EQ(game.Output().find("could not be created"), std::string::npos) << game.Output();
    const std::string scene = testing_support::ReadFile(game.Folder() + "Profile/Tester/save014/sample/sample.xml");
    EXPECT_NE(scene.find("<PhysicsCollection"), std::string::npos);
    EXPECT_EQ(scene.find("actor0=\"-1\" actor1=\"-1\""), std::string::npos);

    // A kill between the renames: the slot's folder is gone, its old one lies beside it.
    const std::string slot = game.Folder() + "Profile/Tester/save014";
    fs::rename(slot, slot + ".old");
    loads = count("LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    EXPECT_TRUE(game.WaitFor([&] { return count("LoadSavedGame Ok") > loads; }, 60s)) << "the slot was not offered";
    EXPECT_TRUE(fs::exists(slot + "/last.sav"));
    ASSERT_TRUE(e2e::RunFrames(game, 10));

    // A full disk: no file of the game may grow.
    const std::string before = testing_support::ReadFile(slot + "/last.sav");
    // (Nothing can be asked of the game meanwhile: its log cannot grow either.)
    ASSERT_TRUE(game.LimitFileSize(1));
    HoldKeyUnseen(game, kScanF5);
    ASSERT_TRUE(game.LimitFileSize(0));
    EXPECT_EQ(HelpLine(game), "The game could not be saved.");
    EXPECT_EQ(testing_support::ReadFile(slot + "/last.sav"), before) << "the failed save changed the slot";
    ASSERT_TRUE(game.LimitFileSize(1));
    HoldKeyUnseen(game, kScanF9);
    ASSERT_TRUE(game.LimitFileSize(0));
    EXPECT_EQ(HelpLine(game), "The saved game could not be loaded.");

    // Room again: both work.
    saves = count("SaveGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    EXPECT_EQ(count("SaveGame Ok"), saves + 1);
    EXPECT_EQ(HelpLine(game), "Game saved");
    loads = count("LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    EXPECT_TRUE(game.WaitFor([&] { return count("LoadSavedGame Ok") > loads; }, 60s));
    EXPECT_EQ(game.Quit(), 0);
}

// Every file under the folder with its size, one a line.
std::string Listing(const std::string& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        lines.push_back(fs::relative(entry.path(), folder).generic_string() + " "
            + (entry.is_regular_file() ? std::to_string(entry.file_size()) : "folder"));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A read-only profile: the quick save says that it failed and leaves no file of the profile changed, added or
// half-written; once the profile can be written again, the quick load brings back the earlier save. (Root writes
// through a folder's permissions: there the game is stopped from writing by a file size limit of one byte, which
// binds root too, and its logs cannot grow meanwhile either.)
TEST(SavedGameFlow, AQuickSaveIntoAReadOnlyProfileChangesNothingAndTheEarlierSaveLoads)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    e2e::StandAt(game, 400, 300, 400, 150, 800);
    Point saved;
    ASSERT_TRUE(HeroAt(game, saved));
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    ASSERT_EQ(HelpLine(game), "Game saved");

    e2e::StandAt(game, 300, 300, 600, 120, 300);
    const std::string profile = game.Folder() + "Profile";
    const std::string before = Listing(profile);
    const std::string slot = testing_support::ReadFile(profile + "/Tester/save014/last.sav");
    const bool root = geteuid() == 0;
    const auto readOnly = [&](bool on) {
        if (root)
            return game.LimitFileSize(on ? 1 : 0);
        const auto mode = on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all;
        for (const auto& entry : fs::recursive_directory_iterator(profile))
            if (entry.is_directory())
                fs::permissions(entry.path(), mode);
        fs::permissions(profile, mode);
        return true;
    };
    ASSERT_TRUE(readOnly(true));
    if (root) {
        HoldKeyUnseen(game, kScanF5);
    } else {
        ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    }
    ASSERT_TRUE(readOnly(false));
    EXPECT_EQ(HelpLine(game), "The game could not be saved.");
    EXPECT_EQ(Listing(profile), before) << "the failed save left the profile changed";
    EXPECT_EQ(testing_support::ReadFile(profile + "/Tester/save014/last.sav"), slot);

    const size_t loads = e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok") > loads; }, 60s));
    EXPECT_EQ(HelpLine(game), "Game loaded");
    ASSERT_TRUE(e2e::RunFrames(game, 5));
    Point back;
    ASSERT_TRUE(HeroAt(game, back));
    EXPECT_LT(Distance(back, saved), 20.0f) << "the hero is at " << back.x << " " << back.z;
    EXPECT_EQ(game.Quit(), 0);
}

// The legacy renderer's frame: its quick save has a message of its own, and its quick load drops the files a level
// exit would have carried into the next level (they belong to no saved game).
TEST(SavedGameFlow, TheLegacyFramesQuickKeysHaveTheirOwnMessageAndDropTheCarriedFiles)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Send("console d 0"); // before the start-up load: the legacy renderer
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    const auto count = [&](const char* line) { return e2e::CountLines(game.StartupLog(), line); };
    const size_t saves = count("SaveGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    EXPECT_EQ(count("SaveGame Ok"), saves + 1);
    EXPECT_EQ(HelpLine(game), "Quick save made");
    for (const char* carried : { "wp.tmp", "pda.tmp" })
        testing_support::WriteFile(game.Folder() + carried, "left over");
    const size_t loads = count("LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    ASSERT_TRUE(game.WaitFor([&] { return count("LoadSavedGame Ok") > loads; }, 60s));
    EXPECT_EQ(HelpLine(game), "Game loaded");
    EXPECT_FALSE(fs::exists(game.Folder() + "wp.tmp"));
    EXPECT_FALSE(fs::exists(game.Folder() + "pda.tmp"));
    EXPECT_EQ(game.Quit(), 0);
}

// The zlib CRC-32 of the bytes, as the slot's checksum list holds it.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The slot's checksum list written anew over its files as they are now (damage included).
void RewriteChecksumList(const std::string& slot)
{
    const std::string old = testing_support::ReadFile(slot + "/slot.sum");
    std::string text = old.substr(0, old.find('\n') + 1); // "slot <format>"
    for (const auto& entry : fs::recursive_directory_iterator(slot)) {
        if (!entry.is_regular_file() || entry.path().filename() == "slot.sum")
            continue;
        const std::string bytes = testing_support::ReadFile(entry.path().string());
        char line[64];
        std::snprintf(line, sizeof line, "%zu %08x ", bytes.size(), unsigned(Crc32(bytes)));
        text += line + fs::relative(entry.path(), slot).generic_string() + "\n";
    }
    testing_support::WriteFile(slot + "/slot.sum", text);
}

// The hero shoots the soldier dead with the rifle, a burst at a time from 200 away, until his body falls as a free
// ragdoll. He acts meanwhile, as in a fight: held still where he stands, nearly every round passed him.
void ShootTheSoldierDead(GameProcess& game)
{
    game.Send("brains " + std::to_string(kSoldier) + " 1");
    game.Send("behaviour " + std::to_string(kSoldier) + " 1");
    game.Send("watch " + std::to_string(kSoldier));
    std::string weapon;
    ASSERT_TRUE(Ask(game, "weapon 2 5", "test driver: weapon ", weapon));
    const auto giveUp = std::chrono::steady_clock::now() + 180s;
    float hp = 1;
    unsigned clip = 0;
    for (int burst = 0; hp > 0 && std::chrono::steady_clock::now() < giveUp; ++burst) {
        e2e::Point soldier;
        ASSERT_TRUE(e2e::PersonState(game, kSoldier, soldier, hp));
        if (hp <= 0)
            break;
        ASSERT_TRUE(Ask(game, "weapon", "test driver: weapon ", weapon));
        if (std::sscanf(weapon.c_str(), "group %*d slot %*d tool %*d clip %u", &clip) == 1 && clip == 0)
            e2e::Press(game, kScanR); // the reload key
        // At his chest and at his belly by turns.
        const bool fromEast = soldier.x > 800.0f && soldier.x + 200.0f < 1380.0f;
        const float dx = fromEast ? -200.0f : 200.0f;
        e2e::StandAndAim(game, soldier.x - dx, soldier.z, soldier.x, soldier.y + (burst % 2 ? 45 : 70), soldier.z);
        game.Send("button 1 1");
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(e2e::RunFrames(game, 6)); // a burst of a few rounds, however slow the frames
        game.Send("button 1 0");
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_LE(hp, 0.0f) << "the soldier outlived the bursts; weapon " << weapon;
    ASSERT_TRUE(game.WaitForLogText(" dead 1 ragdoll 2", 30s)) << "the soldier never fell as a ragdoll";
}

// A quick save with a damaged part (a flipped GUI part, a cut hero part, the entities' part cut at its end, past
// the dead soldier's ragdoll) and its checksum list made to match: the quick load refuses it before anything of
// the running level is replaced (nothing is "loaded only in part"), says so, and the game runs on. The same save
// undamaged loads.
TEST(SavedGameFlow, ADamagedPartIsRefusedBeforeTheRunningLevelIsTouched)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // Saved with a ragdoll: its record lies among the entities, before the parts read after it.
    ASSERT_NO_FATAL_FAILURE(ShootTheSoldierDead(game));
    enum class Damage { Flip, CutHalf, CutTail };
    const struct Case {
        const char* part;
        Damage damage;
    } cases[] = { { "sample.sisav", Damage::Flip }, { "sample.mhsav", Damage::CutHalf },
        { "sample.emsav", Damage::CutTail } };
    const std::string slot = game.Folder() + "Profile/Tester/save014";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
        ASSERT_EQ(HelpLine(game), "Game saved");
        const std::string path = slot + "/sample/" + c.part;
        std::string bytes = testing_support::ReadFile(path);
        ASSERT_GT(bytes.size(), 64u);
        if (c.damage == Damage::CutHalf)
            bytes.resize(bytes.size() / 2);
        else if (c.damage == Damage::CutTail)
            bytes.resize(bytes.size() - 8);
        else
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
        testing_support::WriteFile(path, bytes);
        RewriteChecksumList(slot);
        e2e::StandAt(game, 300, 300, 600, 120, 300);
        Point before;
        ASSERT_TRUE(HeroAt(game, before));

        const size_t starts = e2e::CountLines(game.StartupLog(), "LoadSavedGame Start");
        const size_t damaged = e2e::CountLines(game.HtmlLog(), "damaged");
        ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
        EXPECT_EQ(HelpLine(game), "The saved game could not be loaded.");
        EXPECT_GT(e2e::CountLines(game.HtmlLog(), "damaged"), damaged) << "no log line names the damage";
        EXPECT_EQ(game.HtmlLog().find("is loaded only in part"), std::string::npos);
        EXPECT_EQ(e2e::CountLines(game.StartupLog(), "LoadSavedGame Start"), starts) << "the load began";
        Point after;
        ASSERT_TRUE(HeroAt(game, after));
        EXPECT_LT(Distance(after, before), 5.0f);
    }
    // Undamaged, the save with the ragdoll loads, and the soldier is still dead.
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF5));
    ASSERT_EQ(HelpLine(game), "Game saved");
    const size_t loads = e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok");
    ASSERT_NO_FATAL_FAILURE(HoldKey(game, kScanF9));
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok") > loads; }, 60s));
    EXPECT_EQ(HelpLine(game), "Game loaded");
    e2e::Point soldier;
    float hp = 1;
    ASSERT_TRUE(e2e::PersonState(game, kSoldier, soldier, hp));
    EXPECT_LE(hp, 0.0f);
    EXPECT_EQ(game.Quit(), 0);
}

// The mean brightness of each cell of a grid of cols x rows over the box (x0, y0, w, h) of a 640 x 480 shot.
std::vector<float> CellBrightness(const std::vector<gfx::Color4>& px, int x0, int y0, int w, int h, int cols, int rows)
{
    std::vector<float> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double sum = 0;
            int n = 0;
            for (int y = y0 + r * h / rows; y < y0 + (r + 1) * h / rows; ++y)
                for (int x = x0 + c * w / cols; x < x0 + (c + 1) * w / cols; ++x, ++n) {
                    const gfx::Color4& p = px[size_t(y) * kWidth + size_t(x)];
                    sum += p.r + p.g + p.b;
                }
            cells.push_back(float(sum / (3.0 * std::max(n, 1))));
        }
    return cells;
}

// Pearson's correlation of two equally long series; 0 when either is flat.
float Correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 1e-6 && bb > 1e-6 ? float(ab / std::sqrt(aa * bb)) : 0.0f;
}

// The load page shows the quick save's picture: the level as the screen showed it at the save, not a flat grey.
TEST(SavedGameFlow, TheLoadPageShowsThePictureOfTheScreenAtTheSave)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game));
    // A view of light walls against the dark sky over them: the picture has something to resemble.
    e2e::StandAt(game, 200, 200, 600, 300, 700);
    ASSERT_TRUE(e2e::RunFrames(game, 5));
    std::vector<gfx::Color4> screen, page;
    ASSERT_TRUE(e2e::Screenshot(game, 0, screen));
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF5, "SaveGame Ok"));
    PressKey(game, kScanEscape);
    MenuSeen menu;
    ASSERT_TRUE(game.WaitFor([&] { return ReadMenu(game, menu) && menu.state == 1 && menu.Shows("load"); }, 60s));
    ClickButton(game, 640, 288); // "Load": the quick save's slot is chosen
    ASSERT_TRUE(WaitForPage(game, kLoadPage, menu));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(e2e::Screenshot(game, 1, page));

    // The picture fills 0.26..0.58 x 0.26..0.61 of the screen; a margin of a few pixels is left out.
    const int x0 = int(0.26f * kWidth) + 4, y0 = int(0.26f * kHeight) + 4;
    const int w = int(0.58f * kWidth) - 4 - x0, h = int(0.61f * kHeight) - 4 - y0;
    const std::vector<float> shown = CellBrightness(page, x0, y0, w, h, 4, 4);
    const std::vector<float> saved = CellBrightness(screen, 0, 0, kWidth, kHeight, 4, 4);
    const float r = Correlation(shown, saved);
    EXPECT_GT(r, 0.7f) << "the picture does not resemble the screen (correlation " << r << ")";
    EXPECT_EQ(game.Quit(), 0);
}

// A level given on the command line: quick save, death, the death page; its Load page loads the quick save, and
// the hero stands alive where he was saved. He dies again, and Continue loads the newest save once more. At slow
// and at fast frames: the quick save key pressed in the frames around his death saves nothing.
class DeathAtFrameRate : public testing::TestWithParam<int> { };

TEST_P(DeathAtFrameRate, TheDeadHerosDeathPageLoadsTheQuickSave)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Send("framerate " + std::to_string(GetParam()));
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    e2e::StandAt(game, 400, 300, 400, 150, 800);
    Point saved;
    float savedHp = 0;
    ASSERT_TRUE(HeroAt(game, saved));
    ASSERT_TRUE(HeroHp(game, savedHp));
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF5, "SaveGame Ok"));
    game.Send("key " + std::to_string(kScanF5) + " 0");

    for (int death = 0; death < 2; ++death) {
        SCOPED_TRACE(death == 0 ? "the first death, Load" : "the second death, Continue");
        ASSERT_NO_FATAL_FAILURE(DieInTheDamageZone(game));
        const size_t loads = e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok");
        if (death == 0) {
            ClickButton(game, 640, 288); // "Load"
            MenuSeen menu;
            ASSERT_TRUE(WaitForPage(game, kLoadPage, menu));
            ASSERT_TRUE(menu.Shows("load_game")) << "shown:" << menu.buttons;
            ClickButton(game, 640, 552); // "Load game", the quick save's slot chosen
        } else {
            ClickButton(game, 640, 200); // "Continue": the newest save
        }
        ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok") > loads; }, 90s))
            << "nothing was loaded";
        MenuSeen menu;
        ASSERT_TRUE(game.WaitFor([&] { return ReadMenu(game, menu) && menu.state == 0; }, 60s));
        EXPECT_EQ(menu.dead, 0);
        ASSERT_TRUE(e2e::RunFrames(game, 5));
        Point back;
        float hp = 0;
        ASSERT_TRUE(HeroAt(game, back));
        ASSERT_TRUE(HeroHp(game, hp));
        EXPECT_EQ(hp, savedHp);
        EXPECT_LT(Distance(back, saved), 20.0f) << "the hero is at " << back.x << " " << back.z;
        // He walks again: the death camera let go of him.
        e2e::StandAt(game, 400, 300, 400, 150, 800);
        ASSERT_TRUE(HeroAt(game, back));
        game.Send("key " + std::to_string(kScanUp) + " 1");
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(e2e::RunFrames(game, 10));
        game.Send("key " + std::to_string(kScanUp) + " 0");
        Point walked;
        ASSERT_TRUE(HeroAt(game, walked));
        EXPECT_GT(Distance(walked, back), 20.0f) << "the hero does not walk after the load";
        // And stops when the key is let go.
        Point still;
        EXPECT_TRUE(game.WaitFor(
            [&] {
                Point a, b;
                if (!HeroAt(game, a) || !e2e::RunFrames(game, 3) || !HeroAt(game, b))
                    return false;
                still = b;
                return Distance(a, b) < 1.0f;
            },
            30s))
            << "the hero walks on at " << still.x << " " << still.z;
    }
    EXPECT_EQ(game.Quit(), 0);
}

// The quick save key goes down every other frame while the hero dies in the damage zone (the game takes one driver
// line a frame), after a quick save outside it: the saves made while he lived count, none of a dead hero. The death
// page's Continue then loads the newest of them, and the hero stands alive.
TEST_P(DeathAtFrameRate, TheQuickSaveKeyHammeredThroughTheDeathSavesOnlyALivingHero)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game({ "-loadlevel", "levels/sample/sample.txt" });
    game.Send("framerate " + std::to_string(GetParam()));
    e2e::HoldOff(game, { kGuard, kSoldier });
    ASSERT_NO_FATAL_FAILURE(e2e::StartSampleLevel(game, e2e::Hero::Mortal));
    ASSERT_TRUE(PressUntilStartupLine(game, kScanF5, "SaveGame Ok"));
    e2e::StandAt(game, 1360, 250, 1000, 150, 250);
    game.Send("console set_health 1");
    for (int frame = 0; frame < 150; ++frame) {
        game.Send("key " + std::to_string(kScanF5) + " 1");
        game.Send("key " + std::to_string(kScanF5) + " 0");
    }
    MenuSeen menu;
    ASSERT_TRUE(WaitForPage(game, kDeathPage, menu));
    const size_t loads = e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok");
    ClickButton(game, 640, 200); // "Continue": the newest save
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok") > loads; }, 90s));
    EXPECT_TRUE(e2e::RunFrames(game, 3, 30s)) << "the loaded level does not run: a dead hero was saved";
    float hp = 0;
    ASSERT_TRUE(HeroHp(game, hp));
    EXPECT_GT(hp, 0.0f) << "a dead hero was saved";
    ASSERT_TRUE(ReadMenu(game, menu));
    EXPECT_EQ(menu.state, 0);
    EXPECT_EQ(menu.dead, 0);
    EXPECT_EQ(game.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(SavedGameFlow, DeathAtFrameRate, testing::Values(15, 60),
    [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "fps"; });

// A new game through the menu saves itself shortly after the level starts, on the calendar's first morning
// (29.9.2002, 10:00). Then death: the death page shows with its buttons (the load had freed the menu's elements),
// Escape keeps it, and its Load page loads the automatic save with a living hero.
TEST(SavedGameFlow, ANewGameSavesItselfAndItsDeathPageLoadsThatSave)
{
    if (!fs::exists(testing_support::RepoDataDir() + "/levels/sample/sample.txt"))
        GTEST_SKIP() << "the sample level is not in the data folder";
    GameProcess game;
    e2e::HoldOff(game, { kGuard, kSoldier });
    game.Start();
    ASSERT_TRUE(game.WaitForStartupLine("App_OneTimeSceneInit Ok"));
    MenuSeen menu;
    ASSERT_TRUE(game.WaitFor([&] { return ReadMenu(game, menu) && menu.Shows("new_game"); }, 60s));
    ClickButton(game, 640, 244); // "New game"
    ClickButton(game, 640, 552); // "Start"
    ASSERT_TRUE(game.WaitForStartupLine("LoadLevelOld ok", 120s));
    ASSERT_TRUE(game.HoldKeyUntilLogText("Level [sample/sample.txt] running"));

    const std::string autoSave = game.Folder() + "Profile/Tester/save013/last.sav";
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(autoSave); }, 90s)) << "no automatic save after the new game";
    const std::string header = testing_support::ReadFile(autoSave);
    ASSERT_GE(header.size(), 572u);
    float calendar[5] = {};
    std::memcpy(calendar, header.data() + 552, sizeof calendar); // year, month, day, hour, minute
    EXPECT_EQ(calendar[0], 2002.0f);
    EXPECT_EQ(calendar[1], 9.0f);
    EXPECT_EQ(calendar[2], 29.0f);
    EXPECT_GE(calendar[3], 10.0f);
    EXPECT_LT(calendar[3], 11.0f);
    Point saved;
    ASSERT_TRUE(HeroAt(game, saved));

    ASSERT_NO_FATAL_FAILURE(DieInTheDamageZone(game));
    ClickButton(game, 640, 288); // "Load"
    ASSERT_TRUE(WaitForPage(game, kLoadPage, menu)) << "page " << menu.page;
    ClickButton(game, 800, 542); // slot 13, the automatic save
    ASSERT_TRUE(game.WaitFor([&] { return ReadMenu(game, menu) && menu.Shows("load_game"); }, 30s));
    const size_t loads = e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok");
    ClickButton(game, 640, 552); // "Load game"
    ASSERT_TRUE(game.WaitFor([&] { return e2e::CountLines(game.StartupLog(), "LoadSavedGame Ok") > loads; }, 90s));
    ASSERT_TRUE(game.WaitFor([&] { return ReadMenu(game, menu) && menu.state == 0; }, 60s));
    EXPECT_EQ(menu.dead, 0);
    float hp = 0;
    ASSERT_TRUE(HeroHp(game, hp));
    EXPECT_GT(hp, 0.0f);
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace
