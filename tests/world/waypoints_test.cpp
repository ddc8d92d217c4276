#include "Entity/SimClock.h"
#include "scene_writer.h"
#include "world/scene_file.h"
#include "world/waypoints.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

Waypoint At(float x, float y, float z, std::vector<int32_t> links = {})
{
    Waypoint w;
    w.position[0] = x;
    w.position[1] = y;
    w.position[2] = z;
    w.enabled = 1;
    w.links = std::move(links);
    return w;
}

class WaypointGraph : public ::testing::Test {
protected:
    void TearDown() override
    {
        Waypoints.clear();
        NextHopMatrix.clear();
        DestroySimClock();
    }
};

// 0 - 1 - 2 - 3 in a chain, 1 - 4 a branch, 5 alone; links are one-way where written so.
TEST_F(WaypointGraph, NextHopFollowsShortestWaysAndReportsNoneForDisconnected)
{
    Waypoints = { At(0, 0, 0, { 1 }), At(1, 0, 0, { 0, 2, 4 }), At(2, 0, 0, { 1, 3 }), At(3, 0, 0, { 2 }),
        At(1, 0, 1, { 1 }), At(9, 9, 9) };
    BuildNextHopMatrix();
    struct Case {
        int from, to, next;
    } cases[] = {
        { 0, 3, 1 },
        { 0, 4, 1 },
        { 1, 3, 2 },
        { 3, 0, 2 },
        { 4, 3, 1 },
        { 2, 0, 1 },
        { 0, 1, -1 }, // the next point is the destination itself
        { 0, 5, -1 },
        { 5, 0, -1 }, // no way to or from the lone waypoint
        { 0, 0, -1 },
        { -1, 2, -1 },
        { 0, 6, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNextWaypoint(c.from, c.to), c.next) << c.from << " -> " << c.to;
}

TEST_F(WaypointGraph, NextHopPicksShorterOfTwoWaysAndSurvivesCyclesAndBadLinks)
{
    // 0 -> 1 -> 2 -> 3 and 0 -> 3 directly (slot 1); 7 is a link past the table and is ignored.
    Waypoints = { At(0, 0, 0, { 1, 3, 7 }), At(1, 0, 0, { 2, 0 }), At(2, 0, 0, { 3, 1 }), At(3, 0, 0, { 0 }) };
    BuildNextHopMatrix();
    EXPECT_EQ(GetNextWaypoint(0, 3), -1); // one step: the destination itself
    EXPECT_EQ(GetNextWaypoint(0, 2), 1);
    EXPECT_EQ(GetNextWaypoint(3, 2), 0);
    EXPECT_EQ(GetNextWaypoint(1, 3), 2);
}

TEST_F(WaypointGraph, NoMatrixMeansNoWay)
{
    Waypoints = { At(0, 0, 0, { 1 }), At(1, 0, 0, { 0 }) };
    EXPECT_EQ(GetNextWaypoint(0, 1), -1);
}

TEST_F(WaypointGraph, ScenesWithMoreWaypointsThanRoutesAreBuiltForLoadWithoutRoutes)
{
    // An empty scene whose waypoint section holds `count` waypoints of record size 0 (empty records, no
    // links). A damaged file's 65536 would ask for a 4 GB matrix.
    for (uint32_t count : { uint32_t(kMaxRoutedWaypoints), uint32_t(kMaxRoutedWaypoints) + 1, 65536u }) {
        std::vector<uint8_t> file = scenew::WriteScene(scenew::Scene());
        for (int i = 0; i < 4; ++i) {
            file[8 + i] = uint8_t(count >> (8 * i));
            file[12 + i] = 0;
        }
        ASSERT_TRUE(LoadSceneFromMemory(file.data(), file.size())) << count;
        EXPECT_EQ(Waypoints.size(), count);
        const bool routed = count <= kMaxRoutedWaypoints;
        EXPECT_EQ(NextHopMatrix.size(), routed ? size_t(count) * count : 0u) << count;
        EXPECT_EQ(GetNextWaypoint(0, int(count) - 1), -1) << count;
    }
}

TEST_F(WaypointGraph, NearestPrefersLowestIndexAndExcludesTheLimit)
{
    Waypoints = { At(10, 0, 0), At(-10, 0, 0), At(0, 0, 100), At(0, 0, 99.5f) };
    Waypoints.push_back(At(0, 0, 0));
    Waypoints[4].locked = 1; // nearer, but locked
    const float origin[3] = { 0, 0, 0 };
    const float far[3] = { 0, 0, 200 };
    int a = 7, b = 7;
    EXPECT_EQ(FindNearestWaypoint(origin, origin, 50.0f, &a, &b, 0), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // Seen from far, waypoint 2 lies exactly at the limit and waypoint 3 beyond it.
    EXPECT_EQ(FindNearestWaypoint(origin, far, 100.0f, &a, &b, 0), -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -1);
    const float atLimit[3] = { 0, 100, 100 };
    EXPECT_EQ(FindNearestWaypoint(atLimit, origin, 100.0f, &a, &b, 0), -1); // waypoint 2 lies exactly 100 away
    EXPECT_EQ(a, -1);
    EXPECT_EQ(FindNearestWaypoint(atLimit, origin, 100.01f, &a, &b, 0), 1);
    EXPECT_EQ(a, 2);
    // Other groups and disabled waypoints are not considered; the group compares as a byte.
    for (Waypoint& w : Waypoints)
        w.group = 2;
    EXPECT_EQ(FindNearestWaypoint(origin, origin, 50.0f, &a, &b, 0), -1);
    EXPECT_EQ(FindNearestWaypoint(origin, origin, 50.0f, &a, &b, 0x102), 1);
    Waypoints[0].enabled = 0;
    EXPECT_EQ(FindNearestWaypoint(origin, origin, 50.0f, &a, &b, 2), 1);
    EXPECT_EQ(a, 1);
}

TEST_F(WaypointGraph, BusyTimeOnlyGrows)
{
    Waypoints = { At(0, 0, 0), At(1, 0, 0), At(2, 0, 0), At(3, 0, 0) };
    GetSimClock().time = 10.0f;
    BusyWayPoint(3, 2.0f);
    GetSimClock().time = 10.5f;
    BusyWayPoint(3, 1.0f);
    EXPECT_FLOAT_EQ(Waypoints[3].busyUntil, 12.0f);
    BusyWayPoint(4, 5.0f); // outside the table: nothing
    BusyWayPoint(3, 5.0f);
    EXPECT_FLOAT_EQ(Waypoints[3].busyUntil, 15.5f);
}

} // namespace
