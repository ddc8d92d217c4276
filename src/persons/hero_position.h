// The main hero's position and heading as the level portals and the camera read them.
#pragma once

#include "core/math_helpers.h"

extern vector3 HeroPosition; // centimetres
extern float HeroYaw; // radians

// Moves the main hero person (and the copies its camera and motion keep) to position, facing yaw.
void PlaceMainHeroPerson(const vector3& position, float yaw);

// The offset from the eye to the look-at point: (0, 0, 500) turned by pitch about x, then by yaw about y.
vector3 HeroLookOffset(float yaw, float pitch);
// The eye of the player's character controller; false (eye untouched) without the player, its movement
// abilities or a controller.
bool HeroEyeFromMover(vector3* eye);
