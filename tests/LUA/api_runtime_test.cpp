/*
 * Runs Lua calls against the game's global state and checks both the answer and the state left
 * behind, covering triggers, hero ammunition, cursors, level name, path comparison, logging, frame
 * time and keyboard input. Most fixtures put known values into the globals, let a script
 * expression act on them through num, exec, str or truth, then restore the globals so that the
 * next test starts clean. Bad indices get special attention: calls outside a table must give a
 * fixed answer and write nothing. The input tests go further and feed simulated keys through the
 * game's own polling sequence.
 */
#include "LUA/cursors.h"
#include "core/action_input.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "core/level_flow.h"
#include "menu/game_menu.h"
#include "platform/input/input.h"
#include "platform/os/window.h"
#include "script_api_fixture.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/trigger_table.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Record bytes of a trigger: enable state, next action, remaining activation count.
constexpr size_t kEnabled = 2, kStep = 52, kActivations = 440;

// The record is raw bytes, so integers are copied out with memcpy; this is valid at any alignment.
// The offset is not checked and must leave four bytes inside the record.
int32_t ReadInt(const Trigger& t, size_t offset)
{
    int32_t v;
    std::memcpy(&v, t.record + offset, sizeof v);
    return v;
}
void WriteInt(Trigger& t, size_t offset, int32_t v)
{
    std::memcpy(t.record + offset, &v, sizeof v);
}

// Trigger 0 has no conditions, trigger 1 needs global counter 7 to be 1 (it is 0), trigger 2 is on at step 5.
class TriggerSwitchTest : public ScriptApiTest {
protected:
    void SetUp() override
    {
        // Three triggers make index 3 the first invalid one, which the bad-index calls rely on.
        Triggers.assign(3, Trigger {});
        // A step other than 0 makes a restart visible when the trigger is switched on.
        WriteInt(Triggers[0], kStep, 4);
        WriteInt(Triggers[0], kActivations, 1);
        Triggers[1].fireByConditions = 1;
        Triggers[1].conditions[0] = { 1, 7, 1 };
        LevelCounters[7] = 0;
        Triggers[2].record[kEnabled] = 1;
        WriteInt(Triggers[2], kStep, 5);
    }
    void TearDown() override { Triggers.clear(); }
};

} // namespace

// Trigger 0 was off at step 4 and returns to step 0, while trigger 2 was already on and stays at
// step 5.
TEST_F(TriggerSwitchTest, SwitchingOnRestartsOnlyTriggersThatWereOff)
{
    EXPECT_EQ(num("setTriggerActive(0, 1)"), 1);
    EXPECT_EQ(Triggers[0].record[kEnabled], 1);
    EXPECT_EQ(ReadInt(Triggers[0], kStep), 0);
    EXPECT_EQ(ReadInt(Triggers[0], kActivations), 1) << "the plain switch spends no activation";

    EXPECT_EQ(num("setTriggerActive(2)"), 1) << "the one-argument form switches on";
    EXPECT_EQ(ReadInt(Triggers[2], kStep), 5) << "a trigger that was on keeps its place in the action list";

    EXPECT_EQ(num("setTriggerActive(2, 0)"), 1);
    EXPECT_EQ(Triggers[2].record[kEnabled], 0);
}

// Separates the two refusals: 0 means the trigger exists but its conditions fail, -1 means there
// is no such trigger.
TEST_F(TriggerSwitchTest, FailingConditionsAndBadIndicesChangeNothing)
{
    EXPECT_EQ(num("setTriggerActive(1, 1)"), 0);
    EXPECT_EQ(Triggers[1].record[kEnabled], 0);
    EXPECT_EQ(num("setTriggerActive(1, 0)"), 1) << "switching off asks no conditions";

    // Counter 7 now has the value trigger 1 asks for, so the call refused above succeeds. The
    // counter is put back by hand because the fixture's teardown only clears the triggers.
    LevelCounters[7] = 1;
    EXPECT_EQ(num("setTriggerActive(1, 1)"), 1);
    LevelCounters[7] = 0;

    // 4294967296 + 3 becomes 3 when cut to 32 bits, still one past the last trigger.
    for (const char* call : { "setTriggerActive(3, 1)", "setTriggerActive(-1, 1)", "setTriggerActive(3)",
             "setTriggerActiveCheckCount(3, 1)", "setTriggerActiveCheckCount(4294967296 + 3, 1)" })
        EXPECT_EQ(num(call), -1) << call;
}

TEST_F(TriggerSwitchTest, CheckCountSpendsOneActivationPerSwitchOn)
{
    EXPECT_EQ(num("setTriggerActiveCheckCount(0, 1)"), 1);
    EXPECT_EQ(ReadInt(Triggers[0], kActivations), 0);
    EXPECT_EQ(Triggers[0].record[kEnabled], 1);

    // The enable byte is cleared directly, so the only thing that can refuse the next call is the
    // activation count, now 0. The refusal must leave it at 0 and not take it below.
    Triggers[0].record[kEnabled] = 0;
    EXPECT_EQ(num("setTriggerActiveCheckCount(0, 1)"), 0) << "a spent trigger cannot be switched on";
    EXPECT_EQ(Triggers[0].record[kEnabled], 0);
    EXPECT_EQ(ReadInt(Triggers[0], kActivations), 0);

    EXPECT_EQ(num("setTriggerActiveCheckCount(0, 0)"), 1) << "switching off spends nothing";
    EXPECT_EQ(ReadInt(Triggers[0], kActivations), 0);
}

namespace {

// Puts the weapon of group 2, slot 3 in hand with 12 rounds in its clip; all reserves start at
// zero.
class HeroAmmoTest : public ScriptApiTest {
protected:
    void SetUp() override
    {
        HeroWeaponSlots = HeroWeaponState {};
        HeroWeaponSlots.group = 2;
        HeroWeaponSlots.slot = 3;
        HeroWeaponSlots.slots[2][3].clip[0] = 12;
    }
    void TearDown() override { HeroWeaponSlots = HeroWeaponState {}; }
};

// Tells whether all reserves outside one slot are still zero; slots are compared by address, so a
// null keep exempts none. Clips are not looked at, which is why the 12 rounds from the set-up do
// not disturb it.
bool TableUntouchedBesides(const HeroWeaponSlot* keep)
{
    for (const auto& group : HeroWeaponSlots.slots)
        for (const HeroWeaponSlot& s : group)
            if (&s != keep && (s.reserve[0] != 0 || s.reserve[1] != 0))
                return false;
    return true;
}

} // namespace

TEST_F(HeroAmmoTest, ReservesOfASlotAreReadAndWritten)
{
    // Slot 31 of group 9 is the last entry of the table. The reserve goes 40 - 15 = 25, and the
    // alternative ammunition is kept apart in reserve[1].
    exec("setMainHeroAmmo(9, 31, 40) addMainHeroAmmo(9, 31, -15) setMainHeroAlternativeAmmo(9, 31, 7)");
    const HeroWeaponSlot& s = HeroWeaponSlots.slots[9][31];
    EXPECT_EQ(s.reserve[0], 25u);
    EXPECT_EQ(s.reserve[1], 7u);
    EXPECT_EQ(num("getMainHeroAmmo(9, 31)"), 25);

    // The group and slot arguments have no effect on the in-tool functions: (0, 0) and (5, 5) both
    // reach the clip of slots[2][3].
    EXPECT_EQ(num("getMainHeroInToolAmmo(0, 0)"), 12) << "the clip of the weapon in hand";
    EXPECT_EQ(num("setMainHeroInToolAmmo(5, 5, 30)"), 1);
    EXPECT_EQ(HeroWeaponSlots.slots[2][3].clip[0], 30u);
}

TEST_F(HeroAmmoTest, GroupsAndSlotsOutsideTheTableAreRefused)
{
    // The first two calls are one past the end: slot 32 in a group of 32, and group 10 of 10.
    for (const char* call : { "getMainHeroAmmo(3, 32)", "getMainHeroAmmo(10, 0)", "getMainHeroAmmo(-1, 0)" })
        EXPECT_EQ(num(call), -1) << call;

    // Writes past a group's 32 slots would land in the next group, or past the table.
    exec("setMainHeroAmmo(3, 32, 99) addMainHeroAmmo(10, 0, 99) setMainHeroAlternativeAmmo(-1, -1, 99)"
         "addMainHeroAmmo(0, 4294967296 + 40, 99)");
    // Looks at the whole table, as a stray write would land elsewhere: slot 32 of group 3 is slot
    // 0 of group 4, and a wrapped index of 40 in group 0 is slot 8 of group 1.
    EXPECT_TRUE(TableUntouchedBesides(nullptr));
    EXPECT_EQ(num("setMainHeroAvailableWeapon(10, 0, 1, true, false)"), -1);

    // A group outside the table stands for empty hands. Reading the clip then answers -1, while
    // the setter still answers 1, so its result does not tell whether anything was stored.
    HeroWeaponSlots.group = 10;
    EXPECT_EQ(num("getMainHeroInToolAmmo(0, 0)"), -1) << "no weapon in hand";
    EXPECT_EQ(num("setMainHeroInToolAmmo(0, 0, 5)"), 1);
}

namespace {

class CursorLevelNameTest : public ScriptApiTest {
protected:
    // The cursor table, the active slot and the level name are globals; the name is wiped over its
    // full length because a test below checks the bytes after the terminator.
    void TearDown() override
    {
        ClearCursorTable();
        ActiveCursorSlot = 1;
        std::memset(LevelName, 0, sizeof LevelName);
    }
};

} // namespace

TEST_F(CursorLevelNameTest, ActiveCursorSlotsAreChecked)
{
    const float loaded[6] = { 32.0f, 0, 0, 0.5f, 0, 0 };
    // Filling slots 5 and 7 leaves slot 6 between them empty, for the case of a valid index
    // without a cursor.
    SetCursorSlot(5, 0, loaded);
    SetCursorSlot(7, 0, loaded);
    EXPECT_EQ(num("setActiveCursor(200)"), -1);
    EXPECT_EQ(num("setActiveCursor(6)"), -1) << "a slot without cursor";
    // The call answers 1 although the active slot stays 1, so success alone does not mean that the
    // cursor changed.
    EXPECT_EQ(num("setActiveCursor(5)"), 1);
    EXPECT_EQ(ActiveCursorSlot, 1) << "slot 5 switches the key prompt, not the cursor";
    EXPECT_EQ(num("setActiveCursor(7)"), 1);
    EXPECT_EQ(ActiveCursorSlot, 7);
    EXPECT_EQ(num("addCursor(128, 'cursor.dds')"), -1);
}

TEST_F(CursorLevelNameTest, LevelNamesAreReplacedWholeAndCut)
{
    // The long name goes in first, so a plain string copy of the shorter one would leave its tail
    // behind. The loop below starts at byte 12, the terminator, and runs to the end of the buffer.
    exec("setLevelName('levels/a_long_level_name/level.txt') setLevelName('levels/b.txt')");
    EXPECT_EQ(str("getLevelName()"), "levels/b.txt");
    const size_t used = std::strlen("levels/b.txt");
    for (size_t i = used; i < sizeof LevelName; ++i)
        ASSERT_EQ(LevelName[i], 0) << "byte " << i << " keeps a trace of the old name";

    // 600 characters do not fit: the name is cut to one less than the buffer size, which keeps
    // room for the terminator.
    exec("setLevelName(string.rep('x', 600))");
    EXPECT_EQ(str("getLevelName()"), std::string(sizeof LevelName - 1, 'x'));
}

TEST_F(ScriptApiTest, PathsCompareWithoutCaseAndSlashDirection)
{
    struct Case {
        const char* call;
        bool equal;
    };
    // The four backslashes shrink to two in the Lua source and to one in the string compared. The
    // last two cases show that a prefix is not a match and that only the slashes are
    // interchangeable, not a dot.
    for (const Case& c : {
             Case { "isStrEqual('Levels\\\\Sample\\\\Sample.TXT', 'levels/sample/sample.txt')", true },
             Case { "isStrEqual('', '')", true },
             Case { "isStrEqual('levels/a.txt', 'levels/a.tx')", false },
             Case { "isStrEqual('levels/a.txt', 'levels.a.txt')", false },
         })
        EXPECT_EQ(truth(c.call), c.equal) << c.call;
}

TEST_F(ScriptApiTest, LogFunctionsAnswerOne)
{
    // Adding the answers checks all three calls at once; one that returned nothing would raise an
    // arithmetic error.
    EXPECT_EQ(num("logWarning('w') + logError('e') + logCritical('c')"), 3);
}

namespace {

// The frame timing after whole frames at a steady rate, as the presented frames drive it.
void RunFrames(float fps, bool slowMotion, float slowMult)
{
    // A reference to the global state, so the reset clears what the previous rate left in the
    // smoothing.
    FrameTimingState& t = FrameTiming;
    t = FrameTimingState {};
    // Two seconds of frames: the smoothed rate has settled by then, even where a window holds thousands.
    const int frames = int(fps * 2.0f) + 40;
    double ms = 1000.0;
    for (int i = 0; i < frames; ++i) {
        // UpdateFrameTiming receives a running clock in milliseconds, not a frame length; at 20
        // frames a second the clock moves on by 50 each time.
        ms += 1000.0 / fps;
        UpdateFrameTiming(t, ms, slowMotion, slowMult, false);
    }
}

class FrameTimeTest : public ScriptApiTest {
protected:
    void TearDown() override
    {
        FrameTiming = FrameTimingState {};
        SlowMotion = 0;
        SlowMotionMult = 0.1f;
    }
};

} // namespace

TEST_F(FrameTimeTest, FrameTimeIsClampedAtEveryRate)
{
    struct Case {
        float fps;
        double expected;
    };
    // The frame time is held between 0.0001 and 0.1 seconds: 4 frames a second would be 0.25 and
    // is cut to 0.1, and 20000 would be 0.00005 and is raised to 0.0001.
    for (const Case& c : { Case { 60.0f, 1.0 / 60.0 }, Case { 20.0f, 0.05 }, Case { 10.0f, 0.1 }, Case { 4.0f, 0.1 },
             Case { 20000.0f, 0.0001 } }) {
        RunFrames(c.fps, false, 1.0f);
        EXPECT_NEAR(num("getFrameTime()"), c.expected, c.expected * 1e-3) << c.fps << " frames a second";
        EXPECT_NEAR(GetScaledFrameTime(), c.expected, c.expected * 1e-3) << c.fps << " frames a second";
    }
}

TEST_F(FrameTimeTest, ScaledFrameTimeTakesTheSlowMotionOut)
{
    SlowMotion = 1;
    for (float fps : { 30.0f, 60.0f }) {
        // GetScaledFrameTime takes no arguments, so the global factor must match the one given to
        // RunFrames. At 60 frames a second scripts see about 0.0042 and the scaled time returns to
        // about 0.0167.
        SlowMotionMult = 0.25f;
        RunFrames(fps, true, SlowMotionMult);
        EXPECT_NEAR(num("getFrameTime()"), 0.25 / fps, 1e-5) << "scripts see the slowed frame time";
        EXPECT_NEAR(GetScaledFrameTime(), 1.0 / fps, 1e-5);
    }
    SlowMotionMult = 0.0f; // the pause's factor: the frame time is 0 and cannot be scaled back
    RunFrames(30.0f, true, SlowMotionMult);
    EXPECT_FLOAT_EQ(GetScaledFrameTime(), 0.0001f);
    EXPECT_FALSE(std::isnan(GetScaledFrameTime()));
}

namespace {

// Keyboard scan codes as DirectInput numbers them, unlike the window message test further down,
// which passes a virtual key.
constexpr uint8_t kKeyW = 0x11, kKeyEscape = 0x01;

class ScriptInputTest : public ScriptApiTest {
protected:
    void SetUp() override
    {
        ResetActionInputForTests();
        auto backend = std::make_unique<input::SnapshotBackend>();
        // The raw pointer is taken before the move, because SetBackend receives the ownership. The
        // backend is in place before InitDirectInput, so the devices are opened on the simulated
        // keyboard.
        m_input = backend.get();
        input::SetBackend(std::move(backend));
        ASSERT_EQ(InitDirectInput(), 0);
        ActionKeyTable[0] = kKeyW;
    }
    void TearDown() override
    {
        ReleaseDirectInput();
        ResetActionInputForTests();
        LastKeyDown = 0;
        MenuEscapeLocked = 0;
        EscapeDisabled = 0;
        EscapeGraceTime = 0.0f;
        // Empties the message queue, or a key message posted by one test would be picked up by the
        // next test that peeks.
        os::WindowMessage msg;
        while (os::PeekMessage(msg)) { }
    }
    // Plays one input frame. The list is the full set of keys held, so a key left out counts as
    // released.
    void Frame(std::initializer_list<uint8_t> keys)
    {
        m_input->ClearKeys();
        for (uint8_t k : keys)
            m_input->SetKey(k, true);
        // The devices are polled first because the steps after it work from the state just read.
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
    }

    input::SnapshotBackend* m_input = nullptr;
};

} // namespace

TEST_F(ScriptInputTest, ActionsAndEscapeFollowTheKeyboard)
{
    Frame({ kKeyW, kKeyEscape });
    EXPECT_EQ(num("getForceCheckKey(0)"), 1);
    EXPECT_EQ(num("getForceCheckPrevKey(0)"), 1);
    EXPECT_TRUE(truth("isEscapePress()"));

    // W stays down for a second frame: the held state remains 1 while the press drops to 0. Escape
    // is no longer in the list and reads as released.
    Frame({ kKeyW });
    EXPECT_EQ(num("getForceCheckKey(0)"), 1);
    EXPECT_EQ(num("getForceCheckPrevKey(0)"), 0) << "pressed only in the frame it went down";
    EXPECT_FALSE(truth("isEscapePress()"));

    // Unlike the trigger and ammunition calls, a bad action index answers 0, the same as a key
    // that is not pressed.
    for (const char* call : { "getForceCheckKey(-1)", "getForceCheckKey(128)", "getForceCheckPrevKey(4294967295)" })
        EXPECT_EQ(num(call), 0) << call;
}

TEST_F(ScriptInputTest, FirstPressedKeyIsTheWindowsLastKeyDown)
{
    // The message goes straight to the window procedure and bypasses the simulated keyboard.
    WndProc({ os::MessageType::KeyDown, 'Q', 0 });
    EXPECT_EQ(num("getFirstPressedKey()"), 'Q');
}

TEST_F(ScriptInputTest, MenuEscapeLockAndGameMoveToMainMenu)
{
    exec("disableMenuEscape(true)");
    EXPECT_EQ(MenuEscapeLocked, 1);
    EXPECT_EQ(EscapeDisabled, 1);
    // Releasing the lock clears both flags and also starts a grace time of 2.0.
    exec("disableMenuEscape(false)");
    EXPECT_EQ(MenuEscapeLocked, 0);
    EXPECT_EQ(EscapeDisabled, 0);
    EXPECT_FLOAT_EQ(EscapeGraceTime, 2.0f);

    // The script does not change the menu itself; it posts an Escape key press to the window's
    // queue, which is where the test looks for it.
    exec("gameMoveToMainMenu()");
    os::WindowMessage msg;
    ASSERT_TRUE(os::PeekMessage(msg));
    EXPECT_EQ(msg.type, os::MessageType::KeyDown);
    EXPECT_EQ(msg.wParam, os::kVkEscape);
}
