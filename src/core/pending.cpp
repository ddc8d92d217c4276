// Application core Parts not built yet.
#include "core/game_state.h"

int32_t GamePaused = 0;
uint8_t PhysXEnabled = 1;
int32_t LevelFrameCount = 0;
