// The legacy renderer's water offsets pass.
#include "effects/legacy_passes.h"

#include "core/app_window.h"
#include "core/config.h"
#include "effects/water_passes.h"
#include "effects/water_surfaces.h"
#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/sprites.h"

#include <algorithm>

using namespace gfx;

// Runs the fixed-function steps that prepare water offsets and glare pictures, each announced by a
// ready flag that is lowered on entry and raised only at the end. For the glare,
// LegacyGlareSourcePass has to fill target 0 first; LegacyGlarePass then blurs it by way of target
// 2, reduces it into target 1 and blurs that by way of target 3. The blurs share one path, Blur,
// which differs only in tap positions and texture operation. The glare steps leave their last
// target bound without a depth surface, so whatever draws next must set its own; the water pass
// returns to FrameTarget itself.
bool LegacyWaterOffsetsReady = false;
bool LegacyGlareReady = false;
// These starting values last until LegacyGlarePass overwrites both with kGlareAlignment, which it
// does before each pair of blurs.
float GlarePixelOffset[2] = { -1.75f, -1.25f };

namespace {
// Half a pixel lays the blur quads texel for pixel over their targets; a larger offset would move the glare up and
// left with every blur step.
constexpr float kGlareAlignment = -0.5f;
} // namespace

namespace {

// GetSurfaceLevel hands out a reference that is released here once the device has the surface as
// its target; without the release each call would leak one. The depth surface stays bound, which
// the water pass relies on.
bool SetTargetLevel0(Device* d, Texture* texture)
{
    Surface* surface = nullptr;
    if (!texture || Failed(texture->GetSurfaceLevel(0, &surface)) || !surface)
        return false;
    d->SetRenderTarget(0, surface);
    surface->Release();
    return true;
}

// The share of the target's width that the screen fills: 1280 in a 2048 wide target gives 0.625. A
// target width of zero yields 0 instead of a division by zero, and the quads then collapse to no
// area.
float UsedU()
{
    return RenderTargetWidth > 0.0f ? ScreenWidth / RenderTargetWidth : 0.0f;
}

float UsedV()
{
    return RenderTargetHeight > 0.0f ? ScreenHeight / RenderTargetHeight : 0.0f;
}

// A render target with no depth surface, for the passes over reduced copies.
bool SetPlainTarget(Device* d, Texture* texture)
{
    if (!SetTargetLevel0(d, texture))
        return false;
    d->SetDepthStencilSurface(nullptr);
    return true;
}

void SetLinearClamp(Device* d, uint32_t stage)
{
    d->SetSamplerState(stage, SAMP_MAGFILTER, TEXF_LINEAR);
    d->SetSamplerState(stage, SAMP_MINFILTER, TEXF_LINEAR);
    d->SetSamplerState(stage, SAMP_MIPFILTER, TEXF_NONE);
    d->SetSamplerState(stage, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(stage, SAMP_ADDRESSV, TADDRESS_CLAMP);
}

// One pre-transformed quad of the used part of a picture, scale times the target's size, with texture 0 read over
// the same part.
void DrawReducedQuad(Device* d, float scale)
{
    const float u = UsedU(), v = UsedV();
    // This comes to the screen size times scale: a 1280 wide screen at 0.125 gives a quad 160
    // pixels wide, whatever the target's width. The texture coordinates still end at u and v, so
    // the same used part is read at any scale.
    const float x = u * RenderTargetWidth * scale, y = v * RenderTargetHeight * scale;
    const SpriteVertex quad[4] = { { 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f }, { x, 0.0f, 0.0f, 0.5f, u, 0.0f },
        { x, y, 0.0f, 0.5f, u, v }, { 0.0f, y, 0.0f, 0.5f, 0.0f, v } };
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kSpriteFvf);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
}

// The layout must match FVF_XYZRHW | FVF_TEX4: four position floats and four coordinate pairs, 16
// + 32 = 48 bytes.
struct FourTapVertex {
    float x, y, z, rhw;
    float uv[4][2];
};
static_assert(sizeof(FourTapVertex) == 48);

// Each corner carries four copies of its texture coordinate, each moved by one tap. Taps are given
// in texels, so they are divided by the picture's size: with w = 256 a tap of 1 moves u by 1/256.
// GlarePixelOffset shifts only the screen positions, not the coordinates: at u = 0.625 the right
// edge lies at 160 - 0.5 = 159.5.
void DrawFourTaps(Device* d, float w, float h, const float taps[4][2])
{
    const float u = UsedU(), v = UsedV();
    const float ox = GlarePixelOffset[0], oy = GlarePixelOffset[1];
    const float corners[4][4] = { { ox, oy, 0.0f, 0.0f }, { u * w + ox, oy, u, 0.0f }, { u * w + ox, v * h + oy, u, v },
        { ox, v * h + oy, 0.0f, v } };
    FourTapVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i] = { corners[i][0], corners[i][1], 0.0f, 0.5f, {} };
        for (int t = 0; t < 4; ++t) {
            quad[i].uv[t][0] = corners[i][2] + taps[t][0] / w;
            quad[i].uv[t][1] = corners[i][3] + taps[t][1] / h;
        }
    }
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(FVF_XYZRHW | FVF_TEX4);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(FourTapVertex));
}

// Stages 0 to 3 read the four taps of src and join them by op (stage 0 selects its tap); stage 4 halves the sum
// by the texture factor.
void BlurStages(Device* d, Texture* src, TextureOp op, bool samplers)
{
    // Each stage reads its own coordinate set and joins its tap to the running result. Four taps
    // of 0.5 saturate to 1.0 under add and reach 0.9375 under add-smooth (a + b - ab), before
    // stage 4 halves them.
    for (uint32_t s = 0; s < 4; ++s) {
        d->SetTexture(s, src);
        if (samplers)
            SetLinearClamp(d, s);
        d->SetTextureStageState(s, TSS_TEXCOORDINDEX, s);
        d->SetTextureStageState(s, TSS_COLOROP, s == 0 ? TOP_SELECTARG1 : op);
        d->SetTextureStageState(s, TSS_COLORARG1, TA_TEXTURE);
        d->SetTextureStageState(s, TSS_COLORARG2, TA_CURRENT);
        d->SetTextureStageState(s, TSS_ALPHAOP, TOP_DISABLE);
    }
    // The texture factor is set under the same condition as the samplers. Only the add blur sets
    // them, so a diagonal blur depends on a cross blur having run before it with those states
    // still in place.
    if (samplers)
        d->SetRenderState(RS_TEXTUREFACTOR, 0x80808080u);
    d->SetTextureStageState(4, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(4, TSS_COLORARG1, TA_TFACTOR);
    d->SetTextureStageState(4, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(4, TSS_ALPHAOP, TOP_DISABLE);
}

// The source must be unbound because the next blur may render into it, as happens when
// LegacyGlarePass goes from target 0 to 2 and back. Stages 1 to 3 keep their operations here.
void EndBlurStages(Device* d)
{
    d->SetTextureStageState(4, TSS_COLOROP, TOP_DISABLE);
    for (uint32_t s = 0; s < 4; ++s)
        d->SetTexture(s, nullptr);
}

void Blur(Texture* src, Texture* dst, float w, float h, TextureOp op, const float taps[4][2])
{
    Device* d = D3DDevice;
    if (!d || !src || !dst || w <= 0.0f || h <= 0.0f || !SetPlainTarget(d, dst))
        return;
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    BlurStages(d, src, op, op == TOP_ADD);
    DrawFourTaps(d, w, h, taps);
    EndBlurStages(d);
}

} // namespace

void GlareCrossBlur(Texture* src, Texture* dst, float w, float h)
{
    static constexpr float kTaps[4][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
    Blur(src, dst, w, h, TOP_ADD, kTaps);
}

void GlareDiagonalBlur(Texture* src, Texture* dst, float w, float h)
{
    static constexpr float kTaps[4][2] = { { -1, -1 }, { 1, 1 }, { 1, -1 }, { -1, 1 } };
    Blur(src, dst, w, h, TOP_ADDSMOOTH, kTaps);
}

void LegacyGlareSourcePass()
{
    Device* d = D3DDevice;
    if (!d || !FrameTarget || !LegacyGlareTargets[0] || !SetPlainTarget(d, LegacyGlareTargets[0]))
        return;
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    d->SetTexture(0, FrameTarget);
    SetLinearClamp(d, 0);
    // (picture - half) x 2, saturated: only what is brighter than a half glows.
    d->SetRenderState(RS_TEXTUREFACTOR, 0x80808080u);
    // Stage 0 subtracts the half and stage 1 adds the result to itself. A channel at 0.75 becomes
    // 0.25 and then 0.5, while one at 0.4 clamps to 0 and stays black.
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SUBTRACT);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_ADD);
    d->SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
    d->SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    d->SetTextureStageState(2, TSS_COLOROP, TOP_DISABLE);
    DrawReducedQuad(d, 0.125f);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTexture(0, nullptr);
    d->SetRenderState(RS_ZENABLE, 1);
}

void LegacyGlarePass()
{
    Device* d = D3DDevice;
    // Lowered before any early return, so a frame with a missing target does not reuse the last
    // frame's flag.
    LegacyGlareReady = false;
    if (!d)
        return;
    for (int i = 0; i < kLegacyGlareTargets; ++i)
        if (!LegacyGlareTargets[i])
            return;
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    const float w8 = RenderTargetWidth * 0.125f, h8 = RenderTargetHeight * 0.125f;
    GlarePixelOffset[0] = GlarePixelOffset[1] = kGlareAlignment;
    // The cross blur goes through target 2 and the diagonal one returns to target 0, so the
    // finished picture is back where the reduction below reads it. The order also matters for the
    // sampler states the second blur inherits.
    GlareCrossBlur(LegacyGlareTargets[0], LegacyGlareTargets[2], w8, h8);
    GlareDiagonalBlur(LegacyGlareTargets[2], LegacyGlareTargets[0], w8, h8);
    // The blurs left stage 1 on coordinate set 1, but the reduction's quad has a single set.
    for (uint32_t s = 0; s < 2; ++s)
        d->SetTextureStageState(s, TSS_TEXCOORDINDEX, 0);

    // The eighth reduced into the sixteenth.
    if (SetPlainTarget(d, LegacyGlareTargets[1])) {
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        d->SetTexture(0, LegacyGlareTargets[0]);
        SetLinearClamp(d, 0);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        for (uint32_t s = 1; s <= 4; ++s)
            d->SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
        // The eighth holds its picture in the used part of a target an eighth of the size: a sixteenth of the
        // full size is half of it.
        DrawReducedQuad(d, 0.0625f);
        d->SetTexture(0, nullptr);
    }

    const float w16 = RenderTargetWidth * 0.0625f, h16 = RenderTargetHeight * 0.0625f;
    GlarePixelOffset[0] = GlarePixelOffset[1] = kGlareAlignment;
    GlareCrossBlur(LegacyGlareTargets[1], LegacyGlareTargets[3], w16, h16);
    GlareDiagonalBlur(LegacyGlareTargets[3], LegacyGlareTargets[1], w16, h16);

    for (uint32_t s = 2; s <= 4; ++s)
        d->SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
    d->SetTextureStageState(1, TSS_TEXCOORDINDEX, 1);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    LegacyGlareReady = true;
}

void LegacyWaterPass()
{
    Device* d = D3DDevice;
    LegacyWaterOffsetsReady = false;
    if (!d || !LegacyWaterTarget || !FrameTarget || WaterSurfaces.empty())
        return;
    // Switching targets resets the viewport: the letterbox band is kept.
    Viewport band {};
    // Read before the target changes, and set again after each of the two switches. The clear is
    // limited to the viewport, so it too covers only the band.
    d->GetViewport(&band);
    if (!SetTargetLevel0(d, LegacyWaterTarget))
        return;
    d->SetViewport(&band);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    DrawWaterSurfacesEBM();
    SetTargetLevel0(d, FrameTarget);
    d->SetViewport(&band);
    LegacyWaterOffsetsReady = true;
}
