// Voice operations that person sounds and face morphs use. Voices are indices into the sound system's
// cached samples, -1 none; every operation does nothing (or answers -1/false) for -1 or while sound is off.
#pragma once

#include <cstdint>

// Voice index or -1 (sound off, file missing or damaged).
int LoadSample(const char* name, float minDistance, float maxDistance, int baseVolume, uint8_t is3D,
    const float* position, uint8_t loop, uint8_t held, uint8_t noDuplicate, uint8_t spare, uint8_t wantGaps);
// The voice while sound is on, else -1.
int GetVoiceIfSoundOn(int index);
// Plays (or keeps playing) a voice; its volume from the squared distance to the listener.
void PlayVoice(int index, int loop, uint8_t restart, float squaredDistance);
// The voice's buffer reports playing.
bool IsVoicePlaying(int index);
// The voice's own loop flag.
bool IsVoiceLooping(int index);
// Flags a voice idle, or released so that the sound loader may reuse it.
void SetVoiceIdle(int index);
void SetVoiceReleased(int index);
// Flags the voice active and places it in 3D at position with zero velocity; with environmentVoice not -1
// the voice copies that voice's sound-environment settings.
void PlaceVoice(int index, const float* position, int environmentVoice);
// The voice's play position lies inside one of its pause ranges (dialog lines).
bool IsVoiceInPause(int index);
// The person's hero-style sound sets (steps per surface, jumps, screams, falls) from the sound folder.
void LoadHeroSounds(int person, int unused, const char* soundFolder, bool withStepSounds);
