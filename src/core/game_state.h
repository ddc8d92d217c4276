// Game-wide switches and counters that several subsystems read.
#pragma once

#include <cstdint>

// The configuration's physics option; the start-up forces it on.
extern uint8_t PhysXEnabled;
// Frames since the level was loaded.
extern int32_t LevelFrameCount;
