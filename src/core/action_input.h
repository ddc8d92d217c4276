// Action input: the keyboard and mouse snapshots of the frame, the binding of the 128 actions to
// control codes, press edges, the fixed bindings, and the names of actions and keys.
#pragma once

#include "platform/input/input.h"

#include <cstdint>
#include <map>
#include <string>

constexpr int kActionCount = 128;
constexpr int kNoAction = 128; // ActionFromName of an unknown name

// Control codes: 0..237 keys, then the wheel and the three mouse buttons; 243..254 nothing; 255 unbound.
enum ControlCode : uint8_t {
    kControlWheelForward = 238,
    kControlWheelBack = 239,
    kControlMouseLeft = 240,
    kControlMouseRight = 241,
    kControlMouseMiddle = 242,
    kControlUnbound = 255,
};

extern uint8_t ActionKeyTable[kActionCount]; // action -> control code (saved in config.cfg)
extern uint8_t KeyboardState[input::kKeyCount];
extern input::MouseSnapshot MouseState;
extern uint8_t KeyLatch[input::kKeyCount];
extern uint8_t ActionPressed[kActionCount];
extern int32_t MouseClicked[3]; // left, right, middle: 1 in the frame the button went down
extern int32_t MouseButtonLatch[3]; // 1 while the button is held
extern uint8_t ZoomActionPressed;
extern uint8_t ZoomActionLatch;
extern std::map<unsigned, std::u16string> KeyTokenNames;

// Clears the state and opens the devices (the SDL back end unless one is installed); 0 on success.
int32_t InitDirectInput();
// 1 when there is no mouse; otherwise acquires (AppActive set) or releases both devices and answers 0.
int AcquireInput();
// Releases the devices.
void ReleaseDirectInput();
// Reads both devices once. A device that stays unreadable keeps its previous keys and buttons.
void PollInputDevices();
void UpdateMouseButtonEdges();
// The per-frame mapping: fixed bindings, press edges, the console toggle and the actions handled here.
void UpdateActionInput();
void UpdateZoomActionEdge();

// Both false for an action outside 0..127 (logged).
bool IsActionDown(int action);
// Whether the action's control is held, ignoring the hero-control lock (false while the console is open, and
// for an action outside 0..127): the driving keys while the vehicle holds the hero's control.
bool IsActionHeld(int action);
bool IsActionPressed(int action);
bool IsAction5Pressed();
// The control to bind while rebinding, or 0 when none is active.
uint8_t GetPressedKeyCode();
int ActionFromName(const std::string& name);
std::string ActionToName(int action);

// Reads the key names from "txt/key_tokens.txt" (lines 0..254) and names 255 "unbinded".
void LoadKeyTokens();
std::u16string GetKeyCodeName(unsigned code);
std::u16string GetActionKeyName(int action);

// Tests only: clears every array, latch and flag of the action input.
void ResetActionInputForTests();
