// The spreading crosshair of the game: four arms of the older HUD's atlas around a point 5 units right of and
// below the screen centre, drawn apart by the hero's weapon spread; and the hero's breathing, whose sounds follow
// his stamina and whose mode the player switches with the breath action.
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/menu_sprites.h"
#include "persons/hero_state.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "world/map_visibility.h"

#include <algorithm>

namespace {
constexpr int kVerticalArm = 48;
constexpr int kHorizontalArm = 49;
constexpr int kBreathOverlay = 47;
constexpr int kBreathAction = 47;
constexpr const char* kHudAtlas = "textures/Interface/hud_atlas.dds";
constexpr const char* kBreathFiles[5] = { "sounds/persons/voices_hero/special/dih_01.wav",
    "sounds/persons/voices_hero/special/dih_02.wav", "sounds/persons/voices_hero/special/dih_03.wav",
    "sounds/persons/voices_hero/special/dih_04.wav", "sounds/persons/voices_hero/special/dih_05.wav" };

float g_spreadShown = 0.0f;
bool g_atlasTried = false;
int32_t g_breathMode = 0;
int32_t g_breathVoices[5] = { -1, -1, -1, -1, -1 };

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

// Voice n (1..5) of the breathing, played once at the listener; a voice still playing goes on.
void PlayBreath(int n)
{
    PlayVoice3D(g_breathVoices[n - 1], 0, 0, ViewPosition);
}
} // namespace

float MainHeroSpread = 0.0f;

int32_t BreathingMode()
{
    return g_breathMode;
}

int32_t BreathingVoice(int n)
{
    return n >= 1 && n <= 5 ? g_breathVoices[n - 1] : -1;
}

void KQ_SpecialInit()
{
    g_breathMode = 0;
    g_spreadShown = 0.0f;
    for (int i = 0; i < 5; ++i)
        g_breathVoices[i] = LoadSample(kBreathFiles[i], 0.0f, 1000.0f, 0, 1, ViewPosition, 0, 1, 0, 0, 0);
}

void PlayBreathing()
{
    const float s = HeroStamina;
    if (g_breathMode) {
        PlayBreath(s < 15.0f ? 5 : s < 50.0f ? 4 : 3);
        return;
    }
    if (s >= 50.0f)
        return;
    SetSamplePosition(g_breathVoices[1], ViewPosition);
    SetSamplePosition(g_breathVoices[0], ViewPosition);
    if ((GetSampleStatus(g_breathVoices[1]) & 1) || (GetSampleStatus(g_breathVoices[0]) & 1))
        return;
    PlayBreath(s < 15.0f ? 2 : 1);
}

void UpdateSpecialGauge()
{
    if (IsActionPressed(kBreathAction)) {
        if (g_breathMode) {
            g_breathMode = 0;
            PlayBreathing();
            return;
        }
        g_breathMode = 1;
    } else if (!g_breathMode) {
        PlayBreathing();
        return;
    }
    // The breathing mode's overlay; nothing is drawn while its record or texture slot is empty.
    const MenuSprite& overlay = MenuSprites[kBreathOverlay];
    const MdlTexture* t = overlay.slot >= 0 && overlay.slot < kInterfaceTextureSlots
        ? GetMdlTexture(InterfaceTextures[overlay.slot])
        : nullptr;
    if (t && t->texture && overlay.width > 0 && overlay.height > 0)
        DrawSprite(t->texture, 0.0f, 0.0f, &overlay.x, 1, 0, 0xFFFFFFFFu, ScreenWidth * 0.0009765625f,
            ScreenHeight * 0.0013020834f, 0.0f, 0.0f, false);
    PlayBreathing();
}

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
