// The casters and layouts of the shadow-map passes (shadow_passes.h declares the passes themselves).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// The sun's ranges use the top-left 1024 x 1024 texels of the shadow map.
constexpr uint32_t kSunShadowSize = 1024;

// A point light's six faces: face f (+x, -x, +y, -y, +z, -z) at column f % 3 and row f / 3 of square blocks of
// faceSize texels, 512 for size class 0 and 64 fewer for each class above, down to 64.
struct OmniShadowLayout {
    uint32_t faceSize = 0;
};
[[nodiscard]] OmniShadowLayout OmniLayout(uint8_t sizeClass);
// The view-projection of one face seen from the light (90 degrees, near 5, far the given distance).
[[nodiscard]] gfx::Matrix OmniFaceViewProjection(const gfx::Vector3& position, int face, float farDistance);
// The direction of a texel (column, row) of a cube face (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z) of the given edge.
[[nodiscard]] gfx::Vector3 CubeTexelDirection(int face, uint32_t size, uint32_t column, uint32_t row);
// Where a direction from the light lands on the face's square of a point light's shadow map, 0..1 across.
[[nodiscard]] gfx::Vector2 OmniFaceCoordinates(int face, const gfx::Vector3& direction);

// Draws every face of the map's batches into the bound shadow target with the light's view-projection; faces of
// one-sided materials with the given cull mode, two-sided ones without culling.
void DrawShadowCasters(LevelMap* map, const gfx::Matrix& lightViewProjection, uint32_t oneSidedCull);
struct PSMLightCashe;
// Draws the models into the bound shadow target with the light's view-projection: the map's static model
// instances, the Nak models (the light's casters when a cache is given), the persons posed this frame but the
// one left out (-1 none) and the queued effect drawables. passKind: 1 a spot or sun view, 2 a point light's face.
void DrawModelShadowCasters(LevelMap* map, const gfx::Matrix& lightViewProjection, uint8_t passKind,
    const PSMLightCashe* cache, int32_t leftOutPerson);
// Lets go of the casters' index lists (they are made again for the next map).
void ReleaseShadowCasters();
