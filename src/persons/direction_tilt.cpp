/*
 * Builds two axes perpendicular to the direction and adds them, scaled by a and b.
 */
#include "persons/direction_tilt.h"

#include <cmath>

gfx::Vector3 TiltDirection(const gfx::Vector3& d, float a, float b)
{
    gfx::Vector3 u;
    // For a unit d either branch divides by a length of at least about 0.707, never by one near
    // zero.
    if (std::fabs(d.z) > 0.70710678f) {
        const float len = std::sqrt(d.y * d.y + d.z * d.z);
        u = gfx::Vector3(0.0f, -d.z / len, d.y / len);
    } else {
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        if (len == 0.0f) // no sideways axis to tilt along
            return d;
        u = gfx::Vector3(-d.y / len, d.x / len, 0.0f);
    }
    const gfx::Vector3 w(d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x);
    return d + u * a + w * b;
}
