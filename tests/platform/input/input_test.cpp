/*
 * Checks the way from SDL events to the keyboard and mouse state that callers read. Events are
 * translated to InputEvent, fed to a shared intake, and gathered by the installed SDL backend
 * until the next read. That backend is global, so each test that installs one clears it again
 * afterwards. With the SDL backend, a device must be acquired before reading, and acquired again
 * after focus was lost and regained.
 */
#include "platform/input/input.h"
#include "platform/input/sdl_events.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

input::InputEvent Key(bool down, int scancode)
{
    input::InputEvent e;
    e.kind = down ? input::InputEventKind::kKeyDown : input::InputEventKind::kKeyUp;
    e.scancode = scancode;
    return e;
}

// Wheel steps travel in dy. Focus events are built here too, with only the kind set, since they
// carry no motion or button.
input::InputEvent Mouse(input::InputEventKind kind, int dx = 0, int dy = 0, uint8_t button = 0)
{
    input::InputEvent e;
    e.kind = kind;
    e.dx = dx;
    e.dy = dy;
    e.button = button;
    return e;
}

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input::SetBackend(input::CreateSdlBackend());
        // This pointer is borrowed from the global slot and must not be used once TearDown has
        // emptied it.
        backend = input::GetBackend();
        ASSERT_EQ(backend->AcquireKeyboard(), input::DeviceResult::kOk);
        ASSERT_EQ(backend->AcquireMouse(), input::DeviceResult::kOk);
    }
    void TearDown() override { input::SetBackend(nullptr); }
    input::Backend* backend = nullptr;
};

} // namespace

TEST(ScancodeMap, KeysMapToTheGameCodes)
{
    struct Case {
        int scancode;
        uint8_t code;
    };
    // Keys that exist twice keep separate codes, often 0x80 apart: Return is 0x1C and keypad Enter
    // 0x9C, keypad 0 is 0x52 and Insert 0xD2. Unknown, negative and too large scancodes all give
    // 0, so 0 means "no key".
    const Case cases[] = {
        { SDL_SCANCODE_ESCAPE, 0x01 },
        { SDL_SCANCODE_1, 0x02 },
        { SDL_SCANCODE_0, 0x0B },
        { SDL_SCANCODE_Q, 0x10 },
        { SDL_SCANCODE_A, 0x1E },
        { SDL_SCANCODE_Z, 0x2C },
        { SDL_SCANCODE_RETURN, 0x1C },
        { SDL_SCANCODE_GRAVE, 0x29 },
        { SDL_SCANCODE_F5, 0x3F },
        { SDL_SCANCODE_F9, 0x43 },
        { SDL_SCANCODE_F12, 0x58 },
        { SDL_SCANCODE_KP_0, 0x52 },
        { SDL_SCANCODE_KP_7, 0x47 },
        { SDL_SCANCODE_KP_ENTER, 0x9C },
        { SDL_SCANCODE_RCTRL, 0x9D },
        { SDL_SCANCODE_UP, 0xC8 },
        { SDL_SCANCODE_DOWN, 0xD0 },
        { SDL_SCANCODE_LEFT, 0xCB },
        { SDL_SCANCODE_RIGHT, 0xCD },
        { SDL_SCANCODE_INSERT, 0xD2 },
        { SDL_SCANCODE_RALT, 0xB8 },
        { SDL_SCANCODE_UNKNOWN, 0 },
        { -5, 0 },
        { 100000, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(input::KeyCodeFromScancode(c.scancode), c.code) << c.scancode;
    // Sweeps the whole SDL range, since a key code above 237 would run into the numbers used for
    // mouse input.
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
        EXPECT_LE(input::KeyCodeFromScancode(scancode), 237) << "keys stay below the mouse codes";
}

TEST_F(SdlInputTest, FedEventsBecomeTheNextSnapshot)
{
    input::FeedEvent(Key(true, SDL_SCANCODE_W));
    // Pressed and released before any read, so the snapshot shows the key as up: it holds the
    // latest state, not a history of presses.
    input::FeedEvent(Key(true, SDL_SCANCODE_UP));
    input::FeedEvent(Key(false, SDL_SCANCODE_UP));
    input::FeedEvent(Mouse(input::InputEventKind::kMouseMotion, 3, -2));
    input::FeedEvent(Mouse(input::InputEventKind::kMouseMotion, 4, 1));
    input::FeedEvent(Mouse(input::InputEventKind::kMouseWheel, 0, 1));
    input::FeedEvent(Mouse(input::InputEventKind::kMouseButtonDown, 0, 0, SDL_BUTTON_RIGHT));

    uint8_t keys[input::kKeyCount] = {};
    input::MouseSnapshot mouse;
    ASSERT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kOk);
    ASSERT_EQ(backend->ReadMouse(mouse), input::DeviceResult::kOk);
    EXPECT_EQ(keys[0x11], 0x80);
    EXPECT_EQ(keys[0xC8], 0);
    // Motion adds up between reads: 3 + 4 = 7 across and -2 + 1 = -1 down.
    EXPECT_EQ(mouse.x, 7);
    EXPECT_EQ(mouse.y, -1);
    // Only the sign is checked, which leaves the size of a wheel step open.
    EXPECT_GT(mouse.z, 0);
    EXPECT_EQ(mouse.buttons[1], 0x80); // right button is button 1
    EXPECT_EQ(mouse.buttons[0], 0);

    // Motion is relative: the next read starts from zero, held buttons and keys stay.
    ASSERT_EQ(backend->ReadMouse(mouse), input::DeviceResult::kOk);
    EXPECT_EQ(mouse.x, 0);
    EXPECT_EQ(mouse.z, 0);
    EXPECT_EQ(mouse.buttons[1], 0x80);
    ASSERT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kOk);
    EXPECT_EQ(keys[0x11], 0x80);

    input::FeedEvent(Mouse(input::InputEventKind::kMouseWheel, 0, -1));
    input::FeedEvent(Mouse(input::InputEventKind::kMouseButtonUp, 0, 0, SDL_BUTTON_RIGHT));
    // SDL numbers the buttons left, middle, right, while the snapshot orders them left, right,
    // middle, so middle lands at index 2.
    input::FeedEvent(Mouse(input::InputEventKind::kMouseButtonDown, 0, 0, SDL_BUTTON_MIDDLE));
    ASSERT_EQ(backend->ReadMouse(mouse), input::DeviceResult::kOk);
    EXPECT_LT(mouse.z, 0);
    EXPECT_EQ(mouse.buttons[1], 0);
    EXPECT_EQ(mouse.buttons[2], 0x80);
}

TEST_F(SdlInputTest, LostFocusFailsReadsUntilAcquiredAgain)
{
    uint8_t keys[input::kKeyCount] = {};
    input::MouseSnapshot mouse;
    // One focus event takes away both devices, and acquiring is refused as well until focus
    // returns.
    input::FeedEvent(Mouse(input::InputEventKind::kFocusLost));
    EXPECT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kInputLost);
    EXPECT_EQ(backend->ReadMouse(mouse), input::DeviceResult::kInputLost);
    EXPECT_NE(backend->AcquireMouse(), input::DeviceResult::kOk);

    input::FeedEvent(Mouse(input::InputEventKind::kFocusGained));
    // Regaining focus does not acquire anything by itself. The error changes from lost to not
    // acquired, which tells the caller that acquiring can now succeed.
    EXPECT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kNotAcquired);
    EXPECT_EQ(backend->AcquireKeyboard(), input::DeviceResult::kOk);
    EXPECT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kOk);
}

TEST(SnapshotInput, EventsGoNowhereWithoutTheRealBackEnd)
{
    auto owned = std::make_unique<input::SnapshotBackend>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It stays
    // usable only while the backend is installed.
    input::SnapshotBackend* snapshot = owned.get();
    input::SetBackend(std::move(owned));
    input::FeedEvent(Key(true, SDL_SCANCODE_W));
    uint8_t keys[input::kKeyCount] = {};
    // This backend answers without being acquired first, and the fed key does not reach its state.
    ASSERT_EQ(snapshot->ReadKeyboard(keys), input::DeviceResult::kOk);
    EXPECT_EQ(keys[0x11], 0);
    // A plain TEST has no TearDown, so the global slot is emptied by hand, after the last use of
    // the snapshot pointer.
    input::SetBackend(nullptr);
}

TEST_F(SdlInputTest, SdlEventsTranslateToTheIntake)
{
    // Feeds an event only if the translation accepts it, and returns that verdict so each case can
    // check it.
    auto feed = [](const SDL_Event& e) {
        input::InputEvent out;
        bool used = input::InputEventFromSdl(e, out);
        if (used)
            input::FeedEvent(out);
        return used;
    };
    SDL_Event e {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    EXPECT_TRUE(feed(e));
    e.key.repeat = 1;
    EXPECT_FALSE(feed(e)); // auto-repeat is not a new state

    // SDL_Event is a union, so it is cleared between cases to keep fields of the previous event
    // from being read as part of the next.
    e = SDL_Event {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    // With the flipped direction a y of 1 counts as -1, which is why the snapshot below must show
    // a negative z.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED; // the user's "natural" scrolling is undone
    EXPECT_TRUE(feed(e));

    e = SDL_Event {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    EXPECT_TRUE(feed(e));

    e = SDL_Event {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = -6;
    e.motion.yrel = 2;
    EXPECT_TRUE(feed(e));

    e = SDL_Event {};
    e.type = SDL_QUIT;
    EXPECT_FALSE(feed(e));

    uint8_t keys[input::kKeyCount] = {};
    input::MouseSnapshot mouse;
    // One read of each device covers everything fed above: the grave key stays down despite the
    // ignored repeat, and the wheel, button and motion arrive in the same mouse snapshot.
    ASSERT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kOk);
    ASSERT_EQ(backend->ReadMouse(mouse), input::DeviceResult::kOk);
    EXPECT_EQ(keys[0x29], 0x80);
    EXPECT_LT(mouse.z, 0);
    EXPECT_EQ(mouse.buttons[0], 0x80);
    EXPECT_EQ(mouse.x, -6);
    EXPECT_EQ(mouse.y, 2);

    e = SDL_Event {};
    e.type = SDL_WINDOWEVENT;
    // SDL reports focus as a kind of window event, so the translation has to look at this inner
    // field as well as the type.
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_TRUE(feed(e));
    EXPECT_EQ(backend->ReadKeyboard(keys), input::DeviceResult::kInputLost);
}
