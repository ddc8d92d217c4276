// Molotov fires: burning patches left by fire bottles, each a flame emitter with its light and a smoke emitter
// that shrink to nothing over ten seconds. Main thread (the set-up also on the load thread, while nothing is
// drawn).
#pragma once

#include <cstdint>

constexpr int kMolotovFirePoolSize = 16;
constexpr float kMolotovFireDuration = 10.0f; // seconds

struct MolotovFire {
    uint8_t active = 0;
    float startTime = 0.0f; // GameTime when the fire started
    float duration = 0.0f; // seconds
    int32_t fireEmitter = -1; // this record's own flame emitter; -1: the record is never used
    float fireSize = 0.0f; // the flame's size, light radius and jitter as loaded
    uint32_t fireLightRadius = 0;
    uint32_t fireLightJitter = 0;
    int32_t smokeEmitter = -1; // -1: the fire burns without smoke
    float smokeSize = 0.0f;
};

extern MolotovFire MolotovFires[kMolotovFirePoolSize];
