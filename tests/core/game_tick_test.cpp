#include "core/ClipThread.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_tick.h"
#include "core/load_thread.h"
#include "platform/os/os.h"
#include "scoped_frame_clock.h"
#include "scoped_test_log.h"
#include "test_support.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(GameTick, AnAccumulatorOfExactlyKStepsRunsKMinusOneSteps)
{
    // One and two steps are exact in float, so the accumulator holds exactly k steps.
    for (int k : { 1, 2 }) {
        float acc = 0.0f;
        int updates = 0, steps = 0;
        TickTimes t = AdvanceTick(
            acc, FixedStep * k, [&](float) { ++updates; }, [&](float) { ++steps; });
        EXPECT_FLOAT_EQ(t.simTime, FixedStep * k) << k;
        EXPECT_EQ(steps, k - 1) << k;
        EXPECT_EQ(t.fixedSteps, k - 1);
        EXPECT_EQ(updates, 1);
        EXPECT_FLOAT_EQ(acc, FixedStep) << k; // one step stays in the accumulator
    }
}

TEST(GameTick, FrameTimeIsClamped)
{
    const std::pair<float, float> cases[] = { { 0.5f, 0.1f }, { 10.0f, 0.1f }, { 0.0f, 0.0001f }, { -1.0f, 0.0001f } };
    for (const auto& [frame, same] : cases) {
        float a = 0.0f, b = 0.0f;
        TickTimes ta = AdvanceTick(a, frame, nullptr, nullptr);
        TickTimes tb = AdvanceTick(b, same, nullptr, nullptr);
        EXPECT_EQ(ta.fixedSteps, tb.fixedSteps) << frame;
        EXPECT_FLOAT_EQ(ta.simTime, tb.simTime) << frame;
        EXPECT_FLOAT_EQ(a, b) << frame;
    }
    float acc = 0.0f;
    EXPECT_FLOAT_EQ(AdvanceTick(acc, 0.0f, nullptr, nullptr).simTime, 0.0f);
    EXPECT_FLOAT_EQ(acc, 0.0001f); // nothing is stepped, the accumulator keeps the time
    acc = 0.0f;
    EXPECT_LE(AdvanceTick(acc, 1.0f, nullptr, nullptr).fixedSteps, 6); // a long frame is bounded
}

TEST(FrameTiming, SpeedFactorsFollowTheMeasuredRate)
{
    // Frames every 1000/fps ms; the speed factor settles at 30 / fps, capped at 2. The same holds
    // when the game has been running for weeks.
    for (const double start : { 1000.0, 40.0 * 24 * 3600 * 1000 }) {
        for (const auto& [fps, wantSpeed] : { std::pair { 10.0, 2.0f }, { 30.0, 1.0f }, { 60.0, 0.5f } }) {
            FrameTimingState t;
            double now = start;
            for (int i = 0; i < 200; ++i, now += 1000.0 / fps) {
                UpdateFrameTiming(t, now, false, 1.0f, false);
                if (i >= 100) { // settled: every measurement sees the real rate
                    EXPECT_NEAR(t.speedFactor, wantSpeed, 0.05f) << fps << " at " << start << " ms, frame " << i;
                    EXPECT_NEAR(t.frameTime, 1.0f / fps, 0.002f) << fps << " at " << start << " ms, frame " << i;
                }
            }
        }
    }
}

TEST(FrameTiming, FirstFrameMeasuresAndMovieForcesThirtiethSeconds)
{
    FrameTimingState t;
    UpdateFrameTiming(t, 5000.0, false, 1.0f, false);
    EXPECT_FLOAT_EQ(t.fps, 1.0f); // a window from the clock's start: a tiny rate, shown as 1
    EXPECT_FLOAT_EQ(t.speedFactor, 2.0f);

    FrameTimingState movie;
    UpdateFrameTiming(movie, 10.0, false, 1.0f, true);
    UpdateFrameTiming(movie, 11.0, false, 1.0f, true);
    EXPECT_FLOAT_EQ(movie.frameTime, 0.033333335f);
    EXPECT_FLOAT_EQ(movie.speedFactor, 1.0f);
}

TEST(FrameTiming, SlowMotionSlowsGameTimeAndFrameTime)
{
    FrameTimingState normal, slow;
    const float start = GameTime;
    double now = 0.0;
    for (int i = 0; i < 100; ++i, now += 20.0)
        UpdateFrameTiming(normal, now, false, 1.0f, false);
    const float normalAdvance = GameTime - start;
    const float mid = GameTime;
    now = 0.0;
    for (int i = 0; i < 100; ++i, now += 20.0)
        UpdateFrameTiming(slow, now, true, 0.25f, false);
    EXPECT_NEAR(GameTime - mid, normalAdvance * 0.25f, 0.01f);
    EXPECT_NEAR(slow.frameTime, normal.frameTime * 0.25f, 0.001f);
}

// The game's own frame clock and step factors, through the frame's timing step; every case leaves the real
// clock running and the timing as it found it.
class FrameClockTest : public ::testing::Test {
protected:
    ScopedFrameClock m_clock;
};

TEST_F(FrameClockTest, ForcedRateGivesItsStepFactorsFromTheFirstFrame)
{
    for (const float fps : { 30.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        FrameTiming = FrameTimingState();
        ASSERT_TRUE(ForceFrameRate(fps));
        EXPECT_EQ(ForcedFrameRate(), fps);
        const float start = GameTime;
        for (int frame = 0; frame < int(fps); ++frame) {
            UpdateFrameTiming();
            // What the readers of the per-frame units see.
            ASSERT_NEAR(FrameUnits, 30.0f / fps, 1e-4f) << frame;
            ASSERT_NEAR(AnimFrameUnits, 30.0f / fps, 1e-4f) << frame;
            ASSERT_NEAR(getFrameTime(), 1.0f / fps, 1e-6f) << frame;
        }
        EXPECT_NEAR(GameTime - start, 1.0f, 1e-4f) << "a second of frames is a second of game time";
    }
    // Back on the real clock, which goes on from where the forced one stood.
    const double forcedAt = FrameTiming.lastClockMs;
    const float before = GameTime;
    ASSERT_TRUE(ForceFrameRate(0.0f));
    EXPECT_EQ(ForcedFrameRate(), 0.0f);
    UpdateFrameTiming();
    EXPECT_GE(FrameTiming.lastClockMs, forcedAt);
    EXPECT_GE(GameTime, before);
    EXPECT_LT(GameTime - before, 5.0f);
}

TEST_F(FrameClockTest, RatesThatAreNotPositiveAndFiniteAreRefused)
{
    ASSERT_TRUE(ForceFrameRate(60.0f));
    for (const float fps : { -1.0f, std::nanf(""), INFINITY })
        EXPECT_FALSE(ForceFrameRate(fps)) << fps;
    EXPECT_EQ(ForcedFrameRate(), 60.0f);
}

// Absurd clocks, a stall and the pause: the factors stay within 0.0001 .. 2 and above 0 (readers divide by
// AnimFrameUnits), and the smoothed rate recovers once frames come steadily again.
TEST(FrameTiming, StepFactorsStayFiniteAndRecover)
{
    struct Case {
        const char* name;
        double firstMs; // the first frame's clock
        double stallMs; // one frame this long after a second at 60 frames a second
        float slowMult; // with slow motion on when not 1
    };
    const Case cases[] = {
        { "a first frame at the clock's start", 0.0, 0.0, 1.0f },
        { "a first frame too soon for any rate a float holds", 1e-42, 0.0, 1.0f },
        { "a first frame after days", 3.0e8, 0.0, 1.0f },
        { "a stall of five seconds", 1000.0, 5000.0, 1.0f },
        { "the pause (slow motion at 0)", 1000.0, 0.0, 0.0f },
    };
    const float savedTime = GameTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimingState t;
        const bool slow = c.slowMult != 1.0f;
        double now = c.firstMs;
        float highest = 0.0f, lowest = 2.0f;
        const auto frame = [&](double ms) {
            now += ms;
            UpdateFrameTiming(t, now, slow, c.slowMult, false);
            for (const float units : { t.speedFactor, t.smoothSpeedFactor }) {
                ASSERT_TRUE(std::isfinite(units));
                highest = std::max(highest, units);
                lowest = std::min(lowest, units);
            }
        };
        frame(0.0);
        for (int i = 0; i < 60; ++i)
            frame(1000.0 / 60.0);
        if (c.stallMs > 0.0) {
            frame(c.stallMs);
            for (int i = 0; i < 5; ++i)
                frame(1000.0 / 60.0);
            EXPECT_FLOAT_EQ(t.speedFactor, 2.0f) << "a stall is made up for at most two units a frame";
        }
        for (int i = 0; i < 120; ++i)
            frame(1000.0 / 60.0);
        EXPECT_LE(highest, 2.0f);
        EXPECT_GE(lowest, 0.0001f);
        EXPECT_NEAR(t.speedFactor, 0.5f, 0.01f);
        if (!slow)
            EXPECT_NEAR(t.smoothSpeedFactor, 0.5f, 0.01f) << "the smoothed rate has recovered";
        else
            EXPECT_FLOAT_EQ(t.smoothSpeedFactor, 0.0001f);
    }
    GameTime = savedTime;
}

// A level load between two frames: the loader restarts the measurement, its first frame opens the window and the
// second already has the rate; the load's seconds never count as one long frame.
TEST(FrameTiming, LevelLoadIsNotMeasuredAsAFrame)
{
    const float savedTime = GameTime;
    FrameTimingState t;
    double now = 1000.0;
    for (int i = 0; i < 60; ++i, now += 1000.0 / 60.0)
        UpdateFrameTiming(t, now, false, 1.0f, false);
    RestartFrameMeasurement(t);
    EXPECT_FLOAT_EQ(t.speedFactor, 1.0f);
    EXPECT_FLOAT_EQ(t.smoothSpeedFactor, 1.0f);
    now += 8000.0; // the load
    UpdateFrameTiming(t, now, false, 1.0f, false);
    EXPECT_FLOAT_EQ(t.speedFactor, 1.0f) << "the first frame only opens the window";
    for (int i = 0; i < 30; ++i) {
        now += 1000.0 / 60.0;
        UpdateFrameTiming(t, now, false, 1.0f, false);
        ASSERT_NEAR(t.speedFactor, 0.5f, 1e-3f) << i;
        ASSERT_NEAR(t.smoothSpeedFactor, 0.5f, 1e-3f) << i;
    }
    GameTime = savedTime;
}

TEST(ClipThread, RunsCommandsAndSignalsDone)
{
    StartClipThread();
    // Set before the worker runs, so that the main thread sees it from the first frame on.
    EXPECT_EQ(ClipThreadControl.active, os::ProcessorCount() - 1);
    if (os::ProcessorCount() < 2) {
        EXPECT_EQ(ClipThreadControl.active, 0);
        GTEST_SKIP() << "one processor: the worker ends at once";
    }
    for (uint8_t command : { uint8_t(0), uint8_t(12), uint8_t(10), uint8_t(3), uint8_t(99) }) {
        ClipThreadControl.command = command;
        KickClipThread();
        ASSERT_TRUE(ClipThreadControl.doneEvent.Wait(60000)) << int(command);
        EXPECT_EQ(ClipThreadControl.idle, 1);
    }
    // Command 0 also tells the main thread early that the static models are ready.
    EXPECT_TRUE(ClipThreadControl.staticModelsReadyEvent.Wait(0));
    StopClipThread();
}

TEST(LoadThread, LoadsOnRequestAndReportsDone)
{
    LoadThreadControl.thread.Start("load", LoadThreadMain);
    os::SleepMs(20);
    std::snprintf(LoadThreadControl.levelPath, sizeof(LoadThreadControl.levelPath), "levels/l01/l01.lvl");
    LoadThreadControl.loadDone = 0;
    LoadThreadControl.loadEvent.Set();
    ASSERT_TRUE(LoadThreadControl.loadedEvent.Wait(60000));
    EXPECT_EQ(LoadThreadControl.loadDone, 1);
    StopLoadThread();
}

TEST(GameTick, HeldYKeyLogsTheTickTimesOnTheClipThreadOnly)
{
    ScopedTestLog log;
    ResetActionInputForTests();
    FrameTiming.frameTime = 0.06f;
    for (bool held : { false, true }) {
        KeyboardState[0x15] = held ? 0x80 : 0; // Y
        ClipThreadControl.timeAccumulator = 0.0f;
        RunGameTick(false); // the main thread's tick never logs
        ClipThreadControl.timeAccumulator = 0.0f;
        RunGameTick(true);
    }
    const std::string text = log.Text();
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("getFrameTime 0.060000, ellapsedTime 0.060000"), 1u);
    EXPECT_EQ(count("number updates 3.000000"), 1u);
    EXPECT_EQ(count("simTime 0.050000"), 1u);
    EXPECT_NE(text.find("bgcolor=\"#ffffaa\"><font face=\"verdana\" size=0>"), std::string::npos); // level 1
    ResetActionInputForTests();
    ClipThreadControl.timeAccumulator = 0.0f;
    ClipThreadControl.simTime = 0.0f;
}
