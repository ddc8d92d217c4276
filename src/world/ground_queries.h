// Small queries the world answers: ground placement, blocked lines and segments, materials under a point, and
// the geometry primitives the legacy collision and the weapons share. Centimetres, y up.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// A segment prepared for separating-axis tests.
struct RaySegment {
    gfx::Vector3 origin;
    gfx::Vector3 direction; // unit
    gfx::Vector3 absHalf; // absolute values of the half vector
    gfx::Vector3 half; // direction x length / 2
    gfx::Vector3 midpoint;
    float length = 0.0f;
};

// Collide map 1 when it is loaded, else the main map.
[[nodiscard]] LevelMap* CollisionSlot();

// The nearest map triangle straight below point (searched from 100 above it): out = the hit point. False (out
// untouched) when nothing is hit.
bool PlaceOnTerrain(const gfx::Vector3& point, gfx::Vector3* out);
// True when a physics shape of the groups lies on the segment; false for a zero-length segment.
bool IsLineBlocked(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t groups);
// The nearest physics hit on the segment; each out pointer may be null. False when nothing is hit.
bool RaycastBetween(const gfx::Vector3& from, const gfx::Vector3& to, gfx::Vector3* outPoint, uint32_t groups,
    gfx::Vector3* outNormal, uint8_t* outMaterial, int32_t* outGameMaterial);
// The material byte under a point (from 5 above to 25 below), 255 when nothing is found.
uint8_t GetMaterialBelow(const gfx::Vector3& point);
// The first other person who stands close enough to touch person n at position; -1 when none.
int32_t FindTouchingPerson(int32_t n, const gfx::Vector3& position);
// The segment against the collision slot's own polygons; without bothSides only polygons facing the start.
// The hit is left in LastSegmentHitObject, LastSegmentHitPolygon and LastSegmentHitNormal. One caller at a time.
bool IsSegmentBlockedByMap(const gfx::Vector3& from, const gfx::Vector3& to, bool bothSides);
extern int32_t LastSegmentHitObject;
extern int32_t LastSegmentHitPolygon;
extern gfx::Vector3 LastSegmentHitNormal;

void InitRaySegment(RaySegment* segment, const gfx::Vector3& from, const gfx::Vector3& to);
// Separating-axis test of a prepared segment against a box (centre, half extents): true when they may touch.
[[nodiscard]] bool SegmentMeetsBox(const RaySegment& segment, const float* centre, const float* extent);

// Geometry primitives.
gfx::Vector3 SetVectorLength(const gfx::Vector3& v, float length);
// Signed distance along the ray from origin to the plane.
float RayPlaneDistance(const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& planePoint,
    const gfx::Vector3& normal);
// Distance along a unit direction to the sphere, -1 when the ray misses it.
float RaySphereDistance(
    const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& centre, float radius);
// Whether point lies inside the triangle, seen along direction.
bool RayHitsTriangle(const gfx::Vector3& point, const gfx::Vector3* corners, const gfx::Vector3& direction);
void ClosestPointOnSegment(gfx::Vector3* out, const gfx::Vector3& a, const gfx::Vector3& b, const gfx::Vector3& p);
void ClosestPointOnLine(gfx::Vector3* out, const gfx::Vector3& a, const gfx::Vector3& b, const gfx::Vector3& p);
// Nearest point of the edges 0-1, 1-2, 2-0 (an earlier edge wins ties).
void ClosestPointOnTriangleEdges(gfx::Vector3* out, const gfx::Vector3* corners, const gfx::Vector3& p);
// Nearest point of the edges 0-1, 1-3, 3-2, 2-0 (corner 3 opposite corner 0).
void ClosestPointOnQuadEdges(gfx::Vector3* out, const gfx::Vector3* corners, const gfx::Vector3& p);
bool IsInsideSquaredRadius(const gfx::Vector3& p, float a, const gfx::Vector3& centre, float b);
