// Grass: the grass types loaded per level, the grass table that gives map materials their grass, the grass
// scattered over the main map's floor polygons at level load, and its drawing. Load thread and main thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <functional>
#include <vector>

struct LevelMap;
struct PolygonBounds;

constexpr int kGrassTypeSlots = 32;
constexpr int kLoadedGrassTypes = 11;
constexpr int kMaxGrassPerPolygon = 2048;
// Stride of a baked grass vertex: position, colour, texture pair and weight (legacy renderer); position,
// normal, texture pair and weight (shader renderer).
constexpr uint32_t kGrassVertexStride = 28;
constexpr uint32_t kGrassShaderVertexStride = 36;

struct GrassVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(GrassVertex) == 32);

// The grass baked over one floor polygon of the main map; none while vertexCount is 0.
struct PolygonGrass {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    gfx::VertexBuffer* vertexBuffer = nullptr;
    gfx::IndexBuffer* indexBuffer = nullptr;
};
// Per object of the main map, per polygon of the object (filled by PlaceLevelGrass).
extern std::vector<std::vector<PolygonGrass>> LevelPolygonGrass;
// Releases the main map's grass buffers (ClearMap of the main map). Load thread.
void ReleaseLevelGrass();

struct GrassType {
    int32_t mesh = -1;
    int32_t texture = -1;
    uint8_t loaded = 0;
    gfx::Matrix localMatrix = gfx::Matrix::Identity();
    std::vector<GrassVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<float> heights; // 0 at the lowest vertex, 1 at the highest
    std::vector<float> sway; // height x the type's sway scale
};
extern GrassType GrassTypes[kGrassTypeSlots];
// Grass instances placed in the level by the last placement.
extern int32_t LevelGrassCount;

// Empties every grass type's vertex, index, height and sway tables.
void ResetGrassCounts();
// Loads grass type `type` from a mesh file; a missing mesh or a type outside the table leaves it unloaded.
void LoadGrassMesh(const char* path, int type, float swayScale, float extraScale);
// Gives the main map's textured materials their grass from "txt/grass.txt" (not read from packs) and sets
// GrassPresent; a missing file gives no grass.
void ReadGrassTable(LevelMap* slot);

// One grass model placed on a polygon.
struct GrassInstance {
    gfx::Matrix matrix;
    uint8_t type = 0;
};
// The grid step of a grass density: 130 - density, read unsigned (0 means no grass).
uint32_t GrassGridStep(int32_t density);
// True when the segment from -> to is blocked for grass (the physics line query).
using GrassLineQuery = std::function<bool(const gfx::Vector3& from, const gfx::Vector3& to)>;
// Scatters grass over one floor polygon (its corners, 3 or 4, and bounds) with the material's ten grass type
// numbers (255 ends the list); appends at most kMaxGrassPerPolygon instances. Draws C-library random numbers.
void PlacePolygonGrass(const gfx::Vector3* corners, uint32_t cornerCount, const PolygonBounds& bounds,
    const uint8_t types[10], int32_t density, const GrassLineQuery& blocked, std::vector<GrassInstance>* out);
// The level's grass placement after the level physics exists: every floor polygon of the main map whose
// material has grass gets its baked vertex and index buffers. Load thread.
void PlaceLevelGrass();
// The baked vertex colour (legacy renderer) of a grass vertex at height h: half brightness at the root.
uint32_t GrassVertexColour(float height);

// True when the placement baked the buffers for the shader renderer (36-byte vertices); each renderer draws only
// the layout of its own.
extern bool GrassBakedForShader;
// The grass of the main map's visible polygons near the camera. Main thread.
void DrawGrass();
// The grass near the viewer into the bound shadow target, seen through the light's view-projection (shader
// renderer). Main thread.
void DrawGrassShadows(const gfx::Matrix& lightMatrix);
