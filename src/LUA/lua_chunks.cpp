// Lua text that game data hands over outside the level scripts: button click scripts of the interface and
// the "script" animation command.
#include "LUA/lua_chunks.h"

#include "LUA/anim_scripts.h"
#include "LUA/lua_runtime.h"
#include "core/ClipThread.h"
#include "core/math_helpers.h"
#include "menu/menu_state.h"
#include "platform/os/os.h"
#include "render/debug_draw.h"

#include <algorithm>
#include <deque>
#include <lua.hpp>
#include <mutex>

namespace {

std::mutex g_queueMutex;
std::deque<std::string> g_queuedChunks;

// The ClipThread runs the game tick (and with it the level scripts) right now, while this thread asks.
bool TickRunsElsewhere()
{
    const ClipThreadControlBlock& clip = ClipThreadControl;
    return os::IsMainThread() && clip.active && clip.busy.load() && clip.command == kClipTickAndVisibility
        && MenuState == 0;
}

void RunButtonChunk(const std::string& chunk)
{
    lua_State* L = LuaState;
    const int top = lua_gettop(L);
    ScriptRunGuard guard;
    const int status = LoadScriptText(L, chunk.data(), chunk.size(), nullptr);
    if (status != 0) {
        ReportScriptError(chunk, 0, 0, status);
    } else {
        lua_pcall(L, 0, LUA_MULTRET, 0); // a button's run errors are not reported...
        // ...but a run stopped for running over is, named by its first line: nothing else would tell of it.
        if (guard.Stop() != ScriptStop::None)
            LogScriptStop(chunk.substr(0, std::min(chunk.find('\n'), size_t(80))), guard.Stop(), "it was stopped");
    }
    lua_settop(L, top);
}

} // namespace

void RunQueuedLuaChunks()
{
    for (;;) {
        std::string chunk;
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            if (g_queuedChunks.empty())
                return;
            chunk = std::move(g_queuedChunks.front());
            g_queuedChunks.pop_front();
        }
        if (LuaState)
            RunButtonChunk(chunk);
    }
}

bool RunLuaChunk(const std::string& chunk)
{
    if (!LuaState)
        return false;
    // One state, one thread: while the ClipThread runs the tick, the click waits for the next script pass.
    if (TickRunsElsewhere()) {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queuedChunks.push_back(chunk);
        return true;
    }
    RunQueuedLuaChunks();
    RunButtonChunk(chunk);
    return true;
}

bool RunAnimCommandScript(const std::string& chunk, int personSlot)
{
    lua_State* L = LuaState;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    ScriptRunGuard guard;
    int status = LoadScriptText(L, chunk.data(), chunk.size(), nullptr);
    if (status != 0) {
        ReportScriptError(chunk, 0, 0, status);
    } else {
        SetScriptOwnerType(PersonType);
        SetScriptOwnerID(personSlot);
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
        if (status != 0) {
            const char* text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
            drawScriptText(text, vector3(10.0f, 50.0f, 0.0f), 0xFFFF0000u, 0);
            ReportScriptError("CAnimCommand::OnScript", -1, -1, status);
        }
    }
    lua_settop(L, top);
    return true;
}
