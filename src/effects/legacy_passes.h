// The legacy renderer's passes over its render targets: the water offsets and the glare that its composite reads.
#pragma once

namespace gfx {
class Texture;
}

// Set by LegacyGlarePass in a frame that drew the glare; the composite adds it then and clears it.
extern bool LegacyGlareReady;
// How strongly the composite adds each of the two glare pictures.
constexpr float kLegacyGlareWeight = 0.5f;
// Added to every screen position of the glare blur quads (pixels).
extern float GlarePixelOffset[2];

// Set by LegacyWaterPass in a frame that wrote the water offsets; the composite reads them then and clears it.
extern bool LegacyWaterOffsetsReady;

// Clears the water offsets target and draws the level's water into it (the environment-bump water step) with the
// main depth surface, so that nearer geometry hides the water; then level 0 of FrameTarget is the render target
// again. Nothing without the target, without water or outside the main view of the main map.
void LegacyWaterPass();

// The bright parts of the picture (each channel's excess over a half, doubled) from level 0 of FrameTarget into
// glare target 0 at an eighth of the size, in the part the screen covers (ScreenWidth / RenderTargetWidth by
// ScreenHeight / RenderTargetHeight); no depth surface.
void LegacyGlareSourcePass();
// Four-tap blurs of src into level 0 of dst (both w x h texels for the taps), in fixed-function stages: the cross
// blur halves the saturated sum of the taps left, right, above and below; the diagonal blur halves their add-smooth
// sum. The destination is cleared first; the quad covers the used part of a w x h picture.
void GlareCrossBlur(gfx::Texture* src, gfx::Texture* dst, float w, float h);
void GlareDiagonalBlur(gfx::Texture* src, gfx::Texture* dst, float w, float h);
// Blurs glare target 0 (an eighth), reduces it into target 1 (a sixteenth) and blurs that; sets LegacyGlareReady.
// Nothing without the targets.
void LegacyGlarePass();
