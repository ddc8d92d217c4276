#include "core/game_variant.h"

int32_t GameVariant = 0;
