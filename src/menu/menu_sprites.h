// Sprites and hot rectangles of the 2D screens.
#pragma once

#include <cstdint>

// Sprite index: a rectangle of an interface texture.
void SetMenuSprite(int index, int32_t interfaceTexture, float x, float y, float width, float height);
// Hot rectangle index in screen pixels.
void SetMenuHotRect(int index, int32_t left, int32_t top, int32_t right, int32_t bottom);
