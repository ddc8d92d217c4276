// Static model instances of the map slots: set-up after the map is read, per-view visibility, level of detail,
// the script switch and the release.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <string>
#include <vector>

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
// One record: level of detail, the draw world matrix (StaticWorldMatrix) and its subsets, or its shadow-casting
// subsets during a shadow pass. Effect meshes are drawn by their own pass.
void DrawStaticMesh(StaticMeshInstance& record);
// The draw world matrix of the static model being drawn times BaseWorldMatrix (read by its subset effects).
extern gfx::Matrix StaticWorldMatrix;
// Static models drawn (statistics).
extern uint32_t StaticModelsDrawn;
// Script switch on the main map: stores enable and returns the index, -1 (nothing changed) for a bad index.
int32_t StaticMeshEnable(int32_t index, int32_t enable);

// A record's world box: the bounds the map file gives it, or its placement point when the file has none (or
// before InitStaticMesh has read them).
void StaticMeshBox(const StaticMeshInstance& record, float boxMin[3], float boxMax[3]);
// Distance culling by size class: true when a record of this radius is kept at this view distance.
[[nodiscard]] bool StaticMeshKeptAtDistance(float radius, float distance);
// Level of detail drawn at a view distance; a LOD distance of 0 or less gives LOD 0; within [0, lodCount - 1].
[[nodiscard]] int32_t ChooseStaticMeshLod(float viewDistance, float lodDistance, int32_t lodCount, bool lodOn);

// The six faces of a box as four corner numbers each (bit 2 = +x, bit 1 = +y, bit 0 = +z).
extern const int16_t BoxFaceCorners[24];

// Inside with the bounds included.
[[nodiscard]] bool IsPointInBox(const float boxMin[3], const float boxMax[3], const float point[3]);
// The 8 corners of a collider box of half size `size`: corner c takes +size on x for bit 2 of c, y for bit 1,
// z for bit 0, and is transformed as a point by the matrix.
void GetColliderBoxCorners(float corners[8][3], const float size[3], const gfx::Matrix& matrix);
// Index of the vertex nearest to the point (squared distance; the first of equal minima); -1 for none.
[[nodiscard]] int32_t FindNearestMeshVertex(const float* positions, uint32_t vertexCount, const float point[3]);
// File name of LOD level n (1..3): the name with everything from its first "." replaced by "_lN.mda".
std::string StaticMeshLodName(const char* name, int lod);

// A collision cell of a static model: its box, the triangles whose first vertex inside it came first.
struct StaticMeshCell {
    float boxMin[3] = {};
    float boxMax[3] = {};
    std::vector<uint32_t> triangles;
    float centre[3] = {};
    float halfExtent[3] = {};
};
// Cells of one per 200 units per axis (1 to 32), visited x outermost, then y, then z; cell (i, j, k) is
// number k + nz (j + ny i). Each triangle goes to the first visited cell holding any of its vertices.
std::vector<StaticMeshCell> BuildStaticMeshCells(const float* positions, const uint32_t* triangles,
    uint32_t triangleCount, const float boxMin[3], const float boxMax[3], int counts[3]);
