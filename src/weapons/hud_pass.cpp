/*
 * Draws the 2D layer in one pass; what shows depends on MenuState and the two trigger interface
 * modes. The script GUI is rendered whenever its manager exists, whatever the mode. The bars come
 * before it, the death screen and objectives after it.
 */
#include "weapons/hud_pass.h"

#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "menu/multiplayer.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "world/triggers.h"

namespace {

// The two letterbox bars of the wide-screen layout, from the first interface texture.
void DrawWideScreenBars()
{
    MdlTexture* slot = GetMdlTexture(InterfaceTextures[0]);
    if (!slot || !slot->texture)
        return;
    // Half of what a 16:9 picture leaves free, in whole pixels: 1280 x 1024 gives 1024 - 720 =
    // 304, so each bar is 152 high.
    const float height = float(int32_t((ScreenHeight - float(int32_t(ScreenWidth * 0.5625f))) / 2.0f));
    const int32_t texel[4] = { 0, 0, 1, 1 };
    DrawSprite(slot->texture, 0.0f, 0.0f, texel, 0, 0, 0, ScreenWidth, height, 0.0f, 0.0f, false);
    DrawSprite(slot->texture, 0.0f, ScreenHeight - height, texel, 0, 0, 0, ScreenWidth, height, 0.0f, 0.0f, false);
}

bool SceneModeRuns()
{
    return TriggerInterfaceModes[0] != 0 || TriggerInterfaceModes[1] != 0;
}

} // namespace

void DrawHudPass()
{
    if (WideScreen && MenuState == 0 && !SceneModeRuns())
        DrawWideScreenBars();
    if (game.m_released) {
        game.initialize();
        CGameMenu::Get();
    }
    if (ScripInterfaceManager* gui = GetScripInterfaceManager())
        gui->render(FrameTiming.frameTime);
    if (MultiplayerGameRuns()) {
        // A multiplayer session keeps its weapon set; only a menu hides the rest.
        if (MenuState != 0)
            return;
    } else {
        // Stands before the checks below, so the swap also happens under a menu, a scene mode or a
        // video.
        SwapHeroWeaponSet();
        if (MenuState != 0 || SceneModeRuns() || IsVideoPlaying())
            return;
    }
    DrawDeadScreen();
    DrawObjectives();
}
