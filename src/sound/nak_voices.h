// The voice operations the level's moving models need of the sound system, over the sample voices.
#pragma once

// Loads a 3D voice of the file at position (centimetres), heard from minDistance to maxDistance, looped or
// not; the voice index or -1.
[[nodiscard]] int LoadNakVoice(
    const char* fileName, float minDistance, float maxDistance, bool loop, const float position[3]);
// Plays the voice at position (restarting it); nothing for -1 or while sound is off.
void PlayNakVoice(int voice, bool loop, const float position[3]);
// True while the voice plays.
[[nodiscard]] bool IsNakVoicePlaying(int voice);
// Stops the voice.
void StopNakVoice(int voice);
