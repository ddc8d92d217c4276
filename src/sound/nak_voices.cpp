// The voice operations of the level's moving models, over the sample voices.
#include "sound/nak_voices.h"

#include "platform/audio/audio.h"
#include "sound/sound.h"

// The fixed arguments ask for a 3D voice at base volume 0, not held, with duplicates allowed and
// no search for silence gaps.
int LoadNakVoice(const char* fileName, float minDistance, float maxDistance, bool loop, const float position[3])
{
    return LoadSample(fileName, minDistance, maxDistance, 0, 1, position, loop ? 1 : 0, 0, 0, 0, 0);
}

void PlayNakVoice(int voice, bool loop, const float position[3])
{
    const int index = GetVoiceIfSoundOn(voice);
    // A valid index is not enough: GetSoundSample also returns null for a voice without a buffer.
    if (index < 0 || !GetSoundSample(index))
        return;
    PlayVoice3D(index, loop ? 1 : 0, 1, position);
}

bool IsNakVoicePlaying(int voice)
{
    const int index = GetVoiceIfSoundOn(voice);
    if (index < 0 || !GetSoundSample(index))
        return false;
    // The status is a set of bits, so the playing bit is masked out.
    return (GetSampleStatus(index) & audio::kStatusPlaying) != 0;
}

void StopNakVoice(int voice)
{
    const int index = GetVoiceIfSoundOn(voice);
    if (index >= 0 && GetSoundSample(index))
        StopSample(index);
}
