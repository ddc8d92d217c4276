/*
 * Keeps weighted sound sets by entity name and plays them at a person or a position. LoadSets has
 * to run for a name before PlayRandom can find its sets; PlayRandom then draws an entry by weight
 * and starts a sound source. Both play methods restart one shared cool-down after a successful
 * start, but PlaySound alone consults it, so a random sound from one entity can hold back an
 * unforced sound elsewhere.
 */
#include "Entity/Misc/AudioHelper/AudioHelper.h"

#include "Entity/CEntity.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "sound/sound.h"

#include <memory>

namespace {
std::unique_ptr<AudioHelper> g_helper;
}

AudioHelper& GetAudioHelper()
{
    if (!g_helper)
        g_helper = std::make_unique<AudioHelper>();
    return *g_helper;
}

// References obtained earlier are dangling after this; the next GetAudioHelper builds a new helper
// without sets.
void DestroyAudioHelper()
{
    g_helper.reset();
}

AudioHelper::AudioHelper()
    : m_cooldown(0.0f)
{ }

void AudioHelper::LoadSets(CEntity* entity, XmlNode* description)
{
    if (!entity || !description)
        return;
    const XmlNode* sound = description->FindChild("Sound");
    // Entities sharing a name share the sets, and the first description read for it wins.
    if (!sound || m_sets.count(entity->GetName()))
        return;
    SetMap& sets = m_sets[entity->GetName()];
    for (const auto& set : sound->children) {
        // Set names are stored in lower case, while PlayRandom searches for the name as given, so
        // callers must pass lower case. Nodes whose names differ just in case fill one set.
        std::string setName = set->name;
        for (char& c : setName)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        std::vector<Entry>& entries = sets[setName];
        for (const auto& element : set->children) {
            Entry entry;
            if (const XmlAttribute* name = element->FindAttribute("name"))
                entry.name = name->value;
            if (const XmlAttribute* prob = element->FindAttribute("prob"))
                entry.weight = StringToInt(prob->value, 1);
            // A negative weight would leave the random value without a range (and could make the
            // modulus zero): it counts as 0.
            if (entry.weight < 0)
                entry.weight = 0;
            entries.push_back(std::move(entry));
        }
    }
}

const AudioHelper::SetMap* AudioHelper::FindSets(const std::string& entityName) const
{
    const auto it = m_sets.find(entityName);
    return it == m_sets.end() ? nullptr : &it->second;
}

// Weights {1, 3} give the ranges [0, 1] and [1, 4]: a = 0 or 1 picks entry 0, and 2 to 4 pick
// entry 1.
int AudioHelper::ChooseEntry(const std::vector<Entry>& entries, long long a)
{
    if (entries.empty())
        return -1;
    long long low = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const long long high = low + entries[i].weight;
        if (low <= a && a <= high)
            return int(i);
        low = high;
    }
    return int(entries.size()) - 1;
}

SoundSource* AudioHelper::PlayRandom(CEntity* entity, const std::string& setName)
{
    const SetMap* sets = entity ? FindSets(entity->GetName()) : nullptr;
    if (!sets)
        return nullptr;
    const auto set = sets->find(setName);
    if (set == sets->end() || set->second.empty())
        return nullptr;
    long long sum = 0; // 64 bits: the weights come from data
    for (const Entry& entry : set->second)
        sum += entry.weight;
    // The + 1 keeps the modulus above zero when all weights are 0.
    const long long a = GameRand() % (sum + 1);
    const Entry& chosen = set->second[size_t(ChooseEntry(set->second, a))];
    SoundSource* source = CreateSoundSource(chosen.name.c_str(), 1, 1, 0);
    if (!source)
        return nullptr;
    const Person* person = entity->GetPerson();
    const vector3 position = person ? person->position : vector3();
    source->SetPositionAndRange(&position.x, 0.0f, 2000.0f, 1.0f);
    source->Play(false, true, 0, true);
    source->SetOwner(entity->GetPersonSlot(), 0);
    m_cooldown.SetTime(2.0f);
    return source;
}

void AudioHelper::PlaySound(const char* soundName, const vector3& position, bool force)
{
    // Without force the timer must be both running and expired; one that is not running refuses
    // the sound too.
    if (m_cooldown.running) {
        if (m_cooldown.autoUpdate)
            m_cooldown.Update();
        if (!m_cooldown.expired && !force)
            return;
    } else if (!force) {
        return;
    }
    SoundSource* source = CreateSoundSource(soundName, 1, 1, 0);
    if (!source)
        return;
    source->SetPositionAndRange(&position.x, 0.0f, 5000.0f, 1.0f);
    source->Play(false, true, 0, true);
    m_cooldown.SetTime(2.0f);
}
