// The fire sources' per-frame work in the legacy renderer's frame: their lights, their harm to the persons
// they reach, and their glow sprites.
#pragma once

#include <cstdint>

// The fire-source record the main hero holds with the current weapon, -1 for none.
extern int32_t WeaponFireSource;

// How far from a flame's centre (50 above its position) a person's box takes harm: the half-size of the flame's
// unscaled sprite, 2 x size + 10.
[[nodiscard]] float FireSourceReach(float size);
// Harm a flame does per second of game time to a person it reaches.
constexpr float kFireDamagePerSecond = 20.0f;

// For every record in use up to the first free one whose update-this-frame flag is set (the flag is cleared):
// an active record lights its surroundings with a point light of its colour and hurts every living person whose
// box it reaches and sees (a damage event of kFireDamagePerSecond x frame time), who turns towards it and cries
// out; the hero's held fire source also worsens the victim's attitude to the hero.
void UpdateFireSources();
// The glow sprites of the active, visible records (8 per record), all in one draw with the blend the caller set.
void DrawFireSources();
// One record's sprites on their own (the held fire source in the weapon view); nothing for an index outside
// the table or a record that is not active and visible.
void DrawFireSource(int index);
