#include "core/frame_timing.h"

#include "core/GameMgr.h"
#include "core/console_vars.h"
#include "core/frame_units.h"
#include "core/game_tick.h"
#include "platform/os/os.h"
#include "render/captures.h"
#include "world/triggers.h"

#include <algorithm>
#include <cmath>

FrameTimingState FrameTiming;
float GameTime = 0.0f;
FrameStatsCounters FrameStats;
float& FrameUnits = FrameTiming.speedFactor;
float& AnimFrameUnits = FrameTiming.smoothSpeedFactor;

namespace {

constexpr float kMinUnits = 0.0001f, kMaxUnits = 2.0f;

float g_forcedRate = 0.0f;
// Added to the real clock, so that it goes on from where a forced clock left it.
double g_realClockOffsetMs = 0.0;

double RealClockMs()
{
    // Milliseconds since the process started, in double precision: the 32-bit tick count would wrap after 49 days.
    return os::UptimeSeconds() * 1000.0 + g_realClockOffsetMs;
}

double FrameClockMs()
{
    return g_forcedRate > 0.0f ? FrameTiming.lastClockMs + 1000.0 / g_forcedRate : RealClockMs();
}

} // namespace

bool ForceFrameRate(float fps)
{
    if (!std::isfinite(fps) || fps < 0.0f)
        return false;
    if (fps == 0.0f && g_forcedRate > 0.0f) {
        g_realClockOffsetMs = FrameTiming.lastClockMs - os::UptimeSeconds() * 1000.0;
    }
    if (fps > 0.0f && fps != g_forcedRate) {
        // Measured afresh: the next frame's window is exactly one frame of the forced clock.
        FrameTiming.lastMeasureTime = FrameTiming.lastClockMs * 0.001;
        FrameTiming.framesSinceMeasure = 0;
        FrameTiming.rawFps = FrameTiming.smoothFps = 0.0f;
    }
    g_forcedRate = fps;
    return true;
}

float ForcedFrameRate()
{
    return g_forcedRate;
}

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
    if (t.restartPending) {
        // The first frame after a restart only opens the window: the time before it was no frame.
        t.restartPending = false;
        t.lastMeasureTime = now;
        t.framesSinceMeasure = 0;
    } else if (t.rawFps == 0.0f || (now - t.lastMeasureTime > 0.1 && t.framesSinceMeasure > 4)) {
        // A window of no time counts as one frame a second, and so does one too short for any rate a float
        // holds: an infinite rate would stay in the smoothed one for good.
        const double window = now - t.lastMeasureTime;
        const float rate = window > 0.0 ? static_cast<float>(t.framesSinceMeasure / window) : 1.0f;
        t.rawFps = std::isfinite(rate) ? rate : 1.0f;
        t.smoothFps = t.smoothFps == 0.0f ? t.rawFps : t.rawFps * 0.5f + t.smoothFps * 0.5f;
        t.lastMeasureTime = now;
        t.framesSinceMeasure = 0;
        t.fps = t.rawFps <= 1.0f ? 1.0f : t.rawFps;
        if (t.smoothFps <= 1.0f)
            t.smoothFps = 1.0f;
        // Kept above 0 for absurd rates and for a slow-motion factor of 0 (the pause) alike: readers divide
        // by them.
        t.speedFactor = std::clamp(30.0f / t.fps, kMinUnits, kMaxUnits);
        t.smoothSpeedFactor = std::clamp(30.0f / t.smoothFps, kMinUnits, kMaxUnits);
        if (slowMotion)
            t.smoothSpeedFactor = std::max(t.smoothSpeedFactor * slowMult, kMinUnits);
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

bool SlowMotionActive()
{
    return SlowMotion || PauseSlowMotion;
}

float GetScaledFrameTime()
{
    float t = FrameTiming.frameTime;
    if (SlowMotionActive() && SlowMotionMult > 0.0f)
        t /= SlowMotionMult;
    return ClampTickFrameTime(t);
}

void UpdateFrameTiming()
{
    UpdateFrameTiming(FrameTiming, FrameClockMs(), SlowMotionActive(), SlowMotionMult, MovieMode != 0);
}

void RestartFrameMeasurement(FrameTimingState& t)
{
    t.speedFactor = t.smoothSpeedFactor = 1.0f;
    t.frameTime = 1.0f / 30.0f;
    t.rawFps = t.smoothFps = 0.0f;
    t.framesSinceMeasure = 0;
    t.restartPending = true;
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
