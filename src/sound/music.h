// Music and ambience streams and the per-frame sound work.
#pragma once

#include <cstdint>

// Advances the fade of the music and ambience streams.
void UpdateMusicFade();
// Starts (or keeps playing) the named music stream.
void startPlayMusic(const char* fileName, int restart);
void UpdateAmbientStream(const char* fileName, int restart);
void UpdateLevelMusic();
// The music file name last asked for.
const char* CurrentMusicName();
// The per-frame sound update (listener, voices, sources).
void UpdateSound();
void StoreSoundStates();
// The sound device and the sound loader thread.
int InitDSound();
void ReleaseAllSamples();
void ReleaseDSound();
void SoundLoaderThread();
void StopSoundLoaderThread();
// Sound states around the menu.
void RestoreSoundStates();
void SetAllSoundsVolume(int volume);
void MuteSampleVoices();
void StopMusicAndAmbient();
void RestoreMusicPosition();
void RestoreAmbientPosition();
void SetMusicVolume(int volume);
void SetAmbientVolume(int volume);
void ReleaseLevelMusic();
// The music name that startPlayMusic plays in the menu and game.
void SetCurrentMusicName(const char* name);

// Menu music and the sounds of the 2D screens, prepared by the scene set-up.
extern float MusicFadeFactor;
extern uint8_t MusicFading;
extern char WantedMusicName[260];
void SaveMusicPosition();
void SaveAmbientPosition();
void LoadMenuSounds();
