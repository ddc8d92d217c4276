// The cursor table of the scripts' cursor functions.
#pragma once

#include <cstdint>

// Slot 0..5: the model texture and the slot's record of six values.
void SetCursorSlot(int slot, int32_t texture, const float record[6]);

// The active cursor slot (1 is the crosshair) and the aim colour of the crosshair.
extern int32_t ActiveCursorSlot;
extern uint32_t AimColour;
// Draws the texture of cursor `slot` with its top-left corner at (x, y), or centred on it.
void DrawCursorSlot(int slot, float x, float y, bool centred, uint32_t colour);
