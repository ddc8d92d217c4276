// Ray queries of the game against the physics scene, in engine units (centimetres). Each counts in the
// physics manager's per-frame counters; while the manager's ray-cast switch is set they report no hit.
// Game tick only; RayCastHitInfo is not re-entrant.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics.h"

#include <cstdint>

// The game's record of a ray hit.
struct RayHitInfo {
    float distance = 0; // centimetres from the ray origin
    gfx::Vector3 point; // centimetres
    gfx::Vector3 normal; // unit
    int32_t collisionGroup = 0;
    int32_t shapeMaterial = 0;
    int32_t objectIndex = -1;
    int32_t gameMaterial = -1; // game material, or the terrain triangle's colour for terrain hits
};

// Nearest shape within `length` (hit filled in metres), null when none, when length <= 0 or without a scene.
phys::Shape* RayCastClosest(const gfx::Vector3& origin, const gfx::Vector3& direction, float length,
    phys::RaycastHit& hit, uint32_t groups, uint32_t shapesType);
// Whether any shape lies within `length` along the ray.
bool RayCastAny(
    const gfx::Vector3& origin, const gfx::Vector3& direction, float length, uint32_t groups, uint32_t shapesType);
// Whether any shape lies on the segment from `from` to `to` (note the argument order).
bool RayCastAnyBetween(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t shapesType, uint32_t groups);
// The nearest hit as a game hit record; false when nothing is hit or the hit actor lacks its record.
bool RayCastHitInfo(const gfx::Vector3& origin, const gfx::Vector3& direction, float length, RayHitInfo& out,
    uint32_t groups, uint32_t shapesType);
