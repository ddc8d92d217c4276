// The script API under hostile calls: the game's Lua state over the loaded sample level, and every global
// function registered in it (the standard library's aside) called through pcall with arguments picked by the
// input from a set of bad values: nil, booleans, -1, the Nak model count, integers around 2^31 and 2^32, huge
// numbers, NaN and infinities, empty and long strings, format directives, tables, functions and value-class
// instances with bad contents. A call may fail with a Lua error; it must never bring the program down.
// The level is loaded once; the world the calls change carries over from input to input, as in a long script
// session.
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/file_system.h"
#include "fuzz_support.h"
#include "menu/game_menu.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "world/level_map.h"
#include "world/load3d.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <lua.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

// Left out by name: they write files named by the script into the working folder (which links the repository's
// data), so a fuzz run would change the repository.
const char* const kSkipped[] = { "weaponConfigSave" };

constexpr size_t kMaxCallsPerInput = 48;
constexpr int kMaxArguments = 7;

lua_State* L = nullptr;
int g_functions = LUA_NOREF; // registry: array of the functions under test
int g_values = LUA_NOREF; // registry: array of the bad values (nil is picked apart)
int g_functionCount = 0;
int g_valueCount = 0;

// The repository's data folder seen from the working folder: its top-level entries as links. The calls write only
// new files of their own names (no string of ours holds a folder separator), which stay in the working folder.
void LinkRepositoryData()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(ENGINE_DATA_DIR))) {
        const std::string name = entry.path().filename().string();
        fs::create_directory_symlink(entry.path(), name, ec);
        if (ec)
            fs::create_symlink(entry.path(), name, ec);
    }
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// The global names a bare Lua state has: the standard library, which is not ours to test.
std::set<std::string> StandardGlobals()
{
    std::set<std::string> names;
    lua_State* bare = luaL_newstate();
    luaL_openlibs(bare);
    lua_pushnil(bare);
    while (lua_next(bare, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(bare, -2) == LUA_TSTRING)
            names.insert(lua_tostring(bare, -2));
        lua_pop(bare, 1);
    }
    lua_close(bare);
    return names;
}

// Every registered global function, in name order (so that an input means the same calls from run to run).
void CollectFunctions()
{
    const std::set<std::string> standard = StandardGlobals();
    std::vector<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION) {
            const std::string name = lua_tostring(L, -2);
            if (!standard.count(name)
                && std::find(std::begin(kSkipped), std::end(kSkipped), name) == std::end(kSkipped))
                names.push_back(name);
        }
        lua_pop(L, 1);
    }
    std::sort(names.begin(), names.end());
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_getglobal(L, names[i].c_str());
        lua_rawseti(L, -2, int(i) + 1);
    }
    g_functions = luaL_ref(L, LUA_REGISTRYINDEX);
    g_functionCount = int(names.size());
}

// The bad values; the value classes are built where their constructors take the arguments.
const char kValues[] = R"(
local t = { true, false, -1, 0, 1, 2, 3, 4, 5, 63, 64, 255, 256, 2^31 - 1, 2^31, -2^31 - 1, 2^32 - 1, 2^32, 2^32 + 5,
    2^53, -2^63, 1e300, -1e300, 0/0, 1/0, -1/0, 0.5, -0.0, 1e-40,
    "", "x", "sample", "soldier", string.rep("w", 700), "%s%s%n%d", "\255\254\0\1", "nil", "-1",
    {}, { 1, 2, 3 }, { x = 0/0 }, function() end, coroutine.create(function() end) }
local function add(f, ...)
    if f == nil then return end
    local ok, v = pcall(f, ...)
    if ok and v ~= nil then t[#t + 1] = v end
end
local bad = { 0/0, 1/0, -1e30 }
for _, b in ipairs(bad) do
    add(vector3, b, b, b)
    add(Vec3, b, b, b)
end
add(vector3)
add(vector3, 0, 0, 0)
add(vector3, 1e6, -1e6, 0)
add(Vec3)
add(sphereZone)
add(sphereZone, vector3(0, 0, 0), -1)
add(sphereZone, vector3(0, 0, 0), 0/0)
add(ARGBColor)
add(ARGBColor, -1, 0/0, 1e9, 256)
add(LightDesc)
add(contact)
add(MouseEvent)
add(TargetSector)
return t
)";

void BuildValues()
{
    if (luaL_loadstring(L, kValues) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        Fail(lua_tostring(L, -1));
    g_valueCount = int(lua_objlen(L, -1));
    g_values = luaL_ref(L, LUA_REGISTRYINDEX);
}

// At exit, the level goes as a level change lets it go: its maps' device objects would otherwise be dropped
// unreleased with the map slots.
void ReleaseLevel()
{
    game.release();
    ReleasePersons();
    for (LevelMap& map : LevelMaps)
        ClearMap(&map);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& work = fuzz::PrivateWorkDir();
    setenv("XDG_DATA_HOME", (work + "userdata").c_str(), 1);
    LinkRepositoryData();
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    fuzz::InstallRecordingDevice();
    PhysXOption = 1;
    if (!LoadLevel("levels/sample/sample.txt", 1) || !LevelRunning)
        Fail("the sample level does not load");
    std::atexit(ReleaseLevel);
    L = GetLuaState();
    if (!L)
        Fail("no Lua state");
    CollectFunctions();
    BuildValues();
    if (g_functionCount == 0 || g_valueCount == 0)
        Fail("nothing to call");
    std::fprintf(stderr, "fuzz: %d script functions, %d bad values\n", g_functionCount, g_valueCount);
    return 0;
}

// Each call takes up to 2 + 1 + kMaxArguments bytes: the function (two bytes), the argument count, then one
// byte per argument (0: nil, else a bad value).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    for (size_t calls = 0; calls < kMaxCallsPerInput && at + 3 <= size; ++calls) {
        const int function = int((data[at] | (data[at + 1] << 8)) % g_functionCount);
        const int count = std::min<int>(data[at + 2] % (kMaxArguments + 1), int(size - at - 3));
        at += 3;
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_functions);
        lua_rawgeti(L, -1, function + 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_values);
        for (int i = 0; i < count; ++i, ++at) {
            if (data[at] == 0)
                lua_pushnil(L);
            else
                lua_rawgeti(L, 3, 1 + (data[at] - 1) % g_valueCount);
        }
        // Stack: functions, the function, values, the arguments; the function is copied below the arguments.
        lua_pushvalue(L, 2);
        lua_insert(L, 4);
        lua_pcall(L, count, 0, 0);
        lua_settop(L, 0);
    }
    return 0;
}
