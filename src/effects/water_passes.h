// The passes that draw the level's water surfaces (effects/water_surfaces.h) and their reflection cubes.
#pragma once

// The scene pass of the shader renderer: shader water, then textured water, then plain water. Nothing in a
// mirrored view, in another map slot than the main map or during a cube capture.
void DrawWaterSurfaces();
// The environment-mapped water step (same gate): textured water, then plain water (with fixed-function stages in
// the legacy renderer).
void DrawWaterSurfacesEBM();
void DrawLegacyPlainWaterSurfaces();
void DrawShaderWaterSurfaces();
void DrawTexturedWaterSurfaces();
void DrawSoftWaterSurfaces();
void DrawTexturedWaterSurfacesEBM();
void DrawSoftWaterSurfacesEBM();
// Builds the reflection cubes still pending (the first frame after a level load).
void BuildWaterReflectionCubes();
// Releases the vertex declarations of the passes (before the device goes).
void ReleaseWaterPassObjects();
