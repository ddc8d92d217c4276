// This game has no multiplayer mode: the lobby that would set these never runs, so both switches and the skin
// number stay 0 for the whole run and the single-player paths that read them are the only ones taken.
#include "menu/multiplayer.h"

int32_t MultiplayerSwitches[2] = {};
uint8_t MultiplayerSkinNumber = 0;
