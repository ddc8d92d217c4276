// The real input back end: SDL2 scan codes mapped to the game's key codes, relative mouse mode while
// the mouse is acquired, the wheel as the z axis. Events reach it through FeedEvent from the window loop.
#include "platform/input/input.h"
#include "platform/input/sdl_events.h"

#include <SDL.h>
#include <cstring>
#include <utility>

namespace input {

namespace {

// SDL scan code (USB-HID usage) -> the game's key code.
constexpr std::pair<int, uint8_t> kScancodeMap[] = {
    { SDL_SCANCODE_ESCAPE, 0x01 },
    { SDL_SCANCODE_1, 0x02 },
    { SDL_SCANCODE_2, 0x03 },
    { SDL_SCANCODE_3, 0x04 },
    { SDL_SCANCODE_4, 0x05 },
    { SDL_SCANCODE_5, 0x06 },
    { SDL_SCANCODE_6, 0x07 },
    { SDL_SCANCODE_7, 0x08 },
    { SDL_SCANCODE_8, 0x09 },
    { SDL_SCANCODE_9, 0x0A },
    { SDL_SCANCODE_0, 0x0B },
    { SDL_SCANCODE_MINUS, 0x0C },
    { SDL_SCANCODE_EQUALS, 0x0D },
    { SDL_SCANCODE_BACKSPACE, 0x0E },
    { SDL_SCANCODE_TAB, 0x0F },
    { SDL_SCANCODE_Q, 0x10 },
    { SDL_SCANCODE_W, 0x11 },
    { SDL_SCANCODE_E, 0x12 },
    { SDL_SCANCODE_R, 0x13 },
    { SDL_SCANCODE_T, 0x14 },
    { SDL_SCANCODE_Y, 0x15 },
    { SDL_SCANCODE_U, 0x16 },
    { SDL_SCANCODE_I, 0x17 },
    { SDL_SCANCODE_O, 0x18 },
    { SDL_SCANCODE_P, 0x19 },
    { SDL_SCANCODE_LEFTBRACKET, 0x1A },
    { SDL_SCANCODE_RIGHTBRACKET, 0x1B },
    { SDL_SCANCODE_RETURN, 0x1C },
    { SDL_SCANCODE_LCTRL, 0x1D },
    { SDL_SCANCODE_A, 0x1E },
    { SDL_SCANCODE_S, 0x1F },
    { SDL_SCANCODE_D, 0x20 },
    { SDL_SCANCODE_F, 0x21 },
    { SDL_SCANCODE_G, 0x22 },
    { SDL_SCANCODE_H, 0x23 },
    { SDL_SCANCODE_J, 0x24 },
    { SDL_SCANCODE_K, 0x25 },
    { SDL_SCANCODE_L, 0x26 },
    { SDL_SCANCODE_SEMICOLON, 0x27 },
    { SDL_SCANCODE_APOSTROPHE, 0x28 },
    { SDL_SCANCODE_GRAVE, 0x29 },
    { SDL_SCANCODE_LSHIFT, 0x2A },
    { SDL_SCANCODE_BACKSLASH, 0x2B },
    { SDL_SCANCODE_NONUSHASH, 0x2B },
    { SDL_SCANCODE_Z, 0x2C },
    { SDL_SCANCODE_X, 0x2D },
    { SDL_SCANCODE_C, 0x2E },
    { SDL_SCANCODE_V, 0x2F },
    { SDL_SCANCODE_B, 0x30 },
    { SDL_SCANCODE_N, 0x31 },
    { SDL_SCANCODE_M, 0x32 },
    { SDL_SCANCODE_COMMA, 0x33 },
    { SDL_SCANCODE_PERIOD, 0x34 },
    { SDL_SCANCODE_SLASH, 0x35 },
    { SDL_SCANCODE_RSHIFT, 0x36 },
    { SDL_SCANCODE_KP_MULTIPLY, 0x37 },
    { SDL_SCANCODE_LALT, 0x38 },
    { SDL_SCANCODE_SPACE, 0x39 },
    { SDL_SCANCODE_CAPSLOCK, 0x3A },
    { SDL_SCANCODE_F1, 0x3B },
    { SDL_SCANCODE_F2, 0x3C },
    { SDL_SCANCODE_F3, 0x3D },
    { SDL_SCANCODE_F4, 0x3E },
    { SDL_SCANCODE_F5, 0x3F },
    { SDL_SCANCODE_F6, 0x40 },
    { SDL_SCANCODE_F7, 0x41 },
    { SDL_SCANCODE_F8, 0x42 },
    { SDL_SCANCODE_F9, 0x43 },
    { SDL_SCANCODE_F10, 0x44 },
    { SDL_SCANCODE_NUMLOCKCLEAR, 0x45 },
    { SDL_SCANCODE_SCROLLLOCK, 0x46 },
    { SDL_SCANCODE_KP_7, 0x47 },
    { SDL_SCANCODE_KP_8, 0x48 },
    { SDL_SCANCODE_KP_9, 0x49 },
    { SDL_SCANCODE_KP_MINUS, 0x4A },
    { SDL_SCANCODE_KP_4, 0x4B },
    { SDL_SCANCODE_KP_5, 0x4C },
    { SDL_SCANCODE_KP_6, 0x4D },
    { SDL_SCANCODE_KP_PLUS, 0x4E },
    { SDL_SCANCODE_KP_1, 0x4F },
    { SDL_SCANCODE_KP_2, 0x50 },
    { SDL_SCANCODE_KP_3, 0x51 },
    { SDL_SCANCODE_KP_0, 0x52 },
    { SDL_SCANCODE_KP_PERIOD, 0x53 },
    { SDL_SCANCODE_NONUSBACKSLASH, 0x56 },
    { SDL_SCANCODE_F11, 0x57 },
    { SDL_SCANCODE_F12, 0x58 },
    { SDL_SCANCODE_F13, 0x64 },
    { SDL_SCANCODE_F14, 0x65 },
    { SDL_SCANCODE_F15, 0x66 },
    { SDL_SCANCODE_INTERNATIONAL2, 0x70 },
    { SDL_SCANCODE_INTERNATIONAL1, 0x73 },
    { SDL_SCANCODE_INTERNATIONAL4, 0x79 },
    { SDL_SCANCODE_INTERNATIONAL5, 0x7B },
    { SDL_SCANCODE_INTERNATIONAL3, 0x7D },
    { SDL_SCANCODE_KP_EQUALS, 0x8D },
    { SDL_SCANCODE_AUDIOPREV, 0x90 },
    { SDL_SCANCODE_AUDIONEXT, 0x99 },
    { SDL_SCANCODE_KP_ENTER, 0x9C },
    { SDL_SCANCODE_RCTRL, 0x9D },
    { SDL_SCANCODE_AUDIOMUTE, 0xA0 },
    { SDL_SCANCODE_MUTE, 0xA0 },
    { SDL_SCANCODE_CALCULATOR, 0xA1 },
    { SDL_SCANCODE_AUDIOPLAY, 0xA2 },
    { SDL_SCANCODE_AUDIOSTOP, 0xA4 },
    { SDL_SCANCODE_VOLUMEDOWN, 0xAE },
    { SDL_SCANCODE_VOLUMEUP, 0xB0 },
    { SDL_SCANCODE_AC_HOME, 0xB2 },
    { SDL_SCANCODE_KP_COMMA, 0xB3 },
    { SDL_SCANCODE_KP_DIVIDE, 0xB5 },
    { SDL_SCANCODE_PRINTSCREEN, 0xB7 },
    { SDL_SCANCODE_RALT, 0xB8 },
    { SDL_SCANCODE_PAUSE, 0xC5 },
    { SDL_SCANCODE_HOME, 0xC7 },
    { SDL_SCANCODE_UP, 0xC8 },
    { SDL_SCANCODE_PAGEUP, 0xC9 },
    { SDL_SCANCODE_LEFT, 0xCB },
    { SDL_SCANCODE_RIGHT, 0xCD },
    { SDL_SCANCODE_END, 0xCF },
    { SDL_SCANCODE_DOWN, 0xD0 },
    { SDL_SCANCODE_PAGEDOWN, 0xD1 },
    { SDL_SCANCODE_INSERT, 0xD2 },
    { SDL_SCANCODE_DELETE, 0xD3 },
    { SDL_SCANCODE_LGUI, 0xDB },
    { SDL_SCANCODE_RGUI, 0xDC },
    { SDL_SCANCODE_APPLICATION, 0xDD },
    { SDL_SCANCODE_POWER, 0xDE },
    { SDL_SCANCODE_SLEEP, 0xDF },
    { SDL_SCANCODE_AC_SEARCH, 0xE5 },
    { SDL_SCANCODE_AC_BOOKMARKS, 0xE6 },
    { SDL_SCANCODE_AC_REFRESH, 0xE7 },
    { SDL_SCANCODE_AC_STOP, 0xE8 },
    { SDL_SCANCODE_AC_FORWARD, 0xE9 },
    { SDL_SCANCODE_AC_BACK, 0xEA },
    { SDL_SCANCODE_COMPUTER, 0xEB },
    { SDL_SCANCODE_MAIL, 0xEC },
    { SDL_SCANCODE_MEDIASELECT, 0xED },
};

// Spreads the pair list into an array indexed by scan code, so a lookup costs one index. Scan
// codes missing from the list stay 0, which the rest of the code reads as "no key"; a listed key
// must therefore never use code 0. Two scan codes may share a code: SDL_SCANCODE_BACKSLASH and
// SDL_SCANCODE_NONUSHASH both give 0x2B.
struct ScancodeTable {
    uint8_t codes[SDL_NUM_SCANCODES] = {};
    ScancodeTable()
    {
        for (const auto& [scancode, code] : kScancodeMap)
            codes[scancode] = code;
    }
};

const ScancodeTable& Table()
{
    // Built on the first call, so the table is ready whichever caller comes first, and C++
    // guarantees that the construction runs once even with several threads.
    static const ScancodeTable table;
    return table;
}

// Guards the SDL calls that need the video subsystem. Without it the back end still keeps its
// flags and the state fed to it.
bool VideoReady()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

class SdlBackend;
// The SdlBackend constructed last, not owned here. FeedEvent needs the concrete type to reach
// Feed, which it calls through this pointer.
SdlBackend* g_sdlBackend = nullptr;

// Holds the input state between events and reads: Feed writes it, ReadKeyboard and ReadMouse copy
// it out. A byte of 0x80 means down and 0 means up. Reading needs focus first and then
// acquisition; losing focus drops both acquisitions, so the caller must acquire again after focus
// returns.
class SdlBackend : public Backend {
public:
    SdlBackend() { g_sdlBackend = this; }
    ~SdlBackend() override
    {
        // A newer back end may already have registered itself before this one dies, and its
        // pointer must survive.
        if (g_sdlBackend == this)
            g_sdlBackend = nullptr;
        // Gives the pointer back to the desktop if the mouse is still acquired.
        Unacquire();
    }

    bool HasMouse() const override { return true; }

    DeviceResult ReadKeyboard(uint8_t (&keys)[kKeyCount]) override
    {
        // Focus is tested before acquisition because losing focus also clears the acquired flags;
        // the other order would report kNotAcquired where the caller should learn of kInputLost.
        // On either failure keys is left untouched.
        if (!m_focused)
            return DeviceResult::kInputLost;
        if (!m_keyboardAcquired)
            return DeviceResult::kNotAcquired;
        std::memcpy(keys, m_keys, sizeof(m_keys));
        return DeviceResult::kOk;
    }

    DeviceResult ReadMouse(MouseSnapshot& mouse) override
    {
        if (!m_focused)
            return DeviceResult::kInputLost;
        if (!m_mouseAcquired)
            return DeviceResult::kNotAcquired;
        // Motion is the sum since the last successful read or acquire. Two events with dx 3 and 4
        // read as 7, and a second read with no event between gives 0.
        mouse.x = m_dx;
        mouse.y = m_dy;
        mouse.z = m_dz;
        std::memcpy(mouse.buttons, m_buttons, sizeof(m_buttons));
        // Reading uses the motion up, or the next read would report it again. Buttons are states
        // and stay as they are.
        m_dx = m_dy = m_dz = 0;
        return DeviceResult::kOk;
    }

    DeviceResult AcquireKeyboard() override
    {
        // Acquiring in the background fails and changes nothing, so the caller has to try again
        // once focus is back.
        if (!m_focused)
            return DeviceResult::kOtherError;
        m_keyboardAcquired = true;
        return DeviceResult::kOk;
    }

    DeviceResult AcquireMouse() override
    {
        if (!m_focused)
            return DeviceResult::kOtherError;
        // The game's mouse is exclusive: the pointer is hidden and only motion is reported.
        if (VideoReady())
            SDL_SetRelativeMouseMode(SDL_TRUE);
        // Set even when the video subsystem is not up: reads then work on fed events, without
        // relative mode.
        m_mouseAcquired = true;
        // Feed adds motion even while the mouse is not acquired. Dropping it here keeps the first
        // read from jumping by everything that piled up before.
        m_dx = m_dy = m_dz = 0;
        return DeviceResult::kOk;
    }

    void Unacquire() override
    {
        // Relative mode is left only if this object acquired the mouse, so a call without
        // acquisition changes nothing in SDL. Key and button bytes are kept, since Feed goes on
        // updating them.
        if (m_mouseAcquired && VideoReady())
            SDL_SetRelativeMouseMode(SDL_FALSE);
        m_mouseAcquired = false;
        m_keyboardAcquired = false;
    }

    // Applies one event to the stored state. It does not look at the acquired flags; those only
    // decide whether the state may be read.
    void Feed(const InputEvent& event)
    {
        switch (event.kind) {
        case InputEventKind::kKeyDown:
        case InputEventKind::kKeyUp:
            // Code 0 marks an unmapped key and is skipped, so m_keys[0] is never set. Pressing
            // SDL_SCANCODE_W gives code 0x11 and sets m_keys[0x11] to 0x80.
            if (uint8_t code = KeyCodeFromScancode(event.scancode))
                m_keys[code] = event.kind == InputEventKind::kKeyDown ? 0x80 : 0;
            break;
        case InputEventKind::kMouseMotion:
            m_dx += event.dx;
            m_dy += event.dy;
            break;
        // The wheel step arrives in dy, where InputEventFromSdl puts it: a dy of 2 adds 240 to
        // m_dz, a dy of -1 takes off 120.
        case InputEventKind::kMouseWheel:
            // One notch is 120 units; only the sign matters to the game.
            m_dz += event.dy * 120;
            break;
        case InputEventKind::kMouseButtonDown:
        case InputEventKind::kMouseButtonUp: {
            int index = ButtonIndex(event.button);
            if (index >= 0)
                m_buttons[index] = event.kind == InputEventKind::kMouseButtonDown ? 0x80 : 0;
            break;
        }
        case InputEventKind::kFocusGained:
            // Focus only makes acquiring possible again; the devices stay unacquired until the
            // caller asks for them.
            m_focused = true;
            ResyncKeys();
            break;
        case InputEventKind::kFocusLost:
            m_focused = false;
            // Leaves relative mode at once so the pointer is free for other windows. The flags
            // must fall after this test, which depends on m_mouseAcquired.
            if (m_mouseAcquired && VideoReady())
                SDL_SetRelativeMouseMode(SDL_FALSE);
            m_mouseAcquired = false;
            m_keyboardAcquired = false;
            break;
        }
    }

private:
    // SDL numbers the middle button 2 and the right one 3, while here right is 1 and middle is 2,
    // so subtracting one would swap them. Buttons beyond these five give -1 and Feed ignores them.
    static int ButtonIndex(uint8_t sdlButton)
    {
        switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        case SDL_BUTTON_X2:
            return 4;
        default:
            return -1;
        }
    }

    // Keys released while the window was in the background never sent their key-up to us.
    void ResyncKeys()
    {
        if (!VideoReady())
            return;
        int count = 0;
        // The array belongs to SDL and must not be freed; it is indexed by scan code and holds
        // nonzero for a held key.
        const Uint8* state = SDL_GetKeyboardState(&count);
        if (!state)
            return;
        // Cleared first because the loop only ever sets bytes. That also lets scan codes with a
        // shared code combine: with SDL_SCANCODE_BACKSLASH held and SDL_SCANCODE_NONUSHASH up,
        // 0x2B stays down.
        std::memset(m_keys, 0, sizeof(m_keys));
        // Both bounds are needed: count limits SDL's array and SDL_NUM_SCANCODES limits the table.
        for (int scancode = 0; scancode < count && scancode < SDL_NUM_SCANCODES; ++scancode) {
            uint8_t code = Table().codes[scancode];
            if (code && state[scancode])
                m_keys[code] = 0x80;
        }
    }

    // Indexed by the game's key code, so kKeyCount must be above 0xED, the highest code in
    // kScancodeMap.
    uint8_t m_keys[kKeyCount] = {};
    uint8_t m_buttons[8] = {};
    // Motion summed since the last read; m_dz counts the wheel in steps of 120.
    int32_t m_dx = 0, m_dy = 0, m_dz = 0;
    // Starts true so the devices can be acquired before the first focus event arrives.
    bool m_focused = true;
    bool m_keyboardAcquired = false;
    bool m_mouseAcquired = false;
};

} // namespace

// Gives 0 both for a scan code outside the table and for one with no mapping, so callers need a
// single test.
uint8_t KeyCodeFromScancode(int32_t scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return Table().codes[scancode];
}

void FeedEvent(const InputEvent& event)
{
    // Events are dropped unless the active back end is the registered SDL one, so another back end
    // never has its input mixed with real events.
    if (g_sdlBackend && GetBackend() == g_sdlBackend)
        g_sdlBackend->Feed(event);
}

std::unique_ptr<Backend> CreateSdlBackend()
{
    // The constructor registers the object, but events reach it only once GetBackend returns it.
    return std::make_unique<SdlBackend>();
}

} // namespace input

namespace input {

bool InputEventFromSdl(const SDL_Event& event, InputEvent& out)
{
    // Reset before any test, so fields the event does not use hold their defaults, and out is
    // overwritten even when the result is false.
    out = InputEvent {};
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event.key.repeat)
            return false; // held keys are states, not repeated presses
        out.kind = event.type == SDL_KEYDOWN ? InputEventKind::kKeyDown : InputEventKind::kKeyUp;
        out.scancode = event.key.keysym.scancode;
        return true;
    case SDL_MOUSEMOTION:
        out.kind = InputEventKind::kMouseMotion;
        out.dx = event.motion.xrel;
        out.dy = event.motion.yrel;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.kind
            = event.type == SDL_MOUSEBUTTONDOWN ? InputEventKind::kMouseButtonDown : InputEventKind::kMouseButtonUp;
        out.button = event.button.button;
        return true;
    case SDL_MOUSEWHEEL:
        out.kind = InputEventKind::kMouseWheel;
        // A flipped wheel reports the opposite sign, which is undone here so that up stays
        // positive: a flipped y of -1 gives dy 1.
        out.dy = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        // A purely horizontal scroll has no vertical step and is reported as no event, although
        // out.kind is already set.
        return out.dy != 0;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            out.kind = InputEventKind::kFocusGained;
            return true;
        }
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            out.kind = InputEventKind::kFocusLost;
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace input
