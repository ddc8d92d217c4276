#include "menu/keypad_screens.h"

#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/game_menu.h"
#include "menu/menu_sprites.h"
#include "menu/trigger_screens.h"
#include "render/sprites.h"
#include "render/texture_tables.h"
#include "world/game_flags.h"

#include <algorithm>

// The tile numbers the level content expects; a keypad's picture shows where they lie.
const uint16_t KeypadCombinationMode2[3] = { 300, 304, 308 };
const uint16_t KeypadCombinationMode3[5] = { 301, 305, 303, 310, 317 };
const uint16_t KeypadCombinationMode4[3] = { 306, 304, 302 };

KeypadState Keypad;
// The open screen (1 to 4, 0 for none) and the level counter that receives its answer.
int32_t DeadScreenMode = 0;
int32_t OverlayResultCounter = 0;

namespace {

constexpr int kSlot = 14;
constexpr int kBackground = 400;
constexpr int kScanLine = 401;
constexpr int kFirstTile = 300;
constexpr int kFirstPickSlot = 350;
constexpr uint32_t kKeypadWhite = 0xFFFFFFFFu;
// Shown in slot 14 while a screen is open and the slot is empty (slot 14 otherwise holds the death screen).
const char* const kKeypadTexture = "textures/Interface/keypad.dds";
constexpr int kKey1 = 2; // key codes of the keys 1 to 8 follow one another

struct TileLayout {
    int rows, columns;
    int tileWidth, tileHeight;
    int cornerX, cornerY; // the first tile, 800 x 600 units
    int pickX, pickY, pickStep; // where the picks are shown
    int picks; // slots for picks
};
constexpr TileLayout kWideKeypad { 4, 7, 107, 86, 26, 226, 92, 26, 126, 5 }; // mode 3
constexpr TileLayout kSmallKeypad { 3, 3, 107, 119, 240, 225, 240, 36, 107, 3 }; // modes 2 and 4

float ScaleX()
{
    return ScreenWidth * 0.00125f;
}
float ScaleY()
{
    return ScreenHeight * 0.0016666667f;
}

const TileLayout& LayoutOf(int mode)
{
    return mode == 3 ? kWideKeypad : kSmallKeypad;
}

void DrawScreenSprite(int index, float x, float y, uint8_t blendKind)
{
    const MenuSprite& s = MenuSprites[index];
    if (gfx::Texture* t = MenuSpriteTexture(s))
        DrawSprite(t, x, y, &s.x, blendKind, 0, kKeypadWhite, ScaleX(), ScaleY(), 0, 0, false);
}

void SetCounter(int index)
{
    if (index < 0 || index >= kGameFlagCount) {
        LOG_ERROR("keypad screen: level counter %d is out of range", index);
        return;
    }
    LevelCounters[index] = 1;
}

void CloseScreen()
{
    DeadScreenMode = 0;
    Keypad.builtMode = 0;
    ReleaseDeadScreenTexture();
}

bool PicksMatch(const uint16_t* combination, int length)
{
    return Keypad.pickedCount == length && std::equal(combination, combination + length, Keypad.picked);
}

void RunAnswerScreen()
{
    int answer = -1;
    for (int n = 1; n <= 8 && answer < 0; ++n)
        if (KeyboardState[kKey1 + n - 1] & 0x80)
            answer = n - 1;
    if (Keypad.awaitingAnswer && answer >= 0 && answer <= 3) {
        Keypad.awaitingAnswer = 0;
        Keypad.chosenAnswer = uint8_t(answer + 1);
        Keypad.blinkTime = GameTime;
    }
    const int k = Keypad.chosenAnswer;
    if (k >= 1 && k <= 4) {
        DrawScreenSprite(400 + 2 * k, 0, 320 * ScaleY(), 1);
        if (Keypad.blink)
            DrawScreenSprite(401 + 2 * k, 219 * ScaleX(), 400 * ScaleY(), 1);
        if (k == 1)
            SetCounter(103);
        else if (k == 2)
            SetCounter(104);
        else if (k == 4)
            SetCounter(OverlayResultCounter);
    }
    if (GameTime - Keypad.blinkTime > 0.25f) {
        Keypad.blink = !Keypad.blink;
        Keypad.blinkTime = GameTime;
    }
    DrawScreenSprite(kScanLine, 0, Keypad.scanY, 1);
    Keypad.scanY += 4 * FrameTiming.speedFactor;
    if (Keypad.scanY > ScreenHeight)
        Keypad.scanY = -50 * ScaleY();
}

bool CursorOn(int rect)
{
    const MenuHotRect& r = MenuHotRects[rect];
    return MouseX >= r.left && MouseX <= r.right && MouseY >= r.top && MouseY <= r.bottom;
}

// The digit keys 1 to 9 that are held now (bit d for digit d), on the main row or the number pad.
uint16_t DigitKeysHeld()
{
    static constexpr uint8_t kPadDigit[9] = { 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49 };
    uint16_t held = 0;
    for (int d = 1; d <= 9; ++d)
        if ((KeyboardState[kKey1 + d - 1] & 0x80) || (KeyboardState[kPadDigit[d - 1]] & 0x80))
            held = uint16_t(held | 1u << d);
    return held;
}

// A tile pressed on an open keypad; true when the press closed the screen.
bool PressTile(int mode, int tile)
{
    if (mode == 3) {
        if (tile == 320 || tile == 326 || tile == 327) {
            if (PicksMatch(KeypadCombinationMode3, 5))
                SetCounter(100);
            CloseScreen();
            return true;
        }
        if (Keypad.pickedCount < 5)
            Keypad.picked[Keypad.pickedCount++] = uint16_t(tile);
        return false;
    }
    Keypad.picked[Keypad.pickedCount++] = uint16_t(tile);
    if (Keypad.pickedCount < 3)
        return false;
    if (PicksMatch(mode == 2 ? KeypadCombinationMode2 : KeypadCombinationMode4, 3))
        SetCounter(mode == 2 ? 133 : 101);
    CloseScreen();
    return true;
}

void RunKeypad(int mode)
{
    const TileLayout& l = LayoutOf(mode);
    for (int i = 0; i < Keypad.pickedCount && i < l.picks; ++i) {
        const MenuHotRect& r = MenuHotRects[kFirstPickSlot + i];
        DrawScreenSprite(Keypad.picked[i], float(r.left), float(r.top), 1);
    }
    // The three-key pads show the digits 1 to 9 on their tiles, row by row: a digit key going down presses its
    // tile as a click would.
    if (mode != 3) {
        const uint16_t held = DigitKeysHeld(), pressed = uint16_t(held & ~Keypad.digitsHeld);
        Keypad.digitsHeld = held;
        for (int d = 1; d <= 9; ++d)
            if ((pressed & 1u << d) && PressTile(mode, kFirstTile + d - 1))
                return;
    }
    if (!MouseClicked[0])
        return;
    const int tiles = l.rows * l.columns;
    for (int tile = kFirstTile; tile < kFirstTile + tiles; ++tile)
        if (CursorOn(tile) && PressTile(mode, tile))
            return;
}

} // namespace

void BuildKeypadLayout()
{
    const float sx = ScaleX(), sy = ScaleY();
    Keypad.awaitingAnswer = 1;
    Keypad.chosenAnswer = 0;
    SetMenuSprite(kBackground, kSlot, 0, 0, 800, 600);
    SetMenuSprite(kScanLine, kSlot, 0, 974, 800, 50);
    for (int k = 0; k < 4; ++k) {
        SetMenuSprite(402 + 2 * k, kSlot, 0, float(600 + 81 * k), 241, 81);
        SetMenuSprite(403 + 2 * k, kSlot, 243, float(600 + 75 * k), 362, 75);
    }
    const int mode = DeadScreenMode;
    if (mode < 2 || mode > 4)
        return;
    Keypad.pickedCount = 0;
    Keypad.digitsHeld = DigitKeysHeld(); // a key held as the screen opens presses nothing
    const TileLayout& l = LayoutOf(mode);
    const int w = int(float(l.tileWidth) * sx), h = int(float(l.tileHeight) * sy);
    const int left = int(float(l.cornerX) * sx), top = int(float(l.cornerY) * sy);
    for (int r = 0; r < l.rows; ++r) {
        for (int c = 0; c < l.columns; ++c) {
            const int tile = kFirstTile + r * l.columns + c;
            SetMenuSprite(tile, kSlot, float(l.tileWidth * c), float(600 + l.tileHeight * r), float(l.tileWidth),
                float(l.tileHeight));
            // Edges are inclusive: a tile spans w x h pixels, so that neighbours share no border pixel.
            SetMenuHotRect(tile, left + c * w, top + r * h, left + c * w + w - 1, top + r * h + h - 1);
        }
    }
    for (int i = 0; i < l.picks; ++i) {
        const int x = int(float(l.pickX + l.pickStep * i) * sx), y = int(float(l.pickY) * sy);
        SetMenuHotRect(kFirstPickSlot + i, x, y, x + w - 1, y + h - 1);
    }
}

void ForgetKeypadLayout()
{
    Keypad.builtMode = 0;
}

void DrawKeypadScreen()
{
    const int mode = DeadScreenMode;
    if (mode < 1 || mode > 4)
        return;
    if (Keypad.builtMode != mode) {
        if (InterfaceTextures[kSlot] == -1)
            InterfaceTextures[kSlot]
                = CreateMdlTexture(kKeypadTexture, 0, 0, 0, gfx::FMT_UNKNOWN, false, false, 0, false);
        BuildKeypadLayout();
        Keypad.builtMode = mode;
    }
    DrawScreenSprite(kBackground, 0, 0, 0);
    if (mode == 1)
        RunAnswerScreen();
    else
        RunKeypad(mode);
}
