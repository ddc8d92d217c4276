// The script factory: the chunk cache, the per-update pass over the scripts and one script's run.
#include "LUA/ScriptFactory.h"

#include "LUA/console_vars.h"
#include "LUA/level_start.h"
#include "LUA/lua_runtime.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/debug_draw.h"

#include <lua.hpp>
#include <x86intrin.h>

// Runs the level's Lua scripts from cached text, walking them in name order once per pass.
// CreateScript puts the file's text in the chunk cache and stores an inactive script under its
// name; Update later walks that map and lets each script run on the shared Lua state. A script
// publishes its owner before the run and reads the shared ScriptExecResult after it, to stop, wait
// or ask for deletion. A deletion request is carried out by a later pass, while RemoveScript takes
// the script out of the map at once.
ScriptFactory* GetScriptFactory()
{
    return game.m_pScriptFactory;
}

namespace {

bool ReadWholeFile(const std::string& file, std::string& text)
{
    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(file) : nullptr;
    if (!f)
        return false;
    text.assign(reinterpret_cast<const char*>(f->data), f->size);
    fs->Close(f);
    return true;
}

} // namespace

// ---- ScriptChunkCache ----

const std::string& ScriptChunkCache::GetChunk(const std::string& file) const
{
    // An empty name counts as a miss without a lookup. Both outcomes return a reference into the
    // cache, so it must not be kept across ReloadAll or Clear.
    const auto it = file.empty() ? m_chunks.end() : m_chunks.find(file);
    return it == m_chunks.end() ? m_empty : it->second.second;
}

bool ScriptChunkCache::LoadChunk(const std::string& file)
{
    if (!LuaState || file.empty())
        return false;
    if (m_chunks.count(file))
        return true;
    std::string text;
    if (!ReadWholeFile(file, text))
        return false;
    // An empty file is cached too and reported as loaded, which is why CreateScript also tests the
    // text for emptiness.
    m_chunks[file] = { file, std::move(text) };
    return true;
}

void ScriptChunkCache::ReloadAll()
{
    if (!LuaState)
        return;
    for (auto& [file, chunk] : m_chunks) {
        std::string text;
        if (ReadWholeFile(file, text))
            chunk = { file, std::move(text) };
    }
}

// ---- GameScript ----

GameScript::GameScript(const std::string& file)
    : fileName(file)
{ }

GameScript::GameScript()
    : fileName("default")
    , reserved { 0, 0, 0 }
{ }

void GameScript::Update(float dt)
{
    lua_State* L = LuaState;
    if (!L || !active || stopped || ScriptsUpdate == 0)
        return;
    // With updateFreq 3 the counter goes 0, 1, 2 and the third update gets through; 0 and 1 never
    // hold a script back.
    if (frameCounter + 1 < updateFreq) {
        ++frameCounter;
        return;
    }
    frameCounter = 0;
    if (ownerType == PersonType) {
        if (const Person* p = GetPerson(ownerId)) {
            if (!p->draw || !p->enabled || p->burnState == 1)
                return;
            if (p->burnState == 2) {
                deleteRequested = true;
                return;
            }
        }
    }
    // The update that uses up the time still returns. With 0.05 left and steps of 0.02, three
    // updates count down and the fourth runs the script.
    if (waiting && waitTime > 0.0f) {
        waitTime -= dt;
        return;
    }
    SetScriptOwnerType(ownerType);
    SetScriptOwnerID(ownerId);
    static const std::string kNoText;
    const std::string& chunk = cache ? cache->GetChunk(fileName) : kNoText;
    if (chunk.empty()) {
        LogWritef(kLogCritical, __FILE__, __LINE__, true, "Chunk [%s] not found", fileName.c_str());
        return;
    }
    // The run may leave results or an error value on the shared stack, so its height is noted here
    // and restored below.
    const int top = lua_gettop(L);
    {
        ScriptRunGuard guard;
        const int loaded = LoadScriptText(L, chunk.data(), chunk.size(), nullptr);
        if (loaded != 0) {
            // A broken script fails again on each run, so an error code is reported only when it
            // differs from the last one.
            if (loaded != lastLoadError) {
                ReportScriptError(fileName, ownerType, ownerId, loaded);
                lastLoadError = loaded;
            }
        } else {
            ++ScriptRunCounts[fileName];
            const int ran = lua_pcall(L, 0, LUA_MULTRET, 0);
            // The guard is asked before the call's result, so a run that it cut short is not
            // reported as an ordinary script error.
            if (guard.Stop() != ScriptStop::None) {
                // One line, and the script does not run again in this level: a runaway would otherwise take
                // its whole budget every update.
                stopped = true;
                LogScriptStop(fileName, guard.Stop(), "it is stopped for this level");
            } else if (ran != 0) {
                // A Lua error value can be a table or nil, which has no text; the empty string
                // stands in for it.
                const char* text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
                drawScriptText(text, vector3(10.0f, 50.0f, 0.0f), 0xFFFF0000u, 0);
                if (ran != lastRunError) {
                    ReportScriptError(fileName, ownerType, ownerId, ran);
                    lastRunError = ran;
                }
            }
        }
    }
    lua_settop(L, top);
    switch (ScriptExecResult.result) {
    case ResSTOP:
        active = false;
        break;
    case ResDEL:
        deleteRequested = true;
        break;
    case ResWait:
        waitTime = ScriptExecResult.waitTime;
        waiting = true;
        break;
    default:
        break;
    }
    // The result is shared by the scripts, so it is reset here; otherwise the next script would
    // inherit this one's stop, deletion or wait.
    ScriptExecResult.result = ResOK;
    SetScriptOwnerType(-1);
}

// ---- ScriptFactory ----

ScriptFactory::ScriptFactory() = default;

ScriptFactory::~ScriptFactory()
{
    m_current = nullptr;
    m_scripts.clear();
    m_globalVars.clear();
    m_chunks.Clear();
}

GameScript* ScriptFactory::FindScript(const std::string& name) const
{
    const auto it = m_scripts.find(name);
    return it == m_scripts.end() ? nullptr : it->second.get();
}

void ScriptFactory::CreateScript(const std::string& name, const std::string& file, int ownerType, int ownerId)
{
    if (!GetLuaState())
        return;
    if (name.empty() || file.empty() || file.find(".script") == std::string::npos || m_scripts.count(name))
        return;
    auto script = std::make_unique<GameScript>(file);
    script->ownerType = ownerType;
    script->ownerId = ownerId;
    script->cache = &m_chunks;
    // The script enters the map only once its text is known to be there; on failure the unique_ptr
    // frees it.
    if (!m_chunks.LoadChunk(file) || m_chunks.GetChunk(file).empty())
        return;
    m_scripts.emplace(name, std::move(script));
}

void ScriptFactory::RemoveScript(const std::string& name)
{
    const auto it = m_scripts.find(name);
    if (it == m_scripts.end())
        return;
    if (m_current == it->second.get())
        m_current = nullptr;
    // A script may remove itself (rebinding its own Nak model): the object must outlive its own run.
    if (m_walking)
        m_removedDuringPass.push_back(std::move(it->second));
    m_scripts.erase(it);
}

void ScriptFactory::SetScriptActive(const std::string& name, bool active)
{
    if (GameScript* s = FindScript(name))
        s->active = active;
}

void ScriptFactory::Update(float dt)
{
    if (ScriptsReload == 1) {
        m_chunks.ReloadAll();
        ScriptsReload = 0;
    } else if (ScriptsReload == 2) {
        RunStartupScript("scripts/startup/startup.script");
        ScriptsReload = 0;
    }
    // Queued chunks run before the walk starts, so a script they remove is destroyed at once
    // instead of being parked.
    RunQueuedLuaChunks();
    const uint64_t start = __rdtsc();
    m_walking = true;
    // Walked by name, so that scripts removed or created by a running script leave the walk intact.
    for (auto it = m_scripts.begin(); it != m_scripts.end();) {
        // The name is copied because a script that removes itself also destroys the map key.
        const std::string name = it->first;
        GameScript* script = it->second.get();
        m_current = script;
        if (script->deleteRequested) {
            m_current = nullptr;
            it = m_scripts.erase(it);
            continue;
        }
        script->cache = &m_chunks;
        script->Update(dt);
        // With scripts a, b and c, if b removes itself and creates bb, the search after "b" finds
        // bb and then c, so bb still runs in this pass.
        it = m_scripts.upper_bound(name);
    }
    m_walking = false;
    m_removedDuringPass.clear();
    const uint32_t ticks = uint32_t(__rdtsc() - start);
    if (ticks != 0) {
        ++ScriptUpdateStats.passes;
        ScriptUpdateStats.totalTicks += float(ticks);
        ScriptUpdateStats.averageTicks = ScriptUpdateStats.totalTicks / float(ScriptUpdateStats.passes);
    }
}
