// Sprites and hot rectangles of the 2D screens, authored for a 1024 x 768 screen.
#pragma once

#include <cstdint>

namespace gfx {
class Texture;
}

struct MenuSprite {
    int32_t slot = 0; // index into InterfaceTextures
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t extra[2] = { 0, 0 };
};
struct MenuHotRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
constexpr int kMenuSpriteCount = 1024;
constexpr int kMenuHotRectCount = 512;
extern MenuSprite MenuSprites[kMenuSpriteCount];
extern MenuHotRect MenuHotRects[kMenuHotRectCount];

// Stores a sprite record, each float truncated toward zero; an index outside the table is logged and ignored.
void SetMenuSprite(int index, int32_t interfaceTexture, float x, float y, float width, float height);
// The texture of a sprite's interface slot; null for a slot outside the table or one that holds no texture.
gfx::Texture* MenuSpriteTexture(const MenuSprite& sprite);
// Stores a hot rectangle in screen pixels; an index outside the table is logged and ignored.
void SetMenuHotRect(int index, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Per-frame entry point of the menu work, after the HUD and its texts.
void MainMenu();
// The menu frame: updates the GUI manager and drives the game menu while the menu is up.
void GameMenuFrame();
// Backslashes become slashes, in place.
void NormalizePathSeparators(char* path);
// The file name of path without folder and extension into out; out is left unchanged when path has no
// folder, no extension or a name shorter than two characters. path is cut after its extension's third
// character.
void GetFileBaseName(char* path, char* out);
