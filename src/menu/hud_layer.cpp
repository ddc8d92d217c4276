// The in-game 2D layer that the frames draw after the scene: the weapon HUD pass with the script GUI, or
// the letterbox bars and the GUI while the hero's hands are busy.
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/HintManager.h"
#include "menu/console_vars.h"
#include "menu/frame_layer.h"
#include "menu/hud_private.h"
#include "menu/menu_state.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "render/video.h"
#include "weapons/hud_pass.h"

using namespace gfx;

int32_t HeroHandsBusy = 0;

void DrawHud()
{
    if (IsVideoPlaying())
        return;
    Device* d = D3DDevice;
    // A menu page covers the game: the hint panel and the use prompt, which the game's update lays out only while
    // the game runs, are not drawn over the page (a shown hint or prompt fades in again when the game comes back).
    if (ScripInterfaceManager* gui = GetScripInterfaceManager(); gui && MenuState != 0)
        for (const char* name : { kHintBackName, kHintActionTextName, kHintActionKeyName, kHintTextName, kNeedPdaIcon,
                 kConnectingIcon, kUseIcon, kFatalityIcon, kLeftText, kRightText, kKeyText, kToolText })
            if (SIInterfaceElement* e = gui->findElement(name))
                e->setVisible(false);
    if (HeroHandsBusy == 0) {
        DrawHudPass();
    } else {
        MdlTexture* slot = GetMdlTexture(InterfaceTextures[0]);
        if (WideScreen && MenuState == 0 && d && slot && slot->texture) {
            d->SetRenderState(RS_COLORWRITEENABLE, 15);
            const float h = float(int32_t((ScreenHeight - float(int32_t(ScreenWidth * 0.5625f))) / 2.0f));
            const int32_t texel[4] = { 0, 0, 1, 1 };
            DrawSprite(slot->texture, 0.0f, 0.0f, texel, 0, 0, 0, ScreenWidth, h, 0.0f, 0.0f, false);
            DrawSprite(slot->texture, 0.0f, ScreenHeight - h, texel, 0, 0, 0, ScreenWidth, h, 0.0f, 0.0f, false);
            d->SetRenderState(RS_COLORWRITEENABLE, 7);
        }
        if (ScripInterfaceManager* gui = GetScripInterfaceManager())
            gui->render(FrameTiming.frameTime);
    }
    if (d) {
        d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
        d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
}
