/*
 * Turns raw keyboard and mouse snapshots into game actions through a table that gives each action
 * a one-byte control code. PollInputDevices refreshes the snapshots; UpdateMouseButtonEdges and
 * UpdateActionInput then compare them with latches kept between frames to find new presses, and
 * the query functions read the result. The state is global and the updates expect one run per
 * frame: a second UpdateActionInput would wipe the key edges found by the first.
 * UpdateMouseButtonEdges has to precede UpdateZoomActionEdge, which copies its results.
 */
#include "core/action_input.h"

#include "core/LogMgr.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/text_tables.h"
#include "menu/console_vars.h"
#include "persons/console_vars.h"
#include "sound/console_vars.h"
#include "sound/sound.h"

#include <cstring>

uint8_t ActionKeyTable[kActionCount];
uint8_t KeyboardState[input::kKeyCount];
input::MouseSnapshot MouseState;
uint8_t KeyLatch[input::kKeyCount];
uint8_t ActionPressed[kActionCount];
int32_t MouseClicked[3];
int32_t MouseButtonLatch[3];
uint8_t ZoomActionPressed;
uint8_t ZoomActionLatch;
std::map<unsigned, std::u16string> KeyTokenNames;

namespace {

constexpr int kFirstEdgeKey = 2; // 0 and 1 (Escape) never press an action
constexpr int kLastKey = 237;
constexpr int kQuickLoadAction = 25;
constexpr int kConsoleAction = 64;
constexpr int kZoomAction = 34;
// A device that keeps failing is read at most this often per frame.
constexpr int kMaxReadAttempts = 3;

// Remembers that the last poll failed, so that an outage is logged once and not every frame.
struct DeviceHealth {
    bool failing = false;
};
DeviceHealth g_keyboardHealth;
DeviceHealth g_mouseHealth;

// Bit 0x80 marks a pressed key. The index is not checked; the callers here stay within
// 0..kLastKey.
bool IsKeyDown(int code)
{
    return (KeyboardState[code] & 0x80) != 0;
}
bool IsButtonDown(int button)
{
    return (MouseState.buttons[button] & 0x80) != 0;
}

// Whether the control is held this frame, without any lock.
bool IsControlHeld(uint8_t code)
{
    if (code <= kLastKey)
        return IsKeyDown(code);
    switch (code) {
    case kControlWheelForward:
        // The wheel has no held state: it counts as held just in frames whose snapshot carries
        // motion.
        return MouseState.z > 0;
    case kControlWheelBack:
        return MouseState.z < 0;
    case kControlMouseLeft:
        return IsButtonDown(0);
    case kControlMouseRight:
        return IsButtonDown(1);
    case kControlMouseMiddle:
        return IsButtonDown(2);
    // Codes 243..255, kControlUnbound among them, are never held.
    default:
        return false;
    }
}

// Guards the index into the 128-entry tables. It also rejects kNoAction, so the answer of
// ActionFromName for an unknown name can be passed to the queries without reading past the end.
bool CheckAction(int action, const char* caller)
{
    if (action >= 0 && action < kActionCount)
        return true;
    LOG_ERROR("%s: action %d is outside 0..%d", caller, action, kActionCount - 1);
    return false;
}

// Results that another read would not change: success, or an error that acquiring cannot cure.
bool Stops(input::DeviceResult result)
{
    return result == input::DeviceResult::kOk || result == input::DeviceResult::kInvalidParam
        || result == input::DeviceResult::kNotInitialized;
}

bool NeedsAcquire(input::DeviceResult result)
{
    return result == input::DeviceResult::kInputLost || result == input::DeviceResult::kNotAcquired;
}

// Reads one device until it answers, acquiring it when it was lost; never more than kMaxReadAttempts.
template <typename Read, typename Acquire>
bool PollDevice(Read read, Acquire acquire, DeviceHealth& health, const char* device)
{
    input::DeviceResult result = input::DeviceResult::kOtherError;
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        // If the first read answers kInputLost, the device is acquired and the second read can
        // succeed, which ends the loop after two attempts. Other errors are retried without
        // acquiring.
        result = read();
        if (Stops(result))
            break;
        if (NeedsAcquire(result))
            acquire();
    }
    bool ok = result == input::DeviceResult::kOk;
    // A success clears the flag, so the next outage is logged again.
    if (!ok && !health.failing)
        LOG_WARNING("Input: the %s cannot be read; keeping its last state", device);
    health.failing = !ok;
    return ok;
}

// Row of a table searched both ways, by name and by number. The first match wins, so a duplicate
// would hide the later row.
struct ActionName {
    const char* name;
    int action;
};
// In the order ActionFromName compares them.
const ActionName kActionNames[] = {
    { "forward", 0 },
    { "backward", 1 },
    { "left", 2 },
    { "right", 3 },
    { "attack", 6 },
    { "use", 8 },
    { "running", 35 },
    { "block", 48 },
    { "PDA", 50 },
    { "nextSubject", 85 },
    { "prevSubject", 86 },
    { "whistle", 15 },
    { "flashlight", 44 },
    { "first_aid", 38 },
    { "first_aid_big", 39 },
    { "heat_visor", 37 },
    { "Fiziostimulyator", 36 },
    { "mine", 42 },
    { "regenerator", 41 },
    { "armor", 40 },
    { "useTools", 46 },
    { "quickSave", 24 },
    { "quickLoad", 25 },
    { "screenshoot", 12 },
    { "jump", 5 },
    { "crouch", 4 },
};

} // namespace

// An already installed back end is kept, which lets a caller choose one beforehand. The bindings
// and the mouse state are not touched.
int32_t InitDirectInput()
{
    std::memset(KeyboardState, 0, sizeof(KeyboardState));
    std::memset(KeyLatch, 0, sizeof(KeyLatch));
    std::memset(ActionPressed, 0, sizeof(ActionPressed));
    if (!input::GetBackend())
        input::SetBackend(input::CreateSdlBackend());
    return 0;
}

int AcquireInput()
{
    input::Backend* backend = input::GetBackend();
    if (!backend || !backend->HasMouse())
        return 1;
    if (AppActive) {
        backend->AcquireMouse();
        backend->AcquireKeyboard();
    } else {
        backend->Unacquire();
    }
    return 0;
}

void ReleaseDirectInput()
{
    // Unacquire has to run while the back end is still installed, so it precedes
    // SetBackend(nullptr).
    if (input::Backend* backend = input::GetBackend())
        backend->Unacquire();
    input::SetBackend(nullptr);
}

void PollInputDevices()
{
    input::Backend* backend = input::GetBackend();
    if (!backend)
        return;
    // Read into copies, so that a failed read leaves the last good state untouched.
    uint8_t keys[input::kKeyCount];
    std::memcpy(keys, KeyboardState, sizeof(keys));
    if (PollDevice([&] { return backend->ReadKeyboard(keys); }, [&] { backend->AcquireKeyboard(); }, g_keyboardHealth,
            "keyboard"))
        std::memcpy(KeyboardState, keys, sizeof(keys));

    // The keyboard is handled first, so a machine without a mouse still gets its keys.
    if (!backend->HasMouse())
        return;
    input::MouseSnapshot mouse = MouseState;
    if (PollDevice(
            [&] { return backend->ReadMouse(mouse); }, [&] { backend->AcquireMouse(); }, g_mouseHealth, "mouse")) {
        MouseState = mouse;
    } else {
        // The buttons stay as they were; repeating the last motion would keep turning the view.
        MouseState.x = MouseState.y = MouseState.z = 0;
    }
}

// A button held for three frames gives MouseClicked 1, 0, 0 while the latch reads 1, 1, 1; letting
// go clears both.
void UpdateMouseButtonEdges()
{
    for (int button = 0; button < 3; ++button) {
        if (IsButtonDown(button)) {
            MouseClicked[button] = MouseButtonLatch[button] == 0;
            MouseButtonLatch[button] = 1;
        } else {
            MouseClicked[button] = 0;
            MouseButtonLatch[button] = 0;
        }
    }
}

void UpdateActionInput()
{
    // Rewritten on every call, so these bindings win over whatever was loaded or rebound into the
    // same slots.
    ActionKeyTable[64] = 0x29;
    // Code 1 lies below kFirstEdgeKey, so action 63 gets no press edge; the held queries still see
    // it.
    ActionKeyTable[63] = 0x01;
    static const uint8_t keypad[10] = { 0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49 };
    std::memcpy(ActionKeyTable + 70, keypad, sizeof(keypad));
    ActionKeyTable[80] = 0x9C;
    ActionKeyTable[81] = 0x53;
    ActionKeyTable[82] = 0x4E;
    ActionKeyTable[83] = 0x4A;

    std::memset(ActionPressed, 0, sizeof(ActionPressed));
    // The latch belongs to the key, not the action: two actions bound to one key both fire in the
    // frame it goes down. Latches are updated before the console test, so a key pressed while the
    // console is open does not fire when the console closes.
    for (int code = kFirstEdgeKey; code <= kLastKey; ++code) {
        if (!IsKeyDown(code)) {
            KeyLatch[code] = 0;
            continue;
        }
        if (KeyLatch[code])
            continue;
        KeyLatch[code] = 1;
        for (int action = 0; action < kActionCount; ++action)
            if (ActionKeyTable[action] == code)
                ActionPressed[action] = 1;
    }

    if (ActionPressed[kConsoleAction])
        ConsoleOpen = !ConsoleOpen;
    // The press that opens the console also discards the other edges of that frame.
    if (ConsoleOpen) {
        std::memset(ActionPressed, 0, sizeof(ActionPressed));
        return;
    }

    // Codes 238..242 lie outside the key loop, so their entries are filled here, from the held
    // state and not from an edge.
    for (int action = 0; action < kActionCount; ++action) {
        uint8_t code = ActionKeyTable[action];
        if (code >= kControlWheelForward && code <= kControlMouseMiddle)
            ActionPressed[action] = IsControlHeld(code);
    }

    if (ActionPressed[31])
        ObjectivesShown = !ObjectivesShown;
    if (ActionPressed[32])
        SelectNextObjective();
    if (ActionPressed[33])
        SelectPrevObjective();

    if (ActionPressed[44] && FlashlightAvailable) {
        // Flipped before the sound is chosen, so the voice matches the new state.
        FlashlightOn = !FlashlightOn;
        PlayVoice3D(FlashlightOn ? FlashlightOnVoice : FlashlightOffVoice, 0, 0, CameraPosition);
    }
}

// While HeroHandsDisabled is set, both zoom values keep what they last held.
void UpdateZoomActionEdge()
{
    if (HeroHandsDisabled)
        return;
    uint8_t code = ActionKeyTable[kZoomAction];
    if (code >= kControlMouseLeft && code <= kControlMouseMiddle) {
        int button = code - kControlMouseLeft;
        ZoomActionPressed = uint8_t(MouseClicked[button]);
        ZoomActionLatch = uint8_t(MouseButtonLatch[button]);
        return;
    }
    // Keys and the wheel use the zoom action's own latch: the first held frame gives 1, the
    // following ones 0.
    if (IsControlHeld(code)) {
        ZoomActionPressed = ZoomActionLatch == 0;
        ZoomActionLatch = 1;
    } else {
        ZoomActionPressed = 0;
        ZoomActionLatch = 0;
    }
}

bool IsActionDown(int action)
{
    if (!CheckAction(action, "IsActionDown"))
        return false;
    // Quick load keeps working while the console is open or the hero's control is disabled.
    if ((ConsoleOpen || MainHeroControlDisabled) && action != kQuickLoadAction)
        return false;
    return IsControlHeld(ActionKeyTable[action]);
}

bool IsActionHeld(int action)
{
    if (!CheckAction(action, "IsActionHeld") || ConsoleOpen)
        return false;
    return IsControlHeld(ActionKeyTable[action]);
}

// Key edges come from ActionPressed, wheel and buttons straight from the mouse state. A held
// button counts in its first frame, while the wheel counts again in each frame with motion.
bool IsActionPressed(int action)
{
    if (!CheckAction(action, "IsActionPressed"))
        return false;
    uint8_t code = ActionKeyTable[action];
    if (code <= kLastKey)
        return ActionPressed[action] != 0;
    switch (code) {
    case kControlWheelForward:
        return MouseState.z > 0;
    case kControlWheelBack:
        return MouseState.z < 0;
    case kControlMouseLeft:
        return MouseClicked[0] != 0;
    case kControlMouseRight:
        return MouseClicked[1] != 0;
    case kControlMouseMiddle:
        return MouseClicked[2] != 0;
    default:
        return false;
    }
}

// Adds the console and hero-control locks, which IsActionPressed does not test itself.
bool IsAction5Pressed()
{
    if (ConsoleOpen || MainHeroControlDisabled)
        return false;
    return IsActionPressed(5);
}

// The lowest key code wins, then the buttons left, right, middle, then the wheel. Keys are tested
// as held, so a key kept down is returned on every call. The scan starts at 2, so Escape cannot be
// bound and 0 is free to mean none.
uint8_t GetPressedKeyCode()
{
    if (ConsoleOpen)
        return 0;
    for (int code = kFirstEdgeKey; code <= kLastKey; ++code)
        if (IsKeyDown(code))
            return uint8_t(code);
    for (int button = 0; button < 3; ++button)
        if (MouseClicked[button])
            return uint8_t(kControlMouseLeft + button);
    if (MouseState.z > 0)
        return kControlWheelForward;
    if (MouseState.z < 0)
        return kControlWheelBack;
    return 0;
}

// The match is exact and case-sensitive: "PDA" gives 50, "pda" gives kNoAction.
int ActionFromName(const std::string& name)
{
    for (const auto& entry : kActionNames)
        if (name == entry.name)
            return entry.action;
    return kNoAction;
}

std::string ActionToName(int action)
{
    for (const auto& entry : kActionNames)
        if (entry.action == action)
            return entry.name;
    return std::string();
}

void LoadKeyTokens()
{
    KeyTokenNames.clear();
    char16_t text[kUniTextLength];
    // Blank entries are not stored and fall back to the unbound name on lookup. The loop stops
    // before 255, whose name is fixed below.
    for (unsigned code = 0; code < kControlUnbound; ++code) {
        textFromUniFile("txt/key_tokens.txt", int(code), text);
        if (text[0] != 0)
            KeyTokenNames[code] = text;
    }
    KeyTokenNames[kControlUnbound] = u"unbinded";
}

std::u16string GetKeyCodeName(unsigned code)
{
    // find, unlike operator[], does not insert an empty name for an unknown code.
    auto it = KeyTokenNames.find(code);
    if (it != KeyTokenNames.end())
        return it->second;
    it = KeyTokenNames.find(kControlUnbound);
    // The literal serves lookups made before LoadKeyTokens has filled the map.
    return it != KeyTokenNames.end() ? it->second : std::u16string(u"unbinded");
}

std::u16string GetActionKeyName(int action)
{
    if (!CheckAction(action, "GetActionKeyName"))
        return GetKeyCodeName(kControlUnbound);
    return GetKeyCodeName(ActionKeyTable[action]);
}

void ResetActionInputForTests()
{
    // Bindings become 0, not kControlUnbound, so every action then reads key 0.
    std::memset(ActionKeyTable, 0, sizeof(ActionKeyTable));
    std::memset(KeyboardState, 0, sizeof(KeyboardState));
    MouseState = input::MouseSnapshot {};
    std::memset(KeyLatch, 0, sizeof(KeyLatch));
    std::memset(ActionPressed, 0, sizeof(ActionPressed));
    std::memset(MouseClicked, 0, sizeof(MouseClicked));
    std::memset(MouseButtonLatch, 0, sizeof(MouseButtonLatch));
    ZoomActionPressed = ZoomActionLatch = 0;
    KeyTokenNames.clear();
    // Resets the failure flags too, so the next failed poll logs its warning again.
    g_keyboardHealth = {};
    g_mouseHealth = {};
}
