// The brains that tie the AI to sound: the speaker that plays an entity's voice lines, the listeners for
// ordinary noises and for calls to search, and the player's voice lines at frames of the hero's animation.
// Game-tick thread.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/SimClock.h"
#include "sound/sound.h"

#include <map>
#include <string>
#include <vector>

class SoundSource;
class XmlNode;

constexpr int kUnDangerousSoundBrainType = 2;
constexpr int kWanderBrainType = 14;
constexpr int kPlayerSoundBrainType = 29;

class CSpeakerBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CSpeakerBrain();

    // Plays the line of a speaker event unless the 2 s guard still runs (forced lines and "death" always
    // play; while strangled only "death" does); true for every speaker event.
    bool OnEvent(CEvent* event) override;
    // Forgets the lines that have finished playing.
    void Update() override;
    // Stops every line this brain started (the list is kept until the lines report that they stopped).
    void StopSpeech();

    // A sound of the entity that a new line may have to stop; null ignored.
    void AddPlaying(SoundSource* source)
    {
        DropStaleSources();
        if (source)
            m_playing.push_back(source);
    }
    const std::vector<SoundSource*>& GetPlaying()
    {
        DropStaleSources();
        return m_playing;
    }
    const CAlarmTimer& GetGuard() const { return m_guard; }

private:
    // The sound table frees every source when it is emptied: the pointers of an older table are dropped.
    void DropStaleSources()
    {
        if (m_generation != SoundSourceGeneration) {
            m_playing.clear();
            m_generation = SoundSourceGeneration;
        }
    }

    CAlarmTimer m_guard;
    std::vector<SoundSource*> m_playing;
    uint32_t m_generation = 0;
};

class CUnDangerousSoundBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CUnDangerousSoundBrain();
    // An ordinary noise of another group, heard and not in battle: "UNDANGEROUS" and a check of the point
    // (a search when already searching); true once heard or out of hearing.
    bool OnEvent(CEvent* event) override;
};

class CWanderBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CWanderBrain();
    // Damage: searches around itself and calls others within 8 m (false: the damage goes on); a call of
    // another group within hearing: searches around itself.
    bool OnEvent(CEvent* event) override;

private:
    bool OnDamage();
    bool OnWander(CEvent* event);
};

class CPlayerSoundBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    struct Entry {
        float frame = 0.0f;
        std::string line;
    };

    CPlayerSoundBrain();
    // Reads the line table from the element and keeps the element's path.
    explicit CPlayerSoundBrain(XmlNode* description);

    // Speaks the lines whose frames the hero's animation passed this frame, for the selected belt item.
    void Update() override;
    // Reads the table again from the entity's description.
    void Relink(CEntity* owner) override;
    // Adds the entries of each child element: key = the child's name in lower case, each attribute
    // "frame line".
    void Load(const XmlNode* description);

    const std::map<std::string, std::vector<Entry>>& GetTable() const { return m_table; }
    const std::string& GetDescriptionPath() const { return m_descriptionPath; }

private:
    std::string m_descriptionPath;
    std::map<std::string, std::vector<Entry>> m_table;
};
