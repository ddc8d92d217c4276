/*
 * Owns the single simulation clock, measures countdown timers against it, and converts between
 * engine matrices and physics poses. A timer stores the clock time at its start and takes the
 * difference when updated, so nothing advances it between calls.
 */
#include "Entity/SimClock.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics_types.h"

#include <memory>

namespace {
std::unique_ptr<SimClock> g_clock;
}

SimClock& GetSimClock()
{
    if (!g_clock)
        g_clock = std::make_unique<SimClock>();
    return *g_clock;
}

void DestroySimClock()
{
    // References obtained from GetSimClock earlier dangle after this.
    g_clock.reset();
}

CAlarmTimer::CAlarmTimer(float duration_)
    : start(GetSimClock().time)
    , duration(duration_)
    , autoUpdate(true)
{ }

void CAlarmTimer::SetTime(float duration_)
{
    expired = false;
    duration = duration_;
    start = GetSimClock().time;
}

void CAlarmTimer::Restart()
{
    expired = false;
    start = GetSimClock().time;
}

void CAlarmTimer::Start()
{
    Restart();
    running = true;
}

bool CAlarmTimer::Update()
{
    if (!running)
        return false;
    // The expired flag survives until the next update, and time overrun is not carried over: with
    // duration 2 and start 10, an update at 12.5 expires, and one at 12.6 restarts from 12.6.
    if (repeat && expired)
        Restart();
    elapsed = GetSimClock().time - start;
    expired = elapsed >= duration;
    return expired;
}

bool CAlarmTimer::IsExpired()
{
    if (!running)
        return false;
    // Without auto-update the answer is as old as the owner's last Update call.
    if (autoUpdate)
        Update();
    return expired;
}

void D3DMatrixToNxMat34(phys::Mat34& out, const gfx::Matrix& in)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.M.m[r][c] = in.m[c][r];
    // Centimetres to metres: 250 becomes 2.5. The matrix's fourth column is dropped, so the way
    // back has to fill it in.
    out.t = phys::Vec3(in.m[3][0] * 0.01f, in.m[3][1] * 0.01f, in.m[3][2] * 0.01f);
}

void NxMat34ToD3DMatrix(gfx::Matrix& out, const phys::Mat34& in)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[c][r] = in.M.m[r][c];
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = in.t.x * 100.0f;
    out.m[3][1] = in.t.y * 100.0f;
    out.m[3][2] = in.t.z * 100.0f;
    out.m[3][3] = 1.0f;
}
