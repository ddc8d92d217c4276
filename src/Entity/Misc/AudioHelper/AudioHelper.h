// Entity sound sets: per entity name, named sets of weighted sound files read from the "Sound" node of the
// description. Speaker and turret brains play them.
#pragma once

#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <map>
#include <string>
#include <vector>

class CEntity;
class SoundSource;
class XmlNode;

class AudioHelper {
public:
    struct Entry {
        std::string name;
        int weight = 0; // never negative
    };
    using SetMap = std::map<std::string, std::vector<Entry>>;

    AudioHelper();

    // Reads the sets of the entity's name from the tree, unless that name already has sets.
    void LoadSets(CEntity* entity, XmlNode* description);
    // Plays a weighted random entry of the entity's set at its person and restarts the shared cool-down;
    // null when the set is missing or empty or the sound cannot be made.
    SoundSource* PlayRandom(CEntity* entity, const std::string& setName);
    // Plays the sound at the position unless the shared cool-down runs and force is off.
    void PlaySound(const char* soundName, const vector3& position, bool force);

    // The entry PlayRandom takes for the random value a in 0..sum of the weights; -1 for an empty set.
    static int ChooseEntry(const std::vector<Entry>& entries, long long a);
    // The sets of an entity name; null when it has none.
    const SetMap* FindSets(const std::string& entityName) const;
    CAlarmTimer& Cooldown() { return m_cooldown; }

private:
    std::map<std::string, SetMap> m_sets;
    CAlarmTimer m_cooldown;
};

// The helper, created on first use; deleted with the entity manager.
AudioHelper& GetAudioHelper();
void DestroyAudioHelper();
