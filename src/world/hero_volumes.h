// The volumes of the level that act on a person standing in them (damage zones, ladders, water, gravity).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// The damage zones (type 9) and the slowing damage volumes (type 15): at each one-second tick of their own
// clocks the first volume holding the person hurts the main hero; true when damage was dealt. The type-15 ticks
// also set the hero's speed multiplier (0.33 inside such a volume, else 1).
bool ApplyDamageZoneVolumes(int person);
bool ApplyType15DamageVolumes(int person);
// True when the person is inside a ladder volume (the motion is not read).
bool IsPersonOnLadder(int person, const vector3& motion);
// The water volumes for the main hero: sets HeroInWater (the hero is inside one) and answers the underwater flag
// (his eye is under its surface too).
uint8_t UpdateUnderwater();
// True when a gravity volume holds the person (and has pushed it this frame).
bool ApplyGravityVolumes(int person);
