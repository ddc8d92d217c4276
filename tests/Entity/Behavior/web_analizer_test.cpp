// The way-point web search: start node, breadth-first flood, range, busy and stamp rules, filter calls.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/CEntity.h"
#include "persons/person.h"
#include "render/debug_draw.h"
#include "web_fixture.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using web_test::MakeWaypoint;

// Records its calls; can refuse the start, some way points, or stop after some expansions.
class RecordingFilter : public CWebAnalizerFilter {
public:
    bool Begin(CWebAnalizer*) override
    {
        calls += "B";
        return begin;
    }
    bool Accept(CWebAnalizer*, const CWebAnalizer::TNode& node) override
    {
        // The index is appended to the letter, so one string comparison checks which way points
        // were offered and in what order relative to the other calls.
        calls += "A" + std::to_string(node.wayPoint);
        // The default of -1 matches no index in the table, so nothing is refused unless a case
        // sets reject.
        return node.wayPoint != reject;
    }
    bool Continue(CWebAnalizer*) override
    {
        calls += "C";
        // The count drops before the test: with 1 left the first call already answers false, so
        // one expansion is done and no more. The default 1000 is far above what these small webs
        // can use up.
        return --expansionsLeft > 0;
    }
    void Finish(CWebAnalizer*) override { calls += "F"; }

    std::string calls;
    bool begin = true;
    int reject = -1;
    int expansionsLeft = 1000;
};

// The result keeps the order of the closed list, so comparing it with a vector checks the order of
// expansion as well as the set of way points.
std::vector<int> ReachedWaypoints(const CWebAnalizer& analizer)
{
    std::vector<int> out;
    for (const CWebAnalizer::TNode& node : analizer.GetClosed())
        out.push_back(node.wayPoint);
    return out;
}

class WebAnalizerTest : public web_test::WebFixture { };

TEST_F(WebAnalizerTest, FloodsLayerByLayerWithParentsAndCostsAlongTheFirstChain)
{
    // 0 links 1 and 2; 2 reaches 3 directly, 1 reaches 3 too but later in the closed list: 3's parent is 1,
    // the first expanded node that links to it, although the way through 2 is shorter.
    Waypoints = {
        MakeWaypoint(0, 0, { 1, 2 }),
        MakeWaypoint(0, 300, { 0, 3 }),
        MakeWaypoint(100, 0, { 0, 3 }),
        MakeWaypoint(100, 100, { 1, 2 }),
    };
    CWebAnalizer analizer;
    // The search point lies 30 before way point 0, so the start node has a cost of its own, and
    // that 30 must turn up in the path cost of the nodes behind it.
    analizer.Search(vector3(0, 0, -30), 10000.0f);
    EXPECT_EQ(ReachedWaypoints(analizer), (std::vector<int> { 0, 1, 2, 3 }));
    const std::vector<CWebAnalizer::TNode>& closed = analizer.GetClosed();
    EXPECT_EQ(closed[0].parent, -1);
    EXPECT_FLOAT_EQ(closed[0].stepCost, 30.0f);
    EXPECT_FLOAT_EQ(closed[0].pathCost, 30.0f);
    EXPECT_EQ(closed[3].parent, 1);
    EXPECT_FLOAT_EQ(closed[3].stepCost, std::sqrt(100.0f * 100.0f + 200.0f * 200.0f));
    // Costs add up along the parents: 30 to way point 0, 300 to 1, then about 223.6 to 3, in all
    // about 553.6. Through 2 it would be 30 + 100 + 100 = 230, so a path cost is that of the chain
    // found first and not the minimum.
    EXPECT_FLOAT_EQ(closed[3].pathCost, 30.0f + 300.0f + std::sqrt(50000.0f));
    // A node points into the global table instead of holding a copy, so replacing or resizing
    // Waypoints after a search leaves the closed list with dangling records.
    EXPECT_EQ(closed[3].record, &Waypoints[3]);
    EXPECT_TRUE(analizer.GetOpen().empty());

    // The path starts with a stray point; a size of 3 below shows that GetPath replaces the
    // content instead of appending to it.
    std::vector<vector3> path { vector3(9, 9, 9) };
    analizer.GetPath(3, path);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].z, 100.0f); // the chosen node first
    EXPECT_EQ(path[1].z, 300.0f);
    EXPECT_EQ(path[2].z, 0.0f); // the start node last
    // 4 is the first index past the four closed nodes. The first bad call still finds the three
    // points from above in path, so the empty result shows that a bad index clears it.
    for (int bad : { -1, 4, 100 }) {
        analizer.GetPath(bad, path);
        EXPECT_TRUE(path.empty()) << bad;
    }
}

TEST_F(WebAnalizerTest, StartNodeIsTheNearestUsableWaypointOfTheGroupLowerIndexOnTies)
{
    struct Case {
        const char* what;
        void (*change)(std::vector<Waypoint>&);
        int start;
    };
    // Way points 1 and 2 are both 100 from the origin, 3 about 424 and 0 500. Ruling out 1
    // therefore moves the start to 2, and placing 3 at z 99 makes it the nearest. A busy time
    // rules a way point out only during expansion, not as the start.
    const Case cases[] = {
        { "equal distances: lower index", [](std::vector<Waypoint>&) {}, 1 },
        { "disabled", [](std::vector<Waypoint>& w) { w[1].enabled = 0; }, 2 },
        { "locked", [](std::vector<Waypoint>& w) { w[1].locked = 1; }, 2 },
        { "other group", [](std::vector<Waypoint>& w) { w[1].group = 3; }, 2 },
        { "busy still starts", [](std::vector<Waypoint>& w) { w[1].busyUntil = 100.0f; }, 1 },
        { "nearest wins", [](std::vector<Waypoint>& w) { w[3].position[2] = 99.0f, w[3].position[0] = 0.0f; }, 3 },
    };
    for (const Case& c : cases) {
        // The table is rebuilt for each case because the change function alters it in place.
        Waypoints = {
            MakeWaypoint(500, 0, {}),
            MakeWaypoint(100, 0, {}),
            MakeWaypoint(-100, 0, {}),
            MakeWaypoint(300, 300, {}),
        };
        c.change(Waypoints);
        CWebAnalizer analizer;
        analizer.Search(vector3(0, 0, 0), 1.0f); // the range does not bound the start node
        // No way point has links, so the closed list holds the start node alone; the assertion
        // also guards the index 0 below.
        ASSERT_EQ(analizer.GetClosed().size(), 1u) << c.what;
        EXPECT_EQ(analizer.GetClosed()[0].wayPoint, c.start) << c.what;
    }
}

TEST_F(WebAnalizerTest, ExpansionRespectsRangeBusyTimeGroupAndSwitches)
{
    // A chain from 0 along x: 1 at 100, 2 at 200. The range is measured from the search's start point.
    struct Case {
        const char* what;
        float range;
        void (*change)(std::vector<Waypoint>&);
        std::vector<int> reached;
    };
    // Busy times are compared with the clock, set to 10 below: 10.5 still blocks, 10.0 no longer
    // does. Since the web is a chain, leaving out 1 also cuts off 2, while leaving out 2 keeps 1.
    // Links -1 and 7 are skipped, and the valid link after them is still followed.
    const Case cases[] = {
        { "all", 200.0f, [](std::vector<Waypoint>&) {}, { 0, 1, 2 } },
        { "exactly at the range", 100.0f, [](std::vector<Waypoint>&) {}, { 0, 1 } },
        { "just beyond the range", 99.99f, [](std::vector<Waypoint>&) {}, { 0 } },
        { "busy", 200.0f, [](std::vector<Waypoint>& w) { w[1].busyUntil = 10.5f; }, { 0 } },
        { "busy until now", 200.0f, [](std::vector<Waypoint>& w) { w[1].busyUntil = 10.0f; }, { 0, 1, 2 } },
        { "disabled", 200.0f, [](std::vector<Waypoint>& w) { w[1].enabled = 0; }, { 0 } },
        { "locked", 200.0f, [](std::vector<Waypoint>& w) { w[2].locked = 1; }, { 0, 1 } },
        { "other group", 200.0f, [](std::vector<Waypoint>& w) { w[2].group = 1; }, { 0, 1 } },
        { "links outside the table", 200.0f,
            [](std::vector<Waypoint>& w) {
                w[0].links = { -1, 7, 1 };
            },
            { 0, 1, 2 } },
    };
    GetSimClock().time = 10.0f;
    for (const Case& c : cases) {
        Waypoints = {
            MakeWaypoint(0, 0, { 1 }),
            MakeWaypoint(100, 0, { 0, 2 }),
            MakeWaypoint(200, 0, { 1 }),
        };
        c.change(Waypoints);
        CWebAnalizer analizer;
        analizer.Search(vector3(0, 0, 0), c.range);
        EXPECT_EQ(ReachedWaypoints(analizer), c.reached) << c.what;
    }
}

TEST_F(WebAnalizerTest, AWaypointBeyondTheRangeIsLeftUnstamped)
{
    // 2 fails only the range: it is left unstamped, and a search from a nearer start reaches it.
    Waypoints = {
        MakeWaypoint(0, 0, { 2, 1 }),
        MakeWaypoint(0, 50, { 0, 2 }),
        MakeWaypoint(150, 0, { 0, 1 }),
    };
    CWebAnalizer analizer;
    // Way point 2 is 150 from this start and so beyond the range of 100, though both 0 and 1 link
    // to it.
    analizer.Search(vector3(0, 0, 0), 100.0f);
    EXPECT_EQ(ReachedWaypoints(analizer), (std::vector<int> { 0, 1 }));
    // A stamp equal to WebSearchStamp marks a way point as already handled by the current search;
    // one that fails the range must not get it.
    EXPECT_NE(Waypoints[2].searchStamp, WebSearchStamp);
    // From x 50 way point 0 is nearest at 50, ahead of 1 at about 70.7, and 2 is at 100, just
    // within range. It comes before 1 because it is first in the links of 0.
    analizer.Search(vector3(50, 0, 0), 100.0f);
    EXPECT_EQ(ReachedWaypoints(analizer), (std::vector<int> { 0, 2, 1 }));
}

TEST_F(WebAnalizerTest, FilterCallsAndARejectedWaypointIsNotOfferedAgain)
{
    // 0 links 1 and 2, 2 links 1 again: the filter refuses 1, which stays stamped and is not offered by 2.
    Waypoints = {
        MakeWaypoint(0, 0, { 1, 2 }),
        MakeWaypoint(100, 0, { 0 }),
        MakeWaypoint(0, 100, { 0, 1, 3 }),
        MakeWaypoint(0, 200, { 2 }),
    };
    struct Case {
        const char* what;
        bool begin;
        int reject;
        int expansions;
        std::string calls;
        std::vector<int> reached;
    };
    // The start node is not offered to Accept. In the "reject 1" row the nodes 0, 2 and 3 are
    // expanded, with a C after each: A1A2C, A3C, C. Finish is called even when Begin refuses. When
    // Continue stops the search, 1 and 2 were accepted but not expanded, so they are missing from
    // the closed list.
    const Case cases[] = {
        { "all", true, -1, 1000, "BA1A2CA3CCF", { 0, 1, 2, 3 } },
        { "reject 1", true, 1, 1000, "BA1A2CA3CCF", { 0, 2, 3 } },
        { "Begin refuses", false, -1, 1000, "BF", {} },
        { "Continue stops", true, -1, 1, "BA1A2CF", { 0 } },
    };
    for (const Case& c : cases) {
        RecordingFilter filter;
        filter.begin = c.begin;
        filter.reject = c.reject;
        filter.expansionsLeft = c.expansions;
        // The way points keep their stamps from the case before; the table can be reused because a
        // new search works with a new stamp value.
        CWebAnalizer analizer;
        analizer.SetFilter(&filter);
        analizer.Search(vector3(0, 0, 0), 1000.0f);
        EXPECT_EQ(filter.calls, c.calls) << c.what;
        EXPECT_EQ(ReachedWaypoints(analizer), c.reached) << c.what;
    }
}

TEST_F(WebAnalizerTest, WithoutAStartWaypointNoFilterOperationRuns)
{
    // A start can be missing in two ways: the table is empty, or its only way point is in group 0
    // while the search is for group 2.
    for (bool empty : { true, false }) {
        Waypoints.clear();
        if (!empty)
            Waypoints = { MakeWaypoint(0, 0, {}) };
        RecordingFilter filter;
        CWebAnalizer analizer;
        analizer.SetGroup(empty ? 0 : 2);
        analizer.SetFilter(&filter);
        analizer.Search(vector3(0, 0, 0), 1000.0f);
        // Not even Begin and Finish run here, unlike a search whose Begin refuses, which records
        // "BF".
        EXPECT_EQ(filter.calls, "");
        EXPECT_TRUE(analizer.GetClosed().empty());
        EXPECT_TRUE(analizer.GetOpen().empty());
        EXPECT_EQ(filter.GetResultIndex(), -1);
    }
}

TEST_F(WebAnalizerTest, EverySearchReachesTheWholeWebAcrossStampWrapAround)
{
    // With a byte-wide stamp the 256th search took way points stamped 256 searches earlier as reached.
    Waypoints = {
        MakeWaypoint(0, 0, { 1 }),
        MakeWaypoint(100, 0, { 0, 2 }),
        MakeWaypoint(200, 0, { 1 }),
    };
    CWebAnalizer analizer;
    // 300 rounds go past the 256 values of a byte. The table is deliberately not rebuilt, so old
    // stamps stay in it from one search to the next.
    for (int i = 0; i < 300; ++i) {
        analizer.Search(vector3(0, 0, 0), 1000.0f);
        ASSERT_EQ(analizer.GetClosed().size(), 3u) << "search " << i;
    }
    // At the counter's own wrap, stamps left from earlier searches (1 here, long ago) are cleared.
    WebSearchStamp = 0xFFFFFFFEu;
    Waypoints[1].searchStamp = 1;
    Waypoints[2].searchStamp = 0xFFFFFFFEu;
    // Counting up by one from 0xFFFFFFFE, a 32-bit counter reaches 0xFFFFFFFF and would then be 0,
    // so three searches carry it over the wrap. The value 0 has to be skipped as a current stamp.
    for (int i = 0; i < 3; ++i) {
        analizer.Search(vector3(0, 0, 0), 1000.0f);
        EXPECT_EQ(analizer.GetClosed().size(), 3u) << "search " << i << " stamp " << WebSearchStamp;
        EXPECT_NE(WebSearchStamp, 0u);
    }
}

TEST_F(WebAnalizerTest, OwnerGroupComesFromTheWayPointGroupParameter)
{
    // Declared before the entity, which is given the raw pointer, so that the person is destroyed
    // after it.
    auto person = std::make_unique<Person>();
    CEntity entity(person.get(), 0);
    CWebAnalizer analizer;
    analizer.SetGroup(5);
    // Without an owner, or with one that lacks the ability, the group set earlier stays in force.
    analizer.SetOwnerGroup(nullptr);
    EXPECT_EQ(analizer.GetGroup(), 5);
    analizer.SetOwnerGroup(&entity); // no role-play ability
    EXPECT_EQ(analizer.GetGroup(), 5);
    auto* rpg = new CRpgAb();
    entity.SetAbility(kRpgSlot, rpg);
    rpg->SetParamInt(FindRpgParam("WayPointGroup"), 3);
    analizer.SetOwnerGroup(&entity);
    EXPECT_EQ(analizer.GetGroup(), 3);

    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(50, 0, { 0, 2 }), MakeWaypoint(100, 0, { 1 }) };
    // Only 0 and 1 move to group 3. Way point 2 keeps group 0, so the flood ends at 1 although 1
    // links to it.
    Waypoints[0].group = 3;
    Waypoints[1].group = 3;
    analizer.Search(vector3(0, 0, 0), 1000.0f);
    EXPECT_EQ(ReachedWaypoints(analizer), (std::vector<int> { 0, 1 }));
}

TEST_F(WebAnalizerTest, DebugDrawShowsTheStartTheNodesTheirParentsAndBusyWaypoints)
{
    Waypoints = { MakeWaypoint(0, 0, { 1 }), MakeWaypoint(100, 0, { 0, 2 }), MakeWaypoint(200, 0, { 1 }) };
    CWebAnalizer analizer;
    analizer.Search(vector3(0, 0, -50), 1000.0f);
    Waypoints[2].busyUntil = 5.0f; // busy after the search reached it
    DebugRenderer* debug = GetDebugRenderer();
    ASSERT_NE(debug, nullptr);
    // The count is reset so that only the vertices DebugDraw adds are tallied by colour below.
    debug->lineVertexCount = 0;
    analizer.DebugDraw();
    std::map<uint32_t, int> lineVertices;
    for (uint32_t i = 0; i < debug->lineVertexCount; ++i)
        ++lineVertices[debug->lineVertices[i].color];
    // Each segment is a line of two vertices: 3 x 8 x 2 = 48.
    const int sphere = 48; // three circles of eight segments
    const uint32_t startColour = vector3(0.1f, 0.9f, 0.9f).toColor();
    const uint32_t nodeColour = vector3(0.2f, 0.9f, 0.4f).toColor();
    const uint32_t busyColour = vector3(0.9f, 0.0f, 0.0f).toColor();
    EXPECT_EQ(lineVertices[startColour], sphere + 2); // the start and the first node's line to it
    EXPECT_EQ(lineVertices[nodeColour], 3 * sphere + 2 * 2); // the nodes and the lines to their parents
    // The busy sphere is drawn in addition to the node's own, which is why the node colour still
    // counts three spheres.
    EXPECT_EQ(lineVertices[busyColour], sphere);
    EXPECT_EQ(lineVertices.size(), 3u);
    // The first node's line ends at the start raised by 30.
    bool raised = false;
    // Vertices come in pairs, so the odd indices are the line ends.
    for (uint32_t i = 1; i < debug->lineVertexCount; i += 2) {
        const DebugVertex& v = debug->lineVertices[i];
        raised = raised || (v.color == startColour && v.y == 30.0f && v.z == -50.0f);
    }
    EXPECT_TRUE(raised);
    debug->lineVertexCount = 0;
}

} // namespace
