// What the level's lights give at a point, asked on the processor: the tint of particle emitters, how well lit a
// person stands, and which world lights dominate a map polygon. The queries draw nothing; the first query that
// reaches a point or spot light turns its attenuation on.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// Adds colour x falloff (1 up to start, down to 0 at end, nothing beyond end) to the three sums.
void AccumulateLight(float distance, float start, float end, float red, float green, float blue, float* sumRed,
    float* sumGreen, float* sumBlue);
// True when static level geometry lies between the two points: the physics scene's static shapes when there is a
// scene, else the level map's own polygons and static mesh triangles.
[[nodiscard]] bool IsLightOccluded(const gfx::Vector3& point, const gfx::Vector3& lightPoint, uint8_t mapTestFlag);
// The light colour at a point, ambient colour included, packed 0x00RRGGBB plus the ambient colour's top byte.
// rangeTolerance (cm²) widens every light's reach; the weapon and effect code pass (25, 0, 1, 0).
[[nodiscard]] uint32_t GetLightColorAt(const gfx::Vector3& point, float rangeTolerance, uint8_t mapTestFlag,
    uint8_t testOcclusion, uint8_t skipOccludedSun);
// The luminance (0..1) of the light reaching the point, ambient light (times "MH_AMBIENT_MUL") included.
[[nodiscard]] float GetLightLevelAt(const gfx::Vector3& point, float rangeTolerance);
// The dominant world light of a polygon of vertexCount vertices (normals may be null when vertexCount is 0),
// passing the excluded lights: its position, index and weight (1 at the light, 0 at its reach). False, with
// outIndex -1, when no light qualifies.
bool FindDominantLight(const gfx::Vector3* vertices, gfx::Vector3* outPosition, int32_t* outIndex,
    const int32_t* excluded, uint32_t excludedCount, const gfx::Vector3* normals, float* outWeight,
    uint32_t vertexCount);
