// The HDR chain's measuring steps and sample tables (the passes themselves are declared in frame_passes.h).
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

// Sixteen taps ((x - 1.5) / width, (y - 1.5) / height), rows y = 0..3, x = 0..3 in a row.
void DownScale4x4Offsets(float width, float height, gfx::Vector2 out[16]);
// Four taps ((x - 0.5) / width, (y - 0.5) / height).
void DownScale2x2Offsets(float width, float height, gfx::Vector2 out[4]);
// The 13 taps of the 5 x 5 diamond (|x| + |y| <= 2) with Gaussian weights that sum to `multiplier`; returns 13.
int GaussBlur5x5Offsets(
    float width, float height, float multiplier, gfx::Vector2 offsets[13], gfx::Vector4 weights[13]);
// Fifteen taps along one axis: 0, then i / size for i = 1..7, then their negatives; weights (w, w, w, 1).
void BloomOffsets(float size, float deviation, float multiplier, float offsets[15], gfx::Vector4 weights[15]);

// The average luminance of the quarter-size scene into the 1 x 1 target of the luminance chain.
void MeasureSceneLuminance();
// Moves the adapted luminance towards the measured one and writes it into the exposure target
// (LuminanceTargets[0], which the composition reads).
void UpdateAdaptedLuminance();
// The target holding this frame's adapted luminance.
gfx::Texture* AdaptedLuminanceTarget();
