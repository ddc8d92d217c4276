// The level wind: a slowly wandering horizontal direction and a randomly varying strength, turned into a wind
// vector every frame of the shader renderer. The fixed-function renderer leaves it still (all vectors zero).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

class WindEffect {
public:
    // Back to the start values (all but enabled, windDrift, angleFrom and angleTo), then a first strength
    // target and a first turn.
    void Init();
    // One frame of frameUnits: the turn and the strength blend on; wind and windDrift follow.
    void Update(float frameUnits);
    // The strength blend restarts from where it stands towards a random strength up to strengthMax.
    void NewStrengthTarget();
    // The turn restarts from the angle reached towards a random angle within angleRange / 2 either way.
    void NewAngleTarget();

    uint8_t enabled = 0;
    gfx::Vector3 wind;
    gfx::Vector3 windDrift;
    gfx::Vector3 direction { -1.0f, 0.0f, 0.0f };
    float strengthFrom = 0.0f;
    float strengthTo = 0.0f;
    float strengthBlend = 0.0f;
    float strengthBlendSpeed = 0.05f;
    float strengthMax = 2.0f;
    float angleRange = 1.0f;
    float angle = 0.0f;
    float angleFrom = 0.0f;
    float angleTo = 0.0f;
    float angleBlend = 0.0f;
    float angleBlendSpeed = 0.2f;
};

extern WindEffect LevelWind;

// The drift the wind adds to wind-affected particles per simulation step (zero while the wind is off).
gfx::Vector3 LevelWindDrift();
