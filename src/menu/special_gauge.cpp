// The spreading crosshair of the game: four arms of the older HUD's atlas around a point 5 units right of and
// below the screen centre, drawn apart by the hero's weapon spread.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "menu/frame_layer.h"
#include "menu/menu_sprites.h"
#include "render/sprites.h"
#include "render/texture_tables.h"

#include <algorithm>

namespace {
constexpr int kVerticalArm = 48;
constexpr int kHorizontalArm = 49;
constexpr const char* kHudAtlas = "textures/Interface/hud_atlas.dds";

float g_spreadShown = 0.0f;
bool g_atlasTried = false;

// The atlas of the older HUD sprites (interface slot 0), loaded on first use and kept for the run; a failed
// load is logged once and not tried again.
gfx::Texture* HudAtlas()
{
    if (InterfaceTextures[0] == -1 && !g_atlasTried) {
        g_atlasTried = true;
        InterfaceTextures[0] = CreateMdlTexture(kHudAtlas, 0, 0.0f, 1, gfx::FMT_UNKNOWN, false, false, 0, true);
        if (InterfaceTextures[0] == -1)
            LOG_ERROR("the HUD atlas %s could not be loaded: no crosshair", kHudAtlas);
    }
    const MdlTexture* t = GetMdlTexture(InterfaceTextures[0]);
    return t ? t->texture : nullptr;
}

void DrawArm(gfx::Texture* atlas, int index, float x, float y, float sx, float sy)
{
    DrawSprite(atlas, x, y, &MenuSprites[index].x, 1, 0, 0xFFFFFFFFu, sx, sy, 0.0f, 0.0f, false);
}
} // namespace

float MainHeroSpread = 0.0f;

float SpecialGaugeSpread()
{
    return g_spreadShown;
}

void ResetSpecialGauge()
{
    g_spreadShown = 0.0f;
    g_atlasTried = false;
}

void DrawSpecialGauge()
{
    const float target = MainHeroSpread * 20.0f;
    const float step = 2.0f * FrameTiming.speedFactor;
    if (g_spreadShown < target)
        g_spreadShown = std::min(g_spreadShown + step, target);
    else if (g_spreadShown > target)
        g_spreadShown = std::max(g_spreadShown - step, target);

    gfx::Texture* atlas = HudAtlas();
    if (!atlas)
        return;
    const float sx = ScreenWidth * 0.0009765625f, sy = ScreenHeight * 0.0013020834f;
    const float spread = g_spreadShown;
    const MenuSprite& v = MenuSprites[kVerticalArm];
    const float vx = ScreenWidth * 0.5f + 5.0f * sx - 0.5f * float(v.width) * sx;
    const float vy = ScreenHeight * 0.5f + 5.0f * sy - float(v.height + 10) * sy;
    DrawArm(atlas, kVerticalArm, vx, vy - spread, sx, sy);
    DrawArm(atlas, kVerticalArm, vx, vy + float(v.height + 20) * sy + spread, sx, sy);
    const MenuSprite& h = MenuSprites[kHorizontalArm];
    const float hy = ScreenHeight * 0.5f + 5.0f * sy - 0.5f * float(h.height) * sy;
    const float hx = ScreenWidth * 0.5f + 5.0f * sx - float(h.width + 10) * sx;
    DrawArm(atlas, kHorizontalArm, hx - spread, hy, sx, sy);
    DrawArm(atlas, kHorizontalArm, hx + float(h.width + 20) * sx + spread, hy, sx, sy);
}
