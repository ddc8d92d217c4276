// The effects' per-frame work that the shader renderer's frame runs around its scene passes.
#pragma once

#include <cstdint>

struct LevelMap;

// Number of dynamic lights gathered for the current view.
extern int32_t DynamicLightCount;
// Sets the update-this-frame flag of every fire source in use, up to the first free record.
void MarkFireSourcesForUpdate();
void UpdateLightBolts();
void UpdateMapLights(LevelMap* map);
// The persons' wound decals, drawn into the frame's colour target before the deferred passes
// (effects/person_decals.cpp).
void DrawPersonOverlays();
// The level wind's step after Present.
void UpdateLevelWind();
// The environment-cube requests served at the end of a frame in game.
void UpdateEnvCubeRequests();
