// The script functions of the runtime's own state.
#include "LUA/script_state.h"

#include "LUA/ScriptFactory.h"
#include "LUA/lua_runtime.h"
#include "core/math_helpers.h"
#include "world/game_flags.h"

#include <lua.hpp>

namespace {

// Forwards each script call to the object that holds the state. Variables shared between scripts
// go to the script factory; a script's own variables and sounds go to the script running at that
// moment. Level flags, the owner and the exec result are read or written directly in globals.
// Without a factory or a running script the calls answer false or 0, so a caller needs no check of
// its own.
std::string Name(const char* name)
{
    // Building a std::string from a null pointer is undefined, so null becomes the empty name,
    // which registration refuses.
    return name ? std::string(name) : std::string();
}

GameScript* Running()
{
    ScriptFactory* f = GetScriptFactory();
    return f ? f->CurrentScript() : nullptr;
}

} // namespace

bool regVarGlobal(const char* name, float value)
{
    ScriptFactory* f = GetScriptFactory();
    return f && f->RegVarGlobal(Name(name), value);
}

bool regVarGlobal1(const char* name)
{
    return regVarGlobal(name, 0.0f);
}

// The 0 for a missing factory or an unregistered name looks the same as a stored 0.
float getVarGlobal(const char* name)
{
    ScriptFactory* f = GetScriptFactory();
    return f ? f->GetVarGlobal(Name(name)) : 0.0f;
}

bool setVarGlobal(const char* name, float value)
{
    ScriptFactory* f = GetScriptFactory();
    return f && f->SetVarGlobal(Name(name), value);
}

bool setVarGlobal1(const char* name)
{
    return setVarGlobal(name, 0.0f);
}

bool incVarGlobal(const char* name, float amount)
{
    ScriptFactory* f = GetScriptFactory();
    return f && f->IncVarGlobal(Name(name), amount);
}

// Adds 0, so the value stays as it is and the result only tells whether the variable is
// registered.
bool incVarGlobal1(const char* name)
{
    return incVarGlobal(name, 0.0f);
}

bool regVar(const char* name, float value)
{
    GameScript* s = Running();
    return s && s->RegVar(Name(name), value);
}

bool regVar1(const char* name)
{
    return regVar(name, 0.0f);
}

float getVar(const char* name)
{
    GameScript* s = Running();
    return s ? s->GetVar(Name(name)) : 0.0f;
}

bool setVar(const char* name, float value)
{
    GameScript* s = Running();
    return s && s->SetVar(Name(name), value);
}

bool setVar1(const char* name)
{
    return setVar(name, 0.0f);
}

bool incVar(const char* name, float amount)
{
    GameScript* s = Running();
    return s && s->IncVar(Name(name), amount);
}

bool incVar1(const char* name)
{
    return incVar(name, 0.0f);
}

int32_t getGlobalFlag(int32_t index)
{
    // The cast covers negative indices with one comparison: -1 becomes 4294967295, which is above
    // the count. A counter that holds -1 reads the same as a bad index.
    return uint32_t(index) < uint32_t(kGameFlagCount) ? LevelCounters[index] : -1;
}

int32_t setGlobalFlag(int32_t index, int32_t value)
{
    if (uint32_t(index) >= uint32_t(kGameFlagCount))
        return -1;
    LevelCounters[index] = value;
    return 1;
}

bool addScriptSound(const char* name, const char* file, float minDistance, float maxDistance, const vector3& position)
{
    GameScript* s = Running();
    return s && s->AddSound(Name(name), Name(file), minDistance, maxDistance, position);
}

bool playScriptSound(const char* name, int32_t looped, int32_t fromStart, const vector3& position)
{
    GameScript* s = Running();
    return s && s->PlaySound(Name(name), looped, fromStart, position);
}

bool stopScriptSound(const char* name)
{
    GameScript* s = Running();
    return s && s->StopSound(Name(name));
}

bool enableScriptSoundSlowMo(const char*)
{
    return true;
}

bool disableScriptSoundSlowMo(const char*)
{
    return false;
}

int32_t getScriptOwnerType()
{
    return ScriptOwner.type;
}

int32_t getScriptOwnerID()
{
    return ScriptOwner.id;
}

// Leaves waitTime at whatever was stored before; the two-argument form replaces both.
int32_t setScriptExecResult(int32_t result)
{
    ScriptExecResult.result = result;
    return 1;
}

int32_t setScriptExecResult2(int32_t result, float waitTime)
{
    ScriptExecResult.result = result;
    ScriptExecResult.waitTime = waitTime;
    return 1;
}

void setScriptUpdateFreq(uint8_t frequency)
{
    if (GameScript* s = Running())
        s->updateFreq = frequency;
}

void dofileres(const char* file)
{
    lua_State* L = LuaState;
    if (!L || !file)
        return;
    const int top = lua_gettop(L);
    const int status = RunScriptFileKeepError(L, file);
    if (status != 0)
        ReportScriptError(file, 0, 0, status);
    // Restored only after the report, so anything the run left on the stack is still there while
    // the error is reported. Without it, a script calling this function would find extra values on
    // its stack.
    lua_settop(L, top);
}
