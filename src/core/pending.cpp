// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"
#include "core/pending_links.h"

void ReleaseProfiler() {}
void DrawDebugGeometry() {}
void UpdateGameClock() {}

#include "core/load_thread.h"

void StartLevelLoad(const char*, int) {}
bool CommandLineHasLoadLevel() { return false; }
