// The cursor table of the scripts' cursor functions.
#pragma once

#include <cstdint>

// Slot 0..5: the model texture and the slot's record of six values.
void SetCursorSlot(int slot, int32_t texture, const float record[6]);
