// Impact sounds: for each game material used by the level, four kinds of impact with up to four variants,
// each voice in eight copies so that eight impacts of the same kind can sound at once.
#pragma once

#include <cstdint>

constexpr int kImpactCopies = 8;
constexpr int kImpactKinds = 4;
constexpr int kImpactVariants = 4;

struct ImpactSoundCopy {
    int32_t voices[kImpactKinds][64][kImpactVariants];
    int32_t counts[kImpactKinds][64];
};

extern ImpactSoundCopy ImpactSoundBank[kImpactCopies];

// Fills the bank for the materials the level uses ("sounds/predmet/material_udar/NN/soundK_VV.wav"). Does
// nothing while sound is off. Load thread.
void LoadImpactSounds();
// Plays a random variant of the material's impact at position (pendingKind 2 selects kind 3); the voice
// index, or -1 when sound is off, the material has no variant of the kind, all eight copies are busy, or
// the material (0..63) or kind (0..3) is out of range.
int32_t PlayImpactSound(const float position[3], int material, uint8_t pendingKind, int kind);
// The file of (material, variant) of a kind, as the bank loads it.
const char* ImpactSoundFileName(int material, int kind, int variant, char* buffer, int capacity);
