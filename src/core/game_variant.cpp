#include "core/game_variant.h"

// This game runs as variant 4: its player behaviour, finishers and close-unit battle rule.
int32_t GameVariant = 4;
