#include "world/terrain.h"

#include "core/math_helpers.h"
#include "world/ground_queries.h"
#include "world/legacy_collision.h"

bool PlaceOnTerrain(const vector3& point, vector3* out)
{
    gfx::Vector3 ground;
    if (!out || !PlaceOnTerrain(static_cast<const gfx::Vector3&>(point), &ground))
        return false;
    *out = ground;
    return true;
}

bool SweepBoxAgainstMap(const vector3& position, const vector3& velocity, const vector3& boxMin, const vector3& boxMax,
    int mode, int flags, int person)
{
    SweepBody body;
    body.boxMin = boxMin;
    body.boxMax = boxMax;
    body.position = position;
    body.motion = velocity;
    body.velocity = velocity;
    // Without flags the sweep leaves its outcome in the body: a landing or a stop counts as a hit.
    const bool result = SweepBoxAgainstMap(&body, uint8_t(flags), uint8_t(mode), person);
    return result || body.collided != 0;
}
