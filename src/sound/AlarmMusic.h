// The battle music: random tracks of "scripts/AlarmMusic.xml", ramped up while fights go on and down a few
// seconds after the last one.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class AlarmMusic {
public:
    // The countdown of the play time, on the simulation clock.
    struct Timer {
        float elapsed = 0.0f;
        float startTime = 0.0f;
        float duration = 0.0f;
        uint8_t repeat = 0;
        uint8_t autoUpdate = 1;
        uint8_t expired = 0;
        uint8_t running = 1;
        // Returns expired.
        bool Update();
        template <class Archive> void serialize(Archive& ar, unsigned)
        {
            ar& elapsed& startTime& duration& repeat& autoUpdate& expired& running;
        }
    };

    // The instance, made on first use.
    static AlarmMusic* Get();
    // The instance or null, without making one.
    static AlarmMusic* Instance();
    static void Destroy();
    // A battle sign: the music ramps up for the play time from now.
    void Restart();
    void Update();
    // The alarm part of the hero state in a saved game; false when the stream could not be written or read
    // (a damaged part leaves the instance as it was).
    bool Save(std::ostream& stream) const;
    bool Load(std::istream& stream);
    // Reads a saved state as Load does and keeps nothing of it: true when Load would take it.
    static bool CheckSaved(std::istream& stream);

    int CurrentTrack() const { return m_currentTrack; }
    float Volume() const { return m_volume; }
    int RampState() const { return m_rampState; }
    const std::vector<int>& TrackIndices() const { return m_trackIndices; }
    const std::vector<std::string>& TrackNames() const { return m_trackNames; }
    const Timer& GetTimer() const { return *m_timer; }
    const std::string& CurrentName() const { return m_currentName; }
    float VolumeUpSpeed = 10.0f;
    float VolumeDownSpeed = 10.0f;
    float PlayTime = 5.0f;

private:
    AlarmMusic();
    void ReadSettings();

    float m_volume = 0.0f;
    int m_currentTrack = -1;
    std::vector<int> m_trackIndices;
    std::vector<std::string> m_trackNames;
    std::unique_ptr<Timer> m_timer;
    int m_rampState = 1;
    std::string m_currentName;
};
