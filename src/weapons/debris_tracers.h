// Debris tracers: a piece of a hit surface's debris mesh shown for a moment at the hit point, lit by the light
// that reaches it. Main thread.
#pragma once

#include <cstdint>

constexpr int kDebrisTracerPoolSize = 256;
constexpr float kDebrisTracerLife = 0.12f; // seconds

struct DebrisTracer {
    uint8_t active = 0;
    float position[3] = {}; // centimetres
    float rotation[3] = {}; // radians
    float startTime = 0.0f; // GameTime at the add
    float life = 0.0f;
    int32_t mesh = -1;
    uint32_t lightColour = 0; // 0x00RRGGBB
};

extern DebrisTracer DebrisTracers[kDebrisTracerPoolSize];

// Shows the mesh at position (centimetres) turned by rotation (radians) for 0.12 s; mesh when a record was
// taken, -1 when all are in use.
int AddDebrisTracer(int mesh, const float position[3], const float rotation[3]);
