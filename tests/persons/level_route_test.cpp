// Persons of the sample level walking their routes on character controllers.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/console_vars.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "data_level_fixture.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "world/load3d.h"
#include "world/waypoints.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class LevelRouteTest : public DataLevelFixture {
protected:
    void SetUp() override
    {
        DataLevelFixture::SetUp();
        PhysXOption = 1;
    }
};

constexpr float kStep = 0.016666668f;
constexpr float kWalkSpeed = 2.0f; // metres per second

// Stands in for the walk clip's root motion: along the person's heading at walking speed, with gravity.
bool WalkAlongHeading(CEntity* entity, phys::Vec3& d, bool&, bool&, bool&)
{
    const Person* p = entity->GetPerson();
    d = phys::Vec3(p->facingDirection.x, 0.0f, p->facingDirection.z) * (kWalkSpeed * kStep)
        + TheMoverWorld.gravity * kStep;
    return true;
}

TEST_F(LevelRouteTest, TheSoldierWalksItsWaypointRouteAcrossTheMapAndArrives)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    ASSERT_GT(PersonCount, 1); // the soldier is the scene's person 1
    ASSERT_EQ(Waypoints.size(), 8u);
    Physics* physics = Physics::current();
    ASSERT_NE(physics, nullptr);
    CEntity* soldier = game.m_pEM ? game.m_pEM->GetEntity(1) : nullptr;
    ASSERT_NE(soldier, nullptr);
    CMoverAb* mover = soldier->GetAbility<CMoverAb>(kMoverSlot);
    CMoverPostUpdateAb* post = soldier->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
    ASSERT_TRUE(mover && post && mover->HasController());
    mover->SetMovementCallback(&WalkAlongHeading);
    Person& p = *Models[1];
    // Until the AI answers whether a person may move, only relation class 0 starts a walk.
    p.relationClass = 0;

    // The AI door across the link 3-1 (x 700) opens for him where he stands and lets him through once it has
    // stood open for a second.
    ASSERT_NE(game.m_pAIObjects, nullptr);
    for (int i = 0; i < 70; ++i)
        game.m_pAIObjects->Update(kStep);

    // From waypoint 4 in room B through the door and the doorway to waypoint 1 in room A, by the links 4-3-1:
    // 300 + 400 cm, past the pillar.
    const vector3 goal(400.0f, 0.0f, 400.0f);
    PersonGoTo(1, goal, 1, 0, 0);
    ASSERT_EQ(p.routing, 1);
    ASSERT_NE(p.moveState, 0);
    const float path = 300.0f + 400.0f;
    bool passed[6] = {};
    int ticks = 0;
    // The walk ends when the arrival stops the person (its heading cleared). It starts on waypoint 4 itself,
    // which its first arrival passes on.
    auto walking = [&p] { return p.facingDirection.x != 0.0f || p.facingDirection.z != 0.0f; };
    for (; ticks < 1000 && (ticks < 2 || walking()); ++ticks) {
        mover->Update();
        physics->updateControllers();
        physics->simulate(kStep);
        physics->fetchResults();
        post->Update();
        UpdatePersonArrival(1);
        for (size_t w = 0; w < Waypoints.size(); ++w) {
            const float* at = Waypoints[w].position;
            if (std::hypot(p.position.x - at[0], p.position.z - at[2]) < 50.0f)
                passed[w] = true;
        }
    }
    EXPECT_FALSE(walking()) << "still walking after " << ticks << " ticks";
    EXPECT_EQ(p.routing, 0);
    EXPECT_EQ(p.currentWaypoint, 1);
    EXPECT_LT(std::hypot(p.position.x - goal.x, p.position.z - goal.z), 50.0f);
    EXPECT_NEAR(p.position.y, 0.0f, 3.0f); // on the floor all the way
    EXPECT_TRUE(passed[3] && passed[1]);
    EXPECT_FALSE(passed[0] || passed[2] || passed[5]); // no detour
    // Each leg ends within 50 of its point: the time is that of the path less up to 50 per leg.
    const float seconds = float(ticks) * kStep;
    EXPECT_GT(seconds, (path - 2 * 50.0f) / (kWalkSpeed * 100.0f));
    EXPECT_LT(seconds, path / (kWalkSpeed * 100.0f) + 0.2f);
}

TEST_F(LevelRouteTest, APersonFartherFromThePlayerThanTheAiDistanceNeitherMovesNorFalls)
{
    ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
    CEntity* soldier = game.m_pEM ? game.m_pEM->GetEntity(1) : nullptr;
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(game.m_pEM->GetPlayer(), nullptr);
    CMoverAb* mover = soldier->GetAbility<CMoverAb>(kMoverSlot);
    ASSERT_TRUE(mover && mover->HasController());
    mover->SetMovementCallback(&WalkAlongHeading);
    const float saved = AiDistance;
    // The soldier half a metre above the floor of room B, away from the crate.
    const vector3 spot(1300.0f, 50.0f, 500.0f);
    const vector3& hero = Models[MainHeroIndex]->position;
    const float distance = std::sqrt((spot.x - hero.x) * (spot.x - hero.x) + (spot.y - hero.y) * (spot.y - hero.y)
                               + (spot.z - hero.z) * (spot.z - hero.z))
        * 0.01f; // metres from the hero's person
    struct Case {
        float aiDistance; // metres
        bool falls;
    };
    for (const Case& c : { Case { distance - 0.5f, false }, Case { distance + 1.0f, true } }) {
        AiDistance = c.aiDistance;
        mover->SetPosition(spot);
        for (int i = 0; i < 30; ++i) {
            mover->Update();
            Physics::current()->updateControllers();
            soldier->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot)->Update();
        }
        EXPECT_NEAR(Models[1]->position.y, c.falls ? 0.0f : 50.0f, 3.0f) << c.aiDistance;
    }
    AiDistance = saved;
}

} // namespace
