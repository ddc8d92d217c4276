// The menu sounds and the path helpers of the step sound sets.
#include "platform/audio/audio.h"
#include "sound/sound_private.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// -1 marks a slot without a voice. Each entry has to be spelled out, because one left out of the
// list would become 0, which ApplyMenuSoundsVolume takes for a loaded voice.
int32_t MenuSoundTable[kMenuSoundCount] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

namespace {

// The position in this list is the number passed to PlayMenuSound, so reordering changes which
// sound a caller gets. Slots 2 and 3 share a file on purpose of numbering: each still gets its own
// LoadSample call.
const char* const kMenuSoundFiles[13] = {
    "sounds/menu/cancel2.wav",
    "sounds/menu/Bott1.wav",
    "sounds/menu/Bott2.wav",
    "sounds/menu/Bott2.wav",
    "sounds/menu/galka_on.wav",
    "sounds/menu/galka_off.wav",
    "sounds/menu/line1.wav",
    "sounds/menu/line2.wav",
    "sounds/menu/click1.wav",
    "sounds/menu/08x_Base_Panel_off.wav",
    "sounds/menu/08x_Map_on.wav",
    "sounds/menu/08x_Map_off.wav",
    "sounds/menu/scream.wav",
};

} // namespace

void LoadMenuSounds()
{
    const float origin[3] = { 0, 0, 0 };
    for (int i = 0; i < 13; ++i)
        MenuSoundTable[i] = LoadSample(kMenuSoundFiles[i], 0.0f, 100000.0f, 0, 1, origin, 0, 1, 0, 0, 0);
    // Stops one short of the loading loop: slot 12, scream.wav, is not exempted from slow motion.
    for (int i = 0; i < 12; ++i)
        SetSampleNoSlowMotion(MenuSoundTable[i]);
}

void PlayMenuSound(int n)
{
    if (n < 0 || n >= kMenuSoundCount)
        return;
    const int voice = MenuSoundTable[n];
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return;
    // A sound that is still playing is only rewound, so quick repeats start it again without
    // another PlayVoice call.
    if (s->buffer->GetStatus() & audio::kStatusPlaying) {
        s->buffer->SetCurrentPosition(0);
        return;
    }
    s->buffer->SetCurrentPosition(0);
    s->playRequested = 1;
    s->restart = 1;
    // Placed at the camera, so the sound has no distance from the listener.
    std::copy(SoundCameraPosition(), SoundCameraPosition() + 3, s->position);
    // The last argument is the squared distance; -1 is what UpdateSound also passes for voices
    // without a range limit.
    PlayVoice(voice, 0, 1, -1.0f);
}

void ApplyMenuSoundsVolume()
{
    for (int voice : MenuSoundTable)
        if (voice != -1)
            ApplySampleBaseVolume(voice);
}

namespace {

// Finds the first "/steps" in any letter case. The result points into the string's own storage, so
// callers must turn it into an offset before they change the path.
const char* FindSteps(const std::string& path)
{
    const char* p = path.c_str();
    for (const char* q = p; *q; ++q)
        if (strncasecmp(q, "/steps", 6) == 0)
            return q;
    return nullptr;
}

} // namespace

// The path's step folder becomes folder: ".../steps/<old>/file" -> ".../steps/<folder>/" followed by the rest
// of the string after the old folder's slash is dropped. Works on std::string so no buffer can overflow.
bool ReplaceStepFolder(std::string& path, const char* folder)
{
    const char* steps = FindSteps(path);
    if (!steps)
        return false;
    // The 6 is the length of "/steps". For "sounds/steps/old/a.wav" the match is at 6 and slash is
    // 12, so folder "new" gives "sounds/steps/new/", ready for a file name to be appended.
    const size_t slash = size_t(steps - path.c_str()) + 6;
    path = path.substr(0, slash) + "/" + folder + "/";
    return true;
}

// Replaces everything after the slash that precedes "steps": "sounds/steps/old/a.wav" with "b.wav"
// becomes "sounds/b.wav". Without a step folder the path is unchanged and the result is false.
bool ReplaceFromSteps(std::string& path, const char* fileName)
{
    const char* steps = FindSteps(path);
    if (!steps)
        return false;
    path = path.substr(0, size_t(steps - path.c_str()) + 1) + fileName;
    return true;
}
