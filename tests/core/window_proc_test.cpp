/*
 * Feeds hand-made window messages to WndProc and reads the effect from the globals it changes,
 * then checks the gamma ramp, the command line handling and the main loop's exit. Since that state
 * outlives a test, the fixture resets the menu, loading, slow-motion and console variables before
 * and after each of its tests. The console test also plays the clip thread's part with a helper
 * thread, to show that Enter waits for a command still running there.
 */
#include "core/ClipThread.h"
#include "core/console.h"
#include "core/console_vars.h"
#include "core/game_main.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/render_frames.h"
#include "menu/menu_state.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

os::WindowMessage Key(int vk)
{
    return { os::MessageType::KeyDown, vk, 0 };
}

class WndProcTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        MenuState = 0;
        EscapeDisabled = 0;
        EscapeGraceTime = 0.0f;
        ClipThreadPending = 0;
        LoadThreadControl.loadPending = 0;
        escapePressed = 0;
        SlowMotion = 0;
        SlowMotionMult = 1.0f;
        ConsoleOpen = 0;
        LastKeyDown = 0;
    }
};

} // namespace

TEST_F(WndProcTest, EscapeMovesBetweenTheGameAndTheMenuPages)
{
    struct Case {
        int from;
        int to;
    };
    // The menu cannot be resumed while no game runs, so the main menu stays.
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 8 } };
    for (const Case& c : cases) {
        MenuState = c.from;
        WndProc(Key(os::kVkEscape));
        EXPECT_EQ(MenuState, c.to) << "from " << c.from;
        // State 8 is the exception in the table: Escape does not change it, yet the key is still
        // recorded here.
        EXPECT_EQ(LastKeyDown, os::kVkEscape);
    }
}

TEST_F(WndProcTest, EscapeIsIgnoredOrDivertedInItsSpecialStates)
{
    // Each block first clears the state of the one before, so a single condition holds the key
    // back at a time.
    EscapeDisabled = 1;
    WndProc(Key(os::kVkEscape));
    EXPECT_EQ(MenuState, 0);

    EscapeDisabled = 0;
    EscapeGraceTime = 1.5f;
    WndProc(Key(os::kVkEscape));
    EXPECT_EQ(MenuState, 0);

    EscapeGraceTime = 0.0f;
    ClipThreadPending = 1; // a key before the first iteration of a multi-processor machine
    WndProc(Key(os::kVkEscape));
    EXPECT_EQ(MenuState, 0);

    ClipThreadPending = 0;
    LoadThreadControl.loadPending = 1;
    WndProc(Key(os::kVkEscape));
    EXPECT_EQ(MenuState, 0);
    // While a load is pending the press is not lost: escapePressed notes it and the menu stays
    // closed.
    EXPECT_EQ(escapePressed, 1);
}

TEST_F(WndProcTest, SlowMotionKeysNeverGoBelowZero)
{
    SlowMotion = 1;
    SlowMotionMult = 0.005f;
    // One step is 0.01: 0.005 minus a step would be -0.005, which is clamped to 0, and the next
    // step up starts from there. Return sets the factor to 0 in one go.
    WndProc(Key(os::kVkSubtract));
    EXPECT_EQ(SlowMotionMult, 0.0f);
    WndProc(Key(os::kVkAdd));
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.01f);
    WndProc(Key(os::kVkReturn));
    EXPECT_EQ(SlowMotionMult, 0.0f);

    SlowMotion = 0;
    SlowMotionMult = 0.5f;
    WndProc(Key(os::kVkAdd));
    EXPECT_FLOAT_EQ(SlowMotionMult, 0.5f); // only while "slowmo" is on
}

TEST_F(WndProcTest, TypedCharactersReachTheOpenConsoleUnlessFiltered)
{
    ResetConsoleForTests();
    ConsoleOpen = 1;
    for (int c : { 'a', '?', 'b' })
        WndProc({ os::MessageType::Char, c, 0 });
    EXPECT_STREQ(ConsoleLines[0], "ab"); // '?' reaches neither the console nor a text field
    ConsoleOpen = 0;
    WndProc({ os::MessageType::Char, 'c', 0 });
    EXPECT_STREQ(ConsoleLines[0], "ab");
    ResetConsoleForTests();
}

namespace {
std::atomic<bool> g_workerFinished { false };
std::atomic<int> g_probeRuns { 0 };
std::atomic<bool> g_probeSawWorkerFinished { false };
// Records whether the worker had already finished at the moment the command ran, because that
// order can no longer be seen once WndProc has returned.
float ProbeCommand(const char*, const std::string&)
{
    g_probeSawWorkerFinished = g_workerFinished.load();
    ++g_probeRuns;
    return 1.0f;
}
} // namespace

TEST_F(WndProcTest, ConsoleEnterWaitsForTheClipThreadCommandInFlight)
{
    ResetConsoleForTests();
    ConsoleRegisterCommand("probe", ProbeCommand);
    ConsoleOpen = 1;
    ClipThreadControlBlock& clip = ClipThreadControl;
    clip.active = 1;
    struct Case {
        bool inFlight;
        const char* what;
    };
    for (const Case& c : { Case { true, "command in flight" }, Case { false, "worker parked" } }) {
        SCOPED_TRACE(c.what);
        g_workerFinished = false;
        g_probeRuns = 0;
        std::thread worker;
        if (c.inFlight) {
            clip.command = kClipHandshake;
            KickClipThread();
            clip.goEvent.Wait(0); // no real worker in this test: the helper below plays its part
            worker = std::thread([&clip] {
                // Long enough that an Enter which did not wait would run the command while
                // g_workerFinished is still false.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                // Has to be set before the done signal, because the console line may run as soon
                // as that signal arrives.
                g_workerFinished = true;
                clip.idle = 1;
                clip.busy = false;
                clip.doneEvent.Set();
            });
        }
        // The carriage return is the Enter that submits the line; it is handled inside WndProc, so
        // the probe has run when the loop ends.
        for (char ch : std::string("probe\r"))
            WndProc({ os::MessageType::Char, static_cast<unsigned char>(ch), 0 });
        EXPECT_EQ(g_probeRuns.load(), 1);
        // With a parked worker no done signal is coming, so Enter must run the line without
        // waiting for one; the probe then sees false.
        EXPECT_EQ(g_probeSawWorkerFinished.load(), c.inFlight) << "the line ran while the worker was busy";
        // The done signal the line held back is there again for the frame's own wait, and only then.
        EXPECT_EQ(clip.doneEvent.Wait(0), c.inFlight);
        if (worker.joinable())
            worker.join();
    }
    clip.active = 0;
    clip.command = 0;
    ResetConsoleForTests();
}

TEST_F(WndProcTest, ActivationFollowsTheActivateMessage)
{
    WndProc({ os::MessageType::Activate, os::kWaClickActive, 0 });
    EXPECT_EQ(AppActive, 1);
    WndProc({ os::MessageType::Activate, os::kWaInactive, 0 });
    EXPECT_EQ(AppActive, 0);
}

TEST(GammaRamp, LinearAtZeroAndReadableAtTheTop)
{
    uint16_t ramp[256];
    BuildGammaRamp(0, ramp);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp[i], 256 * i) << i;
    BuildGammaRamp(100, ramp);
    // At level 100 the ends stay where the linear ramp has them, at 0 and 255 * 256 = 65280.
    EXPECT_EQ(ramp[255], 65280);
    EXPECT_LT(ramp[16], 65280 / 2); // dark greys stay darker than mid-grey: the level is not white
    EXPECT_EQ(ramp[0], 0);
}

TEST(CommandLine, LoadLevelOptionAndStartLevelFile)
{
    testing_support::TempDir dir;
    testing_support::ScopedCurrentDir cwd(dir.path());
    LoadLevelOption = 0;
    CheckCommandLineParams({ "-debugmode", "-loadlevel", "levels/l02/l02.lvl" });
    EXPECT_EQ(LoadLevelOption, 1);
    // The level file stands in for the file dialog's choice; the load request itself comes later.
    EXPECT_STREQ(LevelFileName, "levels/l02/l02.lvl");
    EXPECT_TRUE(StartLevelName.empty());

    testing_support::WriteFile(dir / "startLevel.txt", "levels/missing/missing.lvl");
    CheckCommandLineParams({});
    EXPECT_TRUE(StartLevelName.empty()); // the level it names does not exist

    testing_support::WriteFile(dir / "levels/l01/l01.lvl", "x");
    testing_support::WriteFile(dir / "startLevel.txt", "levels/l01/l01.lvl");
    CheckCommandLineParams({});
    EXPECT_EQ(StartLevelName, "levels/l01/l01.lvl");
    testing_support::WriteFile(dir / "startLevel.txt", "levels/l01/l01.lvl\r\n"); // saved by a text editor
    CheckCommandLineParams({});
    EXPECT_EQ(StartLevelName, "levels/l01/l01.lvl");
    LoadLevelOption = 0;
    std::snprintf(LevelFileName, sizeof LevelFileName, "*.txt");
}

#include "core/config.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"

TEST(MainLoop, QuitRequestedEndsTheLoopAfterThatIterationAndWritesTheConfiguration)
{
    testing_support::ScopedUserDataDir user;
    // Discards a directory looked up earlier, so GetUserDataDir resolves to the scoped one.
    ResetUserDataDirForTests();
    const std::string config = GetUserDataDir() + "config.cfg";
    ASSERT_FALSE(os::FileExists(config));

    AppActive = 1;
    AppClosing = 0;
    // Set before the loop starts, so the loop ends by itself after one iteration and the call
    // returns.
    QuitRequested = 1;
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(AppClosing, 1);
    EXPECT_TRUE(os::FileExists(config));
    // value_or(0) turns a missing file into a size mismatch instead of a read of an empty
    // optional.
    EXPECT_EQ(os::FileSize(config).value_or(0), static_cast<uint64_t>(kConfigFileSize));

    QuitRequested = 0;
    AppClosing = 0;
    AppActive = 0;
    ResetUserDataDirForTests();
}
