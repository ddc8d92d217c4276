// The level's water surfaces as the shots' flight tests see them: a box and the two triangles over the four
// corners of each surface's top face (centimetres, world space).
#pragma once

#include <cstdint>
#include <span>

struct WaterHitQuad {
    float boxCenter[3] = {};
    float boxHalfSize[3] = {};
    float corners[4][3] = {};
    uint16_t cornerIndices[6] = { 2, 1, 0, 2, 0, 3 };
};
// Empty while the level has no water surface.
[[nodiscard]] std::span<const WaterHitQuad> LevelWaterHitQuads();
