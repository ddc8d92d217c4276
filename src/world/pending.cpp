// Level and world Parts not built yet.
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/nak_models.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

void UpdateNakModels() {}
bool LoadLevel(const char*, int) { return false; }

#include "world/map_buffers.h"

bool GetMapIndexBuffers(int, MapIndexBuffers*)
{
    return false;  // no map is loaded before the level loader exists
}
gfx::VertexBuffer* MapPositionBuffer = nullptr;
uint32_t MapPositionBufferBytes = 0;

#include "world/scene_tables.h"

void ClearNodeVisibleLists() {}
void LoadNakTypeNames() {}
void ResetGrassCounts() {}
void ClearLevelMapSlots() {}
void ClearTimedTriggerEvents() {}
void TeleportHeroToNextPortal() {}
void InitPaths() {}
const char* LevelAmbientName() { return ""; }
