// Keyboard and mouse read as whole-device snapshots once a frame, standing in for the game's
// DirectInput devices. Key codes are the 0..237 scan-code numbers the game binds actions to.
#pragma once

#include <cstdint>
#include <memory>

namespace input {

constexpr int kKeyCount = 256;

// The 20-byte extended mouse state: relative axes since the last read, then 8 button bytes (bit 7 = down).
struct MouseSnapshot {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0; // wheel: > 0 turned forward, < 0 turned back
    uint8_t buttons[8] = {};
};

// What a device read or acquire answers; the values mirror the outcomes the poll distinguishes.
enum class DeviceResult {
    kOk,
    kInputLost, // focus went away; acquire again
    kNotAcquired,
    kInvalidParam,
    kNotInitialized, // no device behind it
    kOtherError,
};

// One back end for both devices. The engine polls through it once a frame on the main thread.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool HasMouse() const = 0;
    // Fills all 256 bytes (bit 7 = down) or leaves them untouched on failure.
    virtual DeviceResult ReadKeyboard(uint8_t (&keys)[kKeyCount]) = 0;
    // Fills the snapshot and restarts the relative axes, or leaves it untouched on failure.
    virtual DeviceResult ReadMouse(MouseSnapshot& mouse) = 0;
    virtual DeviceResult AcquireKeyboard() = 0;
    virtual DeviceResult AcquireMouse() = 0;
    virtual void Unacquire() = 0;
};

// The back end the engine reads; null until one is installed.
Backend* GetBackend();
// Installs a back end (replacing and destroying the previous one); null removes it.
void SetBackend(std::unique_ptr<Backend> backend);

// ---- Plain-data intake for the real back end (fed by the window's event loop) ----
enum class InputEventKind : uint8_t {
    kKeyDown,
    kKeyUp,
    kMouseMotion,
    kMouseButtonDown,
    kMouseButtonUp,
    kMouseWheel,
    kFocusGained,
    kFocusLost,
};

struct InputEvent {
    InputEventKind kind = InputEventKind::kKeyDown;
    int32_t scancode = 0; // USB-HID usage number of the key (the numbering SDL's scan codes use)
    int32_t dx = 0; // motion: relative x
    int32_t dy = 0; // motion: relative y; wheel: notches, > 0 forward (a flipped wheel already undone)
    uint8_t button = 0; // 1 left, 2 middle, 3 right (SDL's numbering)
};

// Hands one event to the real back end; ignored when another back end is installed.
void FeedEvent(const InputEvent& event);

// The real back end over SDL2: keys from the fed events, relative mouse mode while acquired.
std::unique_ptr<Backend> CreateSdlBackend();

// The game's key code for a USB-HID usage number, or 0 when the key has none.
uint8_t KeyCodeFromScancode(int32_t scancode);

// ---- Test back end: the snapshot a test sets is what the next read returns ----
class SnapshotBackend : public Backend {
public:
    void SetKey(uint8_t code, bool down) { m_keys[code] = down ? 0x80 : 0; }
    void ClearKeys();
    void SetMouse(int32_t x, int32_t y, int32_t z)
    {
        m_mouse.x = x;
        m_mouse.y = y;
        m_mouse.z = z;
    }
    void SetButton(int index, bool down) { m_mouse.buttons[index & 7] = down ? 0x80 : 0; }
    // Makes every read of both devices answer `result` from now on (kOk heals them).
    void SetReadResult(DeviceResult result) { m_readResult = result; }
    void SetAcquireResult(DeviceResult result) { m_acquireResult = result; }
    void SetHasMouse(bool has) { m_hasMouse = has; }

    int readCalls = 0;
    int acquireCalls = 0;
    bool acquired = false;

    bool HasMouse() const override { return m_hasMouse; }
    DeviceResult ReadKeyboard(uint8_t (&keys)[kKeyCount]) override;
    DeviceResult ReadMouse(MouseSnapshot& mouse) override;
    DeviceResult AcquireKeyboard() override;
    DeviceResult AcquireMouse() override;
    void Unacquire() override { acquired = false; }

private:
    uint8_t m_keys[kKeyCount] = {};
    MouseSnapshot m_mouse;
    DeviceResult m_readResult = DeviceResult::kOk;
    DeviceResult m_acquireResult = DeviceResult::kOk;
    bool m_hasMouse = true;
};

} // namespace input
