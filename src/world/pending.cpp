// Placeholders for the level and world pieces still to come; each answers its failure value.
#include "world/game_flags.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

#include "world/material_table.h"
#include "world/nak_model_table.h"
#include "world/static_meshes.h"

int GetStaticMeshGameMaterial(const MapStaticMesh*)
{
    return -1;
}
int GetStaticMeshIndex(const MapStaticMesh*)
{
    return -1;
}

#include "world/triggers.h"

void StoreGameClockStamp() { }
void RestoreGameClockStamp() { }

// No level statistics are kept yet.
#include "world/level_stats.h"

LevelStats GetLevelStats()
{
    return LevelStats();
}

#include "world/scene_tables.h"

void ClearTimedTriggerEvents() { }
