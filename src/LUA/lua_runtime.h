// The one Lua state shared by every script, and the runtime globals around it: exec results, the owner of
// the running script, run counts and the pass statistics. All Lua runs on the thread that runs the game tick
// (the level load runs the start-up script while no tick runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct lua_State;

// The shared state: null until first use, then kept for the rest of the run (globals outlive levels).
extern lua_State* LuaState;

// Owner types of scripts; the level run script uses 10, a value outside the set.
enum ScriptOwnerTypeValue : int32_t {
    TriggerType = 0,
    NakModelType = 1,
    ToolType = 2,
    PersonType = 3,
    LevelRunType = 10,
};

// Exec results a chunk hands back through setScriptExecResult.
enum ScriptExecResultValue : int32_t { ResOK = 0, ResERR = 1, ResSTOP = 2, ResDEL = 3, ResWait = 4 };

struct ScriptExecResultState {
    int32_t result = -1;
    float waitTime = 0.0f; // seconds; kept until the next two-argument setScriptExecResult
};
extern ScriptExecResultState ScriptExecResult;

struct ScriptOwnerState {
    int32_t type = -1;
    int32_t id = -1;
};
extern ScriptOwnerState ScriptOwner;
void SetScriptOwnerType(int type);
void SetScriptOwnerID(int id);

// Runs per script file name, for the whole program run.
extern std::map<std::string, int32_t> ScriptRunCounts;
struct ScriptUpdateStatsState {
    int32_t passes = 0;
    float totalTicks = 0.0f;
    float averageTicks = 0.0f;
};
extern ScriptUpdateStatsState ScriptUpdateStats;
// Writes the statistics block ("SCRIPTS STATISTICS" ... "SCRIPTS STATISTICS END") to the HTML log.
void PrintScriptStats();

// Lua statuses beyond Lua's own: the file was missing.
constexpr int kScriptFileMissing = 6;
// Instructions one top-level run may execute before the count hook stops it.
constexpr int64_t kScriptInstructionBudget = 50'000'000;
// Bytes the state may hold while a script runs: a growth past it fails as Lua's memory error and stops the run.
constexpr size_t kScriptMemoryLimit = size_t(64) << 20;
// Why a top-level run is being stopped: it ran over its instruction budget or met the memory limit.
enum class ScriptStop { None, Budget, Memory };

// A new state with the standard libraries (the sandboxed set) and the engine functions; null when Lua
// cannot create one.
lua_State* CreateLuaState();
// LuaState, created when it is still null; null only when Lua cannot create a state.
lua_State* GetLuaState();
// Runs a file once: 0 it ran, Lua's failure status (2 run, 3 syntax, 4 memory, 5 error handler) or 6 when the
// file is missing. The stack is left as found.
int RunScriptFile(lua_State* L, const std::string& name);
// The same, leaving the error text on the stack when the status is not 0 (the caller reports and pops it).
int RunScriptFileKeepError(lua_State* L, const std::string& name);
// Loads Lua text (never a precompiled chunk) as luaL_loadbuffer does; the function or the error on the stack.
int LoadScriptText(lua_State* L, const char* text, size_t size, const char* chunkName);
// Reports a failure status (2..6) with the error text on top of the stack: the HTML log and red debug text.
// Always true.
bool ReportScriptError(const std::string& name, int ownerType, int ownerId, int status);
// The Lua name of a status ("LUA_ERRRUN" ...); "LUA_ERRMEM" for 4.
const char* ScriptStatusName(int status);
// The one error line of a run stopped for its instruction budget or its memory (nothing for ScriptStop::None):
// "Script [<name>] ran more than ... without ending; <outcome>".
void LogScriptStop(const std::string& name, ScriptStop why, const char* outcome);

// Marks one top-level use of the state: the outermost guard starts a fresh instruction budget; its end gives the
// threads their normal hook back, restarts a collector the run stopped and collects after a memory stop.
class ScriptRunGuard {
public:
    ScriptRunGuard();
    ~ScriptRunGuard();
    // Whether the run is being stopped, and why (read it before the guard ends).
    ScriptStop Stop() const;
    ScriptRunGuard(const ScriptRunGuard&) = delete;
    ScriptRunGuard& operator=(const ScriptRunGuard&) = delete;
};

// Counts work a library function does for a script (steps of pattern matching) against the run's instruction
// budget; raises the stop error (a Lua error) once the budget is spent.
void ChargeScriptWork(lua_State* L, int64_t work);
// Bytes the state holds now.
size_t ScriptMemoryInUse();
// Replaces string.find, match, gmatch and gsub by the bounded matcher (same patterns and results; a search
// nesting deeper than 200 fails with "pattern too complex" and its steps count against the budget).
void InstallBoundedPatterns(lua_State* L);

// Button-script runs asked for from the main thread while the ClipThread runs the tick wait here; the next
// script pass (or the next run on the main thread with no tick running) runs them in order.
void RunQueuedLuaChunks();
