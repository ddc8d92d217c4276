// The level's scripts: created after each level load from the names its data gives, the start-up script with
// its debug globals, and rebinding Nak model scripts at run time.
#include "LUA/ScriptFactory.h"
#include "LUA/console_vars.h"
#include "LUA/level_start.h"
#include "LUA/lua_runtime.h"
#include "LUA/script_state.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/string_utils.h"
#include "effects/ParticleEmittersFactory.h"
#include "effects/RigidEmittersFactory.h"
#include "menu/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/hero_weapons.h"
#include "world/nak_model_table.h"
#include "world/trigger_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <lua.hpp>

namespace {

// Byte offsets into the raw level records, not members of a struct. The first one is written as
// well as read: bindScriptToAnyGameObject stores a new file name in the same 64 bytes that
// SetupLevelScripts reads at level load.
constexpr size_t kNakScriptFile = 1856; // char[64]
constexpr size_t kNakScriptFileSize = 64;
constexpr size_t kTriggerScriptFile = 1073; // zero-terminated text, 131 bytes
constexpr size_t kTriggerScriptFileSize = 131;

// strnlen stops at the first zero byte or after room bytes, so a field filled to its last byte
// without a terminator still yields exactly room characters and nothing behind it is read.
std::string FixedText(const uint8_t* bytes, size_t room)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, room));
}

std::string NakScriptFile(const NakModel& n)
{
    return FixedText(n.bytes + kNakScriptFile, kNakScriptFileSize);
}

std::string NakMeshFile(const NakModel& n)
{
    return FixedText(n.bytes + nakoff::kModelName, 320);
}

bool NakInUse(NakModel& n)
{
    return n.active() != 0 && n.loaded() != 0;
}

// The format must hold exactly one int conversion: "nakScript%d" with 7 gives "nakScript7".
// snprintf cuts a result longer than 63 characters.
std::string Numbered(const char* format, int i)
{
    char name[64];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

// Does nothing without a physics object or when PhysXOption is not 1. The dynamic bodies are
// created before the joints, because a PhysX joint ties together actors that already exist.
void BuildLevelPhysics()
{
    Physics* physics = game.m_pPhysics;
    if (physics == nullptr || PhysXOption != 1)
        return;
    FlagJointedNakModels();
    physics->createLevelPhysics("test");
    physics->createType17Volumes();
    physics->createType19And4Volumes();
    physics->createType21Volumes();
    physics->createWaterVolumes();
    physics->createLadderVolumes();
    physics->createGravityVolumes();
    physics->createDamageZoneVolumes();
    physics->createStaticMeshActors();
    physics->createNakDynamicBodies();
    physics->createNakJoints();
    physics->createVehicles();
}

void LoadRigidEmitters()
{
    LogWrite(kLogWarning, "loadRigidEmittersInfo", __FILE__, __LINE__, true);
    std::vector<std::string> paths, names;
    // This return comes before the clear below, so when the listing gives 0 the emitter infos
    // loaded earlier stay as they are.
    if (ListDirectoryFiles("scripts/particles", paths, names) == 0 || !game.m_pRigidEmitters)
        return;
    game.m_pRigidEmitters->clearRigidEmittersInfo();
    for (const std::string& path : paths)
        game.m_pRigidEmitters->loadRigidEmittersInfo(path.c_str());
}

void CreateActive(ScriptFactory& f, const std::string& name, const std::string& file, int ownerType, int ownerId)
{
    f.CreateScript(name, file, ownerType, ownerId);
    f.SetScriptActive(name, true);
}

// A global the start-up script set to a number (or a text Lua converts to one), truncated toward zero.
bool ReadNumberGlobal(lua_State* L, const char* name, double& value)
{
    lua_getglobal(L, name);
    const bool ok = lua_isnumber(L, -1) != 0;
    if (ok)
        value = lua_tonumber(L, -1);
    // The pop runs whether or not the global was a number, so the stack is level again; on failure
    // value keeps what the caller had in it.
    lua_pop(L, 1);
    return ok;
}

// Drops the fraction toward zero: 1.9 gives 1 and -1.9 gives -1. The negated comparison below also
// catches NaN, which compares false with everything and becomes 0, while 1e300 is held at
// INT32_MAX.
int32_t Truncated(double v)
{
    // Held inside int32 so that a huge value cannot reach undefined behaviour.
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    return v >= 2147483647.0 ? INT32_MAX : int32_t(v);
}

} // namespace

void SetupLevelScripts()
{
    // Physics and emitters are set up before the factory is asked for, so they are done even when
    // there is no factory and no script gets created.
    BuildLevelPhysics();
    LoadRigidEmitters();
    if (game.m_pParticleEmitters)
        game.m_pParticleEmitters->Clear();
    ScriptFactory* f = GetScriptFactory();
    if (!f)
        return;
    CreateActive(*f, Numbered("Scripts/Run/run%d", 0), "Scripts/Run/run.script", LevelRunType, 0);
    // NakModels is tested in the loop condition, so a null table gives no passes even if the count
    // is above zero.
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        NakModel& n = NakModels[i];
        const std::string file = NakScriptFile(n);
        if (NakInUse(n) && !file.empty())
            CreateActive(*f, Numbered("nakScript%d", i), file, NakModelType, i);
    }
    // Trigger scripts are only created; unlike the run, model and person scripts they are not set
    // active here.
    for (size_t i = 0; i < Triggers.size(); ++i) {
        const std::string file = FixedText(Triggers[i].record + kTriggerScriptFile, kTriggerScriptFileSize);
        if (!file.empty())
            f->CreateScript(Numbered("triggerScript%d", int(i)), file, TriggerType, int(i));
    }
    // The second bound keeps the index below kMaxPersons even if PersonCount is larger. Empty
    // slots and persons not in use get no script.
    for (int i = 0; i < PersonCount && i < kMaxPersons; ++i) {
        const Person* p = Models[i];
        if (p && p->inUse)
            CreateActive(*f, Numbered("personrScript%d", i), GetPersonScriptFile(i), PersonType, i);
    }
}

bool RunStartupScript(const char* path)
{
    lua_State* L = GetLuaState();
    if (!L || !path || !*path)
        return false;
    const int top = lua_gettop(L);
    // The variant that keeps the error text is needed here, since ReportScriptError reads it from
    // the top of the stack; the lua_settop after the report then drops it.
    const int status = RunScriptFileKeepError(L, path);
    if (status != 0) {
        ReportScriptError(path, -1, -1, status);
        lua_settop(L, top);
        return false;
    }
    // The globals are read only after a run that succeeded. One that is missing or not a number
    // leaves its engine variable untouched.
    double v = 0.0;
    if (ReadNumberGlobal(L, "god", v))
        GodMode = uint8_t(Truncated(v));
    if (ReadNumberGlobal(L, "disable_ai", v))
        DisableAi = Truncated(v);
    if (ReadNumberGlobal(L, "debug", v))
        DebugMode = uint8_t(Truncated(v));
    // One global feeds two variables: 1.5 sets GameSpeed to 1.5 and GameSpeedPercent to 150.
    if (ReadNumberGlobal(L, "speed", v)) {
        GameSpeed = float(v);
        GameSpeedPercent = Truncated(v * 100.0);
    }
    if (ReadNumberGlobal(L, "fps", v))
        ShowFps = uint8_t(Truncated(v));
    if (ReadNumberGlobal(L, "wide", v))
        WideScreen = uint8_t(Truncated(v));
    if (ReadNumberGlobal(L, "MainHeroGrenadeToolNum", v))
        MainHeroGrenadeToolNum = Truncated(v);
    if (ReadNumberGlobal(L, "GrenadeToolNum", v))
        GrenadeToolNum = Truncated(v);
    lua_settop(L, top);
    return true;
}

// Gives the script to each model in use whose mesh path equals objectName and returns how many
// were changed. Owner types other than NakModelType, and null or empty names, return 0.
int bindScriptToAnyGameObject(int ownerType, const char* objectName, const char* scriptFile)
{
    if (!objectName || !*objectName || !scriptFile || !*scriptFile || ownerType != NakModelType)
        return 0;
    ScriptFactory* f = GetScriptFactory();
    std::string wanted = objectName;
    // Both names are lowered, but only the mesh path has its backslashes turned into slashes, so
    // objectName has to be given with forward slashes.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    int count = 0;
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        NakModel& n = NakModels[i];
        if (!NakInUse(n))
            continue;
        std::string mesh = NakMeshFile(n);
        for (char& c : mesh)
            c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
        if (mesh != wanted)
            continue;
        // Must be the same name SetupLevelScripts builds for this index, or the old script would
        // not be found for removal and the model would end up with two.
        const std::string name = Numbered("nakScript%d", i);
        if (!NakScriptFile(n).empty() && f)
            f->RemoveScript(name);
        char* field = reinterpret_cast<char*>(n.bytes + kNakScriptFile);
        // Zeroing all 64 bytes and copying at most 63 keeps the field terminated; a name of 70
        // characters is cut to its first 63. The field is updated even without a factory, and the
        // model still counts.
        std::memset(field, 0, kNakScriptFileSize);
        std::strncpy(field, scriptFile, kNakScriptFileSize - 1);
        if (f)
            CreateActive(*f, name, field, NakModelType, i);
        ++count;
    }
    if (count > 0)
        LogWritef(
            kLogInfo, __FILE__, __LINE__, false, "Script [%s] binded to %d object [%s]", scriptFile, count, objectName);
    return count;
}
