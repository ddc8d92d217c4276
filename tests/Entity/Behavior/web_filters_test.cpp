// The point filters' choices over the closed list of a search: windows, scores, ties, line tests, the random
// choice and the owner's parameters.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/CEntity.h"
#include "core/game_rand.h"
#include "persons/person.h"
#include "web_fixture.h"

#include <cfloat>
#include <memory>
#include <string>

namespace {

using web_test::MakeWaypoint;
using web_test::Wall;

struct Node {
    float x, z;
};

class WebFiltersTest : public web_test::WebFixture {
protected:
    // Way point 0 at the origin links every other one, so the closed list follows the given order and a
    // node's path cost is its distance from the origin. Returns the filter's result index.
    int Run(CWebAnalizerFilter& filter, const std::vector<Node>& nodes, const vector3& point,
        const std::vector<Wall>& walls = {}, CEntity* owner = nullptr)
    {
        Waypoints.clear();
        Waypoints.push_back(MakeWaypoint(0, 0, {}));
        for (const Node& n : nodes) {
            Waypoints[0].links.push_back(int32_t(Waypoints.size()));
            Waypoints.push_back(MakeWaypoint(n.x, n.z, { 0 }));
        }
        web_test::Walls = walls;
        web_test::LineCalls.clear();
        filter.SetOwner(owner);
        filter.SetPoint(point);
        m_analizer = std::make_unique<CWebAnalizer>();
        m_analizer->SetFilter(&filter);
        m_analizer->Search(vector3(0, 0, 0), 1.0e6f);
        return filter.GetResultIndex();
    }

    std::unique_ptr<CWebAnalizer> m_analizer;
};

struct FilterCase {
    const char* what;
    std::vector<Node> nodes;
    vector3 point;
    std::vector<Wall> walls;
    int expected;
};

TEST_F(WebFiltersTest, AttackPointWindowScoreTiesAndLineOfFire)
{
    // Without owner: path cost window 300..3000, optimal distance 500, factor 1.
    const FilterCase cases[] = {
        { "path cost at the minimum", { { 300, 0 } }, vector3(300, 0, 500), {}, 1 },
        { "just below the minimum", { { 299.9f, 0 } }, vector3(300, 0, 500), {}, -1 },
        { "path cost at the maximum", { { 3000, 0 } }, vector3(3000, 0, 500), {}, 1 },
        { "just above the maximum", { { 3000.5f, 0 } }, vector3(3000, 0, 500), {}, -1 },
        { "equal scores: the later one", { { 400, 0 }, { -400, 0 } }, vector3(0, 0, 0), {}, 2 },
        { "a lower score wins over a later one", { { 400, 0 }, { -600, 0 } }, vector3(0, 0, 0), {}, 1 },
        { "the optimal distance outweighs a short path", { { 400, 0 }, { 0, 900 } }, vector3(0, 0, 1400), {}, 2 },
        { "no line of fire", { { 400, 0 }, { -400, 0 } }, vector3(0, 0, 0), { { -200, -50, -200, 50 } }, 1 },
        { "every line blocked", { { 400, 0 } }, vector3(0, 0, 0), { { 200, -50, 200, 50 } }, -1 },
    };
    for (const FilterCase& c : cases) {
        CWebAnalizerFilter_AttackPoint filter;
        EXPECT_EQ(Run(filter, c.nodes, c.point, c.walls), c.expected) << c.what;
        if (c.expected >= 0) {
            EXPECT_EQ(filter.GetResultNode(), &m_analizer->GetClosed()[size_t(c.expected)]) << c.what;
        } else {
            EXPECT_EQ(filter.GetResultNode(), nullptr) << c.what;
        }
    }
    // The line runs from the target's eye (160 up) to 140 above the node, over the attack groups.
    CWebAnalizerFilter_AttackPoint filter;
    Run(filter, { { 300, 0 } }, vector3(300, 10, 500));
    ASSERT_EQ(web_test::LineCalls.size(), 1u);
    const web_test::LineCall& call = web_test::LineCalls[0];
    EXPECT_EQ(call.from.y, 170.0f);
    EXPECT_EQ(call.from.z, 500.0f);
    EXPECT_EQ(call.to.y, 140.0f);
    EXPECT_EQ(call.to.x, 300.0f);
    EXPECT_EQ(call.groups, 0x2400097u);
    EXPECT_NEAR(filter.GetBestScore(), 300.1f, 0.001f); // |500.1 - 500| x 1 + 300
}

TEST_F(WebFiltersTest, HidePointTakesTheCheapestNodeHiddenFromTheThreat)
{
    // Without owner: path cost window 500..1000. The threat stands at z 1000; walls at z 100 hide nodes.
    const vector3 threat(0, 0, 1000);
    const Wall hides3 { -700, 100, -500, 100 }; // hides (-600, 0)
    const Wall hides1and2 { 500, 100, 700, 100 }; // hides (600, 0) and (700, 0)
    const std::vector<Node> nodes { { 600, 0 }, { 700, 0 }, { -600, 0 } };
    const FilterCase cases[] = {
        { "a clear line is never chosen", nodes, threat, {}, -1 },
        { "only the hidden one", nodes, threat, { hides3 }, 3 },
        { "the cheaper hidden one, though later", { { 700, 0 }, { -600, 0 } }, threat, { hides1and2, hides3 }, 2 },
        { "equal costs: the later one", nodes, threat, { hides1and2, hides3 }, 3 },
        { "below the window", { { 499, 0 } }, vector3(0, 0, 1000), { { 300, 100, 500, 100 } }, -1 },
        { "at both ends of the window", { { 1000, 0 }, { 500, 0 } }, vector3(0, 0, 1000), { { 300, 100, 1200, 100 } },
            2 },
    };
    for (const FilterCase& c : cases) {
        CWebAnalizerFilter_HidePoint filter;
        EXPECT_EQ(Run(filter, c.nodes, c.point, c.walls), c.expected) << c.what;
    }
    CWebAnalizerFilter_HidePoint filter;
    Run(filter, { { 600, 0 } }, threat);
    ASSERT_EQ(web_test::LineCalls.size(), 1u);
    EXPECT_EQ(web_test::LineCalls[0].from.y, 120.0f);
    EXPECT_EQ(web_test::LineCalls[0].to.y, 120.0f);
    EXPECT_EQ(web_test::LineCalls[0].groups, 0x2000097u);
}

TEST_F(WebFiltersTest, SafeMovePointTakesTheNodeNearestTheGoalLaterOnTies)
{
    const FilterCase cases[] = {
        { "the start node itself", { { 100, 0 } }, vector3(0, 0, 10), {}, 0 },
        { "nearest", { { 50, 200 }, { -100, 200 } }, vector3(0, 0, 200), {}, 1 },
        { "equal distances: the later one", { { 100, 200 }, { -100, 200 } }, vector3(0, 0, 200), {}, 2 },
    };
    for (const FilterCase& c : cases) {
        CWebAnalizerFilter_SafeMovePoint filter;
        EXPECT_EQ(Run(filter, c.nodes, c.point, c.walls), c.expected) << c.what;
        EXPECT_TRUE(web_test::LineCalls.empty());
    }
}

TEST_F(WebFiltersTest, SearchAndWanderPointsDrawOneOfTheCandidates)
{
    // Nodes along x from the origin (path cost = x): just below the window, at its ends, just beyond it.
    // Without owner the search's window and limit are 500..1000 and 1000, the wander's 400..2000 and 2000.
    struct Case {
        const char* what;
        bool wander;
        std::vector<Node> nodes;
        std::vector<int> candidates;
    };
    const Case cases[] = {
        { "search", false, { { 499, 0 }, { 500, 0 }, { 1000, 0 }, { 1000.5f, 0 } }, { 2, 3 } },
        { "wander", true, { { 399, 0 }, { 400, 0 }, { 2000, 0 }, { 2000.5f, 0 } }, { 2, 3 } },
        { "search: none", false, { { 499, 0 }, { 1001, 0 } }, {} },
        { "wander: none", true, { { 399, 0 }, { 2001, 0 } }, {} },
    };
    for (const Case& c : cases) {
        for (uint32_t seed : { 1u, 2u, 3u, 7u }) {
            GameSrand(seed);
            const int r = GameRand();
            GameSrand(seed);
            CWebAnalizerFilter_SearchPoint search;
            CWebAnalizerFilter_WanderPoint wander;
            CWebAnalizerFilter& filter = c.wander ? static_cast<CWebAnalizerFilter&>(wander) : search;
            const int chosen = Run(filter, c.nodes, vector3(0, 0, 0));
            if (c.candidates.empty()) {
                EXPECT_EQ(chosen, -1) << c.what;
                EXPECT_EQ(GameRand(), r) << c.what << ": no number is drawn without a candidate";
            } else {
                EXPECT_EQ(chosen, c.candidates[size_t(r) % c.candidates.size()]) << c.what << " seed " << seed;
            }
        }
    }
    // The distance limit is measured from the reference point: 1050 and 950 from it.
    GameSrand(1);
    CWebAnalizerFilter_SearchPoint search;
    EXPECT_EQ(Run(search, { { 600, 0 }, { 700, 0 } }, vector3(1650, 0, 0)), 2);
}

TEST_F(WebFiltersTest, OwnersParametersReplaceTheFallbacks)
{
    auto person = std::make_unique<Person>();
    CEntity owner(person.get(), 0);
    auto* rpg = new CRpgAb();
    owner.SetAbility(kRpgSlot, rpg);
    // The default HPF window of 1..30 m takes a node at 200 cm that the fallback 500..1000 leaves out.
    const std::vector<Wall> hidden { { -1000, 100, 1000, 100 } };
    CWebAnalizerFilter_HidePoint hideWithout;
    EXPECT_EQ(Run(hideWithout, { { 200, 0 } }, vector3(0, 0, 1000), hidden), -1);
    CWebAnalizerFilter_HidePoint hideWith;
    EXPECT_EQ(Run(hideWith, { { 200, 0 } }, vector3(0, 0, 1000), hidden, &owner), 1);
    // The search point reads the wander parameters (4..20 m, limit 20 m).
    CWebAnalizerFilter_SearchPoint searchWithout;
    EXPECT_EQ(Run(searchWithout, { { 1500, 0 } }, vector3(0, 0, 0)), -1);
    CWebAnalizerFilter_SearchPoint searchWith;
    EXPECT_EQ(Run(searchWith, { { 1500, 0 } }, vector3(0, 0, 0), {}, &owner), 1);
    // Attack: a factor of 0 leaves only the path cost to decide.
    rpg->SetParamFloat(FindRpgParam("APF_OptimalFactor"), 0.0f);
    CWebAnalizerFilter_AttackPoint attack;
    EXPECT_EQ(Run(attack, { { 0, 900 }, { 400, 0 } }, vector3(0, 0, 1400), {}, &owner), 2);
}

} // namespace
