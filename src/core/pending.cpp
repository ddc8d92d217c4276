// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"
#include "core/pending_links.h"

void ReleaseProfiler() {}
void DrawDebugGeometry() {}
void UpdateGameClock() {}
#include "core/game_state.h"

uint8_t PhysXEnabled = 1;
int32_t LevelFrameCount = 0;
