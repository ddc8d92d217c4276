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

void ResetGrassCounts() { }
void ClearTimedTriggerEvents() { }

// The volumes, level portals and grass are not built yet: nothing is found and nothing is drawn.
#include "world/map_visibility.h"

uint8_t IsPersonInNoSunVolume(int)
{
    return 0;
}
void FindAimedUseVolume() { }
void UpdateAimInteraction() { }
void DrawGrass() { }

// No usable volume is aimed at yet.
#include "world/triggers.h"

int32_t UsableVolumeIndex = -1;
void UpdatePVolumes() { }

// The damage of solid damage volumes comes with the volume effects: no damage is dealt yet.
#include "world/legacy_collision.h"

bool ApplyContactDamageVolume(int, int)
{
    return false;
}

// The volumes that act on the hero are not built yet: none acts.
#include "world/hero_volumes.h"

void ApplyDamageZoneVolumes(int) { }
void ApplyType15DamageVolumes(int) { }
bool IsPersonOnLadder(int, const vector3&)
{
    return false;
}
uint8_t UpdateUnderwater()
{
    return 0;
}
bool ApplyGravityVolumes(int)
{
    return false;
}
