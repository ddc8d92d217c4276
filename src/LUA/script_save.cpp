// The script factory's part of a saved game (".sfsav"): a binary archive of the serialization library holding
// the map of scripts (through pointers) and the map of global variables.
#include "LUA/ScriptFactory.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "effects/RigidEmittersFactory.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <exception>
#include <set>

namespace {

// The part's own format number, the first item of the archive: a part of another build is refused.
constexpr int32_t kScriptSaveVersion = 1;

using ScriptMap = std::map<std::string, GameScript*>;

// Owns the scripts a load has made until the load succeeds: those in the map and those the archive made but had
// not put in it yet when it failed (the library frees neither).
struct LoadedScripts {
    ScriptMap map;
    std::set<GameScript*> made;
    LoadedScripts() = default;
    LoadedScripts(const LoadedScripts&) = delete;
    LoadedScripts& operator=(const LoadedScripts&) = delete;
    ~LoadedScripts()
    {
        for (GameScript* script : made)
            delete script;
    }
};

// The scripts being read on this thread note themselves here.
thread_local std::set<GameScript*>* t_madeScripts = nullptr;

template <class Archive> void Flag(Archive& ar, bool& b)
{
    uint8_t byte = b ? 1 : 0;
    ar& byte;
    b = byte != 0;
}

} // namespace

namespace boost::serialization {

template <class Archive> void serialize(Archive& ar, SoundPtr& s, const unsigned)
{
    ar& s.file& s.minDistance& s.maxDistance& s.position[0] & s.position[1] & s.position[2] & s.status;
    ar& s.loadState& s.stopRequested& s.playPosition& s.volume;
}

template <class Archive> void serialize(Archive& ar, GameScript& g, const unsigned)
{
    if constexpr (Archive::is_loading::value)
        if (t_madeScripts)
            t_madeScripts->insert(&g);
    ar& g.fileName& g.reserved[0] & g.reserved[1] & g.reserved[2];
    Flag(ar, g.active);
    Flag(ar, g.deleteRequested);
    ar& g.ownerType& g.ownerId& g.vars& g.sounds;
    Flag(ar, g.waiting);
    ar& g.waitTime& g.frameCounter& g.updateFreq;
}

} // namespace boost::serialization

bool ScriptFactory::Save(std::ostream& out)
{
    StoreScriptSounds();
    ScriptMap scripts;
    for (auto& [name, script] : m_scripts)
        scripts.emplace(name, script.get());
    try {
        boost::archive::binary_oarchive ar(out);
        int32_t version = kScriptSaveVersion;
        ar << version << scripts << m_globalVars;
    } catch (const std::exception& e) {
        LOG_ERROR("ScriptFactory::Save: the scripts could not be written (%s)", e.what());
        return false;
    }
    return bool(out.flush());
}

namespace {

// Reads the whole part into loaded and globals; false (with a log line) for a damaged, cut or foreign part.
bool ReadScriptPart(std::istream& in, LoadedScripts& loaded, std::map<std::string, float>& globals)
{
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        int32_t version = 0;
        ar >> version;
        if (version != kScriptSaveVersion) {
            LOG_ERROR("The saved scripts are of another build (format %d); they are not loaded", version);
            return false;
        }
        t_madeScripts = &loaded.made;
        ar >> loaded.map >> globals;
        t_madeScripts = nullptr;
    } catch (const std::exception& e) {
        t_madeScripts = nullptr;
        LOG_ERROR("The saved scripts are damaged or cut off (%s); they are not loaded", e.what());
        return false;
    }
    for (auto& [name, script] : loaded.map)
        if (!script) {
            LOG_ERROR("The saved script \"%s\" is empty; the saved scripts are not loaded", name.c_str());
            return false;
        }
    return true;
}

} // namespace

bool ScriptFactory::CheckSaved(std::istream& in)
{
    LoadedScripts loaded;
    std::map<std::string, float> globals;
    return ReadScriptPart(in, loaded, globals);
}

bool ScriptFactory::Load(std::istream& in)
{
    LoadedScripts loaded;
    std::map<std::string, float> globals;
    if (!ReadScriptPart(in, loaded, globals))
        return false;
    if (game.m_pRigidEmitters)
        game.m_pRigidEmitters->ClearParticles();
    m_current = nullptr;
    m_scripts.clear();
    for (auto& [name, script] : loaded.map) {
        script->cache = &m_chunks;
        script->lastLoadError = 0;
        script->lastRunError = 0;
        for (auto& [soundName, sound] : script->sounds)
            sound.source = nullptr;
        loaded.made.erase(script);
        m_scripts.emplace(name, std::unique_ptr<GameScript>(script));
        script = nullptr;
    }
    m_globalVars = std::move(globals);
    RecreateScriptSounds();
    RestoreScriptSounds();
    for (auto& [name, script] : m_scripts)
        m_chunks.LoadChunk(script->fileName);
    return true;
}
