// Script variables (global and per script) and the named sounds of scripts with their save support.
#include "LUA/ScriptFactory.h"
#include "core/math_helpers.h"
#include "platform/audio/audio.h"
#include "sound/sound.h"

#include <algorithm>

namespace {

// Keeps named float variables and named sounds for scripts. Global and per-script variables live
// in separate maps but share the same four helpers, so both follow the same rules. Sounds are held
// as pointers to sources that the sound system owns, each stamped with a generation number that
// shows whether the pointer is still valid. Around a save, the source state is copied into the
// entries; after a load, the sources must be recreated before that state is copied back.
bool RegIn(std::map<std::string, float>& vars, const std::string& name, float value)
{
    // emplace never overwrites: registering "a" with 5 and then with 9 returns false the second
    // time and keeps 5. Scripts can therefore repeat a registration without resetting the value.
    return !name.empty() && vars.emplace(name, value).second;
}

float GetIn(const std::map<std::string, float>& vars, const std::string& name)
{
    // Uses find because operator[] would add the missing name, and reading a variable must not
    // register it.
    const auto it = vars.find(name);
    return it == vars.end() ? 0.0f : it->second;
}

bool SetIn(std::map<std::string, float>& vars, const std::string& name, float value)
{
    const auto it = vars.find(name);
    // Only registered names can be set, so a misspelt name gives false instead of creating a
    // second variable.
    if (it == vars.end())
        return false;
    it->second = value;
    return true;
}

bool IncIn(std::map<std::string, float>& vars, const std::string& name, float amount)
{
    const auto it = vars.find(name);
    if (it == vars.end())
        return false;
    // A negative amount subtracts: 10 with -3 becomes 7.
    it->second += amount;
    return true;
}

} // namespace

bool GameScript::RegVar(const std::string& name, float value)
{
    return RegIn(vars, name, value);
}

float GameScript::GetVar(const std::string& name) const
{
    return GetIn(vars, name);
}

bool GameScript::SetVar(const std::string& name, float value)
{
    return SetIn(vars, name, value);
}

bool GameScript::IncVar(const std::string& name, float amount)
{
    return IncIn(vars, name, amount);
}

bool ScriptFactory::RegVarGlobal(const std::string& name, float value)
{
    return RegIn(m_globalVars, name, value);
}

float ScriptFactory::GetVarGlobal(const std::string& name) const
{
    return GetIn(m_globalVars, name);
}

bool ScriptFactory::SetVarGlobal(const std::string& name, float value)
{
    return SetIn(m_globalVars, name, value);
}

bool ScriptFactory::IncVarGlobal(const std::string& name, float amount)
{
    return IncIn(m_globalVars, name, amount);
}

// ---- sounds ----

SoundSource* SoundPtr::Source() const
{
    // The sound system frees every source with the level; a pointer from before that is stale.
    return source && sourceGeneration == SoundSourceGeneration ? source : nullptr;
}

bool GameScript::AddSound(
    const std::string& name, const std::string& file, float minDistance, float maxDistance, const vector3& position)
{
    // Checked before a source is created, so a duplicate name costs no source and the first sound
    // stays in place.
    if (name.empty() || sounds.count(name))
        return false;
    SoundSource* source = CreateSoundSource(file, 1, 0, 1);
    if (!source)
        return false;
    // Passes the address of x as an array of three floats, which relies on x, y and z lying next
    // to each other in vector3.
    source->SetPositionAndRange(&position.x, minDistance, maxDistance, 1.0f);
    SoundPtr entry;
    entry.file = file;
    entry.source = source;
    entry.sourceGeneration = SoundSourceGeneration;
    sounds.emplace(name, std::move(entry));
    return true;
}

bool GameScript::PlaySound(const std::string& name, int looped, int fromStart, const vector3& position)
{
    const auto it = name.empty() ? sounds.end() : sounds.find(name);
    if (it == sounds.end())
        return false;
    // With sound switched off, a known name still counts as success, so scripts behave the same
    // either way. The same holds below when the source is gone.
    if (!SoundEnabled)
        return true;
    if (SoundSource* s = it->second.Source()) {
        // Moves the source but hands back its own distances, so the range given to AddSound is
        // kept.
        s->SetPositionAndRange(&position.x, s->minDistance, s->maxDistance, 1.0f);
        // Compared with 0 before the cast, since narrowing alone would turn a value such as 256
        // into 0.
        s->Play(uint8_t(looped != 0), uint8_t(fromStart != 0), 0, 1);
    }
    return true;
}

bool GameScript::StopSound(const std::string& name)
{
    const auto it = name.empty() ? sounds.end() : sounds.find(name);
    if (it == sounds.end())
        return false;
    if (!SoundEnabled)
        return true;
    if (SoundSource* s = it->second.Source())
        s->Stop();
    return true;
}

void ScriptFactory::StoreScriptSounds()
{
    // Comes before the loop, which copies the saved status, position and volume from the sources.
    StoreSoundStates();
    for (auto& [name, script] : m_scripts)
        for (auto& [soundName, e] : script->sounds) {
            SoundSource* s = e.Source();
            // An entry without a live source is skipped and keeps the values it had before.
            if (e.file.empty() || !s)
                continue;
            e.minDistance = s->minDistance;
            e.maxDistance = s->maxDistance;
            std::copy(s->position, s->position + 3, e.position);
            e.status = s->savedStatus;
            e.loadState = s->loadState.load();
            e.stopRequested = s->stopRequested;
            e.playPosition = int32_t(s->savedPosition);
            e.volume = s->savedVolume;
        }
}

void ScriptFactory::RecreateScriptSounds()
{
    for (auto& [name, script] : m_scripts)
        for (auto& [soundName, e] : script->sounds) {
            if (e.file.empty())
                continue;
            e.source = CreateSoundSource(e.file, 1, 0, 0);
            // Stamped with the current generation; with the old number, Source() would reject the
            // new pointer and RestoreScriptSounds would skip the entry.
            e.sourceGeneration = SoundSourceGeneration;
            if (e.source)
                e.source->SetPositionAndRange(e.position, e.minDistance, e.maxDistance, 1.0f);
        }
}

void ScriptFactory::RestoreScriptSounds()
{
    for (auto& [name, script] : m_scripts)
        for (auto& [soundName, e] : script->sounds) {
            // Finds a source only if RecreateScriptSounds has run since the sound system last
            // freed its sources.
            SoundSource* s = e.Source();
            if (e.file.empty() || !s)
                continue;
            s->minDistance = e.minDistance;
            s->maxDistance = e.maxDistance;
            std::copy(e.position, e.position + 3, s->position);
            s->savedStatus = e.status;
            // The load state belongs to the loader thread: a saved "pending" would leave the source waiting.
            s->stopRequested = e.stopRequested;
            s->savedPosition = uint32_t(e.playPosition);
            s->savedVolume = e.volume;
            // A source the loader has not filled yet keeps the values for the sound system to apply.
            if (!s->buffer)
                continue;
            // Bit 0 decides whether the buffer is started and bit 2 is passed on to Play: status 5
            // gives Play(true), 1 gives Play(false), and 4 starts nothing.
            if (e.status & 1)
                s->buffer->Play((e.status & 4) != 0);
            // Outside the condition, so a sound that was not playing gets its position and volume
            // back as well.
            s->buffer->SetCurrentPosition(uint32_t(e.playPosition));
            s->buffer->SetVolume(e.volume);
        }
}
