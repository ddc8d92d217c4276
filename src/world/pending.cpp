// Level and world Parts not built yet.
#include "world/game_flags.h"
#include "world/load3d.h"
#include "world/nak_models.h"

int32_t LevelCounters[kGameFlagCount] = {};
int32_t LocalFlags[kGameFlagCount] = {};

void UpdateNakModels() {}
bool LoadLevel(const char*, int) { return false; }

#include "world/material_table.h"
#include "world/nak_model_table.h"
#include "world/static_meshes.h"

NakModel* NakModels = nullptr;
int NakModelCount = 0;
void MoveNakModel(int) {}
void TransformNakCollisionGeometry(int, const gfx::Matrix&) {}


int GetStaticMeshGameMaterial(const MapStaticMesh*) { return -1; }
int GetStaticMeshIndex(const MapStaticMesh*) { return -1; }

#include "world/joint_nak_setup.h"

JointNakSetup* Joint_Nak_Setup = nullptr;

#include "world/triggers.h"

void UpdateTriggers() {}
bool TakeSceneEscapeSkip() { return false; }
void UpdateGameClock() {}
void StoreGameClockStamp() {}
void RestoreGameClockStamp() {}

// The culling volumes are not built yet: every box counts as outside.
#include "world/culling.h"

CullFrustum ViewCullFrustum;
int32_t MainViewFlag = 1;
int CullFrustum::TestBox(const float*, const float*) const { return 0; }

// The waypoint graph is not built yet: there is nothing to draw.
#include "world/waypoints.h"

void DrawWaypointsNearHero() {}

// No level statistics are kept yet.
#include "world/level_stats.h"

LevelStats GetLevelStats() { return LevelStats(); }


#include "world/scene_tables.h"

void ClearNodeVisibleLists() {}
void LoadNakTypeNames() {}
void ResetGrassCounts() {}
void ClearTimedTriggerEvents() {}
void TeleportHeroToNextPortal() {}
// The map material records come with the map loader: no material is known yet.
#include "world/map_material_inputs.h"

bool GetMapMaterialEffectInputs(const LevelMap*, int32_t, MapMaterialEffectInputs*) { return false; }
// The visibility passes, volumes, portals, grass and Nak model drawing are not built yet: nothing is found
// visible and nothing is drawn.
#include "world/map_visibility.h"

float TriggerFov = 0.0f;
float ViewPosition[3] = {};
float MapCullDistance = 0.0f;
void UpdateViewClipVolume() {}
void BuildOccluderVolumes() {}
void UpdateLevelPortals() {}
uint8_t IsPersonInNoSunVolume(int) { return 0; }
void FindAimedUseVolume() {}
void UpdateAimInteraction() {}
void CullMap(LevelMap*) {}
void DrawGrass() {}
void DrawNakModels(int) {}

// The per-frame trigger work is not built yet: no event fires and no usable volume is aimed at.
#include "world/triggers.h"

uint8_t TriggerPersonsUpdateFlag = 0;
int32_t UsableVolumeIndex = -1;
uint8_t TriggerInterfaceModes[2] = {};
void UpdateTimedTriggerEvents() {}
void UpdatePVolumes() {}
