// The shared Lua state: creation with the sandboxed libraries, the instruction budget, running files and
// reporting failures.
#include "LUA/lua_runtime.h"
#include "LUA/script_api.h"
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "platform/os/paths.h"
#include "render/debug_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>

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

constexpr size_t kMaxScriptPath = 1024;
constexpr int kHookInterval = 1000; // instructions between two calls of the count hook
int g_runDepth = 0;
int64_t g_instructions = 0;
ScriptStop g_stop = ScriptStop::None; // why the current outermost run is being stopped
bool g_collectorChanged = false; // the run stopped the collector or changed its pace
constexpr int kCollectorPause = 200; // the collector's own defaults
constexpr int kCollectorStepMultiplier = 200;

// The memory of the state. While a script runs the state may not grow past the limit; outside runs the engine's
// own unprotected calls get some room above it, since a failure there could not be caught.
struct MemoryAccount {
    size_t inUse = 0;
};
MemoryAccount g_memory;
constexpr size_t kEngineMemoryRoom = 8u << 20;

void* CappedAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* account = static_cast<MemoryAccount*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        account->inUse -= osize;
        return nullptr;
    }
    if (nsize > osize) {
        const size_t limit = g_runDepth > 0 ? kScriptMemoryLimit : kScriptMemoryLimit + kEngineMemoryRoom;
        if (account->inUse - osize + nsize > limit) {
            // The hook stops the run from its next call on, even when the script catches this error.
            if (g_runDepth > 0 && g_stop == ScriptStop::None)
                g_stop = ScriptStop::Memory;
            return nullptr;
        }
        // Library functions that build long strings work inside one call, where the hook never runs: what a run
        // allocates counts against its budget too (a byte as a sixteenth of an instruction).
        if (g_runDepth > 0) {
            g_instructions += int64_t(nsize >> 4);
            if (g_stop == ScriptStop::None && g_instructions > kScriptInstructionBudget)
                g_stop = ScriptStop::Budget;
            if (g_stop == ScriptStop::Budget)
                return nullptr;
        }
    }
    void* block = std::realloc(ptr, nsize);
    if (block)
        account->inUse = account->inUse - osize + nsize;
    return block;
}

void CountHook(lua_State* L, lua_Debug*);

// Raises the stop error on this thread and makes its hook run on every instruction, so that a script catching
// the error (in any coroutine) meets it again at once.
void RaiseStop(lua_State* L)
{
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    if (g_stop == ScriptStop::Memory)
        luaL_error(L, "script stopped: it needs more than %d MB", int(kScriptMemoryLimit >> 20));
    luaL_error(L, "script stopped: it ran more than %d instructions", int(kScriptInstructionBudget));
}

// The hook of every thread (a coroutine inherits it from the thread that creates it).
void CountHook(lua_State* L, lua_Debug*)
{
    const int count = lua_gethookcount(L);
    g_instructions += count;
    if (g_stop == ScriptStop::None && g_instructions > kScriptInstructionBudget)
        g_stop = ScriptStop::Budget;
    if (g_stop != ScriptStop::None)
        RaiseStop(L);
    else if (count != kHookInterval) // a thread tightened by an earlier stop
        lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookInterval);
}

bool IsBinaryChunk(const char* text, size_t size)
{
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

// Copies the data-tree name of a file a script names into path (backslashes become slashes, the case is resolved
// against the disk); false (with a log line) when it reaches outside the data folders, or outside the user data
// folder for a file opened for writing.
bool SandboxedPath(const char* name, bool writes, char (&path)[kMaxScriptPath])
{
    if (!name || NameLeavesDataFolders(name) || (writes && !NameInUserDataFolder(name)))
        return false;
    const std::string resolved = os::ResolvePath(os::NormalizeSlashes(name));
    if (resolved.size() >= sizeof path)
        return false;
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return true;
}

// Whether the call opens its file for writing: upvalue 3 is 1 for io.output, 2 for io.open (its mode decides).
bool OpensForWriting(lua_State* L)
{
    const lua_Integer kind = lua_tointeger(L, lua_upvalueindex(3));
    if (kind == 1)
        return true;
    const char* mode = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "r";
    return kind == 2 && std::strpbrk(mode, "wa+") != nullptr;
}

// io.open, io.lines, io.input and io.output with a file name: the name must stay in the data folders, and a file
// written to in the user data folder. Upvalue 1 is the library's own function; a refused name fails as that
// function fails (io.open with nil and the message, the others with an error).
int SandboxedIoCall(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) {
        char path[kMaxScriptPath];
        if (!SandboxedPath(lua_tostring(L, 1), OpensForWriting(L), path)) {
            lua_pushnil(L);
            lua_pushfstring(L, "%s: access outside the game's folders is refused", lua_tostring(L, 1));
            if (lua_toboolean(L, lua_upvalueindex(2)))
                return lua_error(L);
            return 2;
        }
        lua_pushstring(L, path);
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

// Replaces t[name] (t on top) by a closure of fn over the old value, a flag and a kind.
void WrapField(lua_State* L, const char* name, lua_CFunction fn, bool flag = false, int kind = 0)
{
    lua_getfield(L, -1, name);
    lua_pushboolean(L, flag);
    lua_pushinteger(L, kind);
    lua_pushcclosure(L, fn, 3);
    lua_setfield(L, -2, name);
}

// xpcall whose message handler is left out for the stop of a script: that error is raised from the count hook,
// where hooks are off, so a handler that loops could never be stopped. Upvalue 1 is the script's handler.
int StopAwareHandler(lua_State* L)
{
    if (g_stop != ScriptStop::None)
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int StopAwareXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, StopAwareHandler, 1); // the handler, over the script's one
    lua_insert(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// collectgarbage, noting when a script stops the collector or changes its pace: the run's end undoes that.
int NotedCollectGarbage(lua_State* L)
{
    const char* option = luaL_optstring(L, 1, "collect");
    for (const char* changes : { "stop", "setpause", "setstepmul" })
        if (std::strcmp(option, changes) == 0)
            g_collectorChanged = true;
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// table.sort, charging its comparisons (n log n, four instructions each) to the budget before it sorts: a sort
// of a long table is one call, where the hook never runs. Upvalue 1 is the library's sort.
int ChargedSort(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const double n = double(lua_objlen(L, 1));
    ChargeScriptWork(L, int64_t(4.0 * n * std::log2(n + 1.0)));
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, 0);
    return 0;
}

// Standard input is never read: the default input becomes an empty file of its own and io.stdin goes. The
// library's tmpfile (upvalue-free, still in the table) makes it.
void CloseStandardInput(lua_State* L)
{
    lua_getfield(L, -1, "input");
    lua_getfield(L, -2, "tmpfile");
    if (lua_pcall(L, 0, 1, 0) == 0 && !lua_isnil(L, -1)) {
        lua_call(L, 1, 0);
    } else {
        LOG_ERROR("Scripts get no empty default input; io.read and io.lines without a file are removed");
        lua_pop(L, 2);
        for (const char* name : { "read", "lines" }) {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
    }
    lua_pushnil(L);
    lua_setfield(L, -2, "stdin");
    // Files keep their metatable to themselves, so that no script sets a __gc on them (it would run with hooks
    // off).
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_FILEHANDLE);
    if (lua_istable(L, -1)) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
}

// Level data names the scripts, so they are outside input: no os, no package, files read only below the game's
// folders and written only in the user data folder, no standard input, of debug only traceback, no newproxy (its
// __gc would run with hooks off), and pattern matching that cannot exhaust the stack or the frame.
void Sandbox(lua_State* L)
{
    lua_getglobal(L, "io");
    CloseStandardInput(L);
    WrapField(L, "open", SandboxedIoCall, false, 2);
    for (const char* name : { "lines", "input" })
        WrapField(L, name, SandboxedIoCall, true);
    WrapField(L, "output", SandboxedIoCall, true, 1);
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
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    lua_pushcfunction(L, StopAwareXpcall);
    lua_setglobal(L, "xpcall");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_getfield(L, -1, "collectgarbage");
    lua_pushcclosure(L, NotedCollectGarbage, 1);
    lua_setfield(L, -2, "collectgarbage");
    lua_pop(L, 1);
    InstallBoundedPatterns(L);
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "sort");
    lua_pushcclosure(L, ChargedSort, 1);
    lua_setfield(L, -2, "sort");
    lua_pop(L, 1);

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
    if (g_runDepth++ == 0) {
        g_instructions = 0;
        g_stop = ScriptStop::None;
    }
}

ScriptRunGuard::~ScriptRunGuard()
{
    if (--g_runDepth > 0)
        return;
    // The run is over: whatever runs next starts with a fresh budget and the normal hook interval (other threads
    // get it back at their next hook call).
    const ScriptStop stop = g_stop;
    g_instructions = 0;
    g_stop = ScriptStop::None;
    lua_State* L = LuaState;
    if (!L)
        return;
    if (stop != ScriptStop::None)
        lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookInterval);
    // A script may stop the collector or slow it down for its own run, not for the rest of the game.
    const bool collectorChanged = g_collectorChanged;
    if (collectorChanged) {
        g_collectorChanged = false;
        lua_gc(L, LUA_GCSETPAUSE, kCollectorPause);
        lua_gc(L, LUA_GCSETSTEPMUL, kCollectorStepMultiplier);
        lua_gc(L, LUA_GCRESTART, 0);
    }
    // What a run that met the memory limit, or ran with the collector held, left behind goes at once: a script
    // that stops the collector on every run would otherwise never let it work.
    if (stop == ScriptStop::Memory || collectorChanged)
        lua_gc(L, LUA_GCCOLLECT, 0);
}

ScriptStop ScriptRunGuard::Stop() const
{
    return g_stop;
}

void ChargeScriptWork(lua_State* L, int64_t work)
{
    g_instructions += work;
    if (g_stop == ScriptStop::None && g_instructions > kScriptInstructionBudget)
        g_stop = ScriptStop::Budget;
    if (g_stop != ScriptStop::None)
        RaiseStop(L);
}

size_t ScriptMemoryInUse()
{
    return g_memory.inUse;
}

lua_State* CreateLuaState()
{
    lua_State* L = lua_newstate(CappedAlloc, &g_memory);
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

void LogScriptStop(const std::string& name, ScriptStop why, const char* outcome)
{
    if (why == ScriptStop::Budget)
        LogWritef(kLogError, __FILE__, __LINE__, true, "Script [%s] ran more than %lld instructions without ending; %s",
            name.c_str(), static_cast<long long>(kScriptInstructionBudget), outcome);
    else if (why == ScriptStop::Memory)
        LogWritef(kLogError, __FILE__, __LINE__, true, "Script [%s] needs more than %d MB of script memory; %s",
            name.c_str(), int(kScriptMemoryLimit >> 20), outcome);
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
