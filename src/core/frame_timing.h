// Frame rate measurement, frame time and speed factors, and the game time, updated after every
// presented frame. The whole game scales its per-frame motion by these.
#pragma once

#include <cstdint>

struct FrameTimingState {
    uint32_t framesSinceMeasure = 0;
    double lastMeasureTime = 0.0; // seconds; a float of it would lose the frame rate after days of running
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
    bool restartPending = false; // the next frame opens a new measurement window
};

extern FrameTimingState FrameTiming;

// What the passes drew this frame; zeroed by the frame functions at the start of every frame.
struct FrameStatsCounters {
    int32_t mapNodes = 0;
    int32_t childNodes = 0;
    int32_t mapVertices = 0;
    int32_t mapPolygons = 0;
    int32_t texturesSet = 0;
    int32_t dynamicLightPolygons = 0;
    int32_t reflectionPolygons = 0;
    int32_t causticPolygons = 0;
    int32_t volumetricFogPolygons = 0;
    int32_t movingLightPolygons = 0;
    int32_t grassPolygons = 0;
    int32_t grassVertices = 0;
    int32_t modelsDrawn = 0;
    int32_t meshPolygons = 0;
    int32_t meshVertices = 0;
    int32_t freeCounter1 = 0; // printed in the first "debug" line
    int32_t freeCounter2 = 0;

    // The polygons seen this frame, summed over the passes.
    int32_t VisPolys() const;
};
extern FrameStatsCounters FrameStats;
// Seconds of game time.
extern float GameTime;

// The frame timing step after Present. nowMs is the millisecond clock; slowMotion says whether
// "slowmo" or the pause's slow motion is on, with factor slowMult; movie forces 1/30 s frames.
// speedFactor and smoothSpeedFactor are the game's per-frame step factors FrameUnits and AnimFrameUnits
// (core/frame_units.h); both stay within 0.0001 .. 2 whatever the clock reports.
void UpdateFrameTiming(FrameTimingState& t, double nowMs, bool slowMotion, float slowMult, bool movie);
// The same with the frame clock and the console state.
void UpdateFrameTiming();

// The frame clock: the real millisecond clock, or, while a frame rate is forced, a clock that advances by
// exactly one frame of that rate each time the frame timing reads it, so that the game runs as it would on
// a machine presenting that many frames a second, however long its frames really take. fps 0 returns to the
// real clock, which then goes on from where the forced one stood. Rates that are not positive and finite
// are refused (false).
bool ForceFrameRate(float fps);
// The forced frame rate; 0 while the real clock runs.
float ForcedFrameRate();
// A level starts: the speed factors are 1 (and the frame time 1/30 s) until the rate is measured afresh, from the
// level's first frame on; the time the load took is not measured as a frame, so that it does not hold the smoothed
// rate down and speed up the level's first second.
void RestartFrameMeasurement(FrameTimingState& t);
// Frame-rate statistics of the 2D layer (min, max, average).
void UpdateFpsStatistics(FrameTimingState& t);

// The frame time of the last frame, with slow motion applied.
float getFrameTime();
// The frame time with the slow motion taken out again (divided by "slowmomult" while slow motion is on),
// clamped to [0.0001, 0.1] s like the tick's frame time. A factor of 0 (the pause) is not divided by.
float GetScaledFrameTime();
// Whether slow motion is on ("slowmo" or the pause's slow motion).
bool SlowMotionActive();
