/*
 * Loads the impact sounds of each used material into several identical copies of a bank, and plays
 * them at a position. Each copy holds voices of its own, so a sound can start again from another
 * copy when the first one cannot start it. LoadImpactSounds must run after the material table is
 * filled, because it reads the used flags.
 */
#include "world/impact_sounds.h"

#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "sound/impact_voices.h"
#include "world/material_table.h"

#include <cstdio>
#include <cstring>

ImpactSoundCopy ImpactSoundBank[kImpactCopies];

const char* ImpactSoundFileName(int material, int kind, int variant, char* buffer, int capacity)
{
    static const char* const kParts[kImpactKinds]
        = { "%2.2d/sound_%2.2d.wav", "%2.2d/sound1_%2.2d.wav", "%2.2d/sound2_%2.2d.wav", "%2.2d/sound3_%2.2d.wav" };
    char part[32];
    // Material 5, kind 1, variant 2 gives "05/sound1_02.wav". The mask keeps the index inside the
    // four patterns.
    std::snprintf(part, sizeof part, kParts[kind & 3], material, variant);
    std::snprintf(buffer, size_t(capacity), "sounds/predmet/material_udar/%s", part);
    return buffer;
}

void LoadImpactSounds()
{
    if (!SoundIsOn())
        return;
    for (int g = 0; g < kImpactCopies; ++g)
        for (int d = 0; d < 64; ++d) {
            // Cleared before the used check, so that materials not in use end up with count 0 and
            // are silent.
            for (int k = 0; k < kImpactKinds; ++k) {
                ImpactSoundBank[g].counts[k][d] = 0;
                for (int v = 0; v < kImpactVariants; ++v)
                    ImpactSoundBank[g].voices[k][d][v] = -1;
            }
            if (!GameMaterial[d].used)
                continue;
            for (int k = 0; k < kImpactKinds; ++k)
                for (int v = 0; v < kImpactVariants; ++v) {
                    char name[96];
                    const int voice = LoadImpactVoice(ImpactSoundFileName(d, k, v, name, sizeof name), 60.0f, 2500.0f);
                    ImpactSoundBank[g].voices[k][d][v] = voice;
                    // Variants end at the first one that fails to load, so the loaded ones are
                    // always 0 to count - 1 and a random index below count is valid.
                    if (voice == -1)
                        break;
                    ++ImpactSoundBank[g].counts[k][d];
                }
        }
}

int32_t PlayImpactSound(const float position[3], int material, uint8_t pendingKind, int kind)
{
    if (!SoundIsOn())
        return -1;
    // A pending kind of 2 overrides the caller's kind with 3.
    const int k = pendingKind == 2 ? 3 : kind;
    if (material < 0 || material >= 64 || k < 0 || k >= kImpactKinds || !position)
        return -1;
    const int count = ImpactSoundBank[0].counts[k][material];
    if (count <= 0)
        return -1;
    const int v = GameRand() % count;
    // The variant is chosen once, then each copy is tried in turn until one starts it; -1 means
    // that none did.
    for (int g = 0; g < kImpactCopies; ++g) {
        const int32_t voice = ImpactSoundBank[g].voices[k][material][v];
        if (voice != -1 && StartImpactVoice(voice, position))
            return voice;
    }
    return -1;
}
