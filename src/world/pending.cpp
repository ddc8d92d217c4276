// Parts of the level and world that are not written yet.
#include "world/game_flags.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};
