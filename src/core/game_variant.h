// The game variant (0 to 4) the program runs as; some AI rules hold only in variant 4.
#pragma once

#include <cstdint>

extern int32_t GameVariant;
