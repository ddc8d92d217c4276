// Weapon swing trails: the ribbon a melee weapon leaves, one trail per swinging person, drawn as a fading
// triangle strip. Main thread.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gfx {
class Device;
class VertexBuffer;
class VertexDeclaration;
} // namespace gfx

constexpr float kTrailSegmentLife = 0.2f; // seconds
// Segments drawn of one trail (the capacity of the strip buffer); later ones are left out.
constexpr uint32_t kMaxTrailSegmentsDrawn = 2048;

struct TrailSegment {
    uint8_t used = 0;
    float created = 0.0f; // GameTime
    float life = 0.0f;
    gfx::Vector3 nearPoint, farPoint;
};

// A strip vertex: position and ARGB colour (16 bytes); the texture coordinates come from the shared corner stream.
struct TrailVertex {
    float position[3];
    uint32_t colour;
};
static_assert(sizeof(TrailVertex) == 16);
// The dynamic vertex buffer that the beams and the trails share: 4096 such vertices.
constexpr uint32_t kBeamVertexBufferBytes = 65536;
static_assert(kMaxTrailSegmentsDrawn * 2 * sizeof(TrailVertex) == kBeamVertexBufferBytes);

// The shared beam buffer and its declaration (position and colour on stream 0, texture coordinates from the
// shared corner stream on stream 1), made at their first use on the device; false when either is missing or
// there is no corner stream.
bool GetBeamVertexObjects(gfx::Device* d, gfx::VertexBuffer** buffer, gfx::VertexDeclaration** decl);
// Lets them go (level start); the next use makes them again.
void ReleaseBeamVertexObjects();

class WeaponTrail {
public:
    std::vector<std::unique_ptr<TrailSegment>> segments;
    uint8_t active = 0;
    int32_t owner = -1; // person index

    // Adds the blade from base A to tip B (its near end moved a quarter toward the tip) unless an equal segment
    // is already there.
    void addSegment(const gfx::Vector3& nearPoint, const gfx::Vector3& farPoint);
    // Frees all segments and makes the trail inactive.
    void clear();
    // Writes two vertices per segment (at most `capacity` / 2 segments) faded by age; the colour pass counts the
    // expired segments. Returns the vertices written.
    uint32_t buildStrip(bool shaderPass, TrailVertex* out, uint32_t capacity, uint32_t* expired) const;
    // Draws the strip; the colour pass clears the trail once all its segments have expired (drawn this once more).
    void draw(int shaderPass);
};

// All trails in creation order; inactive ones stay until ReleaseTrailEffects.
extern std::vector<std::unique_ptr<WeaponTrail>> WeaponTrails;

// Hands one blade position of person `owner` to its active trail, or starts a new trail.
void AddWeaponTrail(int32_t owner, const gfx::Vector3* nearPoint, const gfx::Vector3* farPoint);
// Draws every active trail: 0 the colour pass, 1 the shader renderer's target pass.
void DrawWeaponTrails(int shaderPass);
