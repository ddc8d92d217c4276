// Navigation points, their links from the level's joint records, and the patrol paths built from them.
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/PatrolPaths.h"
#include "Entity/Misc/ai_services.h"
#include "core/GameMgr.h"
#include "nak_level.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Sets up a point from Nak model `nak` and registers it. Ids follow the order of Register calls,
// so a test that checks ids depends on the order of its AddPoint calls. A failed setup is reported
// but the point is still registered.
AIObjNavigation* AddPoint(AIObjectManager& manager, int nak)
{
    auto* point = new AIObjNavigation();
    EXPECT_TRUE(point->SetupFromNak(nak));
    manager.Register(point);
    return point;
}

TEST(AIObjNavigationTest, SetupTakesNameAndPlaceOfItsNakModelAndIdsFollowRegistration)
{
    // Declared before the manager, so it is destroyed after it and the global model tables stay
    // valid for the manager's whole life.
    NakLevel level(2);
    level.Place(1, "route_a", vector3(100.0f, 0.0f, -50.0f));
    AIObjectManager manager;
    // Model 1 goes in first and model 0 second, so model index and id differ: the point named
    // after model 1 gets id 0, the one of model 0 gets id 1.
    AIObjNavigation* first = AddPoint(manager, 1);
    AIObjNavigation* second = AddPoint(manager, 0);
    EXPECT_EQ(first->GetName(), "Navigation object [1]");
    EXPECT_EQ(first->GetPathName(), "route_a");
    EXPECT_EQ(first->GetDisplayName(), "aiobj[Navigation object [1]][3][0]");
    EXPECT_FLOAT_EQ(first->GetPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(first->GetPosition().z, -50.0f);
    EXPECT_EQ(second->GetId(), 1);
    EXPECT_EQ(manager.FindById(1), second);
    // Two points use ids 0 and 1, so 2 is the first id beyond them.
    EXPECT_EQ(manager.FindById(2), nullptr);
    std::vector<SpecAIObject*> all;
    // A type with no objects gives false; the same vector then holds just the two points, in
    // registration order.
    EXPECT_FALSE(manager.GetAll(AIObjectType::Door, all));
    ASSERT_TRUE(manager.GetAll(AIObjectType::Navigation, all));
    EXPECT_EQ(all, (std::vector<SpecAIObject*> { first, second }));
}

TEST(AIObjNavigationTest, LinkPassFollowsTheFirstJointSlotOfKind29WithinTheTable)
{
    struct Case {
        const char* what;
        int partner;
        uint8_t kind;
        bool inUse;
        bool linked;
    };
    // The table has three models, 0 to 2, and points exist on 0 and 1. Partner 3 is thus the first
    // index outside the table, while partner 2 is a valid model that no point stands on.
    const Case cases[] = {
        { "navigation link", 1, 29, true, true },
        { "other kind", 1, 0, true, false },
        { "slot not in use", 1, 29, false, false },
        { "partner at the count", 3, 29, true, false },
        { "negative partner", -1, 29, true, false },
        { "partner without a point", 2, 29, true, false },
    };
    for (const Case& c : cases) {
        NakLevel level(3);
        level.Link(0, c.partner, c.kind, c.inUse);
        AIObjectManager manager;
        AIObjNavigation* a = AddPoint(manager, 0);
        AIObjNavigation* b = AddPoint(manager, 1);
        // Runs after both points are registered, because a link can join only points that the
        // manager already knows.
        manager.LinkNavigation();
        EXPECT_EQ(a->GetNext(), c.linked ? b : nullptr) << c.what;
        EXPECT_EQ(b->GetPrev(), c.linked ? a : nullptr) << c.what;
        // Without a next point the id reads -1, which cannot be mistaken for the first point's id
        // 0.
        EXPECT_EQ(a->GetNextId(), c.linked ? b->GetId() : -1) << c.what;
        EXPECT_EQ(a->GetPrev(), nullptr) << c.what;
    }
}

TEST(AIObjNavigationTest, TwoPointsLinkedToEachOtherAreEachOthersNextAndPrevious)
{
    // Each record sets next on its own point and previous on the partner, so two records make a
    // ring of two. Following next from either point never reaches null, so a walk needs its own
    // stop.
    NakLevel level(2);
    level.Link(0, 1, 29);
    level.Link(1, 0, 29);
    AIObjectManager manager;
    AIObjNavigation* a = AddPoint(manager, 0);
    AIObjNavigation* b = AddPoint(manager, 1);
    manager.LinkNavigation();
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(a->GetPrev(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(b->GetPrev(), a);
}

TEST(PatrolPathsTest, PointsGroupByExactNameInOrderOfFirstAppearance)
{
    // The second "a" comes after "b", yet it joins the first path: the result is a = {0, 2}, b =
    // {1}, not three paths.
    NakLevel level(3);
    level.Place(0, "a", vector3(0.0f, 0.0f, 0.0f));
    level.Place(1, "b", vector3(100.0f, 0.0f, 0.0f));
    level.Place(2, "a", vector3(200.0f, 0.0f, 0.0f));
    AIObjectManager manager;
    AIObjNavigation* a1 = AddPoint(manager, 0);
    AIObjNavigation* b1 = AddPoint(manager, 1);
    AIObjNavigation* a2 = AddPoint(manager, 2);
    PatrolPaths paths;
    paths.Build(&manager);
    ASSERT_EQ(paths.GetPaths().size(), 2u);
    EXPECT_EQ(paths.GetPaths()[0]->GetName(), "a");
    EXPECT_EQ(paths.GetPaths()[0]->Points(), (std::vector<AIObjNavigation*> { a1, a2 }));
    EXPECT_EQ(paths.GetPaths()[1]->Points(), (std::vector<AIObjNavigation*> { b1 }));
    EXPECT_EQ(paths.Find("b"), paths.GetPaths()[1]);
    // Names are compared exactly: neither another case nor a trailing space matches.
    EXPECT_EQ(paths.Find("A"), nullptr);
    EXPECT_EQ(paths.Find("a "), nullptr);
    EXPECT_EQ(paths.Find(""), nullptr);
}

TEST(PatrolPathsTest, NearestPointIsTheFirstOfEquallyNearOnesAndNeighboursFollowLinks)
{
    NakLevel level(3);
    level.Place(0, "r", vector3(-100.0f, 0.0f, 0.0f));
    level.Place(1, "r", vector3(100.0f, 0.0f, 0.0f));
    level.Place(2, "r", vector3(0.0f, 0.0f, 300.0f));
    // The links form an open chain 0 -> 1 -> 2, so point 0 has no previous and point 2 has no
    // next.
    level.Link(0, 1, 29);
    level.Link(1, 2, 29);
    AIObjectManager manager;
    AIObjNavigation* p0 = AddPoint(manager, 0);
    AIObjNavigation* p1 = AddPoint(manager, 1);
    AIObjNavigation* p2 = AddPoint(manager, 2);
    manager.LinkNavigation();
    PatrolPaths paths;
    paths.Build(&manager);
    const PatrolPath* path = paths.Find("r");
    ASSERT_NE(path, nullptr);
    struct Case {
        vector3 from;
        AIObjNavigation* nearest;
    };
    // From the origin p0 and p1 are both 100 away and the first wins; from x = 1 they are 101 and
    // 99. At z = 134, p2 is 166 away against 167.2 for p0; at z = 133 it is 167 against 166.4, so
    // p0 wins again.
    for (const Case& c : { Case { vector3(0.0f, 0.0f, 0.0f), p0 }, Case { vector3(1.0f, 0.0f, 0.0f), p1 },
             Case { vector3(0.0f, 0.0f, 134.0f), p2 }, Case { vector3(0.0f, 0.0f, 133.0f), p0 } })
        EXPECT_EQ(path->Nearest(c.from.x, c.from.y, c.from.z), c.nearest) << c.from.x << " " << c.from.z;
    EXPECT_EQ(PatrolPath::Neighbour(p1, true), p2);
    EXPECT_EQ(PatrolPath::Neighbour(p1, false), p0);
    EXPECT_EQ(PatrolPath::Neighbour(p2, true), nullptr);
    EXPECT_EQ(PatrolPath::Neighbour(p0, false), nullptr);
    EXPECT_EQ(PatrolPath::Neighbour(nullptr, true), nullptr);
    EXPECT_EQ(PatrolPath("empty").Nearest(0.0f, 0.0f, 0.0f), nullptr);
}

TEST(PatrolPathsTest, RebuildTakesTheGameManagersObjectsAndDestroyLeavesNone)
{
    NakLevel level(1);
    level.Place(0, "solo", vector3());
    AIObjectManager manager;
    AddPoint(manager, 0);
    // `game` is global, so its manager is put back at the end; the local one must not stay there
    // after this test.
    AIObjectManager* saved = game.m_pAIObjects;
    game.m_pAIObjects = &manager;
    RebuildPatrolPaths();
    ASSERT_NE(GetPatrolPaths(), nullptr);
    EXPECT_NE(GetPatrolPaths()->Find("solo"), nullptr);
    // A rebuild without a manager still creates the paths object, but an empty one; only
    // DestroyPatrolPaths makes GetPatrolPaths return null.
    game.m_pAIObjects = nullptr;
    RebuildPatrolPaths();
    ASSERT_NE(GetPatrolPaths(), nullptr);
    EXPECT_TRUE(GetPatrolPaths()->GetPaths().empty());
    DestroyPatrolPaths();
    EXPECT_EQ(GetPatrolPaths(), nullptr);
    game.m_pAIObjects = saved;
}

} // namespace
