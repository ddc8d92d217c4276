// The path object: smoothing by line tests, planning over the web, taking a search's way, walking.
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/CEntity.h"
#include "Entity/saved_records.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "web_fixture.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>

namespace {

using web_test::MakeWaypoint;
using web_test::Wall;

class PathTrakingTest : public web_test::WebFixture { };

// A chain along x = 0, front to back: F (z 900), E (600), D (300), C (0). The start stands at (-100, 0, 0)
// behind a wall that hides every chain point but C from it.
const vector3 F(0, 0, 900), E(0, 0, 600), D(0, 0, 300), C(0, 0, 0);
const vector3 Start(-100, 0, 0);
// The wall runs along x = -50 from z 1 to z 1000. The line from Start to C stays on z 0 and passes
// its end; the line to D would cross x = -50 at z 150 and is blocked.
const Wall StartWall { -50, 1, -50, 1000 };

// Compares exactly, without a tolerance: the expected points are copies of those put in, and the
// archive test needs each float to come back unchanged. Order counts too, as the points run from
// the goal end at the front to the start end at the back.
bool Same(const std::vector<vector3>& a, const std::vector<vector3>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            return false;
    }
    return true;
}

TEST_F(PathTrakingTest, SmoothDropsPointsBetweenNeighboursThatSeeEachOtherAndTakesTheGoal)
{
    // The height limit for dropping a point includes 20: high20 and D differ by 20, so E goes;
    // high21 and D differ by 20.5, so E stays. D goes in both cases.
    const vector3 high20(0, 20, 900), high21(0, 20.5f, 900);
    const vector3 sideGoal(100, 0, 1000);
    struct Case {
        const char* what;
        std::vector<vector3> points;
        vector3 goal;
        bool withGoal;
        std::vector<Wall> walls;
        std::vector<vector3> expected;
    };
    // The start acts as one more neighbour behind the last point, so C goes too when the start
    // sees past it. With sideGoal and the shorter wall, the line from E reaches z 950 at x 87.5
    // and hits the wall, which begins at x 60; the line from F gets there at x 50 and passes. So F
    // stays and the goal goes in front of it.
    const Case cases[] = {
        { "straight chain", { F, E, D, C }, vector3(), false, { StartWall }, { F, C } },
        { "heights 20 apart still drop", { high20, E, D, C }, vector3(), false, { StartWall }, { high20, C } },
        { "heights over 20 apart keep", { high21, E, D, C }, vector3(), false, { StartWall }, { high21, E, C } },
        { "a wall across the chain keeps every point", { F, E, D, C }, vector3(), false,
            { StartWall, { -10, 450, 10, 450 } }, { F, E, D, C } },
        { "start sees the front", { F, E, D, C }, vector3(), false, {}, { F } },
        { "second point sees the goal: it replaces the front", { F, E, D, C }, vector3(0, 0, 1200), true, { StartWall },
            { vector3(0, 0, 1200), C } },
        { "only the front sees the goal: it goes before", { F, E, D, C }, sideGoal, true,
            { StartWall, { 60, 950, 200, 950 } }, { sideGoal, F, C } },
        { "neither sees the goal", { F, E, D, C }, sideGoal, true, { StartWall, { -200, 950, 200, 950 } }, { F, C } },
        { "a single point gets no goal step", { C }, vector3(0, 0, 1200), true, { StartWall }, { C } },
        { "an empty path stays empty", {}, vector3(0, 0, 1200), true, {}, {} },
    };
    for (const Case& c : cases) {
        web_test::Walls = c.walls;
        CPathTraking path;
        path.SetStart(Start);
        path.SetGoal(c.goal);
        path.Points() = c.points;
        path.Smooth(c.withGoal);
        EXPECT_TRUE(Same(path.GetPoints(), c.expected)) << c.what << ": " << path.GetPoints().size() << " points";
    }
    // Every line is tested 50 above both points, over the path groups.
    ASSERT_FALSE(web_test::LineCalls.empty());
    // The list must be known to hold calls before this loop, which would pass on an empty one
    // without checking anything.
    for (const web_test::LineCall& call : web_test::LineCalls) {
        EXPECT_GE(call.from.y, 50.0f);
        EXPECT_GE(call.to.y, 50.0f);
        EXPECT_EQ(call.groups, 0x2200097u);
    }
}

TEST_F(PathTrakingTest, PlanToWalksTheWebToTheWayPointNearestTheGoal)
{
    // A chain 0-1-2-3 along z; the goal lies beside 3. A wall hides the goal from 2 but not from 3.
    const vector3 goal(100, 0, 900);
    struct Case {
        const char* what;
        std::vector<Wall> walls;
        std::vector<vector3> expected;
        float endGap;
    };
    // Without walls even the start sees the goal, so nothing else remains. The wall at z 840 stops
    // the line from way point 2 at x 80, while way point 3 at z 900 is already past it. The wall
    // at x 50 stops both lines: the path then ends at F, and the gap is the 100 from F to the
    // goal.
    const Case cases[] = {
        { "goal seen from the way point before the last", {}, { goal }, 0.0f },
        { "goal seen only from the last way point", { StartWall, { 20, 840, 200, 840 } }, { goal, F, C }, 0.0f },
        { "goal hidden", { StartWall, { 50, 700, 50, 1000 } }, { F, C }, 100.0f },
    };
    for (const Case& c : cases) {
        // Links are indices into this list, so the order of the entries matters; each link is
        // entered at both of its ends.
        Waypoints = {
            MakeWaypoint(0, 0, { 1 }),
            MakeWaypoint(0, 300, { 0, 2 }),
            MakeWaypoint(0, 600, { 1, 3 }),
            MakeWaypoint(0, 900, { 2 }),
        };
        web_test::Walls = c.walls;
        CPathTraking path;
        path.SetStart(Start);
        path.SetGoal(goal);
        path.PlanTo();
        EXPECT_TRUE(Same(path.GetPoints(), c.expected)) << c.what << ": " << path.GetPoints().size() << " points";
        EXPECT_FLOAT_EQ(path.GetEndGap(), c.endGap) << c.what;
    }
}

TEST_F(PathTrakingTest, PlanToWithoutAStartWayPointKeepsThePath)
{
    CPathTraking path;
    path.SetGoal(vector3(100, 0, 0));
    path.PlanTo();
    EXPECT_TRUE(path.GetPoints().empty());
    EXPECT_EQ(path.GetEndGap(), FLT_MAX);
    EXPECT_EQ(path.GetReplanDistance(), 50.0f);

    // A plan that finds nothing leaves the earlier points and gap alone.
    Waypoints = { MakeWaypoint(0, 0, {}) };
    // This group keeps the plan from using the only way point, so a web exists but gives no way.
    // The points set next tell a path left alone from one that was cleared.
    Waypoints[0].group = 4;
    path.Points() = { D, C };
    path.PlanTo();
    EXPECT_TRUE(Same(path.GetPoints(), { D, C }));
    EXPECT_EQ(path.GetEndGap(), FLT_MAX);
}

TEST_F(PathTrakingTest, SetFromSearchTakesTheWayToTheChosenNode)
{
    Waypoints = {
        MakeWaypoint(0, 0, { 1 }),
        MakeWaypoint(0, 300, { 0, 2 }),
        MakeWaypoint(0, 600, { 1 }),
    };
    // The wall cuts the link between D and E, yet the search still goes over it. It matters only
    // to smoothing, where it hides E from C and from the start.
    web_test::Walls = { { -10, 450, 10, 450 } };
    CWebAnalizer analizer;
    analizer.Search(vector3(0, 0, -100), 1000.0f);

    CPathTraking path;
    const vector3 oldGoal(5, 5, 5);
    path.SetGoal(oldGoal);
    // Without a search the call changes nothing: the gap keeps its initial largest float and the
    // goal stays.
    path.SetFromSearch(nullptr, 2, true);
    EXPECT_EQ(path.GetEndGap(), FLT_MAX);
    EXPECT_EQ(path.GetGoal().x, 5.0f);

    path.SetFromSearch(&analizer, 2, false);
    EXPECT_TRUE(Same(path.GetPoints(), { E, D, C }));
    EXPECT_EQ(path.GetStart().z, -100.0f);
    EXPECT_EQ(path.GetGoal().z, 600.0f);
    EXPECT_EQ(path.GetEndGap(), 0.0f);

    path.SetFromSearch(&analizer, 2, true); // the wall keeps D, the start sees it past C
    EXPECT_TRUE(Same(path.GetPoints(), { E, D }));

    path.SetGoal(oldGoal);
    // The nodes are 0 to 2, so 3 is one past the end. Unlike a null search, this empties the
    // points, while the goal and the gap of 0 stay.
    path.SetFromSearch(&analizer, 3, true); // not a node of the search
    EXPECT_TRUE(path.GetPoints().empty());
    EXPECT_EQ(path.GetGoal().x, 5.0f);
    EXPECT_EQ(path.GetEndGap(), 0.0f);
}

TEST_F(PathTrakingTest, WalkingThePointsFromTheBack)
{
    auto person = std::make_unique<Person>();
    person->position = vector3(0, 0, -400);
    person->inUse = 1;
    Models[0] = person.get();
    PersonCount = 1;
    CEntity owner(person.get(), 0);

    CPathTraking path;
    vector3 next;
    EXPECT_FALSE(path.GetNextPoint(&next));
    EXPECT_EQ(path.PopPoint(), 0);
    EXPECT_EQ(path.Length(), 0.0f);

    path.Points() = { F, D, C };
    // F to D is 600 and D to C is 300. With an owner at z -400, the 400 from it to C is added,
    // giving 1300.
    EXPECT_FLOAT_EQ(path.Length(), 900.0f); // without owner: along the points only
    path.SetOwner(&owner);
    EXPECT_FLOAT_EQ(path.Length(), 1300.0f);
    path.SetStartFromOwner();
    EXPECT_EQ(path.GetStart().z, -400.0f);

    CPathTraking copy;
    copy.Copy(path);
    EXPECT_EQ(copy.GetOwner(), &owner);
    EXPECT_TRUE(Same(copy.GetPoints(), { F, D, C }));

    ASSERT_TRUE(path.GetNextPoint(&next));
    EXPECT_EQ(next.z, 0.0f);
    // The return value is the number of points before the removal, so 0 means there was nothing to
    // remove. The copy made earlier has its own points and keeps all three.
    EXPECT_EQ(path.PopPoint(), 3);
    ASSERT_TRUE(path.GetNextPoint(&next));
    EXPECT_EQ(next.z, 300.0f);
    EXPECT_EQ(path.PopPoint(), 2);
    EXPECT_EQ(path.PopPoint(), 1);
    EXPECT_EQ(path.PopPoint(), 0);
    EXPECT_EQ(copy.GetPoints().size(), 3u);

    // The global table holds a bare pointer to the person, which is freed at the end of this test,
    // so the slot is emptied first.
    Models[0] = nullptr;
    PersonCount = 0;
}

TEST_F(PathTrakingTest, SavedByPointerAndReadBackWhole)
{
    CPathTraking path;
    path.SetStart(vector3(1.5f, 2, 3));
    path.SetGoal(vector3(-4, 5.25f, 6));
    path.Points() = { F, vector3(0.1f, 0.2f, 0.3f), C };
    path.PlanTo(); // no way points: only the end gap stays the largest float
    std::stringstream stream;
    {
        // The inner block destroys the archive, which completes its output, before the stream is
        // read.
        boost::archive::text_oarchive out(stream);
        const CPathTraking* saved = &path;
        out << saved;
    }
    const std::string text = stream.str();
    CPathTraking* loaded = nullptr;
    {
        boost::archive::text_iarchive in(stream);
        in >> loaded;
    }
    ASSERT_NE(loaded, nullptr);
    // Loading through a pointer allocates a new object that the caller has to delete.
    std::unique_ptr<CPathTraking> owned(loaded);
    EXPECT_TRUE(Same(loaded->GetPoints(), path.GetPoints()));
    EXPECT_EQ(loaded->GetStart().x, 1.5f);
    EXPECT_EQ(loaded->GetGoal().y, 5.25f);
    EXPECT_EQ(loaded->GetReplanDistance(), 50.0f);
    EXPECT_EQ(loaded->GetEndGap(), FLT_MAX);
    EXPECT_EQ(loaded->GetOwner(), nullptr);

    // An archive cut before its last number is refused by the archive's own error.
    std::stringstream cut(text.substr(0, text.rfind(' ')));
    boost::archive::text_iarchive in(cut);
    CPathTraking* partial = nullptr;
    EXPECT_THROW(in >> partial, boost::archive::archive_exception);
    delete partial;
}

} // namespace
