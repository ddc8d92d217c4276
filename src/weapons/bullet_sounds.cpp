// The flight and impact sounds of bullets: loading the eight banks, and the flight voice a bullet owns.
#include "weapons/bullet_sounds.h"

#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "persons/person_random.h"
#include "sound/impact_voices.h"
#include "sound/sound.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "world/map_visibility.h"
#include "world/material_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Used when LoadBulletHitSounds gets no folder or a name shorter than 10 characters.
constexpr const char* kDefaultHitFolder = "sounds/predmet/zar_9mm/steps/";

// The bank entry that holds the voice; null when no flight slot holds it.
uint8_t* FlightFreeByte(int32_t voice)
{
    // Slots hold between zero and kBulletFlightVariants voices, so the search stops at the loaded
    // count and skips the -1 entries behind it.
    for (BulletSoundBank& bank : BulletSoundBanks)
        for (int s = 0; s < kBulletFlightSlots; ++s)
            for (int v = 0; v < bank.flightCounts[s] && v < kBulletFlightVariants; ++v)
                if (bank.flightVoices[s][v] == voice)
                    return &bank.flightFree[s][v];
    return nullptr;
}

// Checks the range of the slot, not whether its bullet is in flight. The sound functions below do
// nothing on null.
Bullet* LiveBullet(int slot)
{
    return slot >= 0 && slot < kBulletPoolSize ? &Bullets[slot] : nullptr;
}

} // namespace

// The two characters before the last dot are replaced by the variant number: "fly_00.wav" with a
// count of 3 loads fly_00, fly_01 and fly_02.
void LoadBulletFlightSounds(const char* file, int bank, int slot, int count)
{
    if (!file || bank < 0 || bank >= kBulletSoundBanks || slot < 0 || slot >= kBulletFlightSlots || count < 0
        || count > kBulletFlightVariants) {
        LOG_ERROR("LoadBulletFlightSounds: bank %d, slot %d, count %d refused", bank, slot, count);
        return;
    }
    BulletSoundBank& b = BulletSoundBanks[bank];
    // The slot is emptied before anything is loaded, so a bad name or a failed first sample leaves
    // it with a count of 0 and no stale voices.
    b.flightCounts[slot] = 0;
    for (int v = 0; v < kBulletFlightVariants; ++v) {
        b.flightVoices[slot][v] = -1;
        b.flightFree[slot][v] = 0;
    }
    std::string name = file;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < 2) {
        LOG_ERROR("LoadBulletFlightSounds: \"%s\" has no variant number", file);
        return;
    }
    for (int i = 0; i < count; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%2.2d", i);
        name[dot - 2] = digits[0];
        name[dot - 1] = digits[1];
        const int voice = LoadSample(name.c_str(), 80.0f, 2500.0f, 0, 1, nullptr, 0, 0, 0, 0, 0);
        // Loading ends at the first failure, which keeps the loaded variants in an unbroken run
        // from 0, as the random choice in StartBulletSound expects.
        if (voice == -1)
            break;
        b.flightVoices[slot][i] = voice;
        b.flightFree[slot][i] = 1;
        ++b.flightCounts[slot];
    }
}

void LoadBulletHitSounds(int bank, int hitKind, const char* folder)
{
    if (bank < 0 || bank >= kBulletSoundBanks || hitKind < 0 || hitKind >= kBulletHitKinds) {
        LOG_ERROR("LoadBulletHitSounds: bank %d, hit kind %d refused", bank, hitKind);
        return;
    }
    std::string base = folder && std::strlen(folder) >= 10 ? folder : kDefaultHitFolder;
    // Backslashes are turned round before the search below, which looks for forward slashes.
    for (char& c : base)
        if (c == '\\')
            c = '/';
    // The material's folder goes after the "/steps/" part; the rest of the folder name follows it.
    size_t cut = base.find("/steps/");
    // The 7 is the length of "/steps/". With a material named "stone", "a/steps/b/" gives
    // "a/steps/stone/b/hit_00.wav"; without a "/steps/" part the material goes at the end.
    cut = cut == std::string::npos ? base.size() : cut + 7;
    BulletSoundBank& b = BulletSoundBanks[bank];
    for (int m = 0; m < kGameMaterialCount; ++m) {
        const int c = GameMaterial[m].stepSoundMaterial;
        if (c >= kBulletSoundClasses)
            continue; // no sound class
        b.hitCounts[c][hitKind] = 0;
        if (!GameMaterial[m].defined) {
            for (int32_t& voice : b.hitVoices[c][hitKind])
                voice = -1;
            continue;
        }
        const std::string prefix = base.substr(0, cut) + GameMaterialNames[m].name + "/" + base.substr(cut);
        for (int v = 0; v < kBulletHitVariants; ++v) {
            char file[32];
            std::snprintf(file, sizeof file, "hit_%2.2d.wav", v);
            const int voice = LoadImpactVoice((prefix + file).c_str(), 60.0f, 2500.0f);
            // The voice is stored before the test, so a failed load leaves -1 in its entry, just
            // past the counted ones.
            b.hitVoices[c][hitKind][v] = voice;
            if (voice == -1)
                break;
            ++b.hitCounts[c][hitKind];
        }
    }
}

// Picks a random variant by the count in bank 0, then takes the first bank where that variant is
// free. The banks thus let several bullets sound at once; when all are busy, the bullet gets no
// new voice.
void StartBulletSound(int slot)
{
    Bullet* b = LiveBullet(slot);
    if (!b || !SoundIsOn() || b->kind >= kBulletFlightSlots)
        return;
    const int count = BulletSoundBanks[0].flightCounts[b->kind];
    if (count <= 0)
        return;
    // The clamp keeps the index inside the table even if the random number comes out equal to a
    // full count.
    const int v = std::min(PersonRandomInt(float(count)), kBulletFlightVariants - 1);
    for (BulletSoundBank& bank : BulletSoundBanks) {
        const int32_t voice = bank.flightVoices[b->kind][v];
        SoundSample* s = GetVoiceIfSoundOn(voice) != -1 ? GetSoundSample(voice) : nullptr;
        if (!s || !bank.flightFree[b->kind][v])
            continue;
        // The old voice is given up once a new one is certain. This must come before the
        // assignment below, as StopBulletSound releases whatever the bullet holds and resets it to
        // -1.
        if (b->voice != -1)
            StopBulletSound(slot); // a ricochet starts the sound again
        b->voice = voice;
        bank.flightFree[b->kind][v] = 0;
        std::memcpy(s->position, b->position, sizeof s->position);
        std::memset(s->velocity, 0, sizeof s->velocity);
        // The distance to the view stays squared, with no root taken: offsets of 3, 4 and 0 give
        // 25.
        float squared = 0.0f;
        for (int k = 0; k < 3; ++k)
            squared += (b->position[k] - ViewPosition[k]) * (b->position[k] - ViewPosition[k]);
        PlayVoice(voice, s->loop, 1, squared);
        return;
    }
}

// Copies the bullet's place and velocity into its sample so that the sound follows the flight; a
// bullet without a sample is skipped.
void UpdateBulletSound(int slot)
{
    Bullet* b = LiveBullet(slot);
    SoundSample* s = b ? GetSoundSample(b->voice) : nullptr;
    if (!s)
        return;
    std::memcpy(s->position, b->position, sizeof s->position);
    std::memcpy(s->velocity, b->velocity, sizeof s->velocity);
}

void StopBulletSound(int slot)
{
    Bullet* b = LiveBullet(slot);
    if (!b || b->voice == -1)
        return;
    // The bank entry is released even when the sample can no longer be found, so the voice can be
    // used again. The bullet's own -1 then makes a second stop harmless.
    if (uint8_t* free = FlightFreeByte(b->voice))
        *free = 1;
    if (SoundSample* s = GetSoundSample(b->voice)) {
        s->playRequested = 0;
        StopSample(b->voice);
    }
    b->voice = -1;
}

// The sound plays where the bullet stands now, so callers move the bullet to the hit point first.
void PlayBulletHitSound(int slot, int material)
{
    if (const Bullet* b = LiveBullet(slot))
        PlayMaterialHitSound(0, material, vector3(b->position[0], b->position[1], b->position[2]));
}
