// The set-up and per-frame updates of the weapons module's pools and effect objects, which the shot set-up at
// level load and the world pass's UpdateShoots call in a fixed order. Main thread, except the set-ups (load
// thread, while nothing is drawn).
#pragma once

void InitProjectiles();
void InitPlasmaBalls();
void InitGrenades();
void InitShellCasings();
void ClearExplosions();
void InitMolotovFires();
// Frees every debris tracer record.
void ClearDebrisTracers();

void UpdateMolotovFires();
void UpdateProjectiles();
void UpdatePlasmaBalls();
void UpdateGrenades();
void UpdateLightningEffects();
void UpdateBeamEffects();
void UpdateExplosions();

// A fire bottle's fire of the radius (centimetres) at the point.
void AddMolotovFire(const float position[3], float radius);
