// For tests that run the game's frame timing: keeps its state, the game time and the frame clock, starts from a
// fresh timing at game time 0, and gives everything back at the end, the real clock going on from that moment.
#pragma once

#include "core/frame_timing.h"
#include "platform/os/os.h"

class ScopedFrameClock {
public:
    ScopedFrameClock()
        : m_saved(FrameTiming)
        , m_savedTime(GameTime)
    {
        FrameTiming = FrameTimingState();
        GameTime = 0.0f;
    }
    ~ScopedFrameClock()
    {
        FrameTiming.lastClockMs = os::UptimeSeconds() * 1000.0;
        ForceFrameRate(0.0f);
        FrameTiming = m_saved;
        GameTime = m_savedTime;
    }
    ScopedFrameClock(const ScopedFrameClock&) = delete;
    ScopedFrameClock& operator=(const ScopedFrameClock&) = delete;

private:
    FrameTimingState m_saved;
    float m_savedTime;
};
