#include "core/frame_timing.h"
#include "world/game_flags.h"
#include "world/timed_events.h"
#include "world/trigger_table.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class TimedEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameTime = 0.0f;
        for (TimedTriggerEvent& e : TimedTriggerEvents)
            e = TimedTriggerEvent();
        std::memset(LevelCounters, 0, sizeof(LevelCounters));
    }
    void TearDown() override
    {
        SetUp();
        Triggers.clear();
    }
    static void Frame(float seconds)
    {
        GameTime += seconds;
        UpdateTimedTriggerEvents();
    }
};

TEST_F(TimedEventsTest, CountersAreSetInOrderWhenTheirTimeRunsOut)
{
    GameTime = 100.0f;
    AddTimedTriggerEvent(5, 1, 3, 0);
    AddTimedTriggerEvent(5, 2, 2, 0); // set later in the table, runs out first
    AddTimedTriggerEvent(6, 9, 0, 0); // delay 0: the next frame
    AddTimedTriggerEvent(4000, 9, 0, 0); // counter out of range: discarded
    Frame(0.0f);
    EXPECT_EQ(LevelCounters[6], 9);
    EXPECT_EQ(TimedTriggerEvents[2].inUse, 0);
    EXPECT_EQ(TimedTriggerEvents[3].inUse, 0);
    Frame(1.9f);
    EXPECT_EQ(LevelCounters[5], 0);
    Frame(0.2f);
    EXPECT_EQ(LevelCounters[5], 2);
    Frame(0.9f);
    EXPECT_EQ(LevelCounters[5], 1);
    // Freed records are reused first.
    AddTimedTriggerEvent(7, 7, 1, 0);
    EXPECT_EQ(TimedTriggerEvents[0].target, 7);
}

TEST_F(TimedEventsTest, FullTableDropsTheNewEvent)
{
    for (int i = 0; i < kTimedTriggerEventCount; ++i)
        AddTimedTriggerEvent(1, i, 5, 0);
    AddTimedTriggerEvent(2, 1, 0, 0);
    Frame(0.0f);
    EXPECT_EQ(LevelCounters[2], 0);
    Frame(5.0f);
    EXPECT_EQ(LevelCounters[1], kTimedTriggerEventCount - 1); // the last in index order wins
}

TEST_F(TimedEventsTest, TriggerEventsToggleWithinConditionsAndCount)
{
    std::vector<uint8_t> record(kTriggerRecordSize, 0);
    const int32_t count = 1;
    std::memcpy(&record[440], &count, 4);
    record[1055] = 1; // fire by conditions: global counter 3 must equal 1
    record[576] = 1;
    record[576 + 4] = 3;
    record[576 + 8] = 1;
    Triggers = { TriggerFromRecord(record.data(), uint32_t(record.size())) };
    Triggers[0].record[52] = 9; // a stale step
    AddTimedTriggerEvent(0, 0, 0, 1);
    AddTimedTriggerEvent(1, 0, 0, 1); // no such trigger: discarded
    Frame(0.0f);
    EXPECT_EQ(Triggers[0].record[2], 0); // conditions fail
    LevelCounters[3] = 1;
    AddTimedTriggerEvent(0, 0, 0, 1);
    Frame(0.0f);
    EXPECT_EQ(Triggers[0].record[2], 1);
    EXPECT_EQ(Triggers[0].record[52], 0);
    EXPECT_EQ(Triggers[0].record[440], 0);
    AddTimedTriggerEvent(0, 0, 0, 1); // running: stopped
    Frame(0.0f);
    EXPECT_EQ(Triggers[0].record[2], 0);
    AddTimedTriggerEvent(0, 0, 0, 1); // count spent: stays idle
    Frame(0.0f);
    EXPECT_EQ(Triggers[0].record[2], 0);
}

TEST_F(TimedEventsTest, CalendarAdvancesByParityMonths)
{
    struct Case {
        GameClockState start;
        float seconds;
        GameClockState end;
    } cases[] = {
        { { 2002, 9, 29, 10, 0, 0 }, 2 * 86400.0f, { 2002, 10, 1, 10, 0, 0 } }, // month 9 has 30 days
        { { 2002, 2, 30, 23, 59, 0 }, 60.0f, { 2002, 2, 31, 0, 0, 0 } }, // month 2 has 31
        { { 2002, 12, 31, 23, 59, 30 }, 30.0f, { 2003, 1, 1, 0, 0, 0 } },
        { { 2002, 1, 1, 0, 0, 0 }, 150.0f, { 2002, 1, 1, 0, 2, 30 } },
        // several days in one frame use the days of the month at the start: month 3 (30) then month 4
        { { 2002, 3, 30, 0, 0, 0 }, 2 * 86400.0f, { 2002, 4, 2, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        UpdateGameClock(); // takes up the current game time
        GameClock = c.start;
        GameTime += c.seconds;
        UpdateGameClock();
        EXPECT_EQ(GameClock.year, c.end.year);
        EXPECT_EQ(GameClock.month, c.end.month);
        EXPECT_EQ(GameClock.day, c.end.day);
        EXPECT_EQ(GameClock.hour, c.end.hour);
        EXPECT_EQ(GameClock.minute, c.end.minute);
        EXPECT_FLOAT_EQ(GameClock.seconds, c.end.seconds);
    }
}

TEST_F(TimedEventsTest, TimeSpentInTheMenuDoesNotPassInTheGame)
{
    GameTime = 50.0f;
    UpdateGameClock();
    GameClock = { 2002, 9, 29, 10, 0, 0 };
    GameTime += 4.0f;
    UpdateGameClock();
    StoreGameClockStamp();
    // Five minutes of menu frames: the frames keep measuring time and the calendar follows.
    for (int i = 0; i < 300; ++i) {
        GameTime += 1.0f;
        UpdateGameClock();
    }
    ASSERT_EQ(GameClock.minute, 5.0f);
    RestoreGameClockStamp();
    EXPECT_FLOAT_EQ(GameTime, 54.0f);
    EXPECT_EQ(GameClock.minute, 0.0f);
    EXPECT_FLOAT_EQ(GameClock.seconds, 4.0f);
    // The game goes on from there: 56 more seconds make the first minute.
    GameTime += 56.0f;
    UpdateGameClock();
    EXPECT_EQ(GameClock.minute, 1.0f);
    // A second restore without a new stamp changes nothing.
    RestoreGameClockStamp();
    EXPECT_FLOAT_EQ(GameTime, 110.0f);
}

TEST_F(TimedEventsTest, ClearingFreesEveryEvent)
{
    AddTimedTriggerEvent(5, 1, 1, 0);
    AddTimedTriggerEvent(6, 1, 1, 0);
    ClearTimedTriggerEvents();
    Frame(2.0f);
    EXPECT_EQ(LevelCounters[5], 0);
    EXPECT_EQ(LevelCounters[6], 0);
}

TEST_F(TimedEventsTest, WaitClockContinuesFromTheSavedValue)
{
    const float before = TriggerWaitClock();
    // A game saved at a large clock value and restored here keeps counting from it (never backwards).
    RebaseTriggerWaitClock(100000.0f);
    const float after = TriggerWaitClock();
    EXPECT_GE(after, 100000.0f);
    EXPECT_LT(after, 100001.0f);
    RebaseTriggerWaitClock(before);
    EXPECT_GE(TriggerWaitClock(), before);
}

} // namespace
