#include "core/load_thread.h"

#include "core/LogMgr.h"
#include "menu/menu_state.h"
#include "platform/os/os.h"
#include "sound/music.h"
#include "world/load3d.h"

#include <atomic>

LoadThreadControlBlock LoadThreadControl;

namespace {
std::atomic<bool> g_stopLoadThread { false };
}

void LoadLevelOld()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    const uint32_t start = os::TickMs();
    StartupLog("LoadLevelOld start");
    c.levelPath[sizeof(c.levelPath) - 1] = '\0';
    c.loadFailed = LoadLevel(c.levelPath, c.loadFlag) ? 0 : 1;
    StartupLog("LoadLevelOld ok");
    LogWritef(2, __FILE__, __LINE__, true, "Time Load from archive file = %d", static_cast<int>(os::TickMs() - start));
    c.loadDone = 1;
}

void LoadThreadMain()
{
    LoadThreadControlBlock& c = LoadThreadControl;
    // The events exist (unsignalled) from program start, so a request made before this thread runs is kept; the
    // request flags belong to the main thread, which may have set them already.
    while (!g_stopLoadThread) {
        // Bounded waits only so that the thread can be stopped at exit.
        if (!c.loadEvent.Wait(1000))
            continue;
        if (g_stopLoadThread)
            break;
        LoadLevelOld();
        if (MenuState != 0)
            StoreSoundStates();
        c.loadedEvent.Set();
        os::YieldThread();
    }
}

void StopLoadThread()
{
    g_stopLoadThread = true;
    LoadThreadControl.loadEvent.Set();
    // A load under way finishes first (slow on a busy machine); a thread given up on would run on into the
    // shut-down.
    LoadThreadControl.thread.Join(os::kGenerousWaitMs);
}
