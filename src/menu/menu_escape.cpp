// What the window procedure's Escape handling asks of the menu.
#include "core/render_frames.h"
#include "menu/credits.h"
#include "menu/game_menu.h"
#include "render/texture_tables.h"

namespace {
void ReleaseSlot(int slot)
{
    if (InterfaceTextures[slot] != -1) {
        ReleaseMdlTexture(InterfaceTextures[slot]);
        InterfaceTextures[slot] = -1;
    }
}
} // namespace

void ReleaseDeadScreenTexture()
{
    FireKeyBlocked = 1;
    ReleaseSlot(14);
}

void CloseCreditsText()
{
    StopCredits();
}

// The older menu's option and new-game states do not occur with this menu: both lead to the main page.
void LeaveOptionsPages()
{
    if (CGameMenu* menu = CGameMenu::Get())
        menu->ShowMainMenu();
}

void EndNewGamePage()
{
    if (CGameMenu* menu = CGameMenu::Get())
        menu->ShowMainMenu();
}

// The menu textures of the older pages; the slot picture belongs to the GUI's sprite here.
void ReleaseMenuScreenTextures()
{
    for (int slot : { 15, 2, 12, 13 })
        ReleaseSlot(slot);
}
