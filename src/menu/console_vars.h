// Menu and HUD globals the developer console and the action input reach, and the objective selection.
#pragma once

#include <cstdint>

extern int32_t NoHints; // "nohints": help strings and hints are not drawn
extern uint8_t WideScreen; // "wide": wide-screen HUD layout
extern uint8_t HudEnable; // "hudenable"
extern uint8_t ObjectivesShown;

// Moves the selection of the objectives list; false when there is no list.
bool SelectNextObjective();
bool SelectPrevObjective();
