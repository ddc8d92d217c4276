// The simulation clock read by timers, triggers and fades, and the countdown timers measured on it.
#pragma once

struct SimClock {
    float frameStep = 0.0f; // simulation time of the current tick
    float time = 0.0f; // current simulation time
    float prevTime = 0.0f; // simulation time before the current tick
    float fixedStep = 0.0f;
};

// The clock, created zero-filled when absent. Game-tick thread only.
SimClock& GetSimClock();
// Deletes the clock (with the entity manager); the next GetSimClock starts again at zero.
void DestroySimClock();

// A countdown on the simulation clock, kept by value inside its owner.
class CAlarmTimer {
public:
    // The bare member: all times 0, not repeating, not auto-updating, not expired, running.
    CAlarmTimer() = default;
    // As owners set one up: started now with the duration, auto-updating.
    explicit CAlarmTimer(float duration);

    // New duration, restarted now; the running flag is kept.
    void SetTime(float duration);
    // Restarted now; the running flag is kept.
    void Restart();
    // Restarted now and running.
    void Start();
    // Measures the time since start; true when the duration has passed. A repeating timer that had expired
    // restarts first. False and nothing changed when not running.
    bool Update();
    // False when not running; otherwise updates first when auto-updating, then answers the expired flag.
    bool IsExpired();

    float elapsed = 0.0f;
    float start = 0.0f;
    float duration = 0.0f;
    bool repeat = false;
    bool autoUpdate = false;
    bool expired = false;
    bool running = true;
};

namespace gfx {
struct Matrix;
}
namespace phys {
struct Mat34;
}
// Engine matrix (row vectors, centimetres) to a physics pose (metres): the rotation is transposed.
void D3DMatrixToNxMat34(phys::Mat34& out, const gfx::Matrix& in);
// The inverse of D3DMatrixToNxMat34; the fourth column becomes (0, 0, 0, 1).
void NxMat34ToD3DMatrix(gfx::Matrix& out, const phys::Mat34& in);
