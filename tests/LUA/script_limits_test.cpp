// A hostile level: the sample level loaded by the level loader with its run script replaced, and the game's tick
// running the level's scripts. Whatever the run script does, the tick ends, the state's memory stays under its
// limit, the script is stopped with a log line that names it and the level's other scripts go on running.
#include "LUA/ScriptFactory.h"
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "sample_level_fixture.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunScript = "Scripts/Run/run0";
constexpr const char* kWatchScript = "scripts/sample/door_watch.script"; // the door's own script

struct HostileScript {
    const char* name;
    const char* script; // the level's run script
    const char* logged; // the line that reports it
    bool stopped; // stopped for the rest of the level; otherwise it fails (or ends) on every tick
    const char* check = "true"; // a Lua expression that holds afterwards
};

// The cases: a hang, a crash or an exhaustion of the running game each, before these limits.
const HostileScript kHostileScripts[] = {
    { "CatchingTheStopInACoroutineAndOnTheMainThread",
        "pcall(coroutine.wrap(function() while true do end end))\n"
        "while true do pcall(function() while true do end end) end",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions without ending; it is stopped for this "
        "level",
        true },
    { "AnErrorHandlerThatLoops", "xpcall(function() while true do end end, function() while true do end end)",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions", true },
    { "AProxyWhoseCollectorLoops",
        "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()",
        "LUA_ERRRUN in [Scripts/Run/run.script] with ownerType [undefID] ownerID [0]", false },
    { "AFileWhoseCollectorLoops",
        "getmetatable(io.open('scripts/Run/run.script')).__gc = function() while true do end end collectgarbage()",
        "LUA_ERRRUN in [Scripts/Run/run.script] with ownerType [undefID] ownerID [0]", false },
    { "APatternDeeperThanTheStack", "string.find(string.rep('a', 3e5), string.rep('a?', 3e5) .. 'b')",
        "pattern too complex", false },
    { "APatternThatBacktracksForever", "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions", true },
    { "ReadingStandardInput",
        "stdin_line = io.read('*l') stdin_lines = 0 for l in io.lines() do stdin_lines = stdin_lines + 1 end "
        "stdin_file = io.stdin",
        nullptr, false, "stdin_line == nil and stdin_lines == 0 and stdin_file == nil" },
    { "SortingALongTableForEver", "local t = {} for i = 1, 2e6 do t[i] = -i end while true do table.sort(t) end",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions", true },
    { "BuildingLongStringsForEver", "while true do local s = string.rep('x', 1e6) end",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions", true },
    { "OneHugeString", "local s = string.rep('x', 2^30)",
        "Script [Scripts/Run/run.script] needs more than 64 MB of script memory; it is stopped for this level", true },
    { "ATableGrownEveryTick", "hog = hog or {} for i = 1, 4e6 do hog[#hog + 1] = i end",
        "Script [Scripts/Run/run.script] needs more than 64 MB", true },
    { "GarbageWithTheCollectorStopped",
        "collectgarbage('stop') for i = 1, 20000 do local t = { i } end garbage_ticks = (garbage_ticks or 0) + 1",
        nullptr, false, "garbage_ticks == 40 and collectgarbage('count') < 16384" },
    { "ALoopWithoutEnd", "while true do end",
        "Script [Scripts/Run/run.script] ran more than 50000000 instructions without ending; it is stopped for this "
        "level",
        true },
};

// The resident memory of this process, in bytes.
size_t ResidentBytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

class HostileLevelScript : public SampleLevelFixture, public ::testing::WithParamInterface<HostileScript> {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        ASSERT_NE(GetScriptFactory(), nullptr);
        ASSERT_NE(GetScriptFactory()->FindScript(kRunScript), nullptr);
    }
    void TearDown() override
    {
        // What a case left in the shared state goes with it.
        if (L) {
            lua_pushnil(L);
            lua_setglobal(L, "hog");
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        SampleLevelFixture::TearDown();
    }
    // The repository's data, but for the level's run script.
    void PrepareData() override
    {
        const fs::path data = testing_support::RepoDataDir();
        const fs::path mirror = m_data.path();
        fs::create_directories(mirror / "scripts");
        for (const auto& entry : fs::directory_iterator(data))
            if (!fs::exists(mirror / entry.path().filename()))
                fs::create_symlink(entry.path(), mirror / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(data / "scripts"))
            if (entry.path().filename() != "Run")
                fs::create_symlink(entry.path(), mirror / "scripts" / entry.path().filename());
        WriteText("scripts/Run/run.script", GetParam().script);
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
    }

    static int Runs(const std::string& file)
    {
        const auto it = ScriptRunCounts.find(file);
        return it == ScriptRunCounts.end() ? 0 : it->second;
    }
};

// Standard input as a pipe that nobody writes to: a read from it would wait for ever.
class SilentStandardInput {
public:
    SilentStandardInput()
    {
        m_saved = dup(0);
        if (pipe(m_pipe) == 0)
            dup2(m_pipe[0], 0);
    }
    ~SilentStandardInput()
    {
        dup2(m_saved, 0);
        close(m_saved);
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

private:
    int m_saved = -1;
    int m_pipe[2] = { -1, -1 };
};

TEST_P(HostileLevelScript, IsStoppedWithOneLineWhileTheTicksGoOn)
{
    const HostileScript& c = GetParam();
    SilentStandardInput input;
    const size_t residentBefore = ResidentBytes();
    const int runsBefore = Runs("Scripts/Run/run.script");
    const int watchBefore = Runs(kWatchScript);
    constexpr int kTicks = 40;
    for (int tick = 0; tick < kTicks; ++tick) {
        game.update(1.0f / 30.0f);
        ASSERT_LE(ScriptMemoryInUse(), kScriptMemoryLimit) << "tick " << tick;
    }
    // The other scripts of the level ran as usual: the door's own script once every 30 updates.
    EXPECT_EQ(Runs(kWatchScript) - watchBefore, (kTicks + 29) / 30);
    const GameScript* run = GetScriptFactory()->FindScript(kRunScript);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->stopped, c.stopped);
    EXPECT_EQ(Runs("Scripts/Run/run.script") - runsBefore, c.stopped ? 1 : kTicks);
    if (c.logged)
        EXPECT_EQ(LogCount(c.logged), 1u) << m_log.Text().substr(0, 4000);
    else
        EXPECT_EQ(LogCount("Scripts/Run/run.script]"), 0u) << m_log.Text().substr(0, 4000);
    // The process did not take up much more than the state's limit.
    EXPECT_LT(ResidentBytes(), residentBefore + 2 * kScriptMemoryLimit);
    // The state is still good for the game's own calls.
    lua_getglobal(L, "string");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
    const std::string check = std::string("return ") + c.check;
    ASSERT_EQ(luaL_loadstring(L, check.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_toboolean(L, -1)) << c.check;
    lua_settop(L, 0);
}

INSTANTIATE_TEST_SUITE_P(SampleLevel, HostileLevelScript, ::testing::ValuesIn(kHostileScripts),
    [](const ::testing::TestParamInfo<HostileScript>& info) { return std::string(info.param.name); });

} // namespace
