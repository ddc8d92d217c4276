// One game update of 200 level scripts through ScriptFactory::Update, against the plain way to run the same
// 200 cached chunks: luaL_loadbuffer and lua_pcall in a loop on a bare state. Both compile every chunk on
// every run, as the runtime does; the check at the end compares the run counters both states hold.
#include "LUA/ScriptFactory.h"
#include "LUA/lua_runtime.h"
#include "core/file_system.h"
#include "platform/os/paths.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kScripts = 200;

std::string Chunk(int i)
{
    const std::string counter = "runs_" + std::to_string(i);
    return counter + " = (" + counter + " or 0) + 1\n" + "local s = 0\nfor k = 1, 20 do s = s + k * "
        + std::to_string(i) + " end\n" + "if s < 0 then error('never') end\n";
}

// Sum of the run counters a state holds.
double CountedRuns(lua_State* L)
{
    double total = 0.0;
    for (int i = 0; i < kScripts; ++i) {
        lua_getglobal(L, ("runs_" + std::to_string(i)).c_str());
        total += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    return total;
}

// A data folder with the scripts, the program's Lua state and a factory holding them, active.
class ScriptTree {
public:
    ScriptTree()
    {
        std::string templ = (fs::temp_directory_path() / "lua_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        m_oldCwd = fs::current_path().string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        fs::create_directories(m_dir + "/scripts");
        for (int i = 0; i < kScripts; ++i)
            std::ofstream(m_dir + "/scripts/s" + std::to_string(i) + ".script") << Chunk(i);
        fs::current_path(m_dir);
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        for (int i = 0; i < kScripts; ++i) {
            const std::string name = "s" + std::to_string(i);
            factory.CreateScript(name, "scripts/" + name + ".script", 1, i);
            factory.SetScriptActive(name, true);
        }
    }
    ~ScriptTree()
    {
        DestroyFileSystem();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_dir, ec);
    }
    ScriptFactory factory;

private:
    std::string m_dir, m_oldCwd;
};

void BM_ScriptFactoryUpdate(benchmark::State& state)
{
    ScriptTree tree;
    if (tree.factory.Scripts().size() != size_t(kScripts)) {
        state.SkipWithError("the scripts were not created");
        return;
    }
    const double before = CountedRuns(LuaState);
    int64_t updates = 0;
    for (auto _ : state) {
        tree.factory.Update(1.0f / 60.0f);
        ++updates;
    }
    if (CountedRuns(LuaState) - before != double(updates * kScripts))
        state.SkipWithError("not every script ran once per update");
    state.SetItemsProcessed(updates * kScripts);
}
BENCHMARK(BM_ScriptFactoryUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainLoadAndCall(benchmark::State& state)
{
    std::vector<std::string> chunks;
    for (int i = 0; i < kScripts; ++i)
        chunks.push_back(Chunk(i));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    int64_t updates = 0;
    for (auto _ : state) {
        for (const std::string& c : chunks)
            if (luaL_loadbuffer(L, c.data(), c.size(), nullptr) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
                lua_pop(L, 1);
        ++updates;
    }
    if (CountedRuns(L) != double(updates * kScripts))
        state.SkipWithError("not every chunk ran once per loop");
    lua_close(L);
    state.SetItemsProcessed(updates * kScripts);
}
BENCHMARK(BM_PlainLoadAndCall)->Unit(benchmark::kMicrosecond);

} // namespace
