// What the weapons leave behind at a change of level or a restore in place.
#pragma once

// Puts out the molotov fires.
void ClearMolotovFires();
// Re-creates and clears the beam effects and reloads the lightning texture.
void ResetBeamEffects();
// Stops the sounds of the flying bullets and the effects of active projectiles and plasma balls, and
// clears their slots.
void StopWeaponEffects();
// The projectiles' and plasma balls' part of StopWeaponEffects.
void StopProjectileEffects();
