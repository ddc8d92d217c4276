// Ground queries against the level map.
#pragma once

struct vector3;

// Casts a ray straight down from 100 units above the point into the level map's triangles and writes the
// ground point to out; false (out untouched) when nothing is below.
bool PlaceOnTerrain(const vector3& point, vector3* out);

// Sweeps the box (boxMin..boxMax around the position) from position along velocity through the level's
// collision and clips the motion; true when it hit (the way is blocked). mode 1 is the probe of the AI.
bool SweepBoxAgainstMap(const vector3& position, const vector3& velocity, const vector3& boxMin, const vector3& boxMax,
    int mode, int flags, int person);
