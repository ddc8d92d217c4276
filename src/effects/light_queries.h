// What the level's lights give at a point.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// The colour of the light reaching the position from the level's lights, packed 0x00RRGGBB; radius and the three
// options select which lights count (the weapon and effect code pass 25, 0, 1, 0).
[[nodiscard]] uint32_t GetLightColorAt(const gfx::Vector3& position, float radius, int a, int b, int c);
