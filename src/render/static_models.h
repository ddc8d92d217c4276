// Static model instances of the map slots: set-up after the map is read, per-view visibility, level of detail,
// the script switch and the release.
#pragma once

#include <cstdint>

struct LevelMap;
struct StaticMeshInstance;

// The static-model visibility of the main map slot for this frame.
void UpdateStaticModelsVisibility();
// Static model instances of the main map slot.
int32_t StaticModelInstanceCount();

// Set-up after the map reader filled the records: spatial nodes and node content flags. Load thread.
void InitStaticMesh(LevelMap* slot);
// Placement-derived data of the records (poses, bounds). Load thread.
void BuildStaticMeshesTransform2(LevelMap* slot);
// Releases the colour buffers and the records of the slot.
void ReleaseMapStaticMeshes(LevelMap* slot);
// Visibility pass of one slot: distance culling by size and the view test; does nothing while "drawstatic" is 0.
void UpdateStaticMeshVisibility(LevelMap* slot);
// Draws the visible static models of the slot (the console variable "drawstatic" shares the name the
// function would have). Main thread.
void DrawMapStaticModels(LevelMap* slot);
// Script switch on the main map: stores enable and returns the index, -1 (nothing changed) for a bad index.
int32_t StaticMeshEnable(int32_t index, int32_t enable);

// Distance culling by size class: true when a record of this radius is kept at this view distance.
[[nodiscard]] bool StaticMeshKeptAtDistance(float radius, float distance);
// Level of detail drawn at a view distance; a LOD distance of 0 or less gives LOD 0; within [0, lodCount - 1].
[[nodiscard]] int32_t ChooseStaticMeshLod(float viewDistance, float lodDistance, int32_t lodCount, bool lodOn);
