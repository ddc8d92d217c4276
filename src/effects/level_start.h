// What the level load asks of the render passes, lighting and effects.
#pragma once

// Releases the 64 decal vertex batches.
void ReleaseDecalBatches();
// Releases the water surfaces.
void ReleaseWaterSurfaces();
// Sets up the water surfaces with the level's water texture settings.
void InitWaterSurface();
// Loads the water wave texture sequence.
void InitEBMFx();
// Creates the lights attached to Nak models.
void InitAttachedNakMdLights();
// Frees the shadow light caches.
void DeletePSMLightCashe();
// Builds the shadow light caches of a map slot.
void InitPSMLightCashe(int slot);
// Sets up the level wind from the level description's WIND setting.
void InitLevelWind();
