/*
 * Keeps a single music object whose volume moves between 0 and 100 and which draws a random track
 * whenever none is playing. Get builds it, reading the settings and registering the tracks in the
 * level music list. From then on regular Update calls move the volume, drive the stream and let
 * the timer turn the ramp downward, while Restart turns it upward again. Save and Load go through
 * a boost archive and must agree on the order of its fields.
 */
#include "sound/AlarmMusic.h"

#include "Entity/SimClock.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/game_rand.h"
#include "core/guarded_archive.h"
#include "core/xml_tree.h"
#include "platform/audio/stream.h"
#include "sound/music.h"

#include <algorithm>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

namespace {
std::unique_ptr<AlarmMusic> g_alarm;
} // namespace

bool AlarmMusic::Timer::Update()
{
    if (!running)
        return expired != 0;
    const float now = GetSimClock().time;
    // A repeating timer reports expiry for one update and starts over on the next, counting from
    // that moment and not from the exact end of the period.
    if (repeat && expired) {
        expired = 0;
        startTime = now;
    }
    elapsed = now - startTime;
    expired = elapsed >= duration;
    return expired != 0;
}

AlarmMusic* AlarmMusic::Get()
{
    if (!g_alarm)
        g_alarm.reset(new AlarmMusic());
    return g_alarm.get();
}

AlarmMusic* AlarmMusic::Instance()
{
    return g_alarm.get();
}

void AlarmMusic::Destroy()
{
    g_alarm.reset();
}

// Starts silent and ramping down, so nothing is heard until Restart. The settings come first
// because the track names and PlayTime are used right after.
AlarmMusic::AlarmMusic()
    : m_timer(std::make_unique<Timer>())
{
    ReadSettings();
    m_trackIndices.clear();
    for (const std::string& name : m_trackNames) {
        const int index = AddLevelMusicTrack(name.c_str());
        // Without repeat the track ends by itself, and Update then draws another.
        if (MusicTrack* t = GetLevelMusicTrack(index))
            t->SetRepeat(false);
        // Pushed for each name, so index k here and m_trackNames[k] mean the same track until Load
        // replaces the names.
        m_trackIndices.push_back(index);
    }
    m_timer->expired = 0;
    m_timer->duration = PlayTime;
    m_timer->startTime = GetSimClock().time;
}

void AlarmMusic::ReadSettings()
{
    std::unique_ptr<XmlNode> root = LoadXmlFile("scripts/AlarmMusic.xml");
    if (!root)
        return;
    for (int i = 0; i < root->GetAttributeCount(); ++i) {
        const XmlAttribute* a = root->GetAttribute(i);
        if (!a)
            continue;
        if (a->name.find("sound") != std::string::npos)
            m_trackNames.push_back(a->value);
        else if (a->name == "VolumeUpSpeed")
            VolumeUpSpeed = float(std::atof(a->value.c_str()));
        else if (a->name == "VolumeDownSpeed")
            VolumeDownSpeed = float(std::atof(a->value.c_str()));
        else if (a->name == "PlayTime")
            PlayTime = float(std::atof(a->value.c_str()));
    }
}

void AlarmMusic::Restart()
{
    m_timer->expired = 0;
    m_timer->startTime = GetSimClock().time;
    m_rampState = 0;
}

void AlarmMusic::Update()
{
    const float step = GetSimClock().frameStep;
    // With a speed of 10 and a frame step of 0.5 the volume moves by 5; the clamp below stops it
    // at either end.
    if (m_rampState == 0)
        m_volume += VolumeUpSpeed * step;
    else if (m_rampState == 1)
        m_volume -= VolumeDownSpeed * step;
    m_volume = std::clamp(m_volume, 0.0f, 100.0f);

    MusicTrack* track = GetLevelMusicTrack(m_currentTrack);
    // At zero volume the track is stopped further down, so each silent update lands here and draws
    // a new number; a fight therefore opens with a random track rather than the last one.
    if (!track || !track->IsPlaying()) {
        m_currentTrack = -1;
        m_currentName.clear();
    }
    if (m_currentTrack == -1 && !m_trackIndices.empty()) {
        const size_t k = size_t(GameRand()) % m_trackIndices.size();
        // A saved name list may be shorter than the tracks of the settings file: the name is taken only when
        // it exists.
        m_currentName = k < m_trackNames.size() ? m_trackNames[k] : std::string();
        m_currentTrack = m_trackIndices[k];
    }
    track = GetLevelMusicTrack(m_currentTrack);
    if (track && track->stream) {
        // Two percentages multiplied: volume 50 with MusicVolume 80 gives 0.4.
        const float v = m_volume * 0.01f * float(MusicVolume) * 0.01f;
        if (!MusicEnabled || StreamsUnavailable) {
            if (track->IsPlaying())
                track->stream->stop();
        } else if (v == 0.0f) {
            if (track->IsPlaying())
                track->stream->stop();
        } else {
            track->volume = m_volume * 0.01f;
            if (track->stream->getVolume() != v)
                track->stream->setVolume(v);
            if (!track->IsPlaying())
                track->stream->play();
        }
    }
    // Runs after the volume step, so an expiry turns the ramp down from the next update on.
    if (m_timer->running) {
        if (m_timer->autoUpdate)
            m_timer->Update();
        if (m_timer->expired)
            m_rampState = 1;
    }
}

bool AlarmMusic::Save(std::ostream& stream) const
{
    try {
        boost::archive::binary_oarchive ar(stream);
        std::vector<std::string> names = m_trackNames;
        int32_t ramp = m_rampState;
        float volume = m_volume;
        // Archived through a raw pointer, so that loading creates a new Timer; the order of the
        // fields must match ReadSavedAlarm.
        Timer* timer = m_timer.get();
        std::string current = m_currentName;
        float up = VolumeUpSpeed, down = VolumeDownSpeed, playTime = PlayTime;
        ar << names << ramp << volume << boost::serialization::make_nvp("m_Timer", timer) << current << up << down
           << playTime;
    } catch (const std::exception& e) {
        LOG_ERROR("alarm music: the saved state could not be written (%s)", e.what());
        return false;
    }
    return stream.good();
}

namespace {
// A saved alarm-music state read whole, before anything of it is taken.
struct SavedAlarm {
    std::vector<std::string> names;
    int32_t ramp = 1;
    float volume = 0.0f;
    std::unique_ptr<AlarmMusic::Timer> timer;
    std::string current;
    float up = 10.0f, down = 10.0f, playTime = 5.0f;
};

// False (logged) for a damaged state or one without its timer.
bool ReadSavedAlarm(std::istream& stream, SavedAlarm& s)
{
    AlarmMusic::Timer* timer = nullptr;
    try {
        // The bytes left in the stream bound every size the archive reads (a damaged count must not allocate).
        GuardedInputArchive ar(stream, StreamBytesLeft(stream));
        ar >> s.names >> s.ramp >> s.volume >> boost::serialization::make_nvp("m_Timer", timer) >> s.current >> s.up
            >> s.down >> s.playTime;
    } catch (const std::exception& e) {
        // The timer may already be loaded when a later field fails, and nothing owns it yet.
        delete timer;
        LOG_ERROR("alarm music: damaged saved state (%s)", e.what());
        return false;
    }
    s.timer.reset(timer);
    // An archive can hold a null pointer, while Update and GetTimer use the timer untested.
    if (!timer) {
        LOG_ERROR("%s", "alarm music: the saved state has no timer");
        return false;
    }
    return true;
}
} // namespace

bool AlarmMusic::CheckSaved(std::istream& stream)
{
    SavedAlarm saved;
    return ReadSavedAlarm(stream, saved);
}

bool AlarmMusic::Load(std::istream& stream)
{
    SavedAlarm saved;
    // Everything is read before the first member changes. Track indices are not saved; the ones
    // from the settings stay in use.
    if (!ReadSavedAlarm(stream, saved))
        return false;
    m_trackNames = std::move(saved.names);
    m_rampState = saved.ramp;
    m_volume = std::clamp(saved.volume, 0.0f, 100.0f);
    m_timer = std::move(saved.timer);
    // The clock may stand elsewhere than at the save: 2 of 5 elapsed and a clock at 100 give a
    // start of 98, so 3 remain.
    m_timer->startTime = GetSimClock().time - m_timer->elapsed;
    m_currentName = std::move(saved.current);
    VolumeUpSpeed = saved.up;
    VolumeDownSpeed = saved.down;
    PlayTime = saved.playTime;
    return true;
}
