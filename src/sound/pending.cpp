// Sound Parts not built yet.
#include "sound/AlarmMusic.h"

AlarmMusic* AlarmMusic::Get() { return nullptr; }
void AlarmMusic::Destroy() {}
void AlarmMusic::Update(float) {}

#include "sound/music.h"

void UpdateMusicFade() {}
void startPlayMusic(const char*, int) {}
void UpdateAmbientStream(const char*, int) {}
void UpdateLevelMusic() {}
const char* CurrentMusicName() { return ""; }
void UpdateSound() {}
void StoreSoundStates() {}

// Sound operations whose owner is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "sound/console_vars.h"

float clear_snd_cashe(const char*, const std::string&) {
    LOG_WARNING("%s", "clear_snd_cashe: sound is not available");
    return 0.0f;
}

float get_snd_stats(const char*, const std::string&) {
    LOG_WARNING("%s", "get_snd_stats: sound is not available");
    return 0.0f;
}

bool PlayVoice3D(int, const float*, bool, bool) { return false; }

int InitDSound() { return -1; }
void ReleaseAllSamples() {}
void ReleaseDSound() {}
void SoundLoaderThread() {}
void StopSoundLoaderThread() {}
void RestoreSoundStates() {}
void SetAllSoundsVolume(int) {}
void MuteSampleVoices() {}
void StopMusicAndAmbient() {}
void RestoreMusicPosition() {}
void RestoreAmbientPosition() {}
void SetMusicVolume(int) {}
void SetAmbientVolume(int) {}
void ReleaseLevelMusic() {}
void SetCurrentMusicName(const char*) {}

// No sound device: no voices, no statistics.
#include "sound/sound_stats.h"

SoundDeviceStats GetSoundDeviceStats() { return SoundDeviceStats(); }


float MusicFadeFactor = 1.0f;
uint8_t MusicFading = 0;
char WantedMusicName[260] = {};
void SaveMusicPosition() {}
void SaveAmbientPosition() {}
void LoadMenuSounds() {}

// Entity sound sources are not built yet: none can be made.
#include "sound/SoundSource.h"

SoundSource* CreateSoundSource(const char*, int, int, int)
{
    return nullptr;
}
void SoundSource::Play(bool, bool, int, bool) { }
void SoundSource::Stop() { }
void SoundSource::SetOwner(int, int) { }
void SoundSource::SetPositionAndRange(const vector3&, float, float, float) { }
// No sound device yet: impact voices neither load nor play.
#include "sound/impact_voices.h"

bool SoundIsOn() { return false; }
int LoadImpactVoice(const char*, float, float) { return -1; }
bool StartImpactVoice(int, const float*) { return false; }

#include "sound/nak_voices.h"

int LoadNakVoice(const char*, float, float, bool, const float*) { return -1; }
bool IsNakVoicePlaying(int) { return false; }
void StopNakVoice(int) {}
