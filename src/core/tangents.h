// Per-triangle texture-space directions for bump mapping: the tangent follows the line of constant v through the
// triangle (toward growing u), the binormal the line of constant u (toward growing v).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// Tangent and binormal of the triangle P0 P1 P2 with texture coordinates uv0..uv2 and unit normal; both are
// made perpendicular to the normal and of unit length ((1, 0, 0) and (0, 0, 1) when nothing is left).
void ComputeTriangleTangents(const vector3& p0, const vector3& p1, const vector3& p2, const gfx::Vector2& uv0,
    const gfx::Vector2& uv1, const gfx::Vector2& uv2, const vector3& normal, vector3* outTangent, vector3* outBinormal);

// The normal, tangent and binormal packed for map vertex data, in this order: 0x00RRGGBB from x, y, z, each
// (component + 1) * 127.5 truncated.
void ComputeMapTriangleTangents(const vector3& p0, const vector3& p1, const vector3& p2, const gfx::Vector2& uv0,
    const gfx::Vector2& uv1, const gfx::Vector2& uv2, const vector3& normal, uint32_t out[3]);
