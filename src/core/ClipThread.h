// The worker thread of multi-processor machines: runs the game tick and the visibility jobs of a
// frame while the main thread renders, one command at a time.
#pragma once

#include "platform/os/threads.h"

#include <atomic>
#include <cstdint>

enum ClipThreadCommand : uint8_t {
    kClipTickAndVisibility = 0,
    kClipDirLightShadows = 3,
    kClipSoundUpdate = 10,
    kClipHandshake = 12,
};

struct ClipThreadControlBlock {
    os::Thread thread;
    uint8_t active = 0; // the console variable "multicore"
    uint8_t idle = 0;
    uint8_t command = 0;
    // A kicked command has not finished yet (unlike idle, which is also clear before the first kick).
    std::atomic<bool> busy { false };
    os::AutoResetEvent goEvent;
    os::AutoResetEvent doneEvent;
    os::AutoResetEvent staticModelsReadyEvent;
    float simTime = 0.0f;
    float timeAccumulator = 0.0f;
};

extern ClipThreadControlBlock ClipThreadControl;

// Sets active (one less than the processors) and starts the worker.
void StartClipThread();
// Clears idle and wakes the worker; the caller writes the command first.
void KickClipThread();
// Runs the frame's sound update on the calling thread and kicks the worker with the hand-shake in its place.
void KickSoundUpdate();
// The worker's body; returns at once on one processor, or when stopped at exit.
void ClipThreadMain();
// Ends the worker after the shut-down.
void StopClipThread();
