// The 64 game materials of the level (surfaces, their effects and their physics values).
#pragma once

#include <cstdint>

constexpr int kGameMaterialCount = 64;

struct GameMaterialRecord {
    char shotEmitter1[128] = {};
    char shotEmitter2[128] = {};
    char grenadeEmitter1[128] = {};
    char grenadeEmitter2[128] = {};
    uint8_t stepSoundMaterial = 0;
    char particle3D[128] = {};
    uint8_t defined = 0;
    float restitution = 0.5f; // PHYS_PARAMS first value
    float staticFriction = 1.0f; // PHYS_PARAMS second value
    float dynamicFriction = 1.0f; // PHYS_PARAMS third value
};

extern GameMaterialRecord GameMaterial[kGameMaterialCount];
