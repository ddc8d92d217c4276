// The legacy renderer's passes over its render targets: the water offsets that its composite reads.
#pragma once

// Set by LegacyWaterPass in a frame that wrote the water offsets; the composite reads them then and clears it.
extern bool LegacyWaterOffsetsReady;

// Clears the water offsets target and draws the level's water into it (the environment-bump water step) with the
// main depth surface, so that nearer geometry hides the water; then level 0 of FrameTarget is the render target
// again. Nothing without the target, without water or outside the main view of the main map.
void LegacyWaterPass();
