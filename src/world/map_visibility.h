// What the map scene asks of the level's visibility passes, volumes, portals, grass and Nak models. Those
// whose bodies are still in world/pending.cpp do nothing and find nothing.
#pragma once

#include <cstdint>
#include <vector>

struct LevelMap;
struct CullFrustum;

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
// Finds the use volume the hero aims at (UsableVolumeIndex), then runs the use key: persons, vehicles and
// the aimed use volume.
void FindAimedUseVolume();
void UpdateAimInteraction();
// Counters of the visibility passes (shown by the statistics overlay).
struct MapVisibilityStats {
    uint32_t nodes = 0, objects = 0, vertices = 0, triangles = 0, lockedBuffers = 0;
};
extern MapVisibilityStats MapVisibleStats;
// 1 makes the camera pass test everything again; 0 reuses the visibility bytes of the last test.
extern uint8_t RecomputeVisibility;
// The cull mode one-sided materials are drawn with (2 = clockwise).
extern int32_t FrontCullMode;

// Per spatial node of the main map: the occluder volumes the node lies wholly outside of in the current view,
// and one list per entry of the node's object list.
struct NodeOccluderList {
    std::vector<uint32_t> nodeList;
    std::vector<std::vector<uint32_t>> objectLists;
};
extern NodeOccluderList NodeOccluderLists[256];
// At start-up: every node list empty, no object lists.
void ClearNodeVisibleLists();
// After the main map is loaded: one object list per entry of each node's object list.
void PrepareNodeOccluderLists();
// Empties every node list and object list (each new view frustum).
void ResetNodeOccluderLists();
// Starts the visible bounds of a pass empty.
void ResetVisibleBounds();

// Camera pass: finds the visible geometry of the slot and writes its draw lists (locking each batch it writes
// once; the caller unlocks). Main thread.
void CullMap(LevelMap* slot);
// One visibility job of the worker thread with its own frustum: writes job `job`'s counts and index lists only.
// `hidden`, when given, holds per object one byte per face group; a set byte skips the face group.
void CullMapInFrustum(
    LevelMap* slot, const uint8_t* const* hidden, int job, const CullFrustum& frustum, const float* viewPoint);
// A view of the caller's own (a light's shadow view): the face groups inside the frustum, both sides of one-sided
// ones, into the caller's per-batch index lists (`lists[b]` grown to the batch's index bytes; a null entry takes
// nothing) and primitive counts, one of each per batch (`kMaxDrawnMaterials`). Writes nothing of the slot.
void CullMapInFrustumLists(
    const LevelMap* slot, const CullFrustum& frustum, std::vector<uint8_t>* const* lists, uint32_t* counts);
// Shadow views, with the global frustum; no occluders, no visible bounds grown.
void CullMapForShadow(LevelMap* slot, const uint8_t* const* hidden);
// Shadow view that draws each visible face at once with the shared occlusion query and clears the hidden byte
// of every face that drew a pixel; the hidden flags are required.
void DrawMapForShadow(LevelMap* slot, uint8_t* const* hidden);
void DrawGrass();
void DrawNakModels(int pass);
