/*
 * Holds the one shared menu page number, which starts at 0.
 */
#include "menu/menu_state.h"

int32_t MenuState = 0;
