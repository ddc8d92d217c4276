// The sun rays' strength (DrawSunRays and ComposeSunRays are declared with the passes that call them).
#pragma once

#include "platform/gfx/math/vector_math.h"

// 1.0 when the view looks straight at the sun disc placed along sunDirection, 0.2 straight away from it.
[[nodiscard]] float SunRayStrength(const gfx::Vector3& viewDirection, const gfx::Vector3& sunDirection);
