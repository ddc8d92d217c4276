// Level and world Parts not built yet.
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/nak_models.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

void UpdateNakModels() {}
bool LoadLevel(const char*, int) { return false; }

#include "world/scene_tables.h"

void ClearNodeVisibleLists() {}
void LoadNakTypeNames() {}
void ResetGrassCounts() {}
void ClearLevelMapSlots() {}
void ClearTimedTriggerEvents() {}
void TeleportHeroToNextPortal() {}
void InitPaths() {}
const char* LevelAmbientName() { return ""; }
