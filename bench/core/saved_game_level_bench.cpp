// The sample level saved and loaded mid-fight: the level loaded with physics, the hero placed in the soldier's
// sight and the game ticked until the soldier fights him. A save writes a whole slot (the work slot's files, the
// packed level state with its parts, "last.sav", the slot's list of files) into a folder that was not there; a
// load checks the slot, copies it into the work slot and restores the running level and the header's body from
// there, as loading the running level's own save does. Each iteration starts from files on the disk and from no
// buffers of the one before (cold, as far as the process goes; the system's file cache stays warm).
// The baseline writes the same bytes (the level state unpacked, every other file of the slot as it is) deflated
// by plain zlib at its fastest level into files, and reads and inflates them again. Both sides must give back the
// bytes that were saved: the game's side by saving the loaded level again to the same level state.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "Entity/entity_updates.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/level_flow.h"
#include "core/saved_games.h"
#include "core/test_driver.h"
#include "effects/smoke_emitters.h"
#include "game_frame.h"
#include "menu/game_menu.h"
#include "menu/user_data_dir.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "render/video_textures.h"
#include "sample_level_bench.h"
#include "sound/music.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kSlot = 5;
using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::vector<uint8_t>>;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

bool ReadBytes(const fs::path& path, std::vector<uint8_t>& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::error_code ec;
    out.resize(std::size_t(fs::file_size(path, ec)));
    const bool ok = !ec && std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Every file of a folder by its relative path; the level state unpacked.
bool ReadSlot(const fs::path& folder, const std::string& levelState, Files& files, uint64_t& bytesOnDisk)
{
    files.clear();
    bytesOnDisk = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const std::string rel = fs::relative(it->path(), folder).generic_string();
        std::vector<uint8_t>& bytes = files[rel];
        if (!ReadBytes(it->path(), bytes))
            return false;
        bytesOnDisk += bytes.size();
        if (rel == levelState && !RleFileUnpack(it->path().string(), bytes))
            return false;
    }
    return !ec && files.count(levelState) && files.count("last.sav");
}

// The AVI textures' section ends the level state: each record's start time is on the clock of the run, which a
// load moves so that the saved elapsed time goes on from then. Cleared on both sides before they are compared.
void ClearAviStartTimes(std::vector<uint8_t>& state)
{
    constexpr std::size_t kRecord = 524, kStartTime = 484;
    const std::size_t n = AviTextures.size();
    if (state.size() < 8 + n * kRecord)
        return;
    const std::size_t first = state.size() - n * kRecord;
    for (std::size_t i = 0; i < n; ++i)
        std::memset(&state[first + i * kRecord + kStartTime], 0, 4);
}

// The sample level with its soldier fighting the hero, the hero unhurt (god mode), a player's save folder in the
// level's temporary user data folder.
class FightingSampleLevel {
public:
    FightingSampleLevel()
        : m_savedTiming(FrameTiming)
        , m_savedGod(GodMode)
    {
        FrameTiming = FrameTimingState();
        ForceFrameRate(60.0f);
        GodMode = 1;
        m_level = std::make_unique<BenchSampleLevel>("saved_game_bench");
        if (!m_level->loaded || !game.m_pEM)
            return;
        ResetUserDataDirForTests(); // the level's temporary folder
        std::snprintf(PlayerName, sizeof PlayerName, "Bench");
        SaveRoot = GetUserDataDir() + "Profile/Bench/";
        std::error_code ec;
        fs::create_directories(SaveRoot, ec);
        std::snprintf(LevelName, sizeof LevelName, "levels/sample/sample.txt");
        CurrentSaveSlot = kWorkSlot;
        // The hero at the east end of room B, in the soldier's sight.
        RunTestDriverCommand("hero 1000 0 460");
        for (int tick = 0; tick < 900 && !fighting; ++tick) {
            Frame();
            fighting = InBattle() > 0;
        }
        for (int tick = 0; fighting && tick < 30; ++tick)
            Frame();
        loaded = true;
    }
    ~FightingSampleLevel()
    {
        m_level.reset();
        ReleasePersons();
        ReleaseNakModels();
        SaveRoot.clear();
        std::memset(LevelName, 0, sizeof LevelName);
        ForceFrameRate(0.0f);
        FrameTiming = m_savedTiming;
        GodMode = m_savedGod;
        ResetUserDataDirForTests();
    }
    FightingSampleLevel(const FightingSampleLevel&) = delete;
    FightingSampleLevel& operator=(const FightingSampleLevel&) = delete;

    // One frame of the game on one processor: the tick, the physics step, the persons and Nak models, the
    // entities' post update and the frame timing.
    static void Frame() { testing_support::RunFixedStepFrame(kStep); }

    static int InBattle() { return EntitiesInBattle(); }

    static std::string SlotPath(int slot) { return SlotFolder(slot); }
    static std::string LevelStateName() { return "sample/sample.sav"; }

    bool loaded = false;
    bool fighting = false;

private:
    FrameTimingState m_savedTiming;
    int32_t m_savedGod;
    std::unique_ptr<BenchSampleLevel> m_level;
};

// The baseline's folder: each file deflated by zlib.
bool ZlibWrite(const fs::path& folder, const Files& files, uint64_t& bytesOnDisk)
{
    bytesOnDisk = 0;
    for (const auto& [name, bytes] : files) {
        uLongf size = compressBound(uLong(bytes.size()));
        std::vector<uint8_t> packed(size);
        if (compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_SPEED) != Z_OK)
            return false;
        packed.resize(size);
        if (!WriteBytes(folder / name, packed))
            return false;
        bytesOnDisk += size;
    }
    return true;
}

bool ZlibRead(const fs::path& folder, const Files& expected, Files& out)
{
    out.clear();
    for (const auto& [name, original] : expected) {
        std::vector<uint8_t> packed;
        if (!ReadBytes(folder / name, packed))
            return false;
        std::vector<uint8_t>& bytes = out[name];
        bytes.resize(original.size());
        uLongf size = uLongf(bytes.size());
        if (uncompress(bytes.data(), &size, packed.data(), uLong(packed.size())) != Z_OK || size != bytes.size())
            return false;
    }
    return true;
}

void Report(benchmark::State& st, double game, double zlib, long n)
{
    st.counters["game_ms"] = n ? game * 1000.0 / double(n) : 0.0;
    st.counters["zlib_ms"] = n ? zlib * 1000.0 / double(n) : 0.0;
}

void BM_SaveSampleLevelMidFight(benchmark::State& st)
{
    FightingSampleLevel level;
    if (!level.loaded || !level.fighting) {
        st.SkipWithError(level.loaded ? "the soldier does not fight" : "the sample level did not load");
        return;
    }
    const std::string slot = level.SlotPath(kSlot);
    const fs::path baseline = fs::path(SaveRoot) / "zlib";
    const std::vector<uint8_t> state = BuildLevelState();
    std::error_code ec;
    double game = 0, zlib = 0;
    long n = 0;
    Files files;
    uint64_t slotBytes = 0, zlibBytes = 0;
    for (auto _ : st) {
        fs::remove_all(slot, ec);
        fs::remove_all(baseline, ec);
        const auto t0 = Clock::now();
        const bool saved = SaveGame(kSlot, kWorkSlot);
        const double seconds = Seconds(t0);
        if (!saved || !ReadSlot(slot, level.LevelStateName(), files, slotBytes)) {
            st.SkipWithError("the save failed");
            return;
        }
        const auto t1 = Clock::now();
        if (!ZlibWrite(baseline, files, zlibBytes)) {
            st.SkipWithError("the zlib side failed");
            return;
        }
        zlib += Seconds(t1);
        game += seconds;
        ++n;
        st.SetIterationTime(seconds);
    }
    Files back;
    if (files.at(level.LevelStateName()) != state)
        st.SkipWithError("the slot's level state is not the running level's");
    else if (!ZlibRead(baseline, files, back) || back != files)
        st.SkipWithError("the zlib files do not inflate to the saved bytes");
    Report(st, game, zlib, n);
    st.counters["slot_bytes"] = double(slotBytes);
    st.counters["zlib_bytes"] = double(zlibBytes);
    st.counters["state_bytes"] = double(state.size());
}
BENCHMARK(BM_SaveSampleLevelMidFight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoadSampleLevelMidFight(benchmark::State& st)
{
    FightingSampleLevel level;
    if (!level.loaded || !level.fighting) {
        st.SkipWithError(level.loaded ? "the soldier does not fight" : "the sample level did not load");
        return;
    }
    const std::string slot = level.SlotPath(kSlot);
    const fs::path baseline = fs::path(SaveRoot) / "zlib";
    Files files;
    uint64_t slotBytes = 0, zlibBytes = 0;
    if (!SaveGame(kSlot, kWorkSlot) || !ReadSlot(slot, level.LevelStateName(), files, slotBytes)
        || !ZlibWrite(baseline, files, zlibBytes)) {
        st.SkipWithError("the save to load failed");
        return;
    }
    const std::vector<uint8_t> state = files.at(level.LevelStateName());
    const uint32_t smokes = NumSmokes;
    double game = 0, zlib = 0;
    long n = 0;
    bool bodyRead = true;
    Files back;
    for (auto _ : st) {
        // The fight goes on between loads, so that each load has something to put back.
        st.PauseTiming();
        for (int tick = 0; tick < 10; ++tick)
            level.Frame();
        st.ResumeTiming();
        const auto t0 = Clock::now();
        if (!CheckSaveSlot(kSlot) || !ReplaceSaveSlot(kWorkSlot, kSlot)) {
            st.SkipWithError("the slot was refused");
            return;
        }
        SavedGameLoading = 1;
        LoadSavedGame();
        ResumeLevelMusic(); // as the level-load frame asks for it
        SavedGameLoading = 0;
        std::FILE* file = std::fopen((level.SlotPath(kWorkSlot) + "last.sav").c_str(), "rb");
        SavedGameBody body;
        bodyRead = file && std::fseek(file, long(kLastSavHeaderSize), SEEK_SET) == 0 && ReadSavedGameBody(file, body);
        if (file)
            std::fclose(file);
        const double seconds = Seconds(t0);
        // The named emitters' part loads its emitters into further slots of the smoke emitter table, which the
        // level-load flow's reset would have emptied first: they are not the level's own.
        for (uint32_t i = smokes; i < NumSmokes; ++i)
            Smoke_Emitter[i].reset();
        NumSmokes = smokes;
        const auto t1 = Clock::now();
        if (!ZlibRead(baseline, files, back)) {
            st.SkipWithError("the zlib side failed");
            return;
        }
        zlib += Seconds(t1);
        game += seconds;
        ++n;
        st.SetIterationTime(seconds);
    }
    std::vector<uint8_t> again = BuildLevelState(), saved = state;
    ClearAviStartTimes(again);
    ClearAviStartTimes(saved);
    if (!bodyRead)
        st.SkipWithError("the header's body was refused");
    else if (again != saved) {
        std::size_t at = 0;
        while (at < again.size() && at < saved.size() && again[at] == saved[at])
            ++at;
        st.SkipWithError(("the loaded level saves to other bytes, from byte " + std::to_string(at)).c_str());
    } else if (back != files)
        st.SkipWithError("the zlib files do not inflate to the saved bytes");
    Report(st, game, zlib, n);
    st.counters["slot_bytes"] = double(slotBytes);
    st.counters["zlib_bytes"] = double(zlibBytes);
}
BENCHMARK(BM_LoadSampleLevelMidFight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
