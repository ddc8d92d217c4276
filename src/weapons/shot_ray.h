// The ray of beam and lightning shots: one segment through the main hero's capsule and the physics scene each
// frame, its first hit kept in one record, and the handlers that turn the hit into damage. Main thread only;
// the record makes the trace non-reentrant.
#pragma once

#include <cstdint>

struct vector3;
namespace phys {
class Actor;
}

struct ShotHitRecord {
    int32_t kind = 0; // 0 nothing to stop at, 1 static world, 2 static level mesh, 3 a body part, 4 a dynamic body,
                      // 6 the main hero's capsule
    float point[3] = {}; // centimetres
    float normal[3] = {};
    int32_t target = -1;
    int32_t material = 0;
    int32_t entity = -1; // kind 3: the person index; kind 4: the body's object index
    float hitScale = 1.0f; // kind 3: damage factor of the part
    uint8_t passThrough = 0; // the caller traces on from one unit past the point
    phys::Actor* actor = nullptr;
    int32_t bodyPart = -1;
};
// The record of the last trace.
extern ShotHitRecord ShotHit;

// Traces from..to (centimetres) for a shot of person `shooter`; passFlag 1 lets the beam pass living bodies
// after hitting them. Returns &ShotHit; kind 0 without physics.
ShotHitRecord* TraceShotRay(const float from[3], const float to[3], int shooter, uint8_t passFlag);
// Where the segment from `from` (centimetres) along the unit direction d for `length` centimetres first enters
// the main hero's capsule (the player controller's, widened by the skin width), as a fraction 0..1 of the
// segment; -1 when it misses or there is no player controller.
float SegmentHitsHeroCapsule(const float from[3], const float d[3], float length);
// The player's character controller actor; null without player entity or controller.
phys::Actor* GetHeroControllerActor();
// Damage of the last trace's body-part hit (kind 3) to that person's entity.
void ApplyShotHitToEntity(float damage, float secondDamage, const vector3& direction, float impulse, int owner);
// Damage of the last trace's hit on the main hero (kind 6).
void ApplyShotHitToMainHero(float damage, float secondDamage, const vector3& direction, float impulse, int owner);
