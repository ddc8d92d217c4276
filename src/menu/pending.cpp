// Placeholders for the menu pieces still to come; each answers its failure value.
#include "menu/game_menu.h"

// The text fields of the older menu pages come later.
void ClearTextFieldEditing() { }
void MenuTextInput(char) { }

// The texts of the older menu pages are not built yet: nothing is drawn.
#include "menu/frame_layer.h"

void DrawMenuText(const char*, float, float, float, float, uint32_t) { }

// The multiplayer menu is not built: no multiplayer game runs.
#include "menu/multiplayer.h"

int32_t MultiplayerSwitches[2] = {};

// The multiplayer skin is not built yet.
#include "menu/multiplayer.h"

uint8_t MultiplayerSkinNumber = 0;
