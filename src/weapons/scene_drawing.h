// The weapons' part of the map scene: tools lying in the world and tracers. Until the weapons land their
// bodies in weapons/pending.cpp draw nothing.
#pragma once

void DrawTools();
void DrawTracers();
// Updates and draws the shots of the frame (translucent stage of the shader renderer's scene pass).
void UpdateShoots();
// Draws the weapon trails (effects/weapon_trails.h): 0 the colour pass, 1 the shader renderer's target pass.
void DrawWeaponTrails(int shaderPass);
