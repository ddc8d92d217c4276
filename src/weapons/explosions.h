// The explosion pool: area blasts added by exploding Nak models, mines, damage volumes, plasma balls and scripts.
// Each record blasts once in its first update (shrapnel, Nak models, persons, the main hero's quake) and then
// shows a flickering light until its time is up. Main thread; cleared at level load.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

constexpr int kExplosionPoolSize = 256;

struct Explosion {
    uint8_t active = 0;
    float startTime = 0.0f; // GameTime when added
    float duration = 0.0f; // seconds
    float radius = 0.0f; // centimetres
    float radiusSq = 0.0f;
    vector3 position;
    uint8_t damagePending = 0; // persons are damaged and knocked only while set
    uint32_t damage = 0;
    int32_t owner = -1; // person index of the one who caused it, -1 none
    uint8_t blasted = 0;
    uint32_t lightColour = 0; // ARGB
    uint8_t spareMines = 0; // Nak models that are mines are left untouched
    uint8_t shrapnel = 0; // 32 shrapnel bullets fly from the centre
    float vehicleDamage = 0.0f; // taken from a Nak model's second damage counter
};
extern Explosion Explosions[kExplosionPoolSize];

// The symmetric random value of the pool, in [-0.5, 0.5]: two game random values apart.
[[nodiscard]] float ExplosionSymmetricRandom();
