// Saved games: the RLE packing, slot and level-state paths, whole saves that replace a slot only when complete,
// and restores that refuse damaged, cut, missing or foreign files without touching the running game.
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/frame_requests.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/save_slots.h"
#include "core/saved_games.h"
#include "effects/console_vars.h"
#include "effects/post_effect_chain.h"
#include "effects/screen_quake.h"
#include "effects/smoke_emitters.h"
#include "effects/world_lights.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "menu/objectives.h"
#include "menu/user_data_dir.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/hero_timed_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/video/clip.h"
#include "render/console_vars.h"
#include "render/video_textures.h"
#include "scoped_test_log.h"
#include "sound/sound.h"
#include "test_support.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "weapons/world_tools.h"
#include "world/game_flags.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/nak_model_table.h"
#include "world/pvolume_effects.h"
#include "world/pvolumes.h"
#include "world/timed_events.h"
#include "world/trigger_runner.h"
#include "world/trigger_table.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t b, std::size_t n)
{
    return Bytes(n, b);
}

// 200 bytes none of which equals the next.
Bytes NoRuns(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i % 2 ? 0x10 + i % 7 : 0x80 + i % 5);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RlePacking, PacketsMatchTheFormatByteForByte)
{
    const Bytes none = NoRuns(200);
    struct Case {
        const char* name;
        Bytes input;
        Bytes packed;
    } cases[] = {
        { "run then literal", { 'A', 'A', 'A', 'B' }, { 4, 0, 0, 0, 0x82, 'A', 0x00, 'B' } },
        { "128 equal", Repeat(7, 128), { 128, 0, 0, 0, 0xFF, 7 } },
        { "129 equal", Repeat(7, 129), { 129, 0, 0, 0, 0xFF, 7, 0x00, 7 } },
        { "200 without runs", none,
            Cat({ { 200, 0, 0, 0, 0x7F }, Bytes(none.begin(), none.begin() + 128), { 0x47 },
                Bytes(none.begin() + 128, none.end()) }) },
        { "empty", {}, { 0, 0, 0, 0 } },
        { "literal stops before a run", { 1, 2, 3, 3 }, { 4, 0, 0, 0, 0x01, 1, 2, 0x81, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RlePack(c.input.data(), c.input.size()), c.packed);
        Bytes back;
        ASSERT_TRUE(RleUnpack(c.packed.data(), c.packed.size(), back));
        EXPECT_EQ(back, c.input);
    }
}

TEST(RlePacking, DamagedPackedDataIsRefused)
{
    const struct Case {
        const char* name;
        Bytes packed;
    } cases[] = {
        { "run past the length", { 2, 0, 0, 0, 0x82, 'A' } },
        { "literal past the length", { 1, 0, 0, 0, 0x01, 'A', 'B' } },
        { "literal cut short", { 4, 0, 0, 0, 0x03, 'A', 'B' } },
        { "run without its byte", { 2, 0, 0, 0, 0x81 } },
        { "fewer bytes than stated", { 5, 0, 0, 0, 0x81, 'A' } },
        { "huge stated length", { 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 'A' } },
        { "no length", { 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(RleUnpack(c.packed.data(), c.packed.size(), out));
    }
}

TEST(SaveSlotPaths, LevelStateFilesStayInsideTheSlot)
{
    const struct Case {
        const char* level;
        const char* path; // empty: refused
    } cases[] = {
        { "levels/episod_1/droom.txt", "S/episod_1/droom.sav" },
        { "Levels/a/b.txt", "S/a/b.sav" },
        { "levels\\a\\b.txt", "S/a/b.sav" },
        { "maps/x/y.txt", "S/maps/x/y.sav" },
        { "levels/../../../evil.txt", "" },
        { "levels/a/../../evil.txt", "" },
        { "..\\evil.txt", "" },
        { "/etc/evil.txt", "" },
        { "c:/evil.txt", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelStatePath("S/", c.level), c.path);
    }
}

// The rows of an HTML log text that carry a source position (errors and warnings).
std::size_t CountRows(const std::string& text)
{
    std::size_t rows = 0;
    for (std::size_t at = text.find("&nbsp;&nbsp;&nbsp;"); at != std::string::npos;
         at = text.find("&nbsp;&nbsp;&nbsp;", at + 1))
        ++rows;
    return rows;
}

class SavedGames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        m_profile = GetUserDataDir() + "Profile/Tester/";
        fs::create_directories(m_profile);
        SaveRoot = GetUserDataDir() + "Profile\\Tester\\";
        CurrentSaveSlot = kWorkSlot;
        std::memset(LevelName, 0, sizeof LevelName);
        std::memset(PlayerName, 0, sizeof PlayerName);
        std::strcpy(PlayerName, "Tester");
        std::fill(std::begin(LevelCounters), std::end(LevelCounters), 0);
        std::fill(std::begin(LocalFlags), std::end(LocalFlags), 0);
        ResetLoadRequest();
        SavedGameLoading = 0;
        // The parts' owners are tested with their own parts: these saves run without a level's managers.
        m_owners = game;
        game.m_pEM = nullptr;
        game.m_pParticleEmitters = nullptr;
        game.m_pScriptFactory = nullptr;
        game.m_pPhysics = nullptr;
        game.m_pHeroState = nullptr;
        game.m_pInterfaceMgr = nullptr;
        game.m_pAIObjects = nullptr;
        game.m_pRigidEmitters = nullptr;
        game.m_released = 1; // no level physics to rebuild either
    }
    static void ResetLoadRequest()
    {
        LoadThreadControlBlock& c = LoadThreadControl;
        if (c.savedGameFile)
            std::fclose(c.savedGameFile);
        c.savedGameFile = nullptr;
        c.savedGameBodyPending = 0;
        c.loadPending = 0;
        std::memset(c.levelPath, 0, sizeof c.levelPath);
    }
    void TearDown() override
    {
        SetSaveFileOpener(nullptr);
        ResetLoadRequest();
        game.m_pEM = m_owners.m_pEM;
        game.m_pParticleEmitters = m_owners.m_pParticleEmitters;
        game.m_pScriptFactory = m_owners.m_pScriptFactory;
        game.m_pPhysics = m_owners.m_pPhysics;
        game.m_pHeroState = m_owners.m_pHeroState;
        game.m_pInterfaceMgr = m_owners.m_pInterfaceMgr;
        game.m_pAIObjects = m_owners.m_pAIObjects;
        game.m_pRigidEmitters = m_owners.m_pRigidEmitters;
        game.m_released = m_owners.m_released;
        SaveRoot.clear();
        std::memset(LevelName, 0, sizeof LevelName);
        SavedGameLoading = 0;
        ResetUserDataDirForTests();
    }

    std::string Slot(int n) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "save%3.3d/", n);
        return m_profile + name;
    }
    // Every file below a folder by its relative path (the whole profile when folder is empty).
    std::map<std::string, std::string> Snapshot(const std::string& folder = {}) const
    {
        std::map<std::string, std::string> files;
        const fs::path root = folder.empty() ? fs::path(GetUserDataDir()) : fs::path(folder);
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().filename() != "startup_log.txt")
                files[fs::relative(it->path(), root).generic_string()] = testing_support::ReadFile(it->path());
        return files;
    }
    // A running game in level "levels/t/a.txt" whose work slot holds the state of another level.
    void StartGame()
    {
        std::strcpy(LevelName, "levels/t/a.txt");
        LevelCounters[0] = 11;
        LevelCounters[2047] = -5;
        LocalFlags[3] = 9;
        const Bytes state = BuildLevelState();
        const Bytes packed = RlePack(state.data(), state.size());
        m_otherLevel.assign(packed.begin(), packed.end());
        testing_support::WriteFile(Slot(kWorkSlot) + "other/b.sav", m_otherLevel);
        testing_support::WriteFile(Slot(kWorkSlot) + "other/b.vhsav", std::string("vehicles"));
    }

    testing_support::ScopedUserDataDir m_userData;
    ScopedTestLog m_log;
    std::string m_profile;
    std::string m_otherLevel; // the packed state of a level visited before
    struct Owners {
        CEntityManager* m_pEM;
        ParticleEmittersFactory* m_pParticleEmitters;
        ScriptFactory* m_pScriptFactory;
        Physics* m_pPhysics;
        HeroStateAbilities* m_pHeroState;
        ScripInterfaceManager* m_pInterfaceMgr;
        AIObjectManager* m_pAIObjects;
        RigidEmittersFactory* m_pRigidEmitters;
        uint8_t m_released;
        Owners& operator=(const GameMgr& g)
        {
            m_pEM = g.m_pEM;
            m_pParticleEmitters = g.m_pParticleEmitters;
            m_pScriptFactory = g.m_pScriptFactory;
            m_pPhysics = g.m_pPhysics;
            m_pHeroState = g.m_pHeroState;
            m_pInterfaceMgr = g.m_pInterfaceMgr;
            m_pAIObjects = g.m_pAIObjects;
            m_pRigidEmitters = g.m_pRigidEmitters;
            m_released = g.m_released;
            return *this;
        }
    } m_owners {};
};

TEST_F(SavedGames, SlotFoldersOnlyBelowAPlayersProfile)
{
    EXPECT_EQ(SlotFolder(13), Slot(13));
    EXPECT_EQ(SlotFolder(999), Slot(999));
    for (int bad : { -1, 1000 })
        EXPECT_EQ(SlotFolder(bad), "") << bad;
    const std::string root = GetUserDataDir();
    for (const std::string& saveRoot : { root + "Profile/../", root + "Profile/../../", root + "Profile/a/b/",
             root + "Profile/", root + "elsewhere/", std::string("/tmp/"), root + "Profile/Tester" }) {
        SaveRoot = saveRoot;
        EXPECT_EQ(SlotFolder(14), "") << saveRoot;
        EXPECT_FALSE(SaveGame(14, kWorkSlot)) << saveRoot;
    }
    EXPECT_FALSE(fs::exists(root + "save014"));
    EXPECT_FALSE(fs::exists(root + "Profile/save014"));
}

TEST_F(SavedGames, ASaveCopiesTheWorkSlotAndAddsTheLevelStateAndHeader)
{
    StartGame();
    testing_support::WriteFile(Slot(kWorkSlot) + "x/y/deep.dat", std::string("deep"));
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    const auto files = Snapshot(Slot(5));
    EXPECT_EQ(files.at("other/b.sav"), m_otherLevel);
    EXPECT_EQ(files.at("x/y/deep.dat"), "deep");
    EXPECT_EQ(files.at("last.sav").size(), kLastSavSize);
    EXPECT_TRUE(files.count("t/a.sav"));
    EXPECT_TRUE(files.count("t/a.vhsav"));
    EXPECT_TRUE(files.count("slot.sum"));
    EXPECT_EQ(Snapshot(Slot(kWorkSlot)).size(), 3u); // the work slot is not changed by a save
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(m_profile + "save005.new"));

    // The level state is packed, and unpacks to what the running level holds.
    Bytes state;
    ASSERT_TRUE(RleFileUnpack(Slot(5) + "t/a.sav", state));
    EXPECT_EQ(state, BuildLevelState());

    // A save while no level runs has no level state.
    std::memset(LevelName, 0, sizeof LevelName);
    ASSERT_TRUE(SaveGame(6, kWorkSlot));
    EXPECT_FALSE(fs::exists(Slot(6) + "t/a.sav"));
    EXPECT_EQ(fs::file_size(Slot(6) + "last.sav"), kLastSavSize);
}

TEST_F(SavedGames, LevelStateAndHeaderReadBackToTheSameBytes)
{
    StartGame();
    TimedTriggerEvents[4] = { 1, 2, 30, 40, 5.5f, 6.25f };
    HeroWeaponSlots.slots[2][3].toolId = 77;
    HeroWeaponSlots.slots[2][3].reserve[1] = 12;
    HeroWeaponSlots.group = 2;
    HeroWeaponSlots.slot = 3;
    Fov = 65.0f;
    RainMode = 2;
    OverlayG = 0.5f;
    const Bytes state = BuildLevelState();
    const Bytes header = BuildLastSav();

    std::fill(std::begin(LevelCounters), std::end(LevelCounters), 0);
    std::fill(std::begin(LocalFlags), std::end(LocalFlags), 0);
    TimedTriggerEvents[4] = {};
    HeroWeaponSlots = HeroWeaponState();
    Fov = 70.0f;
    RainMode = 0;
    OverlayG = 0.0f;

    // Outside a saved game's load the flag tables are kept.
    ASSERT_TRUE(ApplyLevelState(state, false));
    EXPECT_EQ(LevelCounters[0], 0);
    ASSERT_TRUE(ApplyLevelState(state, true));
    EXPECT_EQ(BuildLevelState(), state);
    EXPECT_EQ(RainMode, 2);
    RainMode = 0;
    OverlayG = 0.0f;

    testing_support::WriteFile(m_profile + "h.sav", header);
    std::FILE* f = std::fopen((m_profile + "h.sav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, long(kLastSavHeaderSize), SEEK_SET);
    SavedGameBody body;
    EXPECT_TRUE(ReadSavedGameBody(f, body));
    std::fclose(f);
    EXPECT_EQ(body.weaponGroup, 2);
    EXPECT_EQ(body.weaponSlot, 3);
    HeroWeaponSlots.group = body.weaponGroup;
    HeroWeaponSlots.slot = body.weaponSlot;
    EXPECT_EQ(BuildLastSav(), header);
    HeroWeaponSlots = HeroWeaponState();
    Fov = 70.0f;
    TimedTriggerEvents[4] = {};
}

TEST_F(SavedGames, ADamagedLevelStateChangesNothing)
{
    StartGame();
    const Bytes good = BuildLevelState();
    Bytes wrongSize = good;
    wrongSize[3072 * 4 + 4] ^= 1; // the person block size
    const Bytes cases[] = { Bytes(good.begin(), good.end() - 1), Cat({ good, { 0 } }), wrongSize, Bytes() };
    LevelCounters[0] = 42;
    for (const Bytes& bad : cases) {
        EXPECT_FALSE(ApplyLevelState(bad, true));
        EXPECT_EQ(LevelCounters[0], 42);
    }
}

TEST_F(SavedGames, ARestoreCopiesTheSlotIntoTheWorkSlotAndStartsItsLevel)
{
    StartGame();
    GameTime = 123.5f;
    ASSERT_TRUE(SaveGame(3, kWorkSlot));
    std::memset(LevelName, 0, sizeof LevelName);
    GameTime = 1.0f;
    testing_support::WriteFile(Slot(kWorkSlot) + "other/b.sav", std::string("changed since"));

    ASSERT_TRUE(RestoreSaveSlot(3));
    EXPECT_EQ(Snapshot(Slot(kWorkSlot)), Snapshot(Slot(3)));
    EXPECT_EQ(GameTime, 123.5f);
    EXPECT_EQ(SavedGameLoading, 1);
    EXPECT_STREQ(LoadThreadControl.levelPath, "levels/t/a.txt");
    EXPECT_EQ(LoadThreadControl.savedGameBodyPending, 1);
    ASSERT_NE(LoadThreadControl.savedGameFile, nullptr);
    EXPECT_EQ(std::ftell(LoadThreadControl.savedGameFile), long(kLastSavHeaderSize));

    // The level loader restores the level's state from the work slot.
    std::strcpy(LevelName, "levels/t/a.txt");
    CurrentSaveSlot = kWorkSlot;
    LevelCounters[0] = 0;
    const std::string startupLog = GetUserDataDir() + "startup_log.txt";
    CreateStartupLog();
    LoadSavedGame();
    EXPECT_EQ(LevelCounters[0], 11);
    EXPECT_EQ(LevelCounters[2047], -5);
    EXPECT_NE(testing_support::ReadFile(startupLog).find("LoadSerializedEntities OK"), std::string::npos);

    // A part refused by the whole-game load is not reported as loaded.
    fs::remove(Slot(kWorkSlot) + "t/a.vhsav");
    CreateStartupLog();
    LoadSavedGame();
    const std::string refused = testing_support::ReadFile(startupLog);
    EXPECT_NE(refused.find("LoadSerializedEntities Start"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("LoadSerializedEntities OK"), std::string::npos) << refused;

    // A level with no saved state clears its local flags.
    std::strcpy(LevelName, "levels/t/new.txt");
    LocalFlags[3] = 9;
    LoadSavedGame();
    EXPECT_EQ(LocalFlags[3], 0);
}

TEST_F(SavedGames, ADamagedSlotIsRefusedAndTheRunningGameIsUntouched)
{
    StartGame();
    ASSERT_TRUE(SaveGame(4, kWorkSlot));
    const auto saved = Snapshot(Slot(4));
    enum Damage { Truncate, Flip, Missing, Foreign };
    for (const char* file : { "last.sav", "t/a.sav", "t/a.vhsav", "slot.sum" })
        for (Damage damage : { Truncate, Flip, Missing, Foreign }) {
            SCOPED_TRACE(std::string(file) + " damage " + std::to_string(int(damage)));
            fs::remove_all(Slot(4));
            for (const auto& [name, bytes] : saved)
                testing_support::WriteFile(Slot(4) + name, bytes);
            const std::string path = Slot(4) + file;
            std::string bytes = saved.at(file);
            switch (damage) {
            case Truncate:
                bytes.resize(bytes.size() / 2);
                break;
            case Flip:
                bytes[bytes.size() / 2] ^= 0x20;
                break;
            case Missing:
                break;
            case Foreign: // what another build wrote: a list of another format, other files of the same size
                if (std::string(file) == "slot.sum")
                    bytes.replace(0, 6, "slot 9");
                else
                    bytes.assign(bytes.size(), '\x01');
                break;
            }
            if (damage == Missing)
                fs::remove(path);
            else
                testing_support::WriteFile(path, bytes);

            const auto before = Snapshot();
            LevelCounters[0] = 11;
            GameTime = 7.0f;
            const std::size_t logged = m_log.Text().size();
            EXPECT_FALSE(RestoreSaveSlot(4));
            EXPECT_EQ(CountRows(m_log.Text().substr(logged)), 1u);
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(LevelCounters[0], 11);
            EXPECT_EQ(GameTime, 7.0f);
            EXPECT_EQ(SavedGameLoading, 0);
            EXPECT_EQ(LoadThreadControl.loadPending, 0);
        }
}

// Writes whose path holds this text go to a full disk.
const char* g_fullDiskName = "";

std::FILE* FullDiskFor(const char* path, const char* mode)
{
    if (std::strstr(path, g_fullDiskName))
        return std::fopen("/dev/full", mode);
    return std::fopen(path, mode);
}

TEST_F(SavedGames, AFullDiskKeepsThePreviousSave)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    StartGame();
    ASSERT_TRUE(SaveGame(14, kWorkSlot));
    const auto previous = Snapshot(Slot(14));
    LevelCounters[0] = 99;
    SetSaveFileOpener(FullDiskFor);
    for (const char* name : { "last.sav", "/a.sav", "a.vhsav", "slot.sum", "b.sav" }) {
        SCOPED_TRACE(name);
        g_fullDiskName = name;
        EXPECT_FALSE(SaveGame(14, kWorkSlot));
        EXPECT_EQ(Snapshot(Slot(14)), previous);
        EXPECT_FALSE(fs::exists(m_profile + "save014.new"));
    }
    SetSaveFileOpener(nullptr);
    EXPECT_TRUE(SaveGame(14, kWorkSlot));
    EXPECT_NE(Snapshot(Slot(14)), previous);
}

TEST_F(SavedGames, AnInterruptedSwapLeavesTheOldSlot)
{
    StartGame();
    ASSERT_TRUE(SaveGame(2, kWorkSlot));
    const auto saved = Snapshot(Slot(2));
    // Cut between moving the old slot aside and moving the new one in, with a half-made new folder.
    fs::rename(m_profile + "save002", m_profile + "save002.old");
    testing_support::WriteFile(m_profile + "save002.new/last.sav", std::string("half"));
    EXPECT_TRUE(CheckSaveSlot(2));
    EXPECT_EQ(Snapshot(Slot(2)), saved);
    EXPECT_FALSE(fs::exists(m_profile + "save002.new"));
    EXPECT_FALSE(fs::exists(m_profile + "save002.old"));
}

TEST_F(SavedGames, DeleteAndCopyKeepFoldersAndSubFolders)
{
    testing_support::WriteFile(Slot(kWorkSlot) + "a/b/c.sav", std::string("c"));
    testing_support::WriteFile(Slot(kWorkSlot) + "top.sav", std::string("t"));
    ASSERT_TRUE(CopySaveSlot(8, kWorkSlot));
    EXPECT_EQ(Snapshot(Slot(8)), Snapshot(Slot(kWorkSlot)));
    DeleteSaveSlot(8);
    EXPECT_TRUE(Snapshot(Slot(8)).empty());
    EXPECT_TRUE(fs::is_directory(Slot(8) + "a/b"));
    // A player folder that is not a plain name deletes nothing.
    SaveRoot = GetUserDataDir() + "Profile/../";
    DeleteSaveSlot(kWorkSlot);
    SaveRoot = GetUserDataDir() + "Profile/Tester/";
    EXPECT_EQ(Snapshot(Slot(kWorkSlot)).size(), 2u);
}

TEST_F(SavedGames, ALevelPathThatClimbsOutIsNotSaved)
{
    StartGame();
    ASSERT_TRUE(SaveGame(9, kWorkSlot));
    const auto before = Snapshot();
    std::strcpy(LevelName, "levels/../../../../escaped.txt");
    EXPECT_FALSE(SaveGame(9, kWorkSlot));
    EXPECT_EQ(Snapshot(), before);
}

// The end-of-frame requests: when an automatic save fires, and what a quick save and a quick load do.
class FrameRequests : public SavedGames {
protected:
    void SetUp() override
    {
        SavedGames::SetUp();
        StartGame();
        MenuState = 0;
        ConsoleOpen = 0;
        FramesSinceLevelLoad = 10;
        GameTime = 50.0f;
        AutoSaveDueTime = 0.0f;
        std::memset(ActionKeyTable, kControlUnbound, sizeof ActionKeyTable);
        std::memset(KeyboardState, 0, sizeof KeyboardState);
    }
    void TearDown() override
    {
        MenuState = 0;
        ConsoleOpen = 0;
        std::memset(KeyboardState, 0, sizeof KeyboardState);
        SavedGames::TearDown();
    }
    void Hold(int action, uint8_t key)
    {
        ActionKeyTable[action] = key;
        KeyboardState[key] = 0x80;
    }
};

TEST_F(FrameRequests, AnAutomaticSaveWaitsForTheMenuAndThenFillsSlot13)
{
    const struct Case {
        const char* name;
        int32_t menu;
        float due;
        int32_t frames;
        bool saved;
        float dueAfter;
    } cases[] = {
        { "due", 0, 50.0f, 10, true, 0.0f },
        { "not yet due", 0, 51.0f, 10, false, 51.0f },
        { "too soon after the level load", 0, 50.0f, 2, false, 50.0f },
        { "menu open: pushed back", 1, 40.0f, 10, false, 52.0f },
        { "none asked", 0, 0.0f, 10, false, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Slot(kAutoSaveSlot));
        MenuState = c.menu;
        AutoSaveDueTime = c.due;
        FramesSinceLevelLoad = c.frames;
        ServeFrameRequests(c.menu == 0);
        EXPECT_EQ(fs::exists(Slot(kAutoSaveSlot) + "last.sav"), c.saved);
        EXPECT_EQ(AutoSaveDueTime, c.dueAfter);
        EXPECT_EQ(CurrentSaveSlot, kWorkSlot);
    }
}

TEST_F(FrameRequests, QuickSaveAndQuickLoad)
{
    // With the console open nothing is saved.
    Hold(24, 0x3F);
    ConsoleOpen = 1;
    ServeFrameRequests(true);
    EXPECT_FALSE(fs::exists(Slot(kQuickSaveSlot)));
    ConsoleOpen = 0;
    ServeFrameRequests(true);
    ASSERT_TRUE(fs::exists(Slot(kQuickSaveSlot) + "last.sav"));
    KeyboardState[0x3F] = 0;

    // A quick load copies slot 14 into the work slot and starts its level.
    testing_support::WriteFile(Slot(kWorkSlot) + "other/b.sav", std::string("changed since"));
    Hold(25, 0x40);
    MenuState = 1;
    ServeFrameRequests(false);
    EXPECT_EQ(MenuState, 0);
    EXPECT_EQ(SavedGameLoading, 1);
    EXPECT_STREQ(LoadThreadControl.levelPath, "levels/t/a.txt");
    EXPECT_EQ(Snapshot(Slot(kWorkSlot)), Snapshot(Slot(kQuickSaveSlot)));

    // Without a quick save nothing happens (the key pressed anew: a held one acts once).
    ResetLoadRequest();
    SavedGameLoading = 0;
    fs::remove_all(Slot(kQuickSaveSlot));
    KeyboardState[0x40] = 0;
    ServeFrameRequests(false);
    Hold(25, 0x40);
    MenuState = 1;
    ServeFrameRequests(false);
    EXPECT_EQ(MenuState, 1);
    EXPECT_EQ(SavedGameLoading, 0);
}

// A quick key held over several frames acts in the first only; a dead hero is not saved, by key or by the
// automatic save, which waits for him to live again.
TEST_F(FrameRequests, AHeldQuickSaveKeySavesOnceAndADeadHeroIsNeverSaved)
{
    Hold(24, 0x3F);
    ServeFrameRequests(true);
    ASSERT_TRUE(fs::exists(Slot(kQuickSaveSlot) + "last.sav"));
    fs::remove_all(Slot(kQuickSaveSlot));
    ServeFrameRequests(true);
    EXPECT_FALSE(fs::exists(Slot(kQuickSaveSlot))) << "the held key saved again";
    KeyboardState[0x3F] = 0;
    ServeFrameRequests(true);

    HeroDead = 1;
    Hold(24, 0x3F);
    AutoSaveDueTime = GameTime;
    ServeFrameRequests(true);
    EXPECT_FALSE(fs::exists(Slot(kQuickSaveSlot)));
    EXPECT_FALSE(fs::exists(Slot(kAutoSaveSlot)));
    EXPECT_EQ(AutoSaveDueTime, GameTime + 2.0f) << "the automatic save waits";
    HeroDead = 0;
    KeyboardState[0x3F] = 0;
    AutoSaveDueTime = 0.0f;
}

// The legacy frame waits with the automatic save while scripts hold the hero's control, and refuses the quick load
// on the options pages.
TEST_F(FrameRequests, TheLegacyFrameServesItsOwnBlockers)
{
    MainHeroControlDisabled = 1;
    AutoSaveDueTime = GameTime;
    ServeFrameRequests(true, true);
    EXPECT_FALSE(fs::exists(Slot(kAutoSaveSlot) + "last.sav"));
    EXPECT_EQ(AutoSaveDueTime, GameTime + 2.0f);
    MainHeroControlDisabled = 0;
    AutoSaveDueTime = GameTime;
    ServeFrameRequests(true, true);
    EXPECT_TRUE(fs::exists(Slot(kAutoSaveSlot) + "last.sav"));

    ASSERT_TRUE(SaveGame(kQuickSaveSlot, kWorkSlot));
    Hold(25, 0x40);
    MenuState = 5;
    ServeFrameRequests(false, true);
    EXPECT_EQ(SavedGameLoading, 0) << "a quick load on the options pages";
    KeyboardState[0x40] = 0;
    ServeFrameRequests(false, true);
    Hold(25, 0x40);
    MenuState = 1;
    ServeFrameRequests(false, true);
    EXPECT_EQ(SavedGameLoading, 1);
    EXPECT_EQ(MenuState, 0);
    ResetLoadRequest();
    SavedGameLoading = 0;
    KeyboardState[0x40] = 0;
}

TEST_F(SavedGames, TriggersVolumesAndPortalsComeBackAsSaved)
{
    Triggers.assign(2, Trigger());
    Triggers[0].record[447] = 1;
    Triggers[1].record[1439] = 9;
    PVolumes.assign(1, PVolume());
    PVolumes[0].enabled = 1;
    PVolumes[0].record[100] = 5;
    LevelPortals.assign(1, LevelPortal());
    LevelPortals[0].off = 1;
    const Bytes state = BuildLevelState();

    Triggers.assign(1, Trigger()); // the level now has one trigger fewer
    PVolumes.assign(1, PVolume());
    LevelPortals.assign(1, LevelPortal());
    ASSERT_TRUE(ApplyLevelState(state, false));
    EXPECT_EQ(Triggers.size(), 1u);
    EXPECT_EQ(Triggers[0].record[447], 1);
    EXPECT_EQ(PVolumes[0].enabled, 1);
    EXPECT_EQ(PVolumes[0].record[100], 5);
    EXPECT_EQ(LevelPortals[0].off, 1);

    Triggers.assign(2, Trigger());
    ASSERT_TRUE(ApplyLevelState(state, false));
    EXPECT_EQ(BuildLevelState(), state);
    Triggers.clear();
    PVolumes.clear();
    LevelPortals.clear();
}

// Little-endian values appended to a byte string, for files written by hand.
struct Fixture {
    Bytes b;
    Fixture& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Fixture& F32(float f)
    {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return I32(v);
    }
    Fixture& Zeros(std::size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// The sample of a level's tables this test changes: two persons, a lying tool, a Nak model, a smoke emitter
// and a level sound.
class LevelTables : public SavedGames {
protected:
    void SetUp() override
    {
        SavedGames::SetUp();
        m_savedNaks = NakModels;
        m_savedNakCount = NakModelCount;
        NakModels = m_naks;
        NakModelCount = 1;
        PersonCount = 2;
        for (int i = 0; i < 2; ++i)
            AllocPerson(i);
        NumTools = 1;
        Tools[0] = Tool();
        NumSmokes = 1;
        Smoke_Emitter[0] = std::make_unique<SmokeEmitter>();
        SoundEmitters.assign(1, SoundEmitter());
    }
    void TearDown() override
    {
        ReleasePersons();
        PersonCount = 0;
        NumTools = 0;
        Smoke_Emitter[0].reset();
        NumSmokes = 0;
        SoundEmitters.clear();
        NakModels = m_savedNaks;
        NakModelCount = m_savedNakCount;
        SavedGames::TearDown();
    }
    NakModel m_naks[1];
    NakModel* m_savedNaks = nullptr;
    int m_savedNakCount = 0;
};

TEST_F(LevelTables, PersonsToolsNakModelsSmokeAndSoundsComeBackAsSaved)
{
    Person& soldier = *Models[1];
    soldier.position = vector3(120.0f, 5.0f, -300.0f);
    soldier.yaw = 1.25f;
    soldier.health = 35.0f;
    soldier.isDead = 1;
    soldier.channels[kChannelB].frame = 17.5f;
    soldier.toolEntries[3] = { 44, 2 };
    soldier.toolState.toolId = 44;
    soldier.targetPerson = 0;
    Tools[0].taken = 1;
    Tools[0].invalid = 1; // its file is not there: it stays so after the load
    Tools[0].position[1] = 7.0f;
    m_naks[0].setPosition(gfx::Vector3(1.0f, 2.0f, 3.0f));
    m_naks[0].destroyed() = 10;
    m_naks[0].set<float>(nakoff::kScrollOffsetV + 252, 0.75f);
    Smoke_Emitter[0]->active = 1;
    Smoke_Emitter[0]->position = gfx::Vector3(4.0f, 5.0f, 6.0f);
    SoundEmitters[0].enable = 0;
    MainHero_Controller.keptPosition = vector3(8.0f, 9.0f, 10.0f);
    MainHero_Controller.channelB.frame = 3.5f;
    FlashlightOn = 1;
    AviTextures.clear();
    for (const char* name : { "video/a.avi", "video/b.avi" }) {
        AviTextures.push_back(std::make_unique<AviTexture>());
        std::strcpy(AviTextures.back()->fileName, name);
        AviTextures.back()->nameLength = int32_t(std::strlen(name));
        AviTextures.back()->active = 1;
        // Started now, as far as this run's clock goes: a load starts the saved clock again from now.
        AviTextures.back()->startTimeMs = int32_t(FrameTiming.realTimeSum);
    }
    AviTextures[1]->framePosition = 12.0f;
    const Bytes state = BuildLevelState();

    // The level as freshly loaded again.
    ReleasePersons();
    AllocPerson(0);
    AllocPerson(1);
    PersonCount = 2;
    Tools[0] = Tool();
    m_naks[0] = NakModel();
    *Smoke_Emitter[0] = SmokeEmitter();
    SoundEmitters[0].enable = 1;
    MainHero_Controller.keptPosition = vector3();
    MainHero_Controller.channelB.frame = 0.0f;
    FlashlightOn = 0;
    AviTextures[1]->framePosition = 0.0f;
    AviTextures[0]->mode = 1; // another mode: not the texture that was saved
    AviTextures[0]->framePosition = 5.0f;
    ASSERT_TRUE(ApplyLevelState(state, false));
    EXPECT_EQ(AviTextures[1]->framePosition, 12.0f);
    EXPECT_EQ(AviTextures[0]->framePosition, 5.0f);
    AviTextures[0]->mode = 0;
    AviTextures[0]->framePosition = 0.0f;
    EXPECT_EQ(MainHero_Controller.keptPosition.y, 9.0f);
    EXPECT_EQ(MainHero_Controller.channelB.frame, 3.5f);
    EXPECT_EQ(FlashlightOn, 1);
    const Person& back = *Models[1];
    EXPECT_EQ(back.position.x, 120.0f);
    EXPECT_EQ(back.position.z, -300.0f);
    EXPECT_EQ(back.yaw, 1.25f);
    EXPECT_EQ(back.health, 35.0f);
    EXPECT_EQ(back.isDead, 1);
    EXPECT_EQ(back.channels[kChannelB].frame, 17.5f);
    EXPECT_EQ(back.toolEntries[3].id, 44);
    EXPECT_EQ(back.toolState.toolId, 44);
    EXPECT_EQ(back.targetPerson, -1) << "targets are found again";
    EXPECT_EQ(Tools[0].taken, 1);
    EXPECT_EQ(Tools[0].position[1], 7.0f);
    EXPECT_EQ(m_naks[0].position().y, 2.0f);
    EXPECT_EQ(m_naks[0].destroyed(), 10);
    EXPECT_EQ(m_naks[0].get<float>(nakoff::kScrollOffsetV + 252), 0.75f);
    EXPECT_EQ(Smoke_Emitter[0]->active, 1);
    EXPECT_EQ(Smoke_Emitter[0]->position.z, 6.0f);
    EXPECT_EQ(SoundEmitters[0].enable, 0);
    Models[1]->targetPerson = 0;
    {
        const Bytes again = BuildLevelState();
        size_t at = 0;
        while (at < again.size() && at < state.size() && again[at] == state[at])
            ++at;
        EXPECT_EQ(again, state) << "save, load and save again give the same bytes; first difference at " << at << " of "
                                << state.size();
    }

    // A level that now has one person, no tool and no Nak model keeps what it has and drops the rest.
    ReleasePersons();
    AllocPerson(0);
    PersonCount = 1;
    NumTools = 0;
    NakModelCount = 0;
    ASSERT_TRUE(ApplyLevelState(state, false));
    EXPECT_EQ(Models[1], nullptr);
    MainHero_Controller.keptPosition = vector3();
    MainHero_Controller.channelB = PersonAnimChannel();
    FlashlightOn = 0;
    AviTextures.clear();
}

// A level state written by hand: the sections before the persons, then persons (written by the caller), the
// sections between, the static models (written by the caller) and the rest, all empty.
void FixtureHead(Fixture& f)
{
    f.Zeros(2048 * 4).Zeros(1024 * 4);
}
void FixtureMiddle(Fixture& f)
{
    f.I32(0).I32(1056); // world tools
    f.I32(0); // portals
    f.I32(0).I32(1088); // Nak models
    f.I32(0).I32(1440); // triggers
    f.I32(24).Zeros(256 * 24); // timed events
    f.I32(0).I32(932); // volumes
    f.I32(0).I32(0); // smoke, level sounds
}
void FixtureTail(Fixture& f, int32_t rain, const std::vector<Bytes>& lights = {})
{
    f.I32(int32_t(lights.size())).I32(548); // world lights
    for (const Bytes& light : lights)
        f.b.insert(f.b.end(), light.begin(), light.end());
    f.I32(352); // voices
    f.Zeros(1 + 12 + 1 + 16 + 4 + 1 + 1 + 4); // console variables
    f.Zeros(12 + 1 + 1 + 4 + 16 + 2 * 56 + 16); // the main hero's controller
    f.I32(rain);
    f.I32(0).I32(412); // music
    f.I32(0).I32(524); // AVI textures
}

TEST_F(LevelTables, AHandWrittenLevelStateIsReadByItsLayout)
{
    // One person with a tool list entry, a table value and a position and yaw at the start of its block;
    // every other section empty.
    Fixture f;
    FixtureHead(f);
    f.I32(1).I32(328).I32(8);
    f.I32(9).I32(2).Zeros(255 * 8); // tool list: tool 9, two of them
    f.Zeros(16).I32(9).Zeros(96 - 20); // the table: the tool in hand
    f.F32(10.0f).F32(20.0f).F32(30.0f).F32(0.5f).Zeros(328 - 16);
    FixtureMiddle(f);
    f.I32(0); // static models
    FixtureTail(f, 2);
    const Bytes handWritten = f.b;
    f.b.clear();
    f.b = handWritten;
    PersonCount = 1;
    ASSERT_TRUE(ApplyLevelState(f.b, false));
    const Person& p = *Models[0];
    EXPECT_EQ(p.toolEntries[0].id, 9);
    EXPECT_EQ(p.toolEntries[0].count, 2);
    EXPECT_EQ(p.toolState.toolId, 9);
    EXPECT_EQ(p.position.y, 20.0f);
    EXPECT_EQ(p.yaw, 0.5f);
    EXPECT_EQ(RainMode, 2);
    RainMode = 0;

    // Counts and sizes that the layout does not allow are refused with nothing changed.
    const std::size_t persons = 3072 * 4;
    const std::size_t tools = persons + 12 + 2048 + 96 + 328;
    struct Case {
        std::size_t at;
        int32_t value;
        const char* what;
    } cases[] = {
        { persons, 161, "more persons than the table holds" },
        { persons, -1, "a negative person count" },
        { persons + 8, 4, "another entry unit" },
        { tools, 0x10000000, "tools beyond the file" },
        { tools + 4, 1055, "another tool record size" },
        { tools + 12, 1, "a Nak model without its block" },
    };
    Models[0]->position = vector3();
    for (const Case& c : cases) {
        Bytes bad = f.b;
        for (int i = 0; i < 4; ++i)
            bad[c.at + std::size_t(i)] = uint8_t(uint32_t(c.value) >> (8 * i));
        EXPECT_FALSE(ApplyLevelState(bad, false)) << c.what;
        EXPECT_EQ(Models[0]->position.y, 0.0f) << c.what;
        EXPECT_EQ(RainMode, 0) << c.what;
    }
}

TEST_F(LevelTables, StaticModelsComeBackByTheirLayout)
{
    // No persons; two static models: the first switched off and drawn at LOD 2 in node 7, the second on.
    Fixture f;
    FixtureHead(f);
    f.I32(0).I32(328).I32(8);
    FixtureMiddle(f);
    const std::size_t staticsAt = f.b.size();
    f.I32(2);
    f.b.push_back(0);
    f.I32(2).I32(7);
    f.b.push_back(1);
    f.I32(0).I32(3);
    FixtureTail(f, 0);
    PersonCount = 0;
    NumTools = 0;
    NakModelCount = 0;
    NumSmokes = 0;
    SoundEmitters.clear();
    std::vector<StaticMeshInstance>& statics = LevelMaps[0].staticMeshes;
    statics.assign(2, StaticMeshInstance());
    statics[0].lodCount = 3;
    statics[0].node = 7;
    statics[1].node = 3;
    ASSERT_TRUE(ApplyLevelState(f.b, false));
    EXPECT_EQ(statics[0].enabled, 0);
    EXPECT_EQ(statics[0].currentLod, 2);
    EXPECT_EQ(statics[1].enabled, 1);
    EXPECT_EQ(statics[1].currentLod, 0);
    EXPECT_EQ(BuildLevelState(), f.b) << "saved again, the same bytes";

    // A level with one model keeps its one; a level of detail the model does not have is not taken.
    statics.assign(1, StaticMeshInstance());
    ASSERT_TRUE(ApplyLevelState(f.b, false));
    EXPECT_EQ(statics[0].enabled, 0);
    EXPECT_EQ(statics[0].currentLod, 0);

    // More models than the file holds: refused, nothing changed.
    Bytes bad = f.b;
    bad[staticsAt + 3] = 0x10;
    statics[0].enabled = 1;
    EXPECT_FALSE(ApplyLevelState(bad, false));
    EXPECT_EQ(statics[0].enabled, 1);
    statics.clear();
}

TEST_F(LevelTables, WorldLightsComeBackByTheirLayout)
{
    // Two lights: the first switched off, with its colour at 0x28 and its position at 0x04; the second on. The
    // run-time tail (from byte 536) is zero in the file.
    const auto light = [](uint8_t enabled, float red, float x) {
        Fixture l;
        l.b.push_back(enabled);
        l.Zeros(3).F32(x).F32(50.0f).F32(-20.0f);
        l.Zeros(0x28 - l.b.size()).F32(red).F32(0.5f).F32(0.25f);
        l.Zeros(548 - l.b.size());
        return l.b;
    };
    Fixture f;
    FixtureHead(f);
    f.I32(0).I32(328).I32(8);
    FixtureMiddle(f);
    f.I32(0); // static models
    const std::size_t lightsAt = f.b.size();
    FixtureTail(f, 0, { light(0, 1.0f, 100.0f), light(1, 0.75f, -40.0f) });
    PersonCount = 0;
    NumTools = 0;
    NakModelCount = 0;
    NumSmokes = 0;
    SoundEmitters.clear();

    // The running level: three lights (a script added the third), all on, with a query result in their tails.
    auto& lights = LevelMaps[0].lights;
    const auto runningLevel = [&] {
        lights.clear();
        for (int i = 0; i < 3; ++i) {
            lights.push_back(std::make_unique<MapLight>());
            lights.back()->bytes[worldlight::kEnabled] = 1;
            lights.back()->bytes[worldlight::kQueryIssued] = 1;
            LightSet<uint32_t>(*lights.back(), worldlight::kQueryResult, 99);
        }
    };
    runningLevel();
    ASSERT_TRUE(ApplyLevelState(f.b, false));
    ASSERT_EQ(WorldLightCount(), 2);
    EXPECT_EQ(GetWorldLight(0)->bytes[worldlight::kEnabled], 0);
    EXPECT_EQ(LightVec(*GetWorldLight(0), worldlight::kBaseColor).x, 1.0f);
    EXPECT_EQ(LightVec(*GetWorldLight(0), worldlight::kPosition).x, 100.0f);
    EXPECT_EQ(GetWorldLight(1)->bytes[worldlight::kEnabled], 1);
    EXPECT_EQ(LightVec(*GetWorldLight(1), worldlight::kPosition).z, -20.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetWorldLight(i)->bytes[worldlight::kQueryIssued], 0) << "no query in flight";
        EXPECT_EQ(LightGet<uint32_t>(*GetWorldLight(i), worldlight::kQueryResult), 0u);
    }
    EXPECT_EQ(BuildLevelState(), f.b) << "saved again, the same bytes";

    // Saved with the tail of a running light: the tail is not written, and not read back.
    LightSet<uint32_t>(*GetWorldLight(1), worldlight::kQueryResult, 7);
    GetWorldLight(1)->bytes[worldlight::kQueryIssued] = 1;
    EXPECT_EQ(BuildLevelState(), f.b);

    // A save made without lights (count 0) leaves the level's lights as loaded.
    Fixture none;
    none.b.assign(f.b.begin(), f.b.begin() + long(lightsAt));
    FixtureTail(none, 0);
    runningLevel();
    ASSERT_TRUE(ApplyLevelState(none.b, false));
    EXPECT_EQ(WorldLightCount(), 3);
    EXPECT_EQ(GetWorldLight(0)->bytes[worldlight::kEnabled], 1);

    // More lights than the file holds, or another record size: refused, nothing changed.
    for (const auto& [at, value] : { std::pair { lightsAt, 3 }, std::pair { lightsAt + 4, 547 } }) {
        Bytes bad = f.b;
        for (int i = 0; i < 4; ++i)
            bad[at + std::size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
        EXPECT_FALSE(ApplyLevelState(bad, false)) << at;
        EXPECT_EQ(WorldLightCount(), 3) << at;
    }
    lights.clear();
}

TEST_F(LevelTables, EnteringALevelBringsBackDeadPersonsWhoseDelayHasPassed)
{
    std::strcpy(LevelName, "levels/t/a.txt"); // no state saved for it
    const float gameTime = GameTime;
    GameTime = 100.0f;
    struct Case {
        const char* what;
        uint8_t dead, excluded;
        uint32_t delay;
        float deathTime;
        bool back;
    } cases[] = {
        { "dead for longer than the delay", 1, 0, 30, 60.0f, true },
        { "dead for exactly the delay", 1, 0, 40, 60.0f, false },
        { "a delay of 0: never", 1, 0, 0, 10.0f, false },
        { "excluded", 1, 1, 30, 10.0f, false },
        { "alive", 0, 0, 30, 10.0f, false },
        { "no time of death", 1, 0, 30, 0.0f, false },
    };
    for (const Case& c : cases) {
        Person& p = *Models[1];
        p.isDead = c.dead;
        p.excluded = c.excluded;
        p.respawnDelay = c.delay;
        p.deathTime = c.deathTime;
        p.spawnPosition = vector3(5.0f, 0.0f, 6.0f);
        p.position = vector3(900.0f, 0.0f, 900.0f);
        p.toolEntriesBackup[0] = { 12, 30 };
        p.toolEntries[0] = {};
        p.toolEntries[40] = { 7, 1 };
        p.toolStateBackup.toolId = 12;
        p.toolState.toolId = 0;
        p.maxHealth = 80.0f;
        p.health = 0.0f;
        p.ragdollActive = 1;
        LocalFlags[5] = 3;
        LoadSavedGame();
        EXPECT_EQ(LocalFlags[5], 0) << c.what;
        EXPECT_EQ(p.position.x, c.back ? 5.0f : 900.0f) << c.what;
        EXPECT_EQ(p.isDead, c.back ? 0 : c.dead) << c.what;
        EXPECT_EQ(p.health, c.back ? 80.0f : 0.0f) << c.what;
        EXPECT_EQ(p.toolEntries[0].id, c.back ? 12 : 0) << c.what;
        EXPECT_EQ(p.toolEntries[0].count, c.back ? 30 : 0) << c.what;
        EXPECT_EQ(p.toolEntries[40].id, 7) << c.what << ": only the first 32 entries come back";
        EXPECT_EQ(p.toolState.toolId, c.back ? 12 : 0) << c.what;
        EXPECT_EQ(p.ragdollActive, c.back ? 0 : 1) << c.what;
        EXPECT_EQ(p.deathTime, c.back ? 0.0f : c.deathTime) << c.what;
    }
    GameTime = gameTime;
}

// The body of "last.sav" read through the same call the level-load frame makes.
bool ReadBody(const std::string& path, const Bytes& bytes, SavedGameBody& body)
{
    testing_support::WriteFile(path, bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, long(kLastSavHeaderSize), SEEK_SET);
    const bool ok = ReadSavedGameBody(f, body);
    std::fclose(f);
    return ok;
}

void Poke32(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}
void PokeF(Bytes& b, std::size_t at, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Poke32(b, at, v);
}

TEST_F(LevelTables, TheHeaderBodyIsReadAtItsOffsets)
{
    MainHeroIndex = 0;
    const int32_t ambient = AmbientColor;
    const float speedFactor = HeroSpeedFactor;
    Bytes b = BuildLastSav();
    PokeF(b, 584, 42.0f); // stamina, the last regeneration tick and the heat picture's offsets
    PokeF(b, 588, 7.0f);
    PokeF(b, 592, -3.0f);
    PokeF(b, 596, 4.0f);
    PokeF(b, 10399, 1.5f); // the speed factor
    b[20887] = 1; // under water, with 30 breath left
    PokeF(b, 20889, 30.0f);
    b[20910] = 1; // the grey screen
    PokeF(b, 10409, 0.5f); // the bullets' time scale
    PokeF(b, 624, 0.75f); // yaw
    PokeF(b, 628, -0.25f); // pitch
    Poke32(b, 632 + 8 * 4, 31); // hero tool list entry 4
    Poke32(b, 632 + 8 * 4 + 4, 6);
    b[2762] = 1; // crouch
    b[6372] = 1; // a timed effect runs, in slot 2
    Poke32(b, 6373, 2);
    Poke32(b, 6381 + 2 * 40 + 4, 55); // its tool
    Poke32(b, 10515, 1); // weapon set B
    Poke32(b, 14131 + 36 * 12 + 1, 66); // set B, group 1 slot 2: its tool
    b[17731] = 1; // the screen quake
    PokeF(b, 17736, 2.5f);
    b[17748 + 12 * 3] = 1; // objective 3, line 40
    Poke32(b, 17748 + 12 * 3 + 4, 40);
    Poke32(b, 20849, 3);
    Poke32(b, 20923, 0x404040);
    b[20853] = 1; // Esc skips the scene to trigger 1, step 4
    Poke32(b, 20858, 1);
    Poke32(b, 20862, 4);
    Triggers.assign(2, Trigger());
    SavedGameBody body;
    ASSERT_TRUE(ReadBody(m_profile + "h.sav", b, body));
    EXPECT_EQ(HeroStamina, 42.0f);
    EXPECT_EQ(LastRegenTime, 7.0f);
    EXPECT_EQ(HeroTimedEffectOffset[0], -3.0f);
    EXPECT_EQ(HeroTimedEffectOffset[1], 4.0f);
    EXPECT_EQ(HeroSpeedFactor, 1.5f);
    EXPECT_EQ(HeroUnderwater, 1);
    EXPECT_EQ(HeroBreath, 30.0f);
    EXPECT_EQ(GreyScreen, 1);
    EXPECT_EQ(BulletTimeScale, 0.5f);
    EXPECT_EQ(body.heroYaw, 0.75f);
    EXPECT_EQ(body.heroPitch, -0.25f);
    EXPECT_EQ(Models[0]->toolEntries[4].id, 31);
    EXPECT_EQ(Models[0]->toolEntries[4].count, 6);
    EXPECT_EQ(HeroCrouched, 1);
    EXPECT_EQ(TimedEffectActive, 1);
    EXPECT_EQ(TimedEffectIndex, 2);
    EXPECT_EQ(TimedEffectSlots[2].toolId, 55);
    EXPECT_EQ(HeroWeaponSet, 1);
    EXPECT_EQ(HeroWeaponSetStore[1][1][2].toolId, 66);
    EXPECT_EQ(ScreenQuake.active, 1);
    EXPECT_EQ(ScreenQuake.duration, 2.5f);
    EXPECT_EQ(Objectives[3].line, 40);
    EXPECT_EQ(ObjectiveEntryCount, 4);
    EXPECT_EQ(SelectedObjective, 3);
    EXPECT_EQ(AmbientColor, 0x404040);
    EXPECT_EQ(CutsceneSkipTarget.allowed, 1);
    EXPECT_EQ(CutsceneSkipTarget.trigger, 1);
    EXPECT_EQ(CutsceneSkipTarget.step, 4);
    // The set in use is written from the slots in hand: read back and saved again, only that set differs.
    HeroWeaponSetStore[1][1][2] = HeroWeaponSlots.slots[1][2];
    HeroWeaponSlots.group = body.weaponGroup;
    HeroWeaponSlots.slot = body.weaponSlot;
    HeroYaw = body.heroYaw;
    HeroPitch = body.heroPitch;
    Bytes again = b;
    Poke32(again, 14131 + 36 * 12 + 1, 0);
    EXPECT_EQ(BuildLastSav(), again);

    // Values that would index outside a table or place the hero nowhere: refused, nothing changed.
    struct Case {
        std::size_t at;
        uint32_t value;
        const char* what;
    } cases[] = {
        { 6373, 100, "a running effect beyond the 100 slots" },
        { 10515, 2, "a third weapon set" },
        { 20849, 256, "an objective beyond the list" },
        { 616, 10, "a weapon group beyond the ten" },
        { 2684, 0x7FC00000, "a position that is not a number" },
        { 584, 0x7F800000, "an endless stamina" },
        { 20889, 0x7FC00000, "a breath that is not a number" },
        { 10409, 0xFF800000, "a bullet time scale of minus infinity" },
    };
    HeroCrouched = 0;
    for (const Case& c : cases) {
        Bytes bad = b;
        Poke32(bad, c.at, c.value);
        EXPECT_FALSE(ReadBody(m_profile + "h.sav", bad, body)) << c.what;
        EXPECT_EQ(HeroCrouched, 0) << c.what;
    }
    HeroWeaponSlots = HeroWeaponState();
    HeroWeaponSet = HeroWeaponSetApplied = 0;
    TimedEffectActive = 0;
    TimedEffectIndex = 0;
    std::fill(std::begin(TimedEffectSlots), std::end(TimedEffectSlots), TimedEffectSlot());
    for (auto& set : HeroWeaponSetStore)
        for (auto& group : set)
            std::fill(std::begin(group), std::end(group), HeroWeaponSlot());
    ScreenQuake = ScreenQuakeState();
    ResetObjectives();
    HeroCrouched = 0;
    HeroYaw = HeroPitch = 0.0f;
    MainHeroIndex = -1;
    AmbientColor = ambient;
    HeroStamina = 100.0f;
    LastRegenTime = 0.0f;
    HeroTimedEffectOffset[0] = HeroTimedEffectOffset[1] = 0.0f;
    HeroSpeedFactor = speedFactor;
    HeroUnderwater = 0;
    HeroBreath = 100.0f;
    GreyScreen = 0;
    BulletTimeScale = 1.0f;

    // A scene skip to a trigger the level does not have is not kept.
    Triggers.assign(1, Trigger());
    ASSERT_TRUE(ReadBody(m_profile + "h.sav", b, body));
    EXPECT_EQ(CutsceneSkipTarget.allowed, 0);
    CutsceneSkipTarget = CutsceneSkip();
    Triggers.clear();
    HeroWeaponSlots = HeroWeaponState();
    HeroWeaponSet = HeroWeaponSetApplied = 0;
    TimedEffectActive = 0;
    ResetObjectives();
    HeroCrouched = 0;
    AmbientColor = ambient;
}

} // namespace
