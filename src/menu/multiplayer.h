// The two multiplayer-game switches of the menu; while either is set, tool ids below 9900 count as their
// multiplayer forms (id + 9900), hero shots start 150 above the hero's feet and only the main hero's shots spawn.
#pragma once

#include <cstdint>

extern int32_t MultiplayerSwitches[2];

inline bool MultiplayerGameRuns()
{
    return MultiplayerSwitches[0] != 0 || MultiplayerSwitches[1] != 0;
}

// The multiplayer skin number chosen in the lobby.
extern uint8_t MultiplayerSkinNumber;
