// Small helpers of the screen and effect passes: texture rectangles of the HDR chain, the Gaussian weight, the
// water effect's pass bracket and the screen rectangle of a cube. The full-screen quad and the clip-space quad
// buffer are declared in render_passes.h. Main thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct TextureRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct TexCoordRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The clip-space quad buffer's vertex (no FVF; read through a declaration).
struct QuadBufferVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(QuadBufferVertex) == 20);

// The four clip-space vertices of a target of width x height texels whose used part is usedU x usedV of its
// texture space, texel centres on pixel centres.
void BuildQuadBufferVertices(uint32_t width, uint32_t height, float usedU, float usedV, QuadBufferVertex out[4]);
// The four pre-transformed corners of the full-screen quad of a width x height target, in strip order.
struct QuadCorner {
    float x, y, z, rhw, u, v;
};
void BuildFullScreenQuad(float width, float height, float u0, float v0, float u1, float v1, QuadCorner out[4]);

// (0, 0, width, height) of level 0; out untouched when the texture or out is null or the level cannot be read.
void GetLevelRect(gfx::Texture* texture, TextureRect* out);
// Texture coordinates that map the source rectangle (null: whole) onto the destination rectangle (null: whole).
// Nothing happens when src, dst or coords is null; an unreadable level stops at the values reached.
void MapRectCoords(
    gfx::Texture* src, const TextureRect* srcRect, gfx::Texture* dst, const TextureRect* dstRect, TexCoordRect* coords);
// The two-dimensional normal density at (x, y) with deviation rho.
[[nodiscard]] float GaussianWeight(float x, float y, float rho);
// Pass 0 of "Water1" of the water effect with the world, eye and world-view-projection; nothing without the effect.
void BeginWaterEffectPass();
void EndWaterEffectPass();
// Screen rectangle of the cube centre +- halfSize under the camera; the whole screen when a corner lies at or
// behind the near plane, where its projection says nothing about the screen.
void ProjectBoxToScreenRect(TextureRect* out, const gfx::Vector3& centre, float halfSize);
// The same under an explicit view x projection and screen size.
[[nodiscard]] TextureRect ProjectBoxToScreenRect(const gfx::Matrix& viewProj, float screenWidth, float screenHeight,
    float nearDistance, const gfx::Vector3& centre, float halfSize);
