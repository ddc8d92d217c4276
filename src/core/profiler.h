// Wall-clock time of each main-loop iteration, smoothed, shown while the console's "profile" switch is on.
#pragma once

#include <cstdint>
#include <string>

class profilerManager {
public:
    // The instance, created on first use with the counter frequency read once; null when it cannot be made.
    static profilerManager* instance();

    // Once per main-loop iteration: measures the time since the previous report (from counter 0 after
    // creation), updates the smoothed frame time and, when ProfileMode is on, queues "frame time = %f".
    void frameReport();
    // The line frameReport shows.
    std::string reportText() const;

    int64_t frequency = 1;
    int64_t previousCount = 0;
    int64_t lastDelta = 0;
    float smoothedFrameTime = 0.0f;

    // Tests only: the counter and frequency the next instance reads (null restores the real clock).
    static void SetClockForTests(int64_t (*counter)(), int64_t (*frequency)());

private:
    profilerManager();
};

// Destroys the instance (the game manager's release); the next report creates a fresh one.
void DestroyProfiler();
