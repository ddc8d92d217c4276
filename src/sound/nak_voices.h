// The voice operation the level's moving models need of the sound system. Until the sound device lands its
// body in sound/pending.cpp answers the failure value (no voice).
#pragma once

// Loads a 3D voice of the file at position (centimetres), heard from minDistance to maxDistance, looped or
// not; the voice index or -1.
[[nodiscard]] int LoadNakVoice(
    const char* fileName, float minDistance, float maxDistance, bool loop, const float position[3]);
// True while the voice plays.
[[nodiscard]] bool IsNakVoicePlaying(int voice);
// Stops the voice and marks it idle.
void StopNakVoice(int voice);
