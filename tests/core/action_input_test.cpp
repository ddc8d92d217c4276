/*
 * Feeds scripted key, button and wheel states through the input layer and checks what the action
 * queries then report. The fixture installs a snapshot backend as the input device, and a
 * simulated frame sets its state before polling, finding the edges and mapping controls to actions
 * through ActionKeyTable. Presses depend on the frame before, so the order of the frames matters
 * in these tests. The table, the console flag and the control locks are process-wide globals,
 * which is why tests put some of them back. The last tests cover action names and the key names
 * loaded from a text table.
 */
#include "core/action_input.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "menu/console_vars.h"
#include "persons/console_vars.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// These codes are the numbers used by the key name table: 0x11 is 17, the "17 W" line written in
// the KeyTokens test. W is below E, which the lowest-key case of the rebinding test relies on.
constexpr uint8_t kKeyW = 0x11;
constexpr uint8_t kKeyE = 0x12;
constexpr uint8_t kGrave = 0x29;
constexpr uint8_t kEscape = 0x01;

class ActionInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A press is judged against earlier input, so history left by the previous test has to go
        // before the first frame.
        ResetActionInputForTests();
        ConsoleOpen = 0;
        MainHeroControlDisabled = 0;
        HeroHandsDisabled = 0;
        auto backend = std::make_unique<input::SnapshotBackend>();
        // The raw pointer is taken before the move hands ownership to the input layer; afterwards
        // the local unique_ptr is empty.
        m_input = backend.get();
        input::SetBackend(std::move(backend));
        // Runs after SetBackend so that it starts on the snapshot device. A failed assertion here
        // makes gtest skip the test body.
        ASSERT_EQ(InitDirectInput(), 0);
    }
    void TearDown() override
    {
        ReleaseDirectInput();
        ConsoleOpen = 0;
    }

    // One frame as the renderers run it: poll, edges, mapping, zoom edge.
    void Frame(const std::vector<uint8_t>& keysDown, int wheel = 0, const std::vector<int>& buttons = {})
    {
        // Each call states the whole device state: a key or button not listed is released, so
        // passing the same key twice means holding it.
        m_input->ClearKeys();
        for (uint8_t key : keysDown)
            m_input->SetKey(key, true);
        m_input->SetMouse(0, 0, wheel);
        for (int b = 0; b < 8; ++b)
            m_input->SetButton(b, false);
        for (int b : buttons)
            m_input->SetButton(b, true);
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
        UpdateZoomActionEdge();
    }

    // Not owned: the backend belongs to the input layer once SetUp has installed it.
    input::SnapshotBackend* m_input = nullptr;
};

} // namespace

TEST_F(ActionInputTest, KeyPressesAreEdgesAndHoldsAreDown)
{
    ActionKeyTable[0] = kKeyW;
    ActionKeyTable[9] = kKeyW; // two actions on one key
    ActionKeyTable[1] = kKeyE;
    ActionKeyTable[2] = kEscape;
    struct Step {
        std::vector<uint8_t> keys;
        bool down0, pressed0, pressed9, down1, pressed1, pressed2;
    };
    // One row is one frame, and its expectations build on the row before. W in rows 1 and 2 gives
    // a press and then only a hold; after the empty row 4, W in row 5 is a press again.
    const Step steps[] = {
        { {}, false, false, false, false, false, false }, { { kKeyW }, true, true, true, false, false, false },
        { { kKeyW }, true, false, false, false, false, false }, // held: no second press
        { { kKeyW, kKeyE }, true, false, false, true, true, false }, { {}, false, false, false, false, false, false },
        { { kKeyW }, true, true, true, false, false, false }, // released and pressed again
        { { kEscape }, false, false, false, false, false, false }, // Escape is down but never pressed
    };
    int frame = 0;
    for (const Step& s : steps) {
        m_input->ClearKeys();
        for (uint8_t key : s.keys)
            m_input->SetKey(key, true);
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
        EXPECT_EQ(IsActionDown(0), s.down0) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(0), s.pressed0) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(9), s.pressed9) << "frame " << frame;
        EXPECT_EQ(IsActionDown(1), s.down1) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(1), s.pressed1) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(2), s.pressed2) << "frame " << frame;
        ++frame;
    }
    // The last row leaves Escape held, and no frame has run since. Down and pressed therefore
    // differ for this key: held is reported, a press is not.
    EXPECT_TRUE(IsActionDown(2)); // Escape still reads as held
}

TEST_F(ActionInputTest, MouseButtonsAndWheelDriveTheirActions)
{
    ActionKeyTable[6] = kControlMouseLeft;
    ActionKeyTable[5] = kControlMouseRight;
    ActionKeyTable[7] = kControlMouseMiddle;
    ActionKeyTable[27] = kControlWheelForward;
    ActionKeyTable[26] = kControlWheelBack;
    ActionKeyTable[40] = 243; // a code that is never active
    struct Step {
        int wheel;
        std::vector<int> buttons;
        bool down6, pressed6, down5, pressed5, pressed7, forward, back;
    };
    // The sign of the wheel picks the action, not its size: 120 gives forward, and -240 gives back
    // for that one frame.
    const Step steps[] = {
        { 0, {}, false, false, false, false, false, false, false },
        { 0, { 0 }, true, true, false, false, false, false, false },
        { 0, { 0 }, true, false, false, false, false, false, false }, // held: clicked only once
        { 0, { 0, 1 }, true, false, true, true, false, false, false },
        { 120, {}, false, false, false, false, false, true, false }, // one notch forward
        { 0, {}, false, false, false, false, false, false, false }, // exactly the frames with that sign
        { -240, { 2 }, false, false, false, false, true, false, true },
    };
    int frame = 0;
    for (const Step& s : steps) {
        Frame({}, s.wheel, s.buttons);
        EXPECT_EQ(IsActionDown(6), s.down6) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(6), s.pressed6) << "frame " << frame;
        EXPECT_EQ(IsActionDown(5), s.down5) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(5), s.pressed5) << "frame " << frame;
        // The dedicated query agrees with the general one as long as no lock is set; the script
        // lock test shows where they part.
        EXPECT_EQ(IsAction5Pressed(), s.pressed5) << "frame " << frame;
        EXPECT_EQ(IsActionPressed(7), s.pressed7) << "frame " << frame;
        EXPECT_EQ(IsActionDown(27), s.forward) << "frame " << frame;
        // A wheel turn has no held state, so the frame that reads as down is also the frame that
        // reads as pressed.
        EXPECT_EQ(IsActionPressed(27), s.forward) << "frame " << frame;
        EXPECT_EQ(IsActionDown(26), s.back) << "frame " << frame;
        EXPECT_FALSE(IsActionDown(40));
        EXPECT_FALSE(IsActionPressed(40));
        ++frame;
    }
}

TEST_F(ActionInputTest, GraveKeyTogglesTheConsoleWhichLocksGameActions)
{
    ActionKeyTable[0] = kKeyW;
    ActionKeyTable[25] = kKeyE;
    ActionKeyTable[6] = kControlMouseLeft;
    Frame({ kGrave });
    EXPECT_EQ(ConsoleOpen, 1);
    Frame({ kGrave }); // held: no second toggle
    EXPECT_EQ(ConsoleOpen, 1);

    // W, E and the left button go down together, so one frame shows which of them the open console
    // lets through.
    Frame({ kKeyW, kKeyE }, 0, { 0 });
    EXPECT_FALSE(IsActionPressed(0));
    EXPECT_FALSE(IsActionDown(0));
    EXPECT_TRUE(IsActionDown(25)); // quick load passes the lock
    EXPECT_TRUE(IsActionPressed(6)); // mouse clicks are still reported
    // The query used for rebinding reports no choice here although two keys and a button are down.
    EXPECT_EQ(GetPressedKeyCode(), 0);

    Frame({});
    Frame({ kGrave });
    EXPECT_EQ(ConsoleOpen, 0);
    // W was up in the two frames before, so this counts as a new press now that the console is
    // closed.
    Frame({ kKeyW });
    EXPECT_TRUE(IsActionPressed(0));
}

TEST_F(ActionInputTest, ScriptControlLockLeavesOnlyQuickLoad)
{
    ActionKeyTable[0] = kKeyW;
    ActionKeyTable[25] = kKeyE;
    ActionKeyTable[5] = kControlMouseRight;
    MainHeroControlDisabled = 1;
    Frame({ kKeyW, kKeyE }, 0, { 1 });
    EXPECT_FALSE(IsActionDown(0));
    EXPECT_TRUE(IsActionDown(25));
    // Only the dedicated query honours the lock: the same right click still shows through
    // IsActionPressed(5) on the next line.
    EXPECT_FALSE(IsAction5Pressed());
    EXPECT_TRUE(IsActionPressed(5));
    MainHeroControlDisabled = 0;
}

TEST_F(ActionInputTest, RebindingTakesThePressedControl)
{
    struct Case {
        std::vector<uint8_t> keys;
        int wheel;
        std::vector<int> buttons;
        uint8_t code;
    };
    // The order in the lists does not matter. E listed before W still yields W, as 0x11 is below
    // 0x12, and buttons 2 and 0 together yield the left one.
    const Case cases[] = {
        { {}, 0, {}, 0 }, // nothing active: no choice yet
        { { kEscape }, 0, {}, 0 }, { { kKeyE, kKeyW }, 0, {}, kKeyW }, // lowest key wins
        { {}, 0, { 1 }, kControlMouseRight }, { {}, 0, { 2, 0 }, kControlMouseLeft },
        { {}, 120, {}, kControlWheelForward }, { {}, -120, {}, kControlWheelBack },
        { { 0xEE }, 0, {}, 0 }, // beyond the key range
    };
    for (const Case& c : cases) {
        Frame({}, 0, {}); // release everything so that the next clicks are new
        m_input->ClearKeys();
        for (uint8_t key : c.keys)
            m_input->SetKey(key, true);
        m_input->SetMouse(0, 0, c.wheel);
        for (int b : c.buttons)
            m_input->SetButton(b, true);
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
        EXPECT_EQ(GetPressedKeyCode(), c.code);
    }

    // The mapping follows the table as it stands in the current frame: after the change W no
    // longer triggers action 0 and E does, with no other call needed.
    ActionKeyTable[0] = kKeyW;
    Frame({});
    ActionKeyTable[0] = kKeyE; // the menu stores the new choice
    Frame({ kKeyW });
    EXPECT_FALSE(IsActionPressed(0));
    Frame({ kKeyE });
    EXPECT_TRUE(IsActionPressed(0));

    // The fixed bindings come back every frame.
    ActionKeyTable[64] = kKeyW;
    // Actions 64 and 75 are overwritten with W on purpose, and a single frame must restore them.
    // 63 and 83 are only checked for their fixed values.
    ActionKeyTable[75] = kKeyW;
    Frame({});
    EXPECT_EQ(ActionKeyTable[64], kGrave);
    EXPECT_EQ(ActionKeyTable[63], kEscape);
    EXPECT_EQ(ActionKeyTable[75], 0x4C);
    EXPECT_EQ(ActionKeyTable[83], 0x4A);
}

TEST_F(ActionInputTest, ZoomEdgeFollowsItsControl)
{
    ActionKeyTable[34] = kKeyW;
    Frame({ kKeyW });
    EXPECT_EQ(ZoomActionPressed, 1);
    // ZoomActionPressed lasts one frame, while ZoomActionLatch stays 1 until the control is
    // released.
    Frame({ kKeyW });
    EXPECT_EQ(ZoomActionPressed, 0);
    EXPECT_EQ(ZoomActionLatch, 1);
    Frame({});
    EXPECT_EQ(ZoomActionLatch, 0);

    ActionKeyTable[34] = kControlMouseRight;
    Frame({}, 0, { 1 });
    EXPECT_EQ(ZoomActionPressed, 1);
    EXPECT_EQ(ZoomActionLatch, 1);
    Frame({});

    HeroHandsDisabled = 1; // the hands lock freezes the zoom state
    // The button was released in the frame before, so without the lock this would be a new zoom
    // press.
    Frame({}, 0, { 1 });
    EXPECT_EQ(ZoomActionPressed, 0);
    HeroHandsDisabled = 0;
}

TEST_F(ActionInputTest, ObjectivesAndFlashlightActions)
{
    ActionKeyTable[31] = kKeyW;
    ActionKeyTable[44] = kKeyE;
    ObjectivesShown = 0;
    FlashlightOn = 0;
    FlashlightAvailable = 0;
    Frame({ kKeyW, kKeyE });
    EXPECT_EQ(ObjectivesShown, 1);
    EXPECT_EQ(FlashlightOn, 0); // no flashlight yet
    // Releases E, since the flashlight toggles on a new press and a held key would not switch it.
    Frame({});
    FlashlightAvailable = 1;
    Frame({ kKeyE });
    EXPECT_EQ(FlashlightOn, 1);
    Frame({});
    Frame({ kKeyE });
    EXPECT_EQ(FlashlightOn, 0);
    // The fixture does not reset these two globals, so the test clears them itself.
    FlashlightAvailable = 0;
    ObjectivesShown = 0;
}

TEST_F(ActionInputTest, UnreadableDeviceKeepsItsLastStateWithoutLooping)
{
    ActionKeyTable[0] = kKeyW;
    ActionKeyTable[6] = kControlMouseLeft;
    Frame({ kKeyW }, 0, { 0 });
    m_input->SetMouse(15, -4, 0);
    PollInputDevices();
    EXPECT_EQ(MouseState.x, 15);

    for (input::DeviceResult failure : { input::DeviceResult::kOtherError, input::DeviceResult::kInputLost }) {
        m_input->SetReadResult(failure);
        // Acquiring fails as well, so the poll cannot recover and has to stop after a bounded
        // number of reads.
        m_input->SetAcquireResult(input::DeviceResult::kOtherError);
        // The device now holds no keys. If the poll took its data despite the failure, W would
        // read as released below.
        m_input->ClearKeys();
        m_input->readCalls = 0;
        PollInputDevices();
        EXPECT_LE(m_input->readCalls, 8) << "the poll gives up";
        EXPECT_TRUE(IsActionDown(0)) << "previous keyboard snapshot kept";
        EXPECT_TRUE(IsActionDown(6)) << "previous buttons kept";
        // Motion is relative: keeping the last 15 would move the view again on every failed poll,
        // so it drops to 0 while keys and buttons are kept.
        EXPECT_EQ(MouseState.x, 0) << "no repeated motion";
        EXPECT_EQ(MouseState.y, 0);
    }

    // A lost device that can be acquired again is read in the same frame.
    m_input->SetReadResult(input::DeviceResult::kOk);
    m_input->SetAcquireResult(input::DeviceResult::kOk);
    PollInputDevices();
    // The keys were cleared during the failures, so action 0 reading as up proves that fresh data
    // arrived. Polling alone is enough for IsActionDown to see it.
    EXPECT_FALSE(IsActionDown(0));
}

TEST_F(ActionInputTest, AcquireFollowsTheActiveFlag)
{
    AppActive = 1;
    EXPECT_EQ(AcquireInput(), 0);
    EXPECT_TRUE(m_input->acquired);
    AppActive = 0;
    // Success is 0 in both directions: with the flag off the call gives the device up instead of
    // taking it.
    EXPECT_EQ(AcquireInput(), 0);
    EXPECT_FALSE(m_input->acquired);
    m_input->SetHasMouse(false);
    EXPECT_EQ(AcquireInput(), 1);
}

TEST_F(ActionInputTest, BadActionNumbersReadAsIdle)
{
    // One below the first slot, one past the last of the 128, and a number far outside.
    for (int action : { -1, 128, 100000 }) {
        EXPECT_FALSE(IsActionDown(action));
        EXPECT_FALSE(IsActionPressed(action));
    }
}

TEST(ActionNames, NamesAreExactAndCaseSensitive)
{
    EXPECT_EQ(ActionFromName("forward"), 0);
    EXPECT_EQ(ActionFromName("flashlight"), 44);
    EXPECT_EQ(ActionFromName("screenshoot"), 12);
    EXPECT_EQ(ActionFromName("Forward"), kNoAction);
    EXPECT_EQ(ActionFromName(""), kNoAction);
    EXPECT_EQ(ActionToName(86), "prevSubject");
    EXPECT_EQ(ActionFromName("jump"), 5); // the Controls page's names of the jump and crouch keys
    EXPECT_EQ(ActionToName(4), "crouch");
    EXPECT_EQ(ActionToName(7), "");
    EXPECT_EQ(ActionToName(87), "");
    EXPECT_EQ(ActionToName(-3), "");
    // Checks the round trip for each named action. Two actions sharing a name would fail too,
    // because a name can lead back to only one number.
    for (int action = 0; action < kActionCount; ++action) {
        std::string name = ActionToName(action);
        if (!name.empty()) {
            EXPECT_EQ(ActionFromName(name), action);
        }
    }
}

namespace {
// Builds a little-endian UTF-16 file image: the byte order mark, then each character as its byte
// and a zero, so "W" becomes 57 00. This works for ASCII text only.
std::string Utf16Table(const std::vector<std::string>& lines)
{
    std::string bytes = "\xff\xfe";
    for (const std::string& line : lines)
        for (char c : line + "\r\n") {
            bytes += c;
            bytes += '\0';
        }
    return bytes;
}
} // namespace

TEST(KeyTokens, NamesComeFromTheTableAndMissingOnesAreUnbinded)
{
    testing_support::TempDir dir;
    testing_support::WriteFile(
        dir / "txt/key_tokens.txt", Utf16Table({ "17 W", "200 Up", "18", "241 Right Button", "255 never read" }));
    // LoadKeyTokens finds its file relative to the current directory, so the switch comes first.
    // Being declared after dir, cwd is destroyed before it.
    testing_support::ScopedCurrentDir cwd(dir.path());
    LoadKeyTokens();
    EXPECT_EQ(GetKeyCodeName(0x11), u"W");
    EXPECT_EQ(GetKeyCodeName(200), u"Up");
    EXPECT_EQ(GetKeyCodeName(18), u"unbinded"); // a line without text adds nothing
    EXPECT_EQ(GetKeyCodeName(19), u"unbinded");
    EXPECT_EQ(GetKeyCodeName(255), u"unbinded"); // line 255 of the file is never read
    EXPECT_EQ(GetKeyCodeName(4000), u"unbinded");
    ActionKeyTable[5] = kControlMouseRight;
    // Goes from action to control code to text: action 5 holds the right button, code 241, whose
    // line reads "Right Button".
    EXPECT_EQ(GetActionKeyName(5), u"Right Button");
    EXPECT_EQ(GetActionKeyName(-1), u"unbinded");
    // This test has no fixture, so it unbinds the action in the shared table itself.
    ActionKeyTable[5] = 0;
}

TEST(KeyTokens, ShippedTableNamesEveryBindableControl)
{
    testing_support::ScopedCurrentDir cwd(testing_support::RepoDataDir());
    LoadKeyTokens();
    EXPECT_EQ(GetKeyCodeName(0xC8), u"Up");
    EXPECT_EQ(GetKeyCodeName(0x29), u"`");
    // Walks each code from the wheel to the middle button; a gap in the shipped table is reported
    // by its number.
    for (unsigned code = kControlWheelForward; code <= kControlMouseMiddle; ++code)
        EXPECT_NE(GetKeyCodeName(code), u"unbinded") << code;
    // 0 is the code of an unbound action, so it must not have a name of its own.
    EXPECT_EQ(GetKeyCodeName(0), u"unbinded");
}
