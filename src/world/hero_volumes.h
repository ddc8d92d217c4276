// The volumes of the level that act on a person standing in them (damage zones, ladders, water, gravity).
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// Damage of the damage-zone volumes and of the type-15 volumes the person stands in.
void ApplyDamageZoneVolumes(int person);
void ApplyType15DamageVolumes(int person);
// True when the person, moving by motion, is on a ladder volume.
bool IsPersonOnLadder(int person, const vector3& motion);
// Sets HeroInWater from the water volumes; answers whether the hero's head is under the surface.
uint8_t UpdateUnderwater();
// True when a gravity volume acts on the person (and has pushed it).
bool ApplyGravityVolumes(int person);
