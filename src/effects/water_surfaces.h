// The level's water surfaces: one flat mesh on the top face of every enabled water volume, with the textures it
// is drawn with, its reflection cube and the water settings copied from the volume. Built once per level load,
// freed before the next one.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>
#include <vector>

// The mesh vertex of a surface drawn with the water shader: a grid of cells over the top face.
struct WaterGridVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[3];
    float binormal[3];
};
static_assert(sizeof(WaterGridVertex) == 56);

// The mesh vertex of every other surface: one quad.
struct WaterQuadVertex {
    float position[3];
    float normal[3];
    uint32_t diffuse;
    float uv0[2];
    float uv1[2];
    float tangent[3];
    float binormal[3];
};
static_assert(sizeof(WaterQuadVertex) == 68);

// The largest grid count per side: four vertices per cell must stay within 16-bit vertex numbers.
constexpr uint32_t kMaxWaterGridCount = 128;

struct WaterSurface {
    int32_t cubeSlot = -1;
    int32_t flipBookA = -1;
    float frameA = 0.0f;
    float frameSpeedA = 0.0f;
    int32_t flipBookB = -1;
    float frameB = 0.0f;
    float frameSpeedB = 0.0f;
    gfx::VertexBuffer* vertexBuffer = nullptr; // owned; null when the mesh could not be made
    gfx::IndexBuffer* indexBuffer = nullptr; // owned
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    float boxMax[3] = {};
    float boxMin[3] = {};
    float boxCenter[3] = {};
    float boxHalfSize[3] = {};
    float scrollUV[2] = {};
    float scrollSpeed[2] = {};
    float corners[4][3] = {};
    uint16_t cornerIndices[6] = { 2, 1, 0, 2, 0, 3 };
    uint8_t colour[4] = {}; // blue, green, red, alpha
    uint8_t alphaOverride = 0;
    uint8_t alphaValue = 0;
    uint8_t blendMode = 0;
    int32_t volumeIndex = -1;
    uint8_t shaderWater = 0;
    uint8_t cubePending = 0;
    uint8_t hasOwnTexture = 0;
    int32_t ownTexture = -1;

    // The surface has a mesh to draw and to hit.
    [[nodiscard]] bool HasMesh() const { return vertexBuffer && indexBuffer && vertexCount > 0; }
};

extern std::vector<WaterSurface> WaterSurfaces;
extern int32_t WaterSurfaceCount;
// The wave texture of the shader-water pass; -1 when it could not be loaded.
extern int32_t WaterWaveTexture;

// The water settings of the level description (read before the surfaces are built).
struct WaterTextureSettings {
    const char* texturePath; // flip-book A
    float animSpeed; // frames per frame unit
    uint8_t normalMapKey; // 1: the file is a height map turned into a normal map at load
};

// Builds WaterWaveTexture, the surfaces and their count for the loaded level's volumes.
void BuildWaterSurfaces(const WaterTextureSettings& settings);
// Builds the mesh of one surface from its volume's box (world space), with its corners and box. A buffer that
// cannot be created or written leaves the surface without a mesh.
void BuildWaterSurfaceMesh(WaterSurface& s, uint32_t volume);
// After a script moved volume v: its surface's mesh, corners and box at the volume's new place. Nothing for a
// volume that is not an enabled water volume with a surface.
void RebuildWaterSurfaceOfVolume(uint32_t v);

// The step of a flip-book of frameCount frames at position *frame, advanced by speed x frameUnits: the two
// frames (offsets from the first slot) and the blend value between them. A single frame never moves.
struct FlipBookStep {
    int32_t first = 0;
    int32_t second = 0;
    float blend = 0.0f;
};
[[nodiscard]] FlipBookStep StepFlipBook(int32_t frameCount, float* frame, float speed, float frameUnits);
