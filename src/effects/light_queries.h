// What the level's lights give at a point.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// The colour of the light reaching the position from the level's lights, packed 0x00RRGGBB; radius and the three
// options select which lights count (the weapon and effect code pass 25, 0, 1, 0).
[[nodiscard]] uint32_t GetLightColorAt(const gfx::Vector3& position, float radius, int a, int b, int c);
// The luminance (0..1) of the light reaching the point, ambient light included.
[[nodiscard]] float GetLightLevelAt(const gfx::Vector3& point, float rangeTolerance);
