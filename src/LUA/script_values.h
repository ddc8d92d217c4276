// The value classes that scripts build and pass to engine functions, beyond the engine's own vector3, phys::Vec3,
// ARGBColor, LightDesc and MouseEvent: the zone around a point, the ray-cast contact and the target sector.
// Plain values, used on the thread of the game tick.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// A zone around a point: a cube of half-size `radius` around `centre` (not a ball).
struct sphereZone {
    vector3 centre;
    float radius = 1.0f;

    sphereZone() = default;
    sphereZone(const vector3& c, float r)
        : centre(c)
        , radius(r)
    { }

    // The zone's own centre: changing it moves the zone.
    vector3& getPosition() { return centre; }
    void setPosition(const vector3& v) { centre = v; }
    float getRadius() const { return radius; }
    void setRadius(float r) { radius = r; }
    // 1 when p is inside the cube (bounds inclusive), else 0; Up and Down also ask for the upper or lower half,
    // both including the centre's height.
    int isInZone(const vector3& p) const;
    int isInZoneUp(const vector3& p) const;
    int isInZoneDown(const vector3& p) const;
    // isInZone for the main hero's position; 0 without a main hero.
    int isMainHeroInZone() const;
};

// The index of the first party member, or of the first person, inside the zone's cube; -1 for none.
int ZonePartyPersonIndex(const sphereZone& zone);
int ZoneAnyPersonIndex(const sphereZone& zone);

// The result of a ray cast (scripts see it as `contact`).
struct ContactElement {
    float depth = 0;
    vector3 pos;
    vector3 normal;
    uint32_t colID = 0; // collision group number of the hit shape
    uint32_t material = 0; // game material
    uint32_t objectID = 0; // index of the hit object
    uint32_t averageColor = 0; // packed colour
};

// A direction relative to an object's heading.
struct TargetSector {
    int32_t FrontBack = 0;
    int32_t LeftRight = 0;
    float angle = 0;
};

// The script methods of vector3 that the engine type does not have: computed in extended precision, stored
// as float.
float ScriptDistSq(const vector3& a, const vector3& b);
float ScriptDist(const vector3& a, const vector3& b);
float ScriptLenSq(const vector3& v);
float ScriptLen(const vector3& v);
// In place; a vector of length exactly 0 stays unchanged.
void ScriptNorm(vector3& v);
