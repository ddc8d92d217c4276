// What the particles read of the level wind.
#pragma once

#include "platform/gfx/math/vector_math.h"

// The drift the wind adds to wind-affected particles per simulation step (zero while the wind is off).
gfx::Vector3 LevelWindDrift();
