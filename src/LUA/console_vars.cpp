/*
 * Gives the script globals their start values: updating on, speed 1.0 held as 100 percent.
 */
#include "LUA/console_vars.h"

uint8_t ScriptsUpdate = 1;
uint8_t ScriptsReload = 0;
float GameSpeed = 1.0f;
int32_t GameSpeedPercent = 100;
