// The cursor table: the pointer of the menus, the crosshair and the icons the game frame draws at the
// screen centre. Main thread only.
#pragma once

#include <cstdint>

struct ARGBColor;

constexpr int kCursorSlots = 128;

struct CursorSlot {
    int32_t texture = -1; // model-texture slot, -1 for none
    // The texture's width (0: no usable cursor), then 0, 0, 0.5, a flag and 0.
    float record[6] = {};
};

// Fills a slot with a model texture and its record of six values (the scene set-up fills slots 0..5).
// Slots outside 0..127 are ignored.
void SetCursorSlot(int slot, int32_t texture, const float record[6]);
// The slot's entry, or null outside 0..127.
const CursorSlot* GetCursorSlot(int slot);

// Loads `file` into `slot` as a cursor: 1, or -1 for an empty name, a slot of 128 or above or a file that
// did not load (the slot then holds no usable cursor).
int addCursor(unsigned slot, const char* file);
// Makes a loaded slot the active cursor (slot 5 switches the HUD's key prompt instead): 1, or -1 for a slot
// of 128 or above or one that holds no usable cursor.
int setActiveCursor(uint8_t slot);
// The colour the frames draw the active cursor in, each channel truncated to 0..255.
void setAimColor(const ARGBColor& colour);
// The colour of the crosshair over a target that can be selected, packed the same way.
void setSelectAimColor(const ARGBColor& colour);
// A script colour packed as a << 24 | r << 16 | g << 8 | b, each channel truncated and held within 0..255.
[[nodiscard]] uint32_t PackARGBColor(const ARGBColor& colour);

// The active cursor slot (1 is the crosshair) and the aim colour (ARGB, opaque white until a script sets it).
extern int32_t ActiveCursorSlot;
extern uint32_t AimColour;
// The crosshair's colour over a selectable target (ARGB, opaque white until a script sets it).
extern uint32_t SelectAimColour;
// Draws the texture of cursor `slot` at its own size with its top-left corner at (x, y), or centred on it,
// tinted by `colour`; nothing for an empty slot or one outside the table. Blending is the caller's.
void DrawCursorSlot(int slot, float x, float y, bool centred, uint32_t colour);
// Pixels the frame adds to the mouse position where it draws the pointer (0, 0 until a script sets them).
extern int32_t CursorOffsets[2];
void setCursorOffsets(int x, int y);
// Empties the table (shut-down and tests); the textures stay with the model-texture table.
void ClearCursorTable();
