// The sliding items of the 2D menu pages, the save-slot preview those pages show, their bitmap text and the
// menu's typed text fields.
#pragma once

#include <cstddef>
#include <cstdint>

// One item of the 2D menu: a sprite (or a text caption) that slides in from the right to its rest position and
// out again. Positions and the hit rectangle are screen pixels; SetupMenuItem scales them from 1024 x 768.
struct MenuItem {
    float slideOutX = 0.0f;
    float restX = 0.0f;
    int32_t hit[4] = {}; // left, top, right, bottom
    int32_t sprite = 0;
    int32_t alternateSprite = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint8_t isText = 0;
    char caption[129] = {};
    float x = 0.0f;
    float y = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t showAlternate = 0;
    uint8_t hasLink = 0;
    MenuItem* link = nullptr;
    uint8_t hoverOnly = 0;
    uint8_t visible = 0;
    float speed = 0.0f; // screen pixels per frame unit
    uint8_t slidingOut = 0;
    uint8_t blendKind = 0;
};

constexpr int kMenuItemCount = 64;
extern MenuItem MenuItems[kMenuItemCount];

// Lays an item out: the hit rectangle (design units; null for none) and positions scaled to the screen, the
// sprites and the hover-only flag stored, the colour opaque white, no link, no caption, visible.
void SetupMenuItem(MenuItem& item, const int32_t* hitRect, float startX, float y, float slideOutX, float restX,
    int32_t sprite, int32_t alternateSprite, bool hoverOnly);
// Moves a visible item one step towards its rest x (or its slide-out x) and draws it.
void DrawMenuItem(MenuItem& item);
// The item is visible and the pointer lies inside its hit rectangle, edges included.
bool MenuItemHit(const MenuItem& item);

// The save slot the 2D pages have selected (1 at start) and its preview in model-texture slot 1023.
constexpr int32_t kSavePreviewTextureSlot = 1023;
extern int32_t SelectedSaveSlot;
// Makes the slot the selected one and loads its preview "scr.dds" when the slot holds a saved game.
void SelectSaveSlot(int32_t slot);
// The model texture of a slot stretched over a screen rectangle (v to 0.5 for a texture that is not square).
void DrawTextureStretched(int32_t slot, float left, float top, float right, float bottom);

// The background of the current 2D menu page: an interface-texture index (-1 none) and its source rectangle.
extern int32_t MenuBackgroundTexture;
extern int32_t MenuBackgroundRect[4];

// One typed character into a text field of `capacity` bytes: backspace removes the last character, CR ends the
// editing (true), other characters are appended while there is room.
bool TextInputChar(char* buffer, std::size_t capacity, char c);
// The menu's text fields that take typed characters while their edit byte is set.
enum MenuTextField { kFieldPlayerName, kFieldSecondName, kFieldLongText, kFieldShortA, kFieldShortB, kFieldNote };
constexpr int kMenuTextFieldCount = 6;
extern uint8_t MenuTextFieldEditing[kMenuTextFieldCount];
// The buffer of a field (PlayerName and SecondName for the first two).
char* MenuTextFieldBuffer(int field);
