// What the sound device and the sound passes keep that the developer statistics print.
#pragma once

#include <cstdint>

struct SoundDeviceStats {
    int32_t freeHardware3dVoices = 0; // capability count - used - 1; 0 without a sound device
    int32_t eaxEnvironment = 0;
    int32_t soundCounter = 0; // of the sound pass this frame
    int32_t duplicateSoundCounter = 0;
};

SoundDeviceStats GetSoundDeviceStats();
