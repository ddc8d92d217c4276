// A level's trigger walks a person to a way point: the sample level loaded by the game's loader, the scripted
// trigger's list made "play the walk clip, move to way point 5, wait until there", the trigger fired by its
// counter, and the game's frames run. The person walks the line at his clip's pace, frame by frame, and the
// trigger goes on once he is there.
#include "core/frame_timing.h"
#include "game_frame.h"
#include "persons/person.h"
#include "sample_level_fixture.h"
#include "world/game_flags.h"
#include "world/trigger_runner.h"
#include "world/trigger_table.h"
#include "world/triggers.h"
#include "world/waypoints.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int kGuard = 3; // stands in room B at (1300, 0, 250)
constexpr int kSequence = 3; // the scripted trigger, started once global counter 30 is 1
constexpr int kWayPoint = 5; // (1300, 0, 460)
constexpr int kWalkClip = 9;
constexpr int kDoneCounter = 40;

struct Action {
    int32_t kind, a, b, c, e;
};

class WayPointMoveTest : public SampleLevelFixture, public testing::WithParamInterface<float> {
protected:
    // The level's global counters outlive a level: the sequence must not start before its list is set.
    void BeforeLoad() override { LevelCounters[30] = LevelCounters[kDoneCounter] = 0; }
    void TearDown() override
    {
        ForceFrameRate(0.0f);
        LevelCounters[30] = LevelCounters[kDoneCounter] = 0;
        SampleLevelFixture::TearDown();
    }
    // The sequence trigger's list, from step 0, the rest of its steps empty.
    static void SetList(const std::vector<Action>& steps)
    {
        TriggerRecordView t { Triggers[size_t(kSequence)].record };
        for (int s = 0; s < kTriggerSteps; ++s) {
            const Action a = s < int(steps.size()) ? steps[size_t(s)] : Action {};
            t.set(trigoff::kKind + 4 * size_t(s), a.kind);
            t.set(trigoff::kFirst + 4 * size_t(s), a.a);
            t.set(trigoff::kSecond + 4 * size_t(s), a.b);
            t.set(trigoff::kThird + 4 * size_t(s), a.c);
            t.set(trigoff::kDelay + 4 * size_t(s), int32_t(0));
            t.set(trigoff::kFourth + 4 * size_t(s), a.e);
        }
    }
    // One frame of the game at the rate, with the triggers after it.
    static void Frame(float step)
    {
        testing_support::RunFixedStepFrame(step);
        UpdateTriggers();
    }
    static float Flat(const vector3& a, const vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

} // namespace

TEST_P(WayPointMoveTest, ATriggerWalksThePersonToTheWayPointFrameByFrame)
{
    const Waypoint* target = GetWaypoint(kWayPoint);
    ASSERT_NE(target, nullptr);
    const vector3 end(target->position[0], target->position[1], target->position[2]);
    const float fps = GetParam();
    const float step = 1.0f / fps;
    ASSERT_TRUE(ForceFrameRate(fps)); // the frame clock runs as on a machine that draws that many frames a second
    for (int i = 0; i < 5; ++i)
        Frame(step);
    Person* guard = Models[kGuard];
    ASSERT_NE(guard, nullptr);
    const vector3 start = guard->position;
    const float length = Flat(start, end);
    ASSERT_GT(length, 150.0f);
    // Kind 4 plays the walk clip, 124 starts the move (speed 1.0, turned to face the way point), 125 holds
    // until he is there, and 22 marks the end.
    SetList({ { 4, kGuard, kWalkClip, 0, 0 }, { 124, kGuard, kWayPoint, 10, 1 }, { 125, kGuard, 0, 0, 0 },
        { 22, kDoneCounter, 1, 0, 0 } });
    LevelCounters[30] = 1;
    float seconds = 0.0f, left = length, longest = 0.0f, widest = 0.0f;
    vector3 at = start;
    while (LevelCounters[kDoneCounter] == 0 && seconds < 30.0f) {
        Frame(step);
        seconds += step;
        const vector3 now = guard->position;
        longest = std::max(longest, Flat(now, at));
        const float remaining = Flat(now, end);
        EXPECT_LE(remaining, left + 0.5f) << "he walked away from the way point after " << seconds << " s";
        // Across the line from start to end.
        const float cross = std::fabs((end.x - start.x) * (now.z - start.z) - (end.z - start.z) * (now.x - start.x));
        widest = std::max(widest, cross / length);
        left = std::min(left, remaining);
        at = now;
    }
    ASSERT_EQ(LevelCounters[kDoneCounter], 1) << "the trigger still waits, " << left << " short of the way point";
    EXPECT_LT(Flat(guard->position, end), 5.0f);
    // He walked at his walk clip's pace (90 a second): no frame took him farther, nor did the way take less time.
    EXPECT_LT(longest, 100.0f * step) << "a frame moved him " << longest;
    EXPECT_GT(seconds, length / 100.0f);
    EXPECT_LT(widest, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, WayPointMoveTest, testing::Values(60.0f, 30.0f, 20.0f),
    [](const testing::TestParamInfo<float>& info) { return std::to_string(int(info.param)) + "fps"; });
