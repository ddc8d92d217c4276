// The screen quake of explosions and scripts.
#pragma once

#include <cstdint>

// The one quake record. The starters write start time, duration, amplitude and the on flag directly; the
// frame's update draws the offsets and switches the quake off once its time is up.
struct ScreenQuakeState {
    uint8_t active = 0;
    float startTime = 0.0f; // GameTime at the start, seconds
    float duration = 0.0f; // seconds
    float amplitude = 0.0f; // world units
    float stepTimer = 0.0f; // frame units left until new offsets are drawn
    float offset[3] = {};
};
extern ScreenQuakeState ScreenQuake;

// Advances the quake of this frame and sets QuakeOffset (persons/hero_control.h); true while it runs.
bool UpdateScreenQuake();

// A short electric arc from start toward end (stopped at the first surface or Nak model on the way) that lives
// `life` frame units; the other values only shape its look.
void AddElectricBolt(const float start[3], const float end[3], uint32_t colour, float look1, float life, int flag1,
    float look2, int flag2, float look3, int flag3, float look4, int32_t toolId, float look5, float look6, int shooter);
