#include "core/ClipThread.h"

#include "Entity/CEntityManager.h"
#include "Entity/entity_updates.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/frame_timing.h"
#include "core/game_tick.h"
#include "effects/lights.h"
#include "menu/menu_state.h"
#include "persons/person_updates.h"
#include "platform/os/os.h"
#include "render/static_models.h"
#include "render/video.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "world/nak_models.h"

#include <atomic>

ClipThreadControlBlock ClipThreadControl;

namespace {
std::atomic<bool> g_stopClipThread { false };

void RunTickAndVisibility()
{
    UpdateStaticModelsVisibility();
    ClipThreadControl.staticModelsReadyEvent.Set();
    RunMusicUpdates();
    if (game.m_worldReady && MenuState == 0 && !IsVideoPlaying())
        RunGameTick(true);
    ClearPersonMotionsVisibility();
    UpdatePersonsVisibility();
    UpdatePersonsAnimation();
    UpdateNakModels();
    if (game.m_pEM)
        PostUpdateActiveEntities(*game.m_pEM);
    ProcessPersonPendingFlags();
    UpdateNakModelLightsVisibility();
}
} // namespace

void StartClipThread()
{
    // Set before the worker runs: the main thread reads it from the same frame on.
    ClipThreadControl.active = static_cast<uint8_t>(os::ProcessorCount() - 1);
    ClipThreadControl.thread.Start("ClipThread", ClipThreadMain);
}

void KickClipThread()
{
    ClipThreadControl.idle = 0;
    ClipThreadControl.busy = true;
    ClipThreadControl.goEvent.Set();
}

void KickSoundUpdate()
{
    // The rest of the frame starts and stops sounds on this thread (shots, hits, emitters): the update that
    // reads and writes the same voices runs here, and the worker only answers, so that the frame's wait for
    // the hand-over still pairs.
    UpdateSound();
    ClipThreadControl.command = kClipHandshake;
    KickClipThread();
}

void ClipThreadMain()
{
    ClipThreadControlBlock& c = ClipThreadControl;
    // The events exist (unsignalled) from program start, so a kick made before this thread runs is kept, with
    // its command; StartClipThread has set active.
    if (c.active == 0)
        return;
    while (!g_stopClipThread) {
        // The worker waits as long as the game runs without a frame; a wake-up without a kick is ignored.
        if (!c.goEvent.Wait(1000) || c.idle)
            continue;
        switch (c.command) {
        case kClipTickAndVisibility:
            RunTickAndVisibility();
            break;
        case kClipDirLightShadows:
            for (int job : { 2, 1, 0 })
                DirLightShadowVisibilityJob(job);
            break;
        case kClipSoundUpdate:
            UpdateSound();
            break;
        default:
            break; // 12 and any other value: only the hand-shake
        }
        c.idle = 1;
        c.busy = false;
        c.doneEvent.Set();
        os::YieldThread();
    }
}

void StopClipThread()
{
    g_stopClipThread = true;
    ClipThreadControl.goEvent.Set();
    // A worker given up on would run on into the shut-down: the wait is as long as any the game bounds.
    ClipThreadControl.thread.Join(os::kGenerousWaitMs);
}
