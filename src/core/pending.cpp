// Placeholders for core pieces built alongside; removed as they land.
#include "core/GameMgr.h"
#include "core/pending_links.h"

bool IsActionPressed(int) { return false; }
void ReleaseProfiler() {}
float slowmomult = 1.0f;
void DrawDebugGeometry() {}
bool IsSlowMotionOn() { return PauseSlowMotion != 0; }
bool IsMovieCaptureOn() { return false; }
void UpdateGameClock() {}
void SaveMovieFrame() {}
