// Ground queries against the level map.
#pragma once

struct vector3;

// Casts a ray straight down from 100 units above the point into the level map's triangles and writes the
// ground point to out; false (out untouched) when nothing is below.
bool PlaceOnTerrain(const vector3& point, vector3* out);
