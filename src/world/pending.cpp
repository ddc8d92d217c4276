// Level and world Parts not built yet.
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/nak_models.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

void UpdateNakModels() {}
bool LoadLevel(const char*, int) { return false; }

#include "world/triggers.h"

void UpdateTriggers() {}
bool TakeSceneEscapeSkip() { return false; }
void StoreGameClockStamp() {}
void RestoreGameClockStamp() {}

// The culling volumes are not built yet: every box counts as outside.
#include "world/culling.h"

CullFrustum ViewCullFrustum;
int CullFrustum::TestBox(const float*, const float*) const { return 0; }

// The waypoint graph is not built yet: there is nothing to draw.
#include "world/waypoints.h"

void DrawWaypointsNearHero() {}

// No level statistics are kept yet.
#include "world/level_stats.h"

LevelStats GetLevelStats() { return LevelStats(); }
