/*
 * Defines two weapon switches for the developer console, both initially off.
 */
#include "weapons/console_vars.h"

uint8_t InfiniteBullets = 0;
uint8_t Ricochet = 0;
