// The main hero's position and heading as the level portals and the camera read them.
#pragma once

#include "core/math_helpers.h"

extern vector3 HeroPosition; // centimetres
extern float HeroYaw; // radians
extern float HeroPitch; // radians, the view's pitch

// Moves the main hero person (and the copies its camera and motion keep) to position, facing yaw.
void PlaceMainHeroPerson(const vector3& position, float yaw);
