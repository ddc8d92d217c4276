/*
 * Draws textures as four-vertex quads already in screen coordinates, each sent to the device at
 * once. Every public function sets the render state it needs, builds a quad with texture
 * coordinates from the level-0 size, and hands it to DrawQuad; the two sprite functions share
 * DrawSpriteQuad. Afterwards some states go back to fixed defaults, not to the caller's earlier
 * values, while others, such as the null shaders and disabled fog, stay changed. Code that draws
 * next must set what it depends on.
 */
#include "render/sprites.h"

#include "core/app_window.h"

#include <cmath>

using namespace gfx;

namespace {

// Level-0 size of a texture; false when it has none.
bool LevelSize(Texture* texture, float* w, float* h)
{
    SurfaceDesc desc;
    if (!texture || texture->GetLevelDesc(0, &desc) != GFX_OK)
        return false;
    *w = float(desc.width);
    *h = float(desc.height);
    return true;
}

// The corners must run around the edge of the quad, since the fan builds triangles 0-1-2 and
// 0-2-3. The pixel shader is not cleared here; callers do that first.
void DrawQuad(Device* d, Texture* texture, const SpriteVertex* quad)
{
    d->SetTexture(0, texture);
    d->SetVertexShader(nullptr);
    d->SetFVF(kSpriteFvf);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
}

void SetBlendKind(Device* d, uint8_t kind, bool rotated)
{
    // A source factor of 0 marks "no blending", which the test below turns into a disabled blend
    // state.
    uint32_t src = 0, dst = 0;
    switch (kind) {
    case 1:
        src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
        break;
    case 2:
        src = BLEND_ONE, dst = BLEND_ONE;
        break;
    case 3:
        // Result is screen times sprite: 0.5 under a sprite value of 0.4 becomes 0.2.
        src = BLEND_ZERO, dst = BLEND_SRCCOLOR;
        break;
    case 4:
        // Both terms are sprite times screen, so their sum is twice the product, and a sprite
        // value of 0.5 leaves the screen as it was.
        src = BLEND_DESTCOLOR, dst = BLEND_SRCCOLOR;
        break;
    default:
        break;
    }
    if (rotated && kind != 1 && kind != 2)
        return; // the rotated form keeps whatever blending the caller left on
    if (src == 0) {
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
        return;
    }
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, src);
    d->SetRenderState(RS_DESTBLEND, dst);
}

// Shared by DrawSprite and DrawSpriteRotated.
void DrawSpriteQuad(Texture* texture, float x, float y, const int32_t* rect, uint8_t blendKind, uint8_t alphaRef,
    uint32_t colour, float scaleX, float scaleY, float uOffset, float vOffset, bool centred, bool rotated, float angle)
{
    Device* d = D3DDevice;
    float W = 0, H = 0;
    if (!d || !LevelSize(texture, &W, &H))
        return;
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    d->SetPixelShader(nullptr);
    // The rotated form must not clear blending here, because SetBlendKind may leave the caller's
    // setting in force. Blending is switched off after every draw, so such a caller has to enable
    // it again before each rotated sprite.
    if (!rotated)
        d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    for (uint32_t stage = 1; stage <= 4; ++stage)
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_TEXTUREFACTOR, colour);
    SetBlendKind(d, blendKind, rotated);

    if (alphaRef != 0) {
        // Only the switch and the reference value are set; the comparison itself is whatever
        // RS_ALPHAFUNC holds.
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHAREF, alphaRef);
    } else {
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
    }

    const float rx = rect ? float(rect[0]) : 0.0f, ry = rect ? float(rect[1]) : 0.0f;
    const float rw = rect ? float(rect[2]) : W, rh = rect ? float(rect[3]) : H;
    const float w = rw * scaleX, h = rh * scaleY;
    // With a 256-wide texture, a rectangle 64 wide and scaleX 2, the plain form moves x left by 64
    // and the rotated form by 256.
    if (centred) {
        // The rotated form centres on the whole texture even when a rectangle is given.
        x -= (rotated ? W * scaleX : w) * 0.5f;
        y -= (rotated ? H * scaleY : h) * 0.5f;
    }
    // The left and top edges start half a texel in, at a texel centre. For a 256-wide texture and
    // a rectangle at 64 with width 64, u0 is 64.5 / 256 = 0.252 and u1 is 128 / 256 = 0.5.
    const float u0 = rx / W + 0.5f / W + uOffset, v0 = ry / H + 0.5f / H + vOffset;
    const float u1 = (rx + rw) / W + uOffset, v1 = (ry + rh) / H + vOffset;
    SpriteVertex quad[4] = { { x, y, 0.0f, 0.5f, u0, v0 }, { x + w, y, 0.0f, 0.5f, u1, v0 },
        { x + w, y + h, 0.0f, 0.5f, u1, v1 }, { x, y + h, 0.0f, 0.5f, u0, v1 } };
    if (rotated) {
        // Turns the corners about the quad's own centre. Screen y points down, so a positive angle
        // looks clockwise: at a quarter turn the offset (10, 0) becomes (0, 10).
        const float cx = w / 2 + x, cy = h / 2 + y;
        const float c = std::cos(angle), s = std::sin(angle);
        for (SpriteVertex& v : quad) {
            const float px = v.x - cx, py = v.y - cy;
            v.x = px * c - py * s + cx;
            v.y = px * s + py * c + cy;
        }
    }

    // A scrolled axis has to wrap, as its coordinates can leave 0..1; an axis without offset is
    // clamped so that filtering does not pull in the opposite edge.
    d->SetSamplerState(0, SAMP_ADDRESSU, uOffset != 0.0f ? TADDRESS_WRAP : TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, vOffset != 0.0f ? TADDRESS_WRAP : TADDRESS_CLAMP);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    DrawQuad(d, texture, quad);

    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    // The vertices carry no colour, which the pipeline reads as opaque white, so modulating by
    // diffuse leaves later texels unchanged. DrawTextureRect sets no stage states and depends on
    // what it finds here.
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

} // namespace

void DrawTexture(Texture* texture, float x, float y, bool centred, uint32_t colour)
{
    Device* d = D3DDevice;
    SurfaceDesc desc;
    if (!d || !texture || texture->GetLevelDesc(0, &desc) != GFX_OK)
        return;
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    // Alpha comes from the texture alone, so the alpha byte of colour has no effect. Blending is
    // left as the caller set it.
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    for (uint32_t stage = 1; stage <= 3; ++stage)
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_TEXTUREFACTOR, colour);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    if (centred) {
        // Integer halves keep a whole-pixel position whole: a width of 5 moves x by 2, not 2.5.
        x -= float(desc.width / 2);
        y -= float(desc.height / 2);
    }
    const float W = float(desc.width), H = float(desc.height);
    const SpriteVertex quad[4] = { { x, y, 0.0f, 0.1f, 0.0f, 0.0f }, { x + W, y, 0.0f, 0.1f, 1.0f, 0.0f },
        { x + W, y + H, 0.0f, 0.1f, 1.0f, 1.0f }, { x, y + H, 0.0f, 0.1f, 0.0f, 1.0f } };
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    DrawQuad(d, texture, quad);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

void DrawTextureRect(Texture* texture, float x, float y, const int32_t* rect)
{
    Device* d = D3DDevice;
    float W = 0, H = 0;
    if (!d || !rect || !LevelSize(texture, &W, &H))
        return;
    d->SetPixelShader(nullptr);
    // The quad lies at depth 0, so it still passes this test against stored depths of 0..1.
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    // Rounds down, also below zero: 10.7 becomes 10 and -0.5 becomes -1. Whole-pixel corners keep
    // texels and pixels one to one.
    const float X = std::floor(x), Y = std::floor(y);
    const float w = std::floor(float(rect[2])), h = std::floor(float(rect[3]));
    const float left = float(rect[0]) / W + 0.5f / W, top = float(rect[1]) / H + 0.5f / H;
    const float right = float(rect[0] + rect[2]) / W, bottom = float(rect[1] + rect[3]) / H;
    const SpriteVertex quad[4] = { { X, Y, 0.0f, 0.5f, left, top }, { X + w, Y, 0.0f, 0.5f, right, top },
        { X + w, Y + h, 0.0f, 0.5f, right, bottom }, { X, Y + h, 0.0f, 0.5f, left, bottom } };
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    DrawQuad(d, texture, quad);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
}

void DrawSprite(Texture* texture, float x, float y, const int32_t* rect, uint8_t blendKind, uint8_t alphaRef,
    uint32_t colour, float scaleX, float scaleY, float uOffset, float vOffset, bool centred)
{
    DrawSpriteQuad(
        texture, x, y, rect, blendKind, alphaRef, colour, scaleX, scaleY, uOffset, vOffset, centred, false, 0.0f);
}

void DrawSpriteRotated(Texture* texture, float x, float y, const int32_t* rect, uint8_t blendKind, uint8_t alphaRef,
    uint32_t colour, float scaleX, float scaleY, float uOffset, float vOffset, bool centred, float angle)
{
    DrawSpriteQuad(
        texture, x, y, rect, blendKind, alphaRef, colour, scaleX, scaleY, uOffset, vOffset, centred, true, angle);
}
