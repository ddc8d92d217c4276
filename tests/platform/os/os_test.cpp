/*
 * Tests the os layer against the real system: paths on a temporary folder, threads and events,
 * clocks, the user data root, message boxes and the main window with its message queue. The window
 * tests use SDL's offscreen driver and share one window object, so each closes its window and then
 * calls ShutdownWindowSystem. Messages reach a test by polling PeekMessage, and Close destroys the
 * window when the test hands it to DefaultHandling.
 */
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/threads.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Paths, NormalizeSlashesTurnsBackslashesAndCollapsesRuns)
{
    // Letter case is kept, a leading slash survives, and a run of either kind of slash becomes
    // one.
    const std::pair<const char*, const char*> cases[] = {
        { "textures\\Eff\\laser.bmp", "textures/Eff/laser.bmp" },
        { "a//b\\\\c", "a/b/c" },
        { "", "" },
        { "/abs//path", "/abs/path" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(os::NormalizeSlashes(in), want) << in;
}

TEST(Paths, ResolvesDataNamesWithoutRegardToCase)
{
    TempDir dir;
    WriteFile(dir / "Textures/Eff/Laser.BMP", "x");
    // Each part of the name takes its spelling from the disk, so textures, eff and laser.bmp come
    // back as Textures, Eff and Laser.BMP.
    EXPECT_EQ(os::ResolvePath(dir.path() + "textures\\eff\\laser.bmp"), dir.path() + "Textures/Eff/Laser.BMP");
    EXPECT_TRUE(os::DataFileExists(dir.path() + "TEXTURES/EFF/LASER.bmp"));
    EXPECT_FALSE(os::DataFileExists(dir.path() + "textures/eff/other.bmp"));

    // A file created after the folder was listed is found too.
    WriteFile(dir / "Textures/Eff/New.dds", "y");
    EXPECT_TRUE(os::DataFileExists(dir.path() + "textures/eff/new.DDS"));
}

TEST(Paths, WritingKeepsTheGivenNameInsideTheExistingFolder)
{
    TempDir dir;
    os::CreateDirs(dir / "Saves");
    // The folder matches the existing Saves despite its case. The file does not exist yet, so it
    // is created under the name given here.
    FILE* f = os::OpenFile(dir.path() + "saves\\config.cfg", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(os::FileExists(dir / "Saves/config.cfg"));
    FILE* again = os::OpenFile(dir.path() + "SAVES/CONFIG.CFG", "rb");
    ASSERT_NE(again, nullptr);
    std::fclose(again);
}

TEST(Threads, AutoResetEventWakesOneWaitAndResets)
{
    os::AutoResetEvent ev;
    // Nothing has set the event, so this wait runs out its 10 ms.
    EXPECT_FALSE(ev.Wait(10));
    ev.Set();
    EXPECT_TRUE(ev.Wait(10));
    EXPECT_FALSE(ev.Wait(10)); // reset by the wait that returned

    std::atomic<int> woke { 0 };
    os::Thread t;
    t.Start("waiter", [&] {
        if (ev.Wait(60000))
            ++woke;
    });
    // The waiter may not have reached Wait yet. The event stays set until a wait takes it, so the
    // wake is not lost in either order.
    ev.Set();
    EXPECT_TRUE(t.Join(60000));
    EXPECT_EQ(woke.load(), 1);
}

TEST(Threads, CriticalSectionTryEnterFailsWhileAnotherThreadHoldsIt)
{
    os::CriticalSection cs;
    // held tells this thread that the section is taken. Without it TryEnter could run before the
    // holder's Enter and succeed.
    os::AutoResetEvent held, release;
    os::Thread t;
    t.Start("holder", [&] {
        cs.Enter();
        held.Set();
        release.Wait(60000);
        cs.Leave();
    });
    ASSERT_TRUE(held.Wait(60000));
    EXPECT_FALSE(cs.TryEnter());
    release.Set();
    t.Join(60000);
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}

TEST(Clock, TicksAreMonotonic)
{
    uint32_t a = os::TickMs();
    int64_t c = os::HiResCounter();
    os::SleepMs(5);
    // The sleep asks for 5 ms but 4 are accepted, which leaves a millisecond for rounding between
    // the sleep and the tick clock.
    EXPECT_GE(os::TickMs(), a + 4);
    EXPECT_GT(os::HiResCounter(), c);
    EXPECT_GT(os::HiResFrequency(), 0);
    EXPECT_GE(os::ProcessorCount(), 1u);
}

TEST(UserData, RootFollowsXdgDataHome)
{
    testing_support::ScopedUserDataDir user;
    EXPECT_EQ(os::UserDataRoot(), user.path());
}

TEST(MessageBox, WithoutDisplayGoesToTheSink)
{
    std::string got;
    os::SetMessageSink([&](const std::string& text) { got = text; });
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    os::MessageBox("Error", "Not Found PhysX Driver");
    // The sink refers to the local string, so it must be gone before the test returns.
    os::SetMessageSink(nullptr);
    EXPECT_EQ(got, "Not Found PhysX Driver");
}

#include "platform/os/window.h"

#include <SDL.h>

TEST(Window, OffscreenWindowActivatesAndCloseLeadsToDestroy)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    os::Window& w = os::MainWindowObject();
    ASSERT_TRUE(w.Create({ "Zandar engine", 0, 0, 320, 240, true }));
    w.Show();
    os::WindowMessage msg;
    bool activated = false;
    // Emptying the queue also makes the Close posted below the next message to arrive. The |=
    // keeps an activation from being lost to later messages.
    while (os::PeekMessage(msg))
        activated |= msg.type == os::MessageType::Activate && msg.wParam == os::kWaActive;
    EXPECT_TRUE(activated);

    os::PostMessage({ os::MessageType::Close, 0, 0 });
    ASSERT_TRUE(os::PeekMessage(msg));
    ASSERT_EQ(msg.type, os::MessageType::Close);
    // Handling Close removes the window at once and queues Destroy. Quit is posted separately, by
    // the test itself.
    os::DefaultHandling(msg);
    EXPECT_FALSE(w.Exists());
    ASSERT_TRUE(os::PeekMessage(msg));
    EXPECT_EQ(msg.type, os::MessageType::Destroy);
    os::PostQuitMessage(0);
    ASSERT_TRUE(os::PeekMessage(msg));
    EXPECT_EQ(msg.type, os::MessageType::Quit);
    os::ShutdownWindowSystem();
}

// Without a window manager the focus may never come back after another window took it: the game's window runs
// while it is shown and not minimised.
TEST(Window, AShownWindowStaysActiveWhenItLosesTheFocusAndOnlyMinimisingStopsIt)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    os::Window& w = os::MainWindowObject();
    ASSERT_TRUE(w.Create({ "Zandar engine", 0, 0, 320, 240, true }));
    w.Show();
    os::WindowMessage msg;
    // Drops the messages of creation and showing, so that the first call of after sees just those
    // of its own event.
    while (os::PeekMessage(msg)) { }
    // The activations that follow a window event: 1 active, 0 inactive, -1 none.
    const auto after = [&](Uint8 event) {
        SDL_Event e {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        // SDL copies the event into its queue, so a local one will do.
        SDL_PushEvent(&e);
        int activation = -1;
        while (os::PeekMessage(msg))
            if (msg.type == os::MessageType::Activate)
                activation = msg.wParam == os::kWaInactive ? 0 : 1;
        return activation;
    };
    // The order matters, as each event starts from the state the one before left: restoring needs
    // a minimised window, showing a hidden one.
    EXPECT_EQ(after(SDL_WINDOWEVENT_FOCUS_LOST), -1);
    EXPECT_EQ(after(SDL_WINDOWEVENT_MINIMIZED), 0);
    EXPECT_EQ(after(SDL_WINDOWEVENT_RESTORED), 1);
    EXPECT_EQ(after(SDL_WINDOWEVENT_HIDDEN), 0);
    EXPECT_EQ(after(SDL_WINDOWEVENT_SHOWN), 1);
    os::PostMessage({ os::MessageType::Close, 0, 0 });
    while (os::PeekMessage(msg))
        os::DefaultHandling(msg);
    os::ShutdownWindowSystem();
}

TEST(WindowMessages, MessagesPostedFromAnotherThreadArriveInOrder)
{
    constexpr int kCount = 2000;
    std::thread poster([] {
        // wParam carries the sequence number that the reading loop compares with its own count.
        for (int i = 0; i < kCount; ++i)
            os::PostMessage({ os::MessageType::KeyDown, i, 0 });
    });
    int next = 0;
    os::WindowMessage msg;
    // Bounds the polling, so a lost message ends in a failed count instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (next < kCount && std::chrono::steady_clock::now() < deadline) {
        if (!os::PeekMessage(msg))
            continue;
        if (msg.type != os::MessageType::KeyDown)
            continue;
        ASSERT_EQ(msg.wParam, next);
        ++next;
    }
    poster.join();
    EXPECT_EQ(next, kCount);
    os::ShutdownWindowSystem();
}
