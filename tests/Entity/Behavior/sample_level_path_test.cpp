// A path planned over the sample level's own way points, with the real physics line test.
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "core/config.h"
#include "data_level_fixture.h"
#include "world/ground_queries.h"
#include "world/load3d.h"
#include "world/waypoints.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class SampleLevelPathTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
        m_previous = SetWebLineTest(nullptr);
    }
    void TearDown() override
    {
        SetWebLineTest(m_previous);
        DataLevelFixture::TearDown();
    }

    WebLineTest m_previous = nullptr;
};

bool Clear(const vector3& a, const vector3& b)
{
    const vector3 lift(0, 50, 0);
    return !IsLineBlocked(a + lift, b + lift, kPathLineGroups);
}

TEST_F(SampleLevelPathTest, APathLeadsFromBehindTheCrateToTheFarEndOfRoomAOnClearLegs)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_EQ(Waypoints.size(), 8u);
    // From behind the crate beside way point 5 (the far end of room B) to way point 0 in room A: the web goes
    // 5-4-3-1-0; the crate hides the goal and way point 4 from the start.
    const vector3 start(1250.0f, 0.0f, 350.0f);
    const vector3 goal(Waypoints[0].position[0], Waypoints[0].position[1], Waypoints[0].position[2]);
    ASSERT_FALSE(Clear(start, goal));
    ASSERT_FALSE(Clear(start, vector3(1100.0f, 0.0f, 460.0f)));

    CPathTraking path;
    path.SetStart(start);
    path.SetGoal(goal);
    path.PlanTo();
    const std::vector<vector3>& points = path.GetPoints();
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(path.GetEndGap(), 0.0f);
    EXPECT_EQ(points.front().x, goal.x);
    EXPECT_EQ(points.front().z, goal.z);
    // Way point 5 is the first to reach: the only one of the web the start sees past the crate.
    EXPECT_EQ(points.back().x, 1300.0f);
    EXPECT_EQ(points.back().z, 460.0f);
    // Walked from the back: start, then each point up to the front, every leg clear but the one that the shut
    // AI door (x 700, z 350..450) stands across: it opens for whoever comes near.
    vector3 from = start;
    for (size_t i = points.size(); i-- > 0;) {
        const vector3& to = points[i];
        const bool crossesDoor = (from.x - 700.0f) * (to.x - 700.0f) < 0.0f
            && std::abs(from.z + (to.z - from.z) * (700.0f - from.x) / (to.x - from.x) - 400.0f) < 50.0f;
        EXPECT_EQ(Clear(from, to), !crossesDoor) << "leg to point " << i << " (" << to.x << ", " << to.z << ")";
        from = to;
    }
}

} // namespace
