#include "core/frame_timing.h"

#include "core/GameMgr.h"
#include "core/console_vars.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "world/triggers.h"

#include <algorithm>

FrameTimingState FrameTiming;
float GameTime = 0.0f;
FrameStatsCounters FrameStats;

int32_t FrameStatsCounters::VisPolys() const
{
    return movingLightPolygons + grassPolygons + volumetricFogPolygons + reflectionPolygons + causticPolygons
        + dynamicLightPolygons + meshPolygons + mapPolygons;
}

void UpdateFrameTiming(FrameTimingState& t, double nowMs, bool slowMotion, float slowMult, bool movie)
{
    // The clock is relative to the process start (a float of an uptime loses precision after days).
    t.realTimeSum += nowMs - t.lastClockMs;
    t.lastClockMs = nowMs;

    const double minutes = nowMs * 0.001 * 0.016666668;
    double d = minutes - t.lastClockMinutes;
    if (slowMotion)
        d *= slowMult;
    GameTime += static_cast<float>(d * 60.0);
    UpdateGameClock();
    t.lastClockMinutes = minutes;

    if (movie)
        SaveMovieFrame();

    t.framesSinceMeasure += 1;
    const double now = nowMs * 0.001;
    if (t.rawFps == 0.0f || (now - t.lastMeasureTime > 0.1 && t.framesSinceMeasure > 4)) {
        const double window = now - t.lastMeasureTime;
        t.rawFps = window > 0.0 ? static_cast<float>(t.framesSinceMeasure / window) : 1.0f;
        t.smoothFps = t.smoothFps == 0.0f ? t.rawFps : (t.rawFps + t.smoothFps) / 2.0f;
        t.lastMeasureTime = now;
        t.framesSinceMeasure = 0;
        t.fps = t.rawFps <= 1.0f ? 1.0f : t.rawFps;
        if (t.smoothFps <= 1.0f)
            t.smoothFps = 1.0f;
        t.speedFactor = std::min(30.0f / t.fps, 2.0f);
        t.smoothSpeedFactor = std::min(30.0f / t.smoothFps, 2.0f);
        if (t.smoothSpeedFactor <= 0.0f)
            t.smoothSpeedFactor = 0.0001f;
        if (slowMotion)
            t.smoothSpeedFactor *= slowMult;
        if (t.speedFactor <= 0.0f)
            t.speedFactor = 0.0001f;
    }
    if (t.smoothFps != 0.0f) {
        t.frameTime = 1.0f / t.smoothFps;
        if (slowMotion)
            t.frameTime *= slowMult;
    }
    if (movie) {
        t.fps = 30.0f;
        t.frameTime = 0.033333335f;
        t.speedFactor = 1.0f;
    }
}

void UpdateFrameTiming()
{
    // Milliseconds since the process started, in double precision: the 32-bit tick count would wrap after 49 days.
    UpdateFrameTiming(
        FrameTiming, os::UptimeSeconds() * 1000.0, SlowMotion || PauseSlowMotion, SlowMotionMult, MovieMode != 0);
}

void UpdateFpsStatistics(FrameTimingState& t)
{
    t.minFps = std::min(t.minFps, t.fps);
    t.maxFps = std::max(t.maxFps, t.fps);
    t.fpsCount += 1;
    t.fpsSum += t.fps;
    t.averageFps = t.fpsSum / t.fpsCount;
}

float getFrameTime()
{
    return FrameTiming.frameTime;
}
