// The voice operations the impact sound bank needs of the sound system. Until the sound device lands their
// bodies in sound/pending.cpp answer the failure values (no voice, nothing started, sound off).
#pragma once

// True while sound is on.
[[nodiscard]] bool SoundIsOn();
// Loads a 3D voice of the file (not looped, heard from minDistance to maxDistance) and reserves it, so that
// the next load of the same file makes a separate voice; the voice index or -1.
[[nodiscard]] int LoadImpactVoice(const char* fileName, float minDistance, float maxDistance);
// Starts the voice at the position (centimetres, no velocity) when sound is on, the voice exists and it is
// not playing; false otherwise.
[[nodiscard]] bool StartImpactVoice(int voice, const float position[3]);
