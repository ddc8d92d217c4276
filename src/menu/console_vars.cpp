/*
 * Defines the menu and HUD globals with their starting values.
 */
#include "menu/console_vars.h"

int32_t NoHints = 0;
uint8_t WideScreen = 0;
uint8_t HudEnable = 1;
uint8_t ObjectivesShown = 0;
