// Which 2D menu page is up: 0 in game, 1 main menu, 2..7 the sub-pages.
#pragma once

#include <cstdint>

extern int32_t MenuState;
