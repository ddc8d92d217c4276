// The fixed-step game tick: the frame time feeds an accumulator that is spent in whole steps of 1/60 s.
#pragma once

#include <functional>

constexpr float FixedStep = 0.016666668f;

// Frame time as the tick takes it: clamped to [0.0001, 0.1] s.
float ClampTickFrameTime(float frameTime);

struct TickTimes {
    float simTime = 0.0f; // the accumulator cut down to whole steps
    int fixedSteps = 0; // steps run by the loop
};

// Adds the clamped frame time to the accumulator, computes simTime, calls update(simTime), then
// step(FixedStep) while the accumulator is strictly greater than one step, reducing it each time.
TickTimes AdvanceTick(float& accumulator, float frameTime, const std::function<void(float)>& update,
    const std::function<void(float)>& step);

// One game tick on the calling thread: the simulation clock, the game manager's update, late update
// and fixed steps, then the physics manager's frame update. Uses the ClipThread control block's
// accumulator; only the thread that owns the tick may call it. On the ClipThread, holding the Y key
// writes the tick's times to the HTML log.
void RunGameTick(bool onClipThread = false);

// The music updates of a game iteration (fade, music and ambience streams, level music).
void RunMusicUpdates();
