/*
 * Reads and changes the state of cached voices by index. Each operation looks the voice up through
 * GetSoundSample first, so an index without a usable voice changes nothing and answers false.
 * PlaceVoice marks a voice held and SetVoiceIdle undoes that mark.
 */
#include "sound/person_voices.h"

#include "platform/audio/audio.h"
#include "sound/sound.h"

#include <algorithm>

bool IsVoicePlaying(int index)
{
    return GetSoundSample(index) && (GetSampleStatus(index) & audio::kStatusPlaying) != 0;
}

bool IsVoiceLooping(int index)
{
    const SoundSample* s = GetSoundSample(index);
    return s && s->loop;
}

void SetVoiceIdle(int index)
{
    if (SoundSample* s = GetSoundSample(index))
        s->held = 0;
}

void SetVoiceReleased(int index)
{
    if (SoundSample* s = GetSoundSample(index))
        s->released = 1;
}

void PlaceVoice(int index, const float* position, int /*environmentVoice*/)
{
    SoundSample* s = GetSoundSample(index);
    if (!s || !position)
        return;
    // The occlusion properties of the voices stand in for the sound environment: nothing to copy.
    s->held = 1;
    s->is3D = 1;
    std::fill(std::begin(s->velocity), std::end(s->velocity), 0.0f);
    SetSamplePosition(index, position);
}

bool IsVoiceInPause(int index)
{
    const SoundSample* s = GetSoundSample(index);
    if (!s || !s->buffer)
        return false;
    const int32_t at = int32_t(s->buffer->GetCurrentPosition());
    // Both ends count as inside: with a gap from 100 to 200, positions 100 and 200 answer true and
    // 201 false.
    for (const auto& [start, end] : s->gaps)
        if (at >= start && at <= end)
            return true;
    return false;
}
