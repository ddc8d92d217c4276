// The two tables of game flags that triggers test and set and scripts read and write.
#pragma once

#include <cstdint>

constexpr int kGameFlagCount = 2048;

// Global flags (level counters), index 0..2047.
extern int32_t LevelCounters[kGameFlagCount];
// Local flags of the running level, index 0..2047; cleared at every level load.
extern int32_t LocalFlags[kGameFlagCount];
