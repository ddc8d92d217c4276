// Sound tests run against the recording device and the recording stream device, with sound files
// written into a temporary working folder.
#pragma once

#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/load_thread.h"
#include "menu/menu_state.h"
#include "menu/user_data_dir.h"
#include "persons/console_vars.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "platform/os/paths.h"
#include "sound/AlarmMusic.h"
#include "sound/console_vars.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_dir.path());
        // A file system, missing list and folder listings of this test's own: those of an earlier test's
        // working folder would hide the files written here.
        ResetUserDataDirForTests();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        SoundOn = 1;
        HardwareSoundAccel = 1;
        EaxEnabled = 1;
        SpeakerConfig = 0;
        SoundVolume = 100;
        MusicOn = 1;
        MusicVolume = 100;
        SoundActive = 0;
        MenuState = 0;
        WaveTrace = 1;
        GameTime = 0.0f;
        PauseSlowMotion = 0;
        FrameTiming.frameTime = 1.0f / 30.0f;
        LoadThreadControl.loadPending = 0;
        SetCamera(0, 0, 0);
        ResetGlobals();
        audio::SetDeviceFactory([this](bool environment) -> std::unique_ptr<audio::SoundDevice> {
            audio::RecordingDevice::Options options;
            options.environment = environment && m_environment;
            auto device = std::make_unique<audio::RecordingDevice>(options);
            device_ = device.get();
            return device;
        });
        streams = std::make_shared<audio::RecordingStreamDevice>();
        audio::SetStreamDeviceFactory([this] { return streams; });
        InitDSound();
        // The level music remembers the menu state of its last update (a test that opened the menu would make
        // the first update here "leave the menu"): one update outside the menu, with no tracks, forgets it.
        const int32_t active = SoundActive;
        SoundActive = 1;
        UpdateLevelMusic();
        SoundActive = active;
    }

    void TearDown() override
    {
        // The releases below do nothing while sound is off: a test that turned it off would leave its voices and
        // the device to the next test, whose new device outlives them.
        SoundOn = 1;
        AlarmMusic::Destroy();
        ReleaseLevelMusic();
        ReleaseAmbienceTracks();
        ReleaseAllSamples();
        ReleaseDirectSound();
        ReleaseStreamDevice();
        audio::SetDeviceFactory(nullptr);
        audio::SetStreamDeviceFactory(nullptr);
        ResetGlobals();
        SoundOn = 1;
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    static void ResetGlobals()
    {
        SoundOccluders.clear();
        SoundEmitters.clear();
        EaxZones.clear();
        OcclusionTraceDone = 0;
        AppliedEaxEnvironment = -1;
        ListenerEaxEnvironment = 0;
        CurrentAmbientZone = PreviousAmbientZone = -1;
        CurrentAmbienceVariant = -1;
        LevelAmbienceLoop = -1;
        for (int32_t& v : LevelAmbienceVariants)
            v = -1;
        LevelAmbience = LevelAmbienceBlock();
        AmbiencePause = AmbiencePauseStart = 0.0f;
        for (int32_t& v : MenuSoundTable)
            v = -1;
        MusicFader = MusicTrack();
        MusicFader.faderFactor = 1.0f;
        for (char* name :
            { MenuMusicName, OpenedMusicName, WantedMusicName, WantedAmbientName, LevelMusicName, LevelAmbientName })
            std::memset(name, 0, kMusicNameCapacity);
        SavedMusicPosition = SavedAmbientPosition = 0;
        MusicSkipFlag = AmbientSkipFlag = 0;
        HeroUnderwaterFlag = 0;
        SoundDebug = 0;
    }

    static void SetCamera(float x, float y, float z, float lookX = 0, float lookZ = 1)
    {
        CameraPosition[0] = x;
        CameraPosition[1] = y;
        CameraPosition[2] = z;
        CameraLookAt[0] = x + lookX;
        CameraLookAt[1] = y;
        CameraLookAt[2] = z + lookZ;
    }

    // A mono or stereo sine tone; amplitude 0 gives silence.
    static std::vector<int16_t> Samples(int frames, int channels, double amplitude = 12000.0)
    {
        std::vector<int16_t> s(size_t(frames) * size_t(channels));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(amplitude * std::sin(double(i) * 0.07));
        return s;
    }

    void WriteWav(const std::string& name, int frames = 2205, int channels = 1, int bits = 16)
    {
        testing_support::WriteFile(m_dir / name, audio::EncodeWav(Samples(frames, channels), channels, 22050, bits));
    }

    void WriteOgg(const std::string& name, int frames = 22050, int channels = 1)
    {
        testing_support::WriteFile(
            m_dir / name, audio::EncodeOggVorbis(Samples(frames, channels), channels, 22050, 0.1f));
    }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_dir / name, bytes);
    }

    static audio::RecordingBuffer* Buf(int voice)
    {
        SoundSample* s = GetSoundSample(voice);
        return s ? static_cast<audio::RecordingBuffer*>(s->buffer.get()) : nullptr;
    }

    static audio::RecordingBuffer* Buf(SoundSource* s)
    {
        return s && s->buffer ? static_cast<audio::RecordingBuffer*>(s->buffer.get()) : nullptr;
    }

    audio::RecordingDevice* device_ = nullptr;
    std::shared_ptr<audio::RecordingStreamDevice> streams;
    testing_support::TempDir m_dir;
    bool m_environment = true;

private:
    testing_support::ScopedUserDataDir m_user;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};
