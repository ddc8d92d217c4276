/*
 * Fills each person's sound sets with voice handles and plays random variants from them. Loading
 * must come first: the voice loader derives a folder from the person's voice path, the weapon
 * loader from a folder number, and both store handles that playback later looks up. Playback keeps
 * its state in the set (last variant, playing voice) and in the person (last, speaking and
 * environment voice). While sound is off, all three entry points return before changing anything.
 */
#include "persons/person_sounds.h"

#include "core/config.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "sound/person_voices.h"
#include "sound/sound.h"

#include <cstdio>
#include <string>

namespace {

// Entry c fills voiceSets[c], so the order must match the indices callers use. The number is the
// variant: "move_00.wav" to "move_03.wav".
const char* const kVoicePatterns[kVoiceSetCount] = {
    "move_%2.2d.wav",
    "move_fast_%2.2d.wav",
    "attack_%2.2d.wav",
    "jump_%2.2d.wav",
    "attack_h_%2.2d.wav",
    "stop_idle_%2.2d.wav",
    "alarm_%2.2d.wav",
    "finding_%2.2d.wav",
    "see_player_%2.2d.wav",
    "spot_player_%2.2d.wav",
    "fear_%2.2d.wav",
    "pain_%2.2d.wav",
    "death_%2.2d.wav",
    "arest_%2.2d.wav",
};

// Entry k fills weaponSounds[k]; the loader appends "_00.wav", so "reld1" loads "reld1_00.wav".
const char* const kWeaponSinglePatterns[kWeaponSingleSoundCount] = {
    "reld1",
    "reld2",
    "reld3",
    "reld4",
    "reld5",
    "stop1",
    "stop2",
    "stop3",
    "stop4",
    "dost1",
    "dost2",
    "areld",
    "pfire",
    "fire_start",
    "fire_loop",
    "fire_end",
    "afire_start",
    "afire_loop",
    "afire_end",
};

void ClearSet(PersonSoundSet& set)
{
    set = PersonSoundSet();
}

void LoadVariants(PersonSoundSet& set, const std::string& prefix, const char* pattern, float nearRange, float farRange,
    const float* position)
{
    ClearSet(set);
    // Stops at the first file that fails to load, so variants fill from index 0 without gaps: if
    // 02 fails, count is 2 and 03 is not tried.
    for (int v = 0; v < 4; ++v) {
        char file[64];
        std::snprintf(file, sizeof file, pattern, v);
        const int voice = LoadSample((prefix + file).c_str(), nearRange, farRange, 0, 1, position, 0, 1, 1, 0, 0);
        if (voice == -1)
            break;
        set.voices[v] = voice;
        set.count = uint8_t(v + 1);
    }
}

} // namespace

void LoadPersonVoiceSounds(int person)
{
    Person* p = GetPerson(person);
    if (!p || !SoundOn)
        return;
    // A soundRange of 30 gives 3000; 0 selects the default 5000.
    const float range = p->soundRange ? float(p->soundRange) * 100.0f : 5000.0f;
    // The extra zeroed byte terminates a voicePath that fills its whole array.
    char path[sizeof p->voicePath + 1] = {};
    std::memcpy(path, p->voicePath, sizeof p->voicePath);
    p->lastVoice = -1;
    p->environmentVoice = -1;
    for (PersonSoundSet& s : p->voiceSets)
        ClearSet(s);
    const std::string voicePath = path;
    const size_t dot = voicePath.find('.');
    if (dot == std::string::npos)
        return;
    // Keeps everything up to the last slash before the first dot: "a/b/x.wav" gives "a/b/".
    const size_t slash = voicePath.find_last_of("/\\", dot);
    const std::string folder = slash == std::string::npos ? std::string() : voicePath.substr(0, slash + 1);
    const float position[3] = { p->position.x, p->position.y, p->position.z };
    for (int c = 0; c < kVoiceSetCount; ++c)
        LoadVariants(p->voiceSets[c], folder, kVoicePatterns[c], 1000.0f, range, position);
}

void LoadPersonWeaponSounds(int person, int soundFolder)
{
    Person* p = GetPerson(person);
    if (!p || !SoundOn)
        return;
    // Must precede the loading below, which overwrites these handles.
    for (PersonSoundSet* s : { &p->fireSounds, &p->altFireSounds })
        for (int32_t v : s->voices)
            if (v != -1)
                SetVoiceReleased(v);
    for (int32_t& v : p->weaponSounds)
        if (v != -1)
            SetVoiceReleased(v);
    char folder[64];
    std::snprintf(folder, sizeof folder, "sounds/persons/weapon/%4.4d/", soundFolder);
    const float position[3] = { p->position.x, p->position.y, p->position.z };
    LoadVariants(p->fireSounds, folder, "fire_%2.2d.wav", 2500.0f, 7000.0f, position);
    LoadVariants(p->altFireSounds, folder, "afire_%2.2d.wav", 2500.0f, 7000.0f, position);
    for (int k = 0; k < kWeaponSingleSoundCount; ++k) {
        const std::string file = std::string(folder) + kWeaponSinglePatterns[k] + "_00.wav";
        p->weaponSounds[k] = LoadSample(file.c_str(), 2500.0f, 7000.0f, 0, 1, position, 0, 1, 1, 0, 0);
    }
}

void PlayPersonSound(PersonSoundSet* set, int person, bool waitForEnd, bool speak)
{
    Person* p = GetPerson(person);
    if (!set || !p || !SoundOn || p->isDead)
        return;
    if (waitForEnd && set->playing != -1 && IsVoicePlaying(set->playing))
        return;
    int v = 0;
    // Redraws until the variant differs from the last one. With a single variant this would never
    // end, hence the count test.
    if (set->count > 1)
        do
            v = PersonRandomInt(float(set->count));
        while (v == set->lastVariant);
    if (set->playing != -1)
        SetVoiceIdle(set->playing);
    const int voice = set->count ? GetVoiceIfSoundOn(set->voices[v]) : -1;
    set->lastVariant = uint8_t(v);
    set->playing = voice;
    p->lastVoice = voice;
    if (voice == -1)
        return;
    // Sounds come from the top of the person's box; the hero's come from the camera, making the
    // distance below 0.
    float position[3] = { p->position.x, p->position.y + p->boxMax.y, p->position.z };
    if (person == MainHeroIndex)
        std::memcpy(position, CameraPosition, sizeof position);
    if (speak) {
        p->speaking = 1;
        p->speakingVoice = voice;
    }
    PlaceVoice(voice, position, p->environmentVoice);
    // A value of -1 stays -1; otherwise the field follows the newest voice.
    if (p->environmentVoice != -1)
        p->environmentVoice = voice;
    const float dx = position[0] - CameraPosition[0], dy = position[1] - CameraPosition[1],
                dz = position[2] - CameraPosition[2];
    // The distance is passed squared: an offset of (300, 0, 400) gives 250000.
    PlayVoice(voice, IsVoiceLooping(voice) ? 1 : 0, 1, dx * dx + dy * dy + dz * dz);
}
