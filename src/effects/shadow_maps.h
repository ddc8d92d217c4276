// The casters and layouts of the shadow-map passes (shadow_passes.h declares the passes themselves).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// The sun's ranges use the top-left 1024 x 1024 texels of the shadow map.
constexpr uint32_t kSunShadowSize = 1024;

// A point light's six faces: face f (+x, -x, +y, -y, +z, -z) at column f % 3 and row f / 3 of square blocks of
// faceSize texels.
struct OmniShadowLayout {
    uint32_t faceSize = 0;
};
[[nodiscard]] OmniShadowLayout OmniLayout(uint8_t sizeClass);
// The view-projection of one face seen from the light (90 degrees, near 5, far the given distance).
[[nodiscard]] gfx::Matrix OmniFaceViewProjection(const gfx::Vector3& position, int face, float farDistance);

// Draws every face of the map's batches into the bound shadow target with the light's view-projection.
void DrawShadowCasters(LevelMap* map, const gfx::Matrix& lightViewProjection);
// Lets go of the casters' index lists (they are made again for the next map).
void ReleaseShadowCasters();
