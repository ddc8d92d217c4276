// Placeholders for the menu pieces still to come; each answers its failure value.
#include "menu/game_menu.h"

// The death screen and the text fields of the older menu pages come later.
int32_t DeadScreenMode = 0;
void ClearTextFieldEditing() { }
void MenuTextInput(char) { }

// The full-screen sprites and texts of the older menu pages are not built yet: nothing is drawn.
#include "menu/frame_layer.h"

void DrawFullScreenMenuSprite(int, int, uint32_t, float, float) { }
void DrawMenuText(const char*, float, float, float, float, uint32_t) { }

// The multiplayer menu is not built: no multiplayer game runs.
#include "menu/multiplayer.h"

int32_t MultiplayerSwitches[2] = {};

// The multiplayer skin is not built yet.
#include "menu/multiplayer.h"

uint8_t MultiplayerSkinNumber = 0;
// The overlay screens' answer counter.
#include "menu/trigger_screens.h"

int32_t OverlayResultCounter = 0;

// The HUD's saved-game part is not built yet: nothing is written or read.
#include "menu/Hud.h"

bool Hud::SavePart(std::ostream&)
{
    return false;
}
bool Hud::LoadPart(std::istream&)
{
    return false;
}
