// The load thread: loads a level in the background while the main thread shows the loading screen.
#pragma once

#include "platform/os/threads.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace gfx {
class Texture;
}
namespace audio {
class OutputStream;
}

struct LoadThreadControlBlock {
    os::Thread thread;
    os::AutoResetEvent loadEvent;
    os::AutoResetEvent loadedEvent;
    char levelPath[512] = {};
    uint8_t loadFlag = 0;
    uint8_t loadDone = 0;
    uint8_t loadPending = 0;
    uint8_t loadStarted = 0;
    uint8_t inLoadFlow = 0; // set on every flow call, cleared when the flow ends
    uint8_t sameLevel = 0; // the flow restores a saved game inside the level already loaded
    uint8_t noLoadInfo = 0; // the level hides caption and percentage (set by the level loader)
    uint8_t loadFailed = 0; // the last LoadLevel failed; read only after loadedEvent
    uint8_t savedGameBodyPending = 0; // a saved game's header was read; its body follows in savedGameFile
    FILE* savedGameFile = nullptr;
    gfx::Texture* comicTexture = nullptr;
    gfx::Texture* clickTexture = nullptr;
    gfx::Texture* clickOverTexture = nullptr;
    char loadingMusic[256] = {}; // set by the level loader
    std::shared_ptr<audio::OutputStream> comicVoice; // the spoken text of the comic page shown
};

extern LoadThreadControlBlock LoadThreadControl;

// The load thread's body: one LoadLevelOld per loadEvent, then loadedEvent.
void LoadThreadMain();
// One load on the load thread.
void LoadLevelOld();
// Ends the load thread after the shut-down.
void StopLoadThread();

// Requests a level load: from the next main-loop iteration on GameFlowFrame runs. flag is 1 only for the
// "-loadlevel" start (the level file is then asked for; path " "). A path of 512 characters or more is
// refused with a log line.
void StartLevelLoad(const char* path, int flag);
