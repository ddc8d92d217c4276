// The legacy frame's full-screen fade: a quad in the fade colour blended over the picture, the colour stepped
// once a frame towards its end, where the fade stops.
#include "core/screen_fade.h"

#include "core/app_window.h"
#include "effects/render_passes.h"

ScreenFadeState ScreenFade;

// Channels are stepped apart, so no carry or borrow reaches a neighbour: 0xF0 rising by 0x20 stops
// at 0xFF, 0x10 falling by 0x20 stops at 0.
uint32_t StepScreenFadeColour(uint32_t colour, uint32_t step, bool falling)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int c = int((colour >> shift) & 0xFF), s = int((step >> shift) & 0xFF);
        const int next = falling ? (c > s ? c - s : 0) : (c + s < 0xFF ? c + s : 0xFF);
        out |= uint32_t(next) << shift;
    }
    return out;
}

void DrawScreenFade(gfx::Device* d)
{
    if (!d || ScreenFade.mode == 0)
        return;
    // Source and destination factors by mode; row 0 is not read because mode 0 has returned above.
    // Mode 3 adds picture times colour twice, so a mid-grey colour leaves the picture about as it
    // was.
    static const uint32_t kBlend[4][2] = { {}, { gfx::BLEND_ONE, gfx::BLEND_ONE },
        { gfx::BLEND_DESTCOLOR, gfx::BLEND_ZERO }, { gfx::BLEND_DESTCOLOR, gfx::BLEND_SRCCOLOR } };
    // Modes above 3 are drawn as 2, which keeps the index inside the table.
    const uint32_t mode = ScreenFade.mode < 4 ? ScreenFade.mode : 2;
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TFACTOR);
    d->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    d->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TFACTOR);
    d->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    d->SetRenderState(gfx::RS_TEXTUREFACTOR, ScreenFade.colour);
    d->SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(gfx::RS_SRCBLEND, kBlend[mode][0]);
    d->SetRenderState(gfx::RS_DESTBLEND, kBlend[mode][1]);
    DrawFullScreenQuad(0.0f, 0.0f, 1.0f, 1.0f);
    // Later draws get blending off, a white factor and the modulated texture back; the alpha test,
    // blend factors, shaders and texture stay as set here.
    d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    d->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
    d->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);

    const bool falling = ScreenFade.direction == 1;
    // Stepping after the draw shows the start colour for one frame, and the end colour it reaches
    // is not drawn: bytes of 0x30 falling by 0x10 show 0x30, 0x20, 0x10.
    ScreenFade.colour = StepScreenFadeColour(ScreenFade.colour, ScreenFade.step, falling);
    // A fade that cannot move (no step) would never end: it ends at once.
    if (ScreenFade.colour == (falling ? 0u : 0xFFFFFFFFu) || ScreenFade.step == 0)
        ScreenFade.mode = 0;
}
