/*
 * Copies the sound globals into one statistics record, which keeps its zero defaults when there is
 * no sound device.
 */
#include "sound/sound_stats.h"

#include "sound/sound.h"

SoundDeviceStats GetSoundDeviceStats()
{
    SoundDeviceStats stats;
    if (!DirectSoundDevice)
        return stats;
    // -1 means no environment was sent yet and is reported as 0.
    stats.eaxEnvironment = AppliedEaxEnvironment < 0 ? 0 : AppliedEaxEnvironment;
    stats.soundCounter = int32_t(SoundSamples.size());
    stats.duplicateSoundCounter = SoundDuplicateCount;
    return stats;
}
