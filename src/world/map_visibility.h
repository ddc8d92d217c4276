// What the map scene asks of the level's visibility passes, volumes, portals, grass and Nak models. These
// are built by their own Parts; until then their bodies in world/pending.cpp do nothing and find nothing.
#pragma once

#include <cstdint>

struct LevelMap;

// Field of view set by a trigger action; 0 means "use fov".
extern float TriggerFov;
// The position of the current view.
extern float ViewPosition[3];
// The map's cull distance of this pass.
extern float MapCullDistance;

void UpdateViewClipVolume();
void BuildOccluderVolumes();
void UpdateLevelPortals();
// 1 when the person stands in a volume that hides the sun.
[[nodiscard]] uint8_t IsPersonInNoSunVolume(int person);
void FindAimedUseVolume();
void UpdateAimInteraction();
// Finds the visible geometry of the slot and writes its draw lists (locking the buffers it writes).
void CullMap(LevelMap* slot);
void DrawGrass();
void DrawNakModels(int pass);
