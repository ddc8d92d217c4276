// The one-time scene set-up: every table of the game in its starting state, the renderer's fixed
// textures, sprites, cursors, programs and effects, the console, and the start of play.
#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstdint>

// Runs once at start-up after the device and the start-up fonts exist; returns 0.
int App_OneTimeSceneInit();

// A sprite of the 2D screens: index, interface texture and rectangle.
struct MenuSpriteRect {
    int index;
    int32_t texture;
    float x, y, width, height;
};
// The fixed sprites in the order they are set (the list rows 50..57 come with their hot rectangles).
const MenuSpriteRect* MenuSpriteTable(int* count);
// Hot rectangle of list row j (0..7) on a screen of that size.
gfx::Rect MenuListRowRect(int row, float screenWidth, float screenHeight);

// The six box quads of the lightmap baker: 24 vertices of x, y, z, u, v.
extern const float kBakeBoxQuads[24][5];
