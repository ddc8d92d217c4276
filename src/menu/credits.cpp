/*
 * Runs the credits roll as a ring of text slots. Starting it sizes the ring from the screen height
 * and opens the text file. Each drawn frame then darkens the background, counts a timer down by
 * the distance scrolled and, when that runs out, reads one line into the next slot at the bottom
 * edge. The open file, the next slot and the timer are shared by these functions, so drawing shows
 * nothing until the roll has been started.
 */
#include "menu/credits.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "menu/menu_sprites.h"
#include "platform/gfx/device.h"
#include "render/game_font.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "sound/music.h"

std::vector<CreditsLine> CreditsLines;

namespace {
FsFile* g_file = nullptr;
size_t g_nextSlot = 0;
float g_spawnTimer = 0;

constexpr float kScrollSpeed = 1.5f; // pixels per 1/30 s
constexpr float kLineGap = 32.0f;

// Joins two bytes, low byte first: 41 00 gives U+0041. The caller makes sure that position + 1
// still lies inside the file.
char16_t UnitAt(const FsFile* f, uint32_t position)
{
    return char16_t(f->data[position] | f->data[position + 1] << 8);
}
} // namespace

void StopCredits()
{
    if (g_file)
        GetFileSystem()->Close(g_file);
    SetCurrentMusicName("music//menu.ogg");
}

void StartCredits()
{
    int count = int(ScreenHeight * 0.033333335f);
    if (count >= 100)
        count = 100;
    CreditsLines.assign(size_t(std::max(count, 0)), CreditsLine { false, ScreenHeight, {} });
    g_nextSlot = 0;
    g_spawnTimer = 0;
    // This also selects the menu music, so the credits track has to be set after it.
    StopCredits();
    g_file = GetFileSystem()->Open("txt/credits.txt");
    if (g_file)
        g_file->position = std::min<uint32_t>(2, g_file->size);
    SetCurrentMusicName("sounds//Tracks//final_titres.ogg");
}

bool ReadCreditsLine(std::u16string& line)
{
    line.clear();
    // The byte-order sign and at least one character are needed, or the restart below would find
    // nothing to read.
    if (!g_file || g_file->size < 4)
        return false;
    if (g_file->position + 2 > g_file->size)
        g_file->position = 2; // the roll starts again after the byte-order sign
    // A longer line is split: what follows its 255th character comes with the next call. An odd
    // last byte is left unread.
    while (g_file->position + 2 <= g_file->size && line.size() < 255) {
        const char16_t c = UnitAt(g_file, g_file->position);
        g_file->position += 2;
        if (c == u'\n')
            break;
        if (c != u'\r')
            line += c;
    }
    return true;
}

namespace {
constexpr int kBackgroundSprite = 400;
constexpr uint32_t kDarkening = 0x40404040u; // the screen times 64/255
constexpr uint32_t kLineColour = 0xFFC0C0C0u;

// The background of the last full-screen screen, opaque; nothing while its slot holds no texture.
void DrawCreditsBackground(float sx, float sy)
{
    const MenuSprite& s = MenuSprites[kBackgroundSprite];
    if (gfx::Texture* t = MenuSpriteTexture(s))
        DrawSprite(t, 0.0f, 0.0f, &s.x, 0, 0, 0xFFFFFFFFu, sx, sy, 0.0f, 0.0f, false);
}

// Multiplies the whole screen by the darkening colour: an untextured quad blended as destination x source.
void DarkenScreen(gfx::Device* d)
{
    using namespace gfx;
    // Both stage arguments come from the texture factor, so no texture is needed. With the
    // destination factor at zero, a channel of 200 becomes 200 x 64/255 = 50.
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_DESTCOLOR);
    d->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    d->SetRenderState(RS_TEXTUREFACTOR, kDarkening);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetTexture(0, nullptr);
    const float w = ScreenWidth, h = ScreenHeight;
    const SpriteVertex quad[4]
        = { { 0, 0, 0, 1, 0, 0 }, { w, 0, 0, 1, 1, 0 }, { w, h, 0, 1, 1, 1 }, { 0, h, 0, 1, 0, 1 } };
    d->SetFVF(kSpriteFvf);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
}
} // namespace

void DrawCredits()
{
    // This also keeps the modulo below from dividing by zero.
    if (CreditsLines.empty())
        return;
    const float sx = ScreenWidth * 0.0009765625f, sy = ScreenHeight * 0.0013020834f;
    gfx::Device* d = D3DDevice;
    if (d) {
        DrawCreditsBackground(sx, sy);
        DarkenScreen(d);
    }
    // The timer falls by the distance the lines move, which keeps their spacing at any frame rate
    // near 32 pixels: at factor 1 a line follows after 22 frames, or 33 pixels.
    g_spawnTimer -= kScrollSpeed * FrameTiming.speedFactor;
    if (g_spawnTimer <= 0) {
        CreditsLine& slot = CreditsLines[g_nextSlot];
        // An empty line still takes a slot and shows as a gap; a failed read leaves the text empty
        // too.
        ReadCreditsLine(slot.text);
        slot.active = true;
        slot.y = ScreenHeight;
        g_nextSlot = (g_nextSlot + 1) % CreditsLines.size();
        g_spawnTimer = kLineGap;
    }
    // Drawn at once with the main font, over the menu's elements drawn earlier in this frame.
    for (CreditsLine& slot : CreditsLines) {
        if (!slot.active)
            continue;
        if (MainFont && d && !slot.text.empty()) {
            const gfx::Rect row { 0, int32_t(slot.y), int32_t(ScreenWidth), int32_t(slot.y + kLineGap) };
            MainFont->DrawTextCentered(MainFont, kLineColour, slot.text.c_str(), 128, row);
        }
        slot.y -= kScrollSpeed * FrameTiming.speedFactor;
    }
}
