// The main hero's first-person model: where it stands in the view, its drawing with a projection of its own,
// and its hit box. Main thread, inside the frame.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// Field of view (degrees) of the first-person model's own projection.
extern float ModelFieldOfView;
// Set by the grenade throw; the drawing sets it again once the throw clip has ended.
extern uint8_t GrenadeHandReady;

// The lantern's beam spread: current angle (degrees), start and target of the running blend, its fraction, and
// whether the last aim test found something near the hero.
struct LanternSpread {
    float angle = 0.0f, start = 0.0f, target = 0.0f, fraction = 1.0f;
    uint8_t near = 0;
};
extern LanternSpread HeroLanternSpread;

// Fixes the camera eye for the main hero and places person `index`'s model so that its eye point sits on the
// eye, turned with the view. bob (may be null) returns this frame's head bob, zero without one. Nothing for -1.
void ComputeHeroViewMatrix(int index, vector3* bob);
// Places the main hero's lantern, draws its first-person model with its own projection, restores the scene
// projection and mirrors the hero's health and armour into the hero person. Nothing for -1.
void DrawHeroModel(int index);
// Places the hero's lantern light for this frame (part of DrawHeroModel).
void PlaceHeroLantern(int index);
// The main hero's bounding box as the box of bone 0 and the eight world corners of its hit-box entry 0.
void UpdatePersonHitBoxes(int index);
