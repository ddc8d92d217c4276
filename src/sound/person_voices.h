// Voice operations that person sounds and face morphs use beside those of sound.h. Voices are indices into the sound
// system's cached samples, -1 none; every operation does nothing (or answers -1/false) for -1 or while sound is off.
#pragma once

#include <cstdint>

// The voice's buffer reports playing.
bool IsVoicePlaying(int index);
// The voice's own loop flag.
bool IsVoiceLooping(int index);
// Flags a voice idle, or released so that the sound loader may reuse it.
void SetVoiceIdle(int index);
void SetVoiceReleased(int index);
// Flags the voice active and places it in 3D at position with zero velocity. environmentVoice is the voice
// whose sound environment it would share; the voices' occlusion properties stand in, nothing is copied.
void PlaceVoice(int index, const float* position, int environmentVoice);
// The voice's play position lies inside one of its pause ranges (dialog lines).
bool IsVoiceInPause(int index);
