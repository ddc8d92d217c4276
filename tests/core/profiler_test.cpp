#include "core/console_vars.h"
#include "core/profiler.h"

#include <gtest/gtest.h>

namespace {
int64_t g_fakeCounter = 0;
int64_t FakeCounter()
{
    return g_fakeCounter;
}
int64_t FakeFrequency()
{
    return 1000;
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DestroyProfiler();
        profilerManager::SetClockForTests(FakeCounter, FakeFrequency);
    }
    void TearDown() override
    {
        DestroyProfiler();
        profilerManager::SetClockForTests(nullptr, nullptr);
        ProfileMode = 0;
    }
};
} // namespace

TEST_F(ProfilerTest, SmoothsFrameTimesFromTheFirstCounterReading)
{
    g_fakeCounter = 3000; // three seconds since the counter started
    profilerManager* p = profilerManager::instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(profilerManager::instance(), p);
    EXPECT_EQ(p->frequency, 1000);
    p->frameReport();
    EXPECT_EQ(p->lastDelta, 3000);
    EXPECT_FLOAT_EQ(p->smoothedFrameTime, 3.0f * 0.033333335f); // one thirtieth of the whole reading

    // Steady 20 ms frames pull the average toward 0.02 s by 29/30 a frame.
    float expected = p->smoothedFrameTime;
    for (int i = 0; i < 200; ++i) {
        g_fakeCounter += 20;
        p->frameReport();
        expected = 0.02f * 0.033333335f + expected * (1.0f - 0.033333335f);
    }
    EXPECT_EQ(p->lastDelta, 20);
    EXPECT_FLOAT_EQ(p->smoothedFrameTime, expected);
    EXPECT_NEAR(p->smoothedFrameTime, 0.02f, 0.001f);
    EXPECT_EQ(p->reportText().rfind("frame time = 0.02", 0), 0u);

    ProfileMode = 2;
    p->frameReport(); // with no script GUI yet the line has nowhere to go, and nothing breaks

    // A new instance after destruction starts from zero again.
    DestroyProfiler();
    profilerManager* fresh = profilerManager::instance();
    EXPECT_EQ(fresh->previousCount, 0);
    EXPECT_EQ(fresh->smoothedFrameTime, 0.0f);
}
