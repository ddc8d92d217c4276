// Placeholders for the menu pieces still to come; each answers its failure value.
#include "menu/game_menu.h"

// The multiplayer menu is not built: no multiplayer game runs.
#include "menu/multiplayer.h"

int32_t MultiplayerSwitches[2] = {};

// The multiplayer skin is not built yet.
#include "menu/multiplayer.h"

uint8_t MultiplayerSkinNumber = 0;
