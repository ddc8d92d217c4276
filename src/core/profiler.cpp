/*
 * Turns the difference of successive counter readings into seconds and blends it into a running
 * average, which becomes screen text when ProfileMode is non-zero and an interface manager exists.
 * SetClockForTests changes the counter at once, but a live instance keeps the frequency it read at
 * construction.
 */
#include "core/profiler.h"

#include "core/GameMgr.h"
#include "core/console_vars.h"
#include "core/string_utils.h"
#include "gui/ScripInterfaceManager.h"
#include "platform/os/os.h"

#include <new>

namespace {

constexpr float kSmoothing = 0.033333335f; // 1/30 as the float the average was tuned with
constexpr uint32_t kProfileTextColour = 0xFF00FF00;
constexpr int kProfileTextValue = 128;

profilerManager* g_profiler = nullptr;
int64_t (*g_counter)() = os::HiResCounter;
int64_t (*g_frequency)() = os::HiResFrequency;

} // namespace

profilerManager::profilerManager()
{
    frequency = g_frequency();
    // Keeps the division in frameReport away from zero.
    if (frequency <= 0)
        frequency = 1;
}

profilerManager* profilerManager::instance()
{
    if (!g_profiler)
        g_profiler = new (std::nothrow) profilerManager();
    return g_profiler;
}

void profilerManager::frameReport()
{
    const int64_t counter = g_counter();
    lastDelta = counter - previousCount;
    previousCount = counter;
    // Each frame weighs 1/30: an average of 0.020 s followed by a 0.050 s frame becomes 0.021 s.
    smoothedFrameTime
        = float(double(lastDelta) / double(frequency)) * kSmoothing + smoothedFrameTime * (1.0f - kSmoothing);
    if (ProfileMode != 0) {
        if (ScripInterfaceManager* gui = game.m_pInterfaceMgr)
            gui->AddFrameText(0, 0.0f, 0.0f, reportText(), kProfileTextColour, kProfileTextValue);
    }
}

std::string profilerManager::reportText() const
{
    return StrFormat("frame time = %f", double(smoothedFrameTime));
}

void profilerManager::SetClockForTests(int64_t (*counter)(), int64_t (*frequencyFn)())
{
    g_counter = counter ? counter : os::HiResCounter;
    g_frequency = frequencyFn ? frequencyFn : os::HiResFrequency;
}

void DestroyProfiler()
{
    delete g_profiler;
    // Cleared so that instance() builds a new object instead of returning the deleted one.
    g_profiler = nullptr;
}
