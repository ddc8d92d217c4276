// The running scripts of a level: each GameScript runs its whole chunk once per game update, from the top,
// unless it is inactive, throttled, waiting or its owner person cannot act. Game-tick thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SoundSource;
struct vector3;

// One named sound of a script and what a save keeps of its source.
struct SoundPtr {
    std::string file; // empty: no sound
    SoundSource* source = nullptr; // owned by the sound system; not saved
    uint32_t sourceGeneration = 0; // SoundSourceGeneration when the source was made
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float position[3] = {};
    int32_t status = -1; // buffer status at the last save: bit 0 playing, bit 2 looping
    uint8_t loadState = 0;
    uint8_t stopRequested = 0;
    int32_t playPosition = 0;
    int32_t volume = 0;

    // The source while the sound system still holds it; null after it released every source.
    SoundSource* Source() const;
};

class GameScript {
public:
    explicit GameScript(const std::string& fileName);
    // The saved-game form: "default" and all flag bytes 0.
    GameScript();

    void Update(float dt);

    // Variables of this script (names compared byte for byte; the empty name is never a variable).
    bool RegVar(const std::string& name, float value);
    float GetVar(const std::string& name) const;
    bool SetVar(const std::string& name, float value);
    bool IncVar(const std::string& name, float amount);

    bool AddSound(const std::string& name, const std::string& file, float minDistance, float maxDistance,
        const vector3& position);
    bool PlaySound(const std::string& name, int looped, int fromStart, const vector3& position);
    bool StopSound(const std::string& name);

    std::string fileName;
    uint8_t reserved[3] = { 0, 0, 1 };
    bool active = false;
    bool deleteRequested = false;
    bool stopped = false; // it ran over its budget or memory: it does not run again (not saved)
    int32_t ownerType = -1;
    int32_t ownerId = -1;
    int32_t lastLoadError = 0;
    int32_t lastRunError = 0;
    std::map<std::string, float> vars;
    std::map<std::string, SoundPtr> sounds;
    bool waiting = false;
    float waitTime = 0.0f;
    uint8_t frameCounter = 0;
    uint8_t updateFreq = 1; // 0 and 1: every update
    const class ScriptChunkCache* cache = nullptr; // the texts of the factory that holds the script
};

// Script texts, read once per level.
class ScriptChunkCache {
public:
    // The cached text, or the empty text for an empty name or one not cached.
    const std::string& GetChunk(const std::string& file) const;
    // True when the text is cached afterwards (false without a Lua state, for an empty name or a missing file).
    bool LoadChunk(const std::string& file);
    // Re-reads every cached file; a file that cannot be opened keeps its old text.
    void ReloadAll();
    void Clear() { m_chunks.clear(); }
    size_t Size() const { return m_chunks.size(); }

private:
    std::string m_empty;
    std::map<std::string, std::pair<std::string, std::string>> m_chunks;
};

class ScriptFactory {
public:
    ScriptFactory();
    ~ScriptFactory();
    ScriptFactory(const ScriptFactory&) = delete;
    ScriptFactory& operator=(const ScriptFactory&) = delete;

    void Update(float dt);
    // Adds a script of that name from the file, inactive; nothing happens when it cannot.
    void CreateScript(const std::string& name, const std::string& file, int ownerType, int ownerId);
    // Deletes the script of that name, if any. During a pass the object lives on until the pass ends, so a
    // script may remove (and re-create) itself.
    void RemoveScript(const std::string& name);
    // Sets the active flag of the named script, if any.
    void SetScriptActive(const std::string& name, bool active);
    // The script that runs or ran last; null before any ran and once it has been deleted.
    GameScript* CurrentScript() const { return m_current; }
    // The script of that name, or null.
    GameScript* FindScript(const std::string& name) const;
    const std::map<std::string, std::unique_ptr<GameScript>>& Scripts() const { return m_scripts; }
    ScriptChunkCache& Chunks() { return m_chunks; }

    // Global variables of the level.
    bool RegVarGlobal(const std::string& name, float value);
    float GetVarGlobal(const std::string& name) const;
    bool SetVarGlobal(const std::string& name, float value);
    bool IncVarGlobal(const std::string& name, float amount);
    std::map<std::string, float>& GlobalVars() { return m_globalVars; }

    // Save support: copy the sources' states into the entries; make new sources after a load; put the saved
    // states back into them.
    void StoreScriptSounds();
    void RecreateScriptSounds();
    void RestoreScriptSounds();

    // The saved-game part (".sfsav"): the scripts in name order, then the global variables, in one binary
    // archive. Load replaces both only when the whole part read cleanly; false (with a log line, nothing
    // changed) for a damaged, cut or foreign part.
    bool Save(std::ostream& out);
    bool Load(std::istream& in);
    // Whether a part would load, without touching any factory.
    static bool CheckSaved(std::istream& in);

private:
    std::map<std::string, float> m_globalVars;
    ScriptChunkCache m_chunks;
    std::map<std::string, std::unique_ptr<GameScript>> m_scripts;
    GameScript* m_current = nullptr;
    bool m_walking = false;
    std::vector<std::unique_ptr<GameScript>> m_removedDuringPass;
};

// The running game's factory, or null between levels.
ScriptFactory* GetScriptFactory();
