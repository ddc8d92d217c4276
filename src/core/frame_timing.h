// Frame rate measurement, frame time and speed factors, and the game time, updated after every
// presented frame. The whole game scales its per-frame motion by these.
#pragma once

#include <cstdint>

struct FrameTimingState {
    uint32_t framesSinceMeasure = 0;
    float lastMeasureTime = 0.0f;
    float rawFps = 0.0f;
    float smoothFps = 0.0f;
    float fps = 0.0f;
    float speedFactor = 1.0f;
    float smoothSpeedFactor = 1.0f;
    float frameTime = 1.0f / 30.0f;
    float minFps = 1e9f;
    float maxFps = 0.0f;
    float fpsSum = 0.0f;
    uint32_t fpsCount = 0;
    float averageFps = 0.0f;
    double lastClockMs = 0.0;
    double realTimeSum = 0.0;
    double lastClockMinutes = 0.0;
};

extern FrameTimingState FrameTiming;
// Seconds of game time.
extern float GameTime;

// The frame timing step after Present. nowMs is the millisecond clock; slowMotion says whether
// "slowmo" or the pause's slow motion is on, with factor slowMult; movie forces 1/30 s frames.
void UpdateFrameTiming(FrameTimingState& t, double nowMs, bool slowMotion, float slowMult, bool movie);
// The same with the real clock and the console state.
void UpdateFrameTiming();
// Frame-rate statistics of the 2D layer (min, max, average).
void UpdateFpsStatistics(FrameTimingState& t);

// The frame time of the last frame, with slow motion applied.
float getFrameTime();
