// Decals placed on the world's surfaces.
#pragma once

#include "platform/gfx/math/vector_math.h"

// Adds a decal of `size` at the position, facing along the direction (zero: none); none when the pool is full.
void CreateDecal(const gfx::Vector3& position, const gfx::Vector3& direction, float size, int kind, int type,
    int value1, int value2);
