/*
 * Holds the script GUI's drawing switch, on from the start.
 */
#include "gui/console_vars.h"

uint8_t GuiEnabled = 1;
