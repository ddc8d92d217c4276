// The shared Lua state: creation with the sandboxed libraries, the instruction budget, running files and
// reporting failures.
#include "LUA/lua_runtime.h"
#include "LUA/script_api.h"
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "platform/os/paths.h"
#include "render/debug_draw.h"

#include <cstring>
#include <lua.hpp>

lua_State* LuaState = nullptr;
ScriptExecResultState ScriptExecResult;
ScriptOwnerState ScriptOwner;
std::map<std::string, int32_t> ScriptRunCounts;
ScriptUpdateStatsState ScriptUpdateStats;

void SetScriptOwnerType(int type)
{
    ScriptOwner.type = type;
}

void SetScriptOwnerID(int id)
{
    ScriptOwner.id = id;
}

namespace {

constexpr int kHookInterval = 1000; // instructions between two calls of the count hook
int g_runDepth = 0;
int64_t g_instructions = 0;
bool g_stopLogged = false;

void CountHook(lua_State* L, lua_Debug*)
{
    g_instructions += lua_gethookcount(L);
    if (g_instructions <= kScriptInstructionBudget)
        return;
    // From now on the hook runs on every instruction and raises the error again, so that a script catching it
    // with pcall is still stopped.
    if (!g_stopLogged) {
        g_stopLogged = true;
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
        LOG_ERROR("A script ran more than %lld instructions without ending; it is stopped",
            static_cast<long long>(kScriptInstructionBudget));
    }
    luaL_error(L, "script stopped: it ran more than %d instructions", int(kScriptInstructionBudget));
}

bool IsBinaryChunk(const char* text, size_t size)
{
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

// The data-tree name of a file a script names, or false (with a log line) when it reaches outside the data
// folders. Backslashes become slashes and the case is resolved against the disk.
bool SandboxedPath(const char* name, std::string& path)
{
    if (!name || NameLeavesDataFolders(name))
        return false;
    path = os::ResolvePath(os::NormalizeSlashes(name));
    return true;
}

// io.open, io.lines, io.input and io.output with a file name: the name must stay in the data folders.
// Upvalue 1 is the library's own function; a refused name fails as that function fails (io.open with nil and
// the message, the others with an error).
int SandboxedIoCall(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) {
        std::string path;
        if (!SandboxedPath(lua_tostring(L, 1), path)) {
            lua_pushnil(L);
            lua_pushfstring(L, "%s: access outside the game's folders is refused", lua_tostring(L, 1));
            if (lua_toboolean(L, lua_upvalueindex(2)))
                return lua_error(L);
            return 2;
        }
        lua_pushstring(L, path.c_str());
        lua_replace(L, 1);
    }
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// Reads a file through the file system (packs first) and loads it; the function or nil and the message.
int LoadFileThroughFileSystem(lua_State* L, const char* name)
{
    if (!name) {
        lua_pushnil(L);
        lua_pushliteral(L, "reading a chunk from standard input is refused");
        return 2;
    }
    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(name) : nullptr;
    if (!f) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot open %s", name);
        return 2;
    }
    const std::string text(reinterpret_cast<const char*>(f->data), f->size);
    fs->Close(f);
    const std::string chunkName = std::string("@") + name;
    if (LoadScriptText(L, text.data(), text.size(), chunkName.c_str()) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int SandboxedLoadFile(lua_State* L)
{
    return LoadFileThroughFileSystem(L, luaL_optstring(L, 1, nullptr));
}

int SandboxedDoFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (LoadFileThroughFileSystem(L, name) != 1)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// load and loadstring refuse precompiled chunks: a crafted one can break the virtual machine.
int TextOnlyLoadString(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    if (IsBinaryChunk(text, size)) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are refused");
        return 2;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

struct PieceReader {
    lua_State* L;
    bool first = true;
    bool binary = false;
};

// load(f): the pieces come from a function; the first piece decides whether the chunk is text.
const char* ReadPiece(lua_State* L, void* data, size_t* size)
{
    auto* r = static_cast<PieceReader*>(data);
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1) || !lua_isstring(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    lua_replace(L, 3); // kept alive in slot 3 while Lua reads it
    const char* piece = lua_tolstring(L, 3, size);
    if (r->first && *size > 0) {
        r->first = false;
        if (IsBinaryChunk(piece, *size)) {
            r->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int TextOnlyLoad(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 3);
    PieceReader reader { L };
    const int status = lua_load(L, ReadPiece, &reader, name);
    if (reader.binary) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are refused");
        return 2;
    }
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

void OpenLibrary(lua_State* L, lua_CFunction opener, const char* name)
{
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Replaces t[name] (t on top) by a closure of fn over the old value and a flag.
void WrapField(lua_State* L, const char* name, lua_CFunction fn, bool flag = false)
{
    lua_getfield(L, -1, name);
    lua_pushboolean(L, flag);
    lua_pushcclosure(L, fn, 2);
    lua_setfield(L, -2, name);
}

// Level data names the scripts, so they are outside input: no os, no package, files only below the game's
// folders, and of debug only traceback.
void Sandbox(lua_State* L)
{
    lua_getglobal(L, "io");
    WrapField(L, "open", SandboxedIoCall);
    for (const char* name : { "lines", "input", "output" })
        WrapField(L, name, SandboxedIoCall, true);
    for (const char* name : { "popen", "tmpfile" }) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);

    lua_pushcfunction(L, SandboxedDoFile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, SandboxedLoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    WrapField(L, "loadstring", TextOnlyLoadString);
    lua_pop(L, 1);
    lua_pushcfunction(L, TextOnlyLoad);
    lua_setglobal(L, "load");

    lua_newtable(L);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_setfield(L, -3, "traceback");
    lua_pop(L, 1);
    lua_setglobal(L, "debug");
}

} // namespace

ScriptRunGuard::ScriptRunGuard()
{
    if (g_runDepth++ == 0)
        g_instructions = 0;
}

ScriptRunGuard::~ScriptRunGuard()
{
    if (--g_runDepth > 0)
        return;
    // The run is over: whatever runs next starts with a fresh budget and the normal hook interval.
    g_instructions = 0;
    if (g_stopLogged && LuaState)
        lua_sethook(LuaState, CountHook, LUA_MASKCOUNT, kHookInterval);
    g_stopLogged = false;
}

lua_State* CreateLuaState()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return nullptr;
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
    Sandbox(L);
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookInterval);
    RegisterEngineFunctions(L);
    RegisterPhysXScriptFunctions(L);
    RegisterUserClass2Functions(L);
    RegisterEntityScriptFunctions(L);
    lua_settop(L, 0);
    return L;
}

lua_State* GetLuaState()
{
    if (!LuaState)
        LuaState = CreateLuaState();
    return LuaState;
}

int LoadScriptText(lua_State* L, const char* text, size_t size, const char* chunkName)
{
    if (IsBinaryChunk(text, size)) {
        lua_pushliteral(L, "precompiled chunks are refused");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, text, size, chunkName);
}

int RunScriptFileKeepError(lua_State* L, const std::string& name)
{
    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(name) : nullptr;
    if (!f) {
        lua_pushfstring(L, "cannot open %s", name.c_str());
        return kScriptFileMissing;
    }
    std::string text(reinterpret_cast<const char*>(f->data), f->size);
    fs->Close(f);
    // Taken as luaL_loadstring takes a text: up to its first zero byte, named by the text itself.
    text.resize(std::strlen(text.c_str()));
    ScriptRunGuard guard;
    const int top = lua_gettop(L);
    int status = LoadScriptText(L, text.data(), text.size(), text.c_str());
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status == 0)
        lua_settop(L, top);
    return status;
}

int RunScriptFile(lua_State* L, const std::string& name)
{
    const int top = lua_gettop(L);
    const int status = RunScriptFileKeepError(L, name);
    lua_settop(L, top);
    return status;
}

const char* ScriptStatusName(int status)
{
    switch (status) {
    case LUA_ERRRUN:
        return "LUA_ERRRUN";
    case LUA_ERRSYNTAX:
        return "LUA_ERRSYNTAX";
    case LUA_ERRMEM:
        return "LUA_ERRMEM";
    case LUA_ERRERR:
        return "LUA_ERRERR";
    case kScriptFileMissing:
        return "LUA_ERRFILE";
    default:
        return "";
    }
}

bool ReportScriptError(const std::string& name, int ownerType, int ownerId, int status)
{
    if (!LuaState || status < LUA_ERRRUN || status > kScriptFileMissing)
        return true;
    std::string description;
    if (lua_gettop(LuaState) > 0 && lua_isstring(LuaState, -1))
        description = lua_tostring(LuaState, -1);
    static const char* const kOwnerNames[] = { "TriggerType", "NakModelType", "ToolType", "PersonType" };
    const char* owner = ownerType >= 0 && ownerType < 4 ? kOwnerNames[ownerType] : "undefID";
    char head[1024];
    std::snprintf(head, sizeof head, "%s in [%s] with ownerType [%s] ownerID [%d]", ScriptStatusName(status),
        name.c_str(), owner, ownerId);
    LogWrite(kLogError, head, __FILE__, __LINE__, true);
    const std::string text = "LUA ERROR DESRIPTION : " + description;
    LogWrite(kLogWarning, text, __FILE__, __LINE__, false);
    drawScriptText(head, vector3(10.0f, 50.0f, 0.0f), 0xFFFF0000u, 0);
    drawScriptText(text.c_str(), vector3(10.0f, 70.0f, 0.0f), 0xFFFF0000u, 0);
    return true;
}

void PrintScriptStats()
{
    LogWrite(kLogWarning, "SCRIPTS STATISTICS", __FILE__, __LINE__, true);
    for (const auto& [file, count] : ScriptRunCounts)
        LOG_INFO("[%s] num call [%d]", file.c_str(), count);
    LOG_INFO(
        "scripts updates [%d] average ticks [%f]", ScriptUpdateStats.passes, double(ScriptUpdateStats.averageTicks));
    LogWrite(kLogWarning, "SCRIPTS STATISTICS END", __FILE__, __LINE__, true);
}
