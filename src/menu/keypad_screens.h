// The keypad screens that level triggers open over the running game (DeadScreenMode 1 to 4): a choice among four
// answers and three tile keypads. A right answer or combination sets a level counter. Main thread, per frame.
#pragma once

#include <cstdint>

// Combinations of tile numbers, compared in order: modes 2 and 4 three tiles, mode 3 five.
extern const uint16_t KeypadCombinationMode2[3];
extern const uint16_t KeypadCombinationMode3[5];
extern const uint16_t KeypadCombinationMode4[3];

// The state of the open screen.
struct KeypadState {
    uint8_t awaitingAnswer = 1;
    uint8_t chosenAnswer = 0; // 1..4, 0 none
    uint8_t blink = 1;
    float blinkTime = 0;
    float scanY = 0; // screen pixels
    uint8_t pickedCount = 0;
    uint16_t picked[5] = {};
    int32_t builtMode = 0; // the mode the layout was built for, 0 none
    uint16_t digitsHeld = 0; // bit d: digit key d was held in the last frame (the three-key pads)
};
extern KeypadState Keypad;

// Sprites 400 to 409 and, for the keypads, the tiles' sprites and hot rectangles; resets the answer and the picks.
void BuildKeypadLayout();
// One frame of the open screen; the layout is built when a screen has just opened.
void DrawKeypadScreen();
// Called every menu frame while no screen is open: the next screen builds its layout afresh.
void ForgetKeypadLayout();
