// A 3D sound source of a sample file, made and cached by the sound loader.
#pragma once

class SoundSource {
public:
    // A minimum distance of 0 means 0.3 x the maximum.
    void SetPositionAndRange(const float* position, float minDistance, float maxDistance, float volumeFactor);
    void Play(bool loop, bool restart, int flags, bool fourth);
    void Stop();
};

// The source of the file (reused for the same name and flags); null for an empty name, with sound off, or
// when the source cannot be made.
SoundSource* CreateSoundSource(const char* fileName, int flag1, int flag2, int flag3);
