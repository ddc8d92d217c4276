// The tables of the 2D screens and the per-frame dispatch of the menu.
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/save_load_screen.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/credits.h"
#include "menu/frame_layer.h"
#include "menu/game_menu.h"
#include "menu/keypad_screens.h"
#include "menu/menu_sprites.h"
#include "menu/menu_state.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "render/video.h"

#include <cstring>

MenuSprite MenuSprites[kMenuSpriteCount];
MenuHotRect MenuHotRects[kMenuHotRectCount];

// Fractions are cut toward zero, so a width of 12.9 is stored as 12. The slot is stored unchecked;
// MenuSpriteTexture tests its range on use.
void SetMenuSprite(int index, int32_t interfaceTexture, float x, float y, float width, float height)
{
    if (index < 0 || index >= kMenuSpriteCount) {
        LOG_ERROR("SetMenuSprite: index %d outside 0..%d", index, kMenuSpriteCount - 1);
        return;
    }
    MenuSprite& s = MenuSprites[index];
    s.slot = interfaceTexture;
    s.x = int32_t(x);
    s.y = int32_t(y);
    s.width = int32_t(width);
    s.height = int32_t(height);
}

// Two lookups lead to the texture: the record's slot selects an entry of InterfaceTextures, and
// GetMdlTexture resolves that entry. Either can fail, so callers must test for null.
gfx::Texture* MenuSpriteTexture(const MenuSprite& sprite)
{
    if (sprite.slot < 0 || sprite.slot >= kInterfaceTextureSlots)
        return nullptr;
    const MdlTexture* t = GetMdlTexture(InterfaceTextures[sprite.slot]);
    return t ? t->texture : nullptr;
}

void DrawFullScreenMenuSprite(int index, int blendKind, uint32_t colour, float du, float dv)
{
    if (index < 0 || index >= kMenuSpriteCount)
        return;
    const MenuSprite& s = MenuSprites[index];
    gfx::Texture* t = MenuSpriteTexture(s);
    // The size test also guards the divisions below. The scale is screen size over sprite size: a
    // sprite 512 wide on a screen 1024 wide is stretched by 2.
    if (!t || s.width <= 0 || s.height <= 0)
        return;
    DrawSprite(t, 0.0f, 0.0f, &s.x, blendKind == 1 ? 2 : 1, 0, colour, ScreenWidth / float(s.width),
        ScreenHeight / float(s.height), du, dv, false);
}

void SetMenuHotRect(int index, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (index < 0 || index >= kMenuHotRectCount) {
        LOG_ERROR("SetMenuHotRect: index %d outside 0..%d", index, kMenuHotRectCount - 1);
        return;
    }
    MenuHotRects[index] = MenuHotRect { left, top, right, bottom };
}

// A keypad screen replaces the whole menu frame, even when MenuState is 0 or a video plays.
void GameMenuFrame()
{
    if (DeadScreenMode != 0) {
        DrawKeypadScreen();
        return;
    }
    ForgetKeypadLayout();
    if (MenuState == 0 || IsVideoPlaying())
        return;
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    if (!gui)
        return;
    gui->update(FrameTiming.frameTime);
    CGameMenu* menu = CGameMenu::Get();
    if (!menu)
        return;
    // HeroDead is looked at only while the menu is closed; a death under an open menu does not
    // switch screens here.
    if (!menu->m_isOpen) {
        if (HeroDead)
            menu->ShowDeathMenu();
        else
            menu->ShowMainMenu();
    }
    if (menu->m_creditsShown)
        DrawCredits();
    menu->Update(FrameTiming.frameTime);
}

// Unlike GameMenuFrame, this tests for a video before the keypad, so no keypad screen is drawn
// during one. GameMenuFrame repeats the other tests and can therefore also be called on its own.
void MainMenu()
{
    if (IsVideoPlaying())
        return;
    if (DeadScreenMode != 0) {
        DrawKeypadScreen();
        return;
    }
    ForgetKeypadLayout();
    if (MenuState == 0)
        return;
    if (GetScripInterfaceManager()) {
        GameMenuFrame();
        return;
    }
    // Without the script GUI the 2D menu shows its own save and load page.
    if (MenuState == 2 || MenuState == 3)
        SaveLoadScreen();
    else
        SaveLoadScreenRebuild = 1;
}

void NormalizePathSeparators(char* path)
{
    for (; path && *path; ++path)
        if (*path == '\\')
            *path = '/';
}

// Changes both buffers: "tex/wall.jpeg" becomes "tex/wall.jpe" in path, and out receives "wall".
// The caller must give out room for the name and its terminator.
void GetFileBaseName(char* path, char* out)
{
    if (!path || !out)
        return;
    const size_t length = std::strlen(path);
    size_t slash = std::string::npos;
    for (size_t i = length; i-- > 0;)
        if (path[i] == '/' || path[i] == '\\') {
            slash = i;
            break;
        }
    // The extension is the part after the last '.' of the file name, not after the first '.' of the path
    // (which would cut "../x.dds" in its folder part, or write past the end of a short string).
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const char* dot = std::strrchr(path + nameStart, '.');
    if (!dot)
        return;
    const size_t dotIndex = size_t(dot - path);
    if (std::strlen(dot) > 4)
        path[dotIndex + 4] = 0; // keeps a three-letter extension
    // In these cases out stays untouched: no folder part, a slash only at the very start, or a
    // name shorter than two characters, as in "../x.dds". The extension may already have been cut
    // by then.
    if (slash == std::string::npos || slash == 0 || dotIndex == 0 || dotIndex - nameStart < 2)
        return;
    std::memcpy(out, path + nameStart, dotIndex - nameStart);
    out[dotIndex - nameStart] = 0;
}
