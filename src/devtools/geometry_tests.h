// Small geometry tests and rounding of the level build; PointInBox, LineHitsTriangle and RoundHalfUp
// also serve the game (map grid, legacy collision, pixel-exact drawing).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace devtools {

// ceil(v) held within lo..hi, clamped before the conversion: a scene reaching far out (or a NaN extent) gives a
// value no int holds.
inline int ClampCells(float v, int lo, int hi)
{
    if (!(v > float(lo)))
        return lo;
    if (v >= float(hi))
        return hi;
    return std::clamp(static_cast<int>(std::ceil(v)), lo, hi);
}
struct MapBuildContext;
} // namespace devtools

// Weights of the last triangle test: p = a + second * (b - a) + third * (c - a).
// An explicit result rather than a shared pair, so that lighting threads do not share it.
struct HitWeights {
    float third = 0;
    float second = 0;
};

// Inclusive box test, x then z then y; NaN gives false.
bool PointInBox(float minX, float maxX, float minZ, float maxZ, float minY, float maxY, const gfx::Vector3& p);
// Point in a triangle of a polygon, in the polygon's projection plane, with a small tolerance.
bool PointInPolygonTriangle(const gfx::Vector3& p, const gfx::Vector3& a, const gfx::Vector3& b, const gfx::Vector3& c,
    const devtools::MapBuildContext& ctx, uint32_t polygon, HitWeights& weights);
// The line (both ways) crosses the polygon's plane inside the triangle; weights written on success.
bool LineHitsPolygonTriangle(const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& a,
    const gfx::Vector3& b, const gfx::Vector3& c, const devtools::MapBuildContext& ctx, uint32_t polygon,
    HitWeights& weights);
// The line (both ways) crosses the triangle.
bool LineHitsTriangle(const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& a,
    const gfx::Vector3& b, const gfx::Vector3& c);
// Position x, y, z and texture u, v all exactly equal.
bool SameVertex(const float a[5], const float b[5]);
// For each triangle (three corners each, in order) the number of later triangles with the same three corners in
// any order (exact equality, 0 and -0 alike). Triangles with a corner that holds a NaN match nothing. Hashing
// sorted corner triples keeps this linear on average, whatever the triangle count of one object.
std::vector<uint32_t> CountLaterCopies(const gfx::Vector3* corners, size_t triangles);
// The nearest whole number, halves going up.
float RoundHalfUp(float x);

inline float Dot(const gfx::Vector3& a, const gfx::Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline gfx::Vector3 Cross(const gfx::Vector3& a, const gfx::Vector3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
gfx::Vector3 Normalized(const gfx::Vector3& v);
