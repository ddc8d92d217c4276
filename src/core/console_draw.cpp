// The console's drawing: a half-transparent band with the seven output lines and the input line.
#include "core/app_window.h"
#include "core/config.h"
#include "core/console.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/game_font.h"

#include <cstring>

using namespace gfx;

// This is the row pitch in pixels. The band's height and each row's y position both follow from
// it.
int32_t ConsoleLineHeight = 14;

namespace {

struct BandVertex {
    float x, y, z, rhw;
    uint32_t color;
};

} // namespace

void DrawConsole()
{
    // This early return also skips the fill mode set at the end.
    if (!ConsoleOpen || !D3DDevice)
        return;
    Device* d = D3DDevice;
    const float w = ScreenWidth;
    const float h = float(ConsoleLineHeight);
    const uint32_t shade = 0x80000000u;
    // Ten line heights hold star rows at 0 and 9 and text rows at 1 to 8. With a height of 14 the
    // band ends at y = 140.
    const BandVertex band[4] = { { 0, 0, 0, 0.5f, shade }, { w, 0, 0, 0.5f, shade }, { w, 10 * h, 0, 0.5f, shade },
        { 0, 10 * h, 0, 0.5f, shade } };
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    // The band must pass the depth test whatever the scene left in the depth buffer. The usual
    // comparison is put back after the draw.
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, band, sizeof(BandVertex));
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);

    if (MainFont) {
        const uint32_t yellow = 0xFFFFFF00u;
        char stars[64];
        std::memset(stars, '*', 63);
        stars[63] = 0;
        MainFont->DrawTextA(0, 0, yellow, stars, 0);
        for (int k = 1; k <= 8; ++k) {
            MainFont->DrawTextA(0, float(k) * h, yellow, ">>", 0);
            char line[kConsoleLineLength + 1];
            // The terminator is added after the copy, so a line that fills its whole array still
            // ends. Index 8 - k puts ConsoleLines[7] on row 1 and ConsoleLines[0] on row 8.
            std::memcpy(line, ConsoleLines[8 - k], kConsoleLineLength);
            line[kConsoleLineLength] = 0;
            // The indent scales with the screen: 30 pixels at a width of 1024, 60 at 2048.
            MainFont->DrawTextA(w * 30.0f / 1024.0f, float(k) * h, yellow, line, 0);
        }
        MainFont->DrawTextA(0, 9 * h, yellow, stars, 0);
    }
    d->SetRenderState(RS_FILLMODE, Wireframe ? FILL_WIREFRAME : FILL_SOLID);
}
