// The load thread: loads a level in the background while the main thread shows the loading screen.
#pragma once

#include "platform/os/threads.h"

#include <cstdint>

struct LoadThreadControlBlock {
    os::Thread thread;
    os::AutoResetEvent loadEvent;
    os::AutoResetEvent loadedEvent;
    char levelPath[512] = {};
    uint8_t loadFlag = 0;
    uint8_t loadDone = 0;
    uint8_t loadPending = 0;
    uint8_t loadStarted = 0;
};

extern LoadThreadControlBlock LoadThreadControl;

// The load thread's body: one LoadLevelOld per loadEvent, then loadedEvent.
void LoadThreadMain();
// One load on the load thread.
void LoadLevelOld();
// Ends the load thread after the shut-down.
void StopLoadThread();

// Starts the level-load flow for path (" " asks the player for the level file); flag as the loader takes it.
void StartLevelLoad(const char* path, int flag);
