// The game window and its message queue, standing in for the Win32 window, message loop and
// window procedure. Messages carry the Win32 meaning of their parameters (virtual-key codes,
// activation states, character codes in the game's 8-bit code page).
#pragma once

#include <cstdint>
#include <string>

namespace os {

enum class MessageType {
    None,
    Activate, // wParam: kWaInactive, kWaActive or kWaClickActive
    SetCursor,
    Paint,
    KeyDown, // wParam: virtual-key code
    KeyUp, // wParam: virtual-key code
    Char, // wParam: character code (ASCII, Cyrillic in code page 1251)
    MouseWheel, // wParam: wheel delta, 120 per notch, signed
    Close,
    Destroy,
    Quit, // wParam: exit code
};

struct WindowMessage {
    MessageType type = MessageType::None;
    int64_t wParam = 0;
    int64_t lParam = 0;
};

constexpr int64_t kWaInactive = 0;
constexpr int64_t kWaActive = 1;
constexpr int64_t kWaClickActive = 2;

// Virtual-key codes the game tests.
constexpr int kVkBack = 0x08;
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
constexpr int kVkUp = 0x26;
constexpr int kVkDown = 0x28;
constexpr int kVkAdd = 0x6B;
constexpr int kVkSubtract = 0x6D;

struct WindowDesc {
    std::string title;
    int x = 0, y = 0, width = 640, height = 480;
    bool windowed = true; // false: a borderless window covering the display
};

// The one game window. Created and used on the main thread only.
class Window {
public:
    // False when no window can be created (no video driver at all); LastError says why.
    bool Create(const WindowDesc& desc);
    static std::string LastError();
    void Destroy();
    bool Exists() const { return m_handle != nullptr; }
    // Shows the window; the window becomes active (an Activate message follows).
    void Show();
    void ClientSize(int& width, int& height) const;
    // The native window for the graphics stand-in (an SDL window).
    void* NativeHandle() const { return m_handle; }

private:
    void* m_handle = nullptr;
};

Window& MainWindowObject();

// Takes the next message, reading pending system events first. False when none is waiting.
bool PeekMessage(WindowMessage& msg);
// The next game command of the end-to-end tests' driver file (ENGINE_TEST_DRIVER); false when none waits.
// The game drains these once per frame; the driver's input lines are let through one per drained frame.
bool TakeDriverCommand(std::string& command);
// Blocks until a message is waiting (bounded waits, so a quiet offscreen run never hangs).
void WaitMessage();
// Appends a message to the queue; any thread may post.
void PostMessage(const WindowMessage& msg);
void PostQuitMessage(int exitCode);
// What the default window procedure does with a message: Close destroys the window (Destroy follows).
void DefaultHandling(const WindowMessage& msg);

// Closes the window system after the last window is gone (end of the program).
void ShutdownWindowSystem();

// Wheel movement taken from the messages since the last call, in notches x 120 (for the mouse device).
int TakeWheelDelta();

} // namespace os
