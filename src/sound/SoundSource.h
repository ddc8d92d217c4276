// Entity-owned 3D sound sources.
#pragma once

#include "core/math_helpers.h"

class SoundSource {
public:
    // Plays once or looping, from the start when restart is set.
    void Play(bool loop, bool restart, int flags, bool fourthFlag);
    void Stop();
    // The source follows the person of that slot; -1 for none.
    void SetOwner(int personSlot, int mode);
    // A minimum of 0 means 0.3 x the maximum.
    void SetPositionAndRange(const vector3& position, float minDistance, float maxDistance, float volumeFactor);
};

// A source for the file (reusing one with the same name and flags); null for an empty name, with sound off
// or when the source cannot be made.
SoundSource* CreateSoundSource(const char* fileName, int flagA, int flagB, int flagC);
