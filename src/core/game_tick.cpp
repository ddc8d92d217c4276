/*
 * Turns a varying frame time into whole fixed steps. RunGameTick feeds it to AdvanceTick, whose
 * callbacks set the simulation clock and run the game's update before its fixed steps; the physics
 * manager follows. The accumulator in ClipThreadControl carries the unspent remainder to the next
 * tick.
 */
#include "core/game_tick.h"

#include <algorithm>
#include <cmath>

#include "Entity/SimClock.h"
#include "PhysX/Physics.h"
#include "core/ClipThread.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "sound/music.h"

float ClampTickFrameTime(float frameTime)
{
    // A one-second stall counts as 0.1 s, which bounds the catch-up to about six steps a tick.
    return std::clamp(frameTime, 0.0001f, 0.1f);
}

TickTimes AdvanceTick(float& accumulator, float frameTime, const std::function<void(float)>& update,
                      const std::function<void(float)>& step)
{
    TickTimes t;
    accumulator += ClampTickFrameTime(frameTime);
    // From an empty accumulator, a 0.04 s frame gives simTime 0.0333, two steps and 0.0067 left
    // over; a 0.01 s frame gives simTime 0, yet update still runs.
    t.simTime = static_cast<float>(std::floor(static_cast<double>(accumulator) / FixedStep) * FixedStep);
    if (update)
        update(t.simTime);
    while (accumulator > FixedStep) {
        if (step)
            step(FixedStep);
        accumulator -= FixedStep;
        ++t.fixedSteps;
    }
    return t;
}

namespace {
constexpr int kDebugTickKey = 0x15; // Y

// The tick's times while the Y key is held (ClipThread only), right after simTime is known.
void LogTickTimes(float frameTime, float accumulator, float simTime)
{
    if (!(KeyboardState[kDebugTickKey] & 0x80))
        return;
    LogWritef(1, __FILE__, __LINE__, true, "getFrameTime %f, ellapsedTime %f", double(ClampTickFrameTime(frameTime)),
        double(accumulator));
    LogWritef(4, __FILE__, __LINE__, true, "number updates %f",
        std::floor(static_cast<double>(accumulator) / FixedStep));
    LogWritef(4, __FILE__, __LINE__, true, "simTime %f", double(simTime));
}
} // namespace

void RunGameTick(bool onClipThread)
{
    ClipThreadControlBlock& c = ClipThreadControl;
    const float frameTime = getFrameTime();
    AdvanceTick(
        c.timeAccumulator, frameTime,
        [&c, frameTime, onClipThread](float simTime) {
            // The accumulator still holds this tick's unspent time here, because AdvanceTick calls
            // update before its loop.
            if (onClipThread)
                LogTickTimes(frameTime, c.timeAccumulator, simTime);
            c.simTime = simTime;
            SimClock& clock = GetSimClock();
            clock.frameStep = simTime;
            // Must be taken before time advances, or the tick's start would be lost.
            clock.prevTime = clock.time;
            clock.time += simTime;
            clock.fixedStep = FixedStep;
            game.update(simTime);
            game.lateUpdate(simTime);
        },
        [](float step) { game.step(step); });
    if (game.m_pPhysics)
        game.m_pPhysics->update(c.simTime);
}

void RunMusicUpdates()
{
    UpdateMusicFade();
    startPlayMusic();
    UpdateAmbientStream();
    UpdateLevelMusic();
}
