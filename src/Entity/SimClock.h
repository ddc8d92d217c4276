// The simulation clock read by timers, triggers and fades.
#pragma once

struct SimClock {
    float frameStep = 0.0f;  // simulation time of the current tick
    float time = 0.0f;       // current simulation time
    float prevTime = 0.0f;   // simulation time before the current tick
    float fixedStep = 0.0f;
};

SimClock& GetSimClock();
