// Tilting a direction sideways by two amounts along axes perpendicular to it (spread of thrown and fired things).
#pragma once

#include "platform/gfx/math/vector_math.h"

// d + a u + b (d x u), with u a unit vector perpendicular to d: (0, -d.z, d.y) / |(d.y, d.z)| when |d.z| is above
// 0.70710678, else (-d.y, d.x, 0) / |(d.x, d.y)|. The result is not normalised; a zero d stays zero.
gfx::Vector3 TiltDirection(const gfx::Vector3& d, float a, float b);
