// The voice operations of the impact sound bank, over the sample voices.
#include "sound/impact_voices.h"

#include "platform/audio/audio.h"
#include "sound/sound.h"

bool SoundIsOn()
{
    return SoundEnabled != 0;
}

int LoadImpactVoice(const char* fileName, float minDistance, float maxDistance)
{
    // Never the no-duplicate form: a second load of the same file gives a voice of its own, so that up to
    // eight impacts of one material, kind and variant can sound at once.
    return LoadSample(fileName, minDistance, maxDistance, 0, 1, nullptr, 0, 0, 0, 0, 0);
}

bool StartImpactVoice(int voice, const float position[3])
{
    const int index = GetVoiceIfSoundOn(voice);
    if (index < 0 || !GetSoundSample(index))
        return false;
    if (GetSampleStatus(index) & audio::kStatusPlaying)
        return false;
    PlayVoice3D(index, 0, 1, position);
    return true;
}
