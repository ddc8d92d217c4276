// 2D images drawn at once as screen-space quads with the fixed-function pipeline (menus, HUD,
// loading screen, video frame, overlays). Main thread, between BeginScene and EndScene, on D3DDevice.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>

// Pre-transformed vertex of a sprite quad (FVF XYZRHW | TEX1).
struct SpriteVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(SpriteVertex) == 24, "sprite vertices are 24 bytes");
constexpr uint32_t kSpriteFvf = gfx::FVF_XYZRHW | gfx::FVF_TEX1;

// The whole texture at its own size; `colour` (ARGB) modulates it. Null texture: nothing, no state change.
void DrawTexture(gfx::Texture* texture, float x, float y, bool centred, uint32_t colour);
// The pixel-exact sub-rectangle rect = {x, y, width, height} in texels of level 0, at (floor x, floor y).
void DrawTextureRect(gfx::Texture* texture, float x, float y, const int32_t* rect);
// A sub-rectangle (null: the whole texture) with scale, texture-coordinate offset, colour, blend kind
// (0 opaque, 1 alpha, 2 additive, 3 multiply, 4 multiply by two, others opaque) and alpha test (0 = off).
void DrawSprite(gfx::Texture* texture, float x, float y, const int32_t* rect, uint8_t blendKind, uint8_t alphaRef,
    uint32_t colour, float scaleX, float scaleY, float uOffset, float vOffset, bool centred);
// As DrawSprite, turned by `angle` radians about the quad's centre; knows blend kinds 1 and 2 only
// and leaves blending as the caller set it for the others.
void DrawSpriteRotated(gfx::Texture* texture, float x, float y, const int32_t* rect, uint8_t blendKind,
    uint8_t alphaRef, uint32_t colour, float scaleX, float scaleY, float uOffset, float vOffset, bool centred,
    float angle);
