// Two operations on loaded meshes: the vertex buffers of a mesh's projected-triangle sets, and the set-up of a
// draw that blends a mesh's vertices towards its tween mesh.
#pragma once

#include "render/mesh.h"

#include <cstdint>

// The set that the person drawing draws again with a projected texture (the mesh file's surface patch).
using ProjectedTriangleSet = SurfacePatch;

// Size of one vertex of a set's buffer: position (three floats), then the packed normal, B and A vectors.
constexpr uint32_t kProjectedVertexSize = 24;

// The lights chosen for the object about to be drawn: a count and the world-light indices (-1 none).
struct LightSelection {
    static constexpr int kMaxLights = 8;
    int32_t count = 0;
    int32_t lights[kMaxLights] = { -1, -1, -1, -1, -1, -1, -1, -1 };
};
extern LightSelection SelectedLights;

// Writes every sub-mesh triangle into its index buffer and copies the triangles listed in the mesh's enabled
// sets into the sets' vertex buffers; with the fixed-function renderer (RendererMode 0) a copied triangle is
// left degenerate in the sub-mesh. Once, by the mesh reader, after the index buffers exist. Main or load thread.
void BuildProjectedTriangleBuffers(Mesh* mesh);

// Sets up the draw of a mesh blended towards its tween mesh by its tween factor: the device's own tweening when
// it has it and "tween" is on, else the tweening vertex programs with their constants and up to four of
// SelectedLights (whose count it cuts to 4). False, with the device untouched, when the device can do neither
// (vertex programs below 2.0) or the mesh has no tween mesh. Main thread.
[[nodiscard]] bool SetupMeshTween(Mesh* mesh);
