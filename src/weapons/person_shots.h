// What the persons' weapon actions use of the weapons beyond the hero's shots: person ammunition, grenades,
// plasma balls, beams, the hero's melee sweep and the tools' strike impulse.
#pragma once

#include "weapons/beam_effects.h"
#include "weapons/hero_weapons.h"
#include "weapons/melee_sweep.h"

#include <cstdint>

struct vector3;

// Takes one shot's ammunition from the person's weapon.
void ConsumePersonAmmo(int person, bool secondary);
void SpawnGrenade(
    const vector3& origin, const vector3& direction, float speed, float damage, int person, int flag, void* owner);
void SpawnPlasmaBall(const vector3& origin, const vector3& direction, float speed, float damage, int person, int flag,
    uint32_t colour, void* owner, int32_t toolId);

// How hard a melee swing of the tool pushes what it hits; 0 for an unknown tool.
[[nodiscard]] int32_t GetToolStrikeImpulse(int32_t toolId);
