// The hero's laser mine on the sample level: picked up from the floor, laid on a wall through the item belt, armed
// after 3 s of simulation time and set off by a crate pushed into its beam, by a shot or by losing its body.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AIObjects.h"
#include "Entity/SimClock.h"
#include "PhysX/Explosions.h"
#include "core/action_input.h"
#include "persons/console_vars.h"
#include "sample_level_fixture.h"
#include "weapons/ItemBelt.h"
#include "weapons/hit_tests.h"
#include "weapons/tool_tables.h"
#include "weapons/world_tools.h"
#include "world/map_visibility.h"

#include <gtest/gtest.h>

namespace {

constexpr int kUseToolsAction = 46;
constexpr int kMineTool = 6; // world tool 6: the mine at (160, 25, 150)

class MineTrapLevelTest : public SampleLevelFixture, public ::testing::WithParamInterface<float> {
protected:
    void BeforeLoad() override { EnumerateTools(); }
    void TearDown() override
    {
        ActionPressed[kUseToolsAction] = 0;
        game.m_useKeyPressed = 0;
        ReleaseItemBelt();
        SampleLevelFixture::TearDown();
    }
    static void Look(const vector3& eye, const vector3& at)
    {
        for (int k = 0; k < 3; ++k) {
            ViewPosition[k] = CameraPosition[k] = (&eye.x)[k];
            CameraLookAt[k] = (&at.x)[k];
        }
    }
    // One game tick at the frame step, then one physics step.
    void Tick(float step)
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = step;
        clock.time += step;
        game.update(step);
        m_physics->simulate(step);
        m_physics->fetchResults();
    }
    static std::vector<SpecAIObject*> Traps()
    {
        std::vector<SpecAIObject*> traps;
        GetAIObjectManager()->GetAll(AIObjectType::MineTrap, traps);
        return traps;
    }
    // The mine picked up from the floor and laid on the west wall of room A (x 0), 150 up, facing into the room, its
    // beam (at z 200) clear of the water tank's north wall (z 140..150).
    AIObjMineTrap* LayMine()
    {
        ItemBelt* belt = GetItemBelt();
        Look({ 160, 160, 60 }, { 160, 25, 150 });
        belt->findToolInView();
        EXPECT_EQ(belt->toolCandidate, kMineTool);
        game.m_useKeyPressed = 1;
        belt->updateInput();
        const SpecObjSlot* mine = belt->findEntry("mine");
        EXPECT_TRUE(mine && mine->count == 1);
        belt->selected = belt->findEntryIndex("mine");
        Look({ 100, 150, 200 }, { 0, 150, 200 });
        belt->updateInput(); // the placement is found on the wall ahead
        ActionPressed[kUseToolsAction] = 1;
        belt->updateInput();
        ActionPressed[kUseToolsAction] = 0;
        const std::vector<SpecAIObject*> traps = Traps();
        return traps.size() == 1 ? static_cast<AIObjMineTrap*>(traps[0]) : nullptr;
    }
};

// At 30 and 60 frames a second.
TEST_P(MineTrapLevelTest, ALaidMineArmsAfterThreeSecondsAndACrateInItsBeamSetsItOff)
{
    const float step = GetParam();
    {
        AIObjMineTrap* trap = LayMine();
        ASSERT_NE(trap, nullptr);
        EXPECT_NEAR(trap->GetPosition().x, 0.0f, 1.0f);
        ASSERT_NE(trap->GetTriggerActor(), nullptr);
        EXPECT_EQ(trap->GetTriggerActor()->getGroup(), kActorGroupAIObject);

        // Arming: still at 2.95 s, armed once more than 3 s have passed.
        const int before = int(2.95f / step);
        for (int i = 0; i < before; ++i)
            Tick(step);
        EXPECT_EQ(trap->GetState(), AIObjMineTrap::Arming);
        for (float t = float(before) * step; t <= 3.0f + step; t += step)
            Tick(step);
        ASSERT_EQ(trap->GetState(), AIObjMineTrap::Armed);
        // The beam runs along +x across room A to its east wall (x 800).
        EXPECT_NEAR(trap->GetBeamDirection().x, 1.0f, 1e-3f);
        EXPECT_NEAR(trap->GetBeamLength(), 800.0f, 5.0f);
        for (int i = 0; i < 30; ++i)
            Tick(step);
        EXPECT_EQ(trap->GetState(), AIObjMineTrap::Armed); // nothing crosses the beam

        // The crate (Nak model 0) dropped into the beam halfway along.
        phys::Actor* crate = m_physics->NakBodyRows.at(0).actor;
        ASSERT_NE(crate, nullptr);
        crate->setGlobalPosition(phys::Vec3(4.0f, 1.5f, 2.0f));
        CExplosionManager* explosions = CExplosionManager::get();
        const size_t blasts = explosions->explosionCount();
        int ticks = 0;
        while (!Traps().empty() && ticks < 10) {
            Tick(step);
            ++ticks;
        }
        EXPECT_TRUE(Traps().empty());
        EXPECT_LE(ticks, 3);
        EXPECT_GT(explosions->explosionCount(), blasts);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, MineTrapLevelTest, ::testing::Values(1.0f / 30.0f, 1.0f / 60.0f));

// The same level without frame-rate cases.
class MineOnCrateTest : public MineTrapLevelTest { };

// The hero walking through the beam leaves the mine armed (what lies beyond him is still the wall it measured);
// the soldier walking through it sets it off.
TEST_F(MineOnCrateTest, TheHeroCrossesTheBeamUnharmedButTheSoldierSetsItOff)
{
    AIObjMineTrap* trap = LayMine();
    ASSERT_NE(trap, nullptr);
    for (int i = 0; i < 190; ++i)
        Tick(1.0f / 60.0f);
    ASSERT_EQ(trap->GetState(), AIObjMineTrap::Armed);
    const auto mover = [](CEntity* entity) { return entity ? entity->GetAbility<CMoverAb>(kMoverSlot) : nullptr; };
    CMoverAb* hero = mover(game.m_pEM->GetPlayer());
    CMoverAb* soldier = mover(game.m_pEM->GetEntity(1));
    ASSERT_TRUE(hero && hero->GetControllerActor());
    ASSERT_TRUE(soldier && soldier->GetControllerActor());
    hero->SetPosition({ 300, 0, 200 });
    for (int i = 0; i < 5; ++i)
        Tick(1.0f / 60.0f);
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::Armed);
    hero->SetPosition({ 200, 0, 400 });
    soldier->SetPosition({ 500, 0, 200 });
    for (int i = 0; i < 5 && !Traps().empty(); ++i)
        Tick(1.0f / 60.0f);
    EXPECT_TRUE(Traps().empty());
}

// A mine stuck on the crate (Nak model 0) at its centre, beam along +x; registered as the belt's installer does.

AIObjMineTrap* MineOn(phys::Actor* crate)
{
    const phys::Vec3 c = crate->getGlobalPosition();
    const float pose[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.x * 100.0f, c.y * 100.0f + 40.0f, c.z * 100.0f, 1 };
    if (!CreateMineTrap(pose, crate, kActorGroupDynamic, 0))
        return nullptr;
    std::vector<SpecAIObject*> traps;
    GetAIObjectManager()->GetAll(AIObjectType::MineTrap, traps);
    return traps.empty() ? nullptr : static_cast<AIObjMineTrap*>(traps.back());
}

// Losing the body it sits on sets off a mine in any state, arming included: it explodes in its next update.
TEST_F(MineOnCrateTest, ATrapWhoseBodyIsDestroyedWhileArmingExplodesInItsNextUpdate)
{
    phys::Actor* crate = m_physics->NakBodyRows.at(0).actor;
    ASSERT_NE(crate, nullptr);
    AIObjMineTrap* trap = MineOn(crate);
    ASSERT_NE(trap, nullptr);
    Tick(1.0f / 60.0f);
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::Arming);
    EXPECT_EQ(trap->GetAttachedActor(), crate);
    ASSERT_TRUE(m_physics->releaseDynamicBody(crate));
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::GoingOff);
    EXPECT_EQ(trap->GetAttachedActor(), nullptr);
    const size_t blasts = CExplosionManager::get()->explosionCount();
    Tick(1.0f / 60.0f);
    EXPECT_TRUE(Traps().empty());
    EXPECT_GT(CExplosionManager::get()->explosionCount(), blasts);
}

// A shot at the trigger box only sets off an armed trap; the trap follows the body it sits on.
TEST_F(MineOnCrateTest, AShotSetsOffOnlyAnArmedTrapThatFollowsItsBody)
{
    phys::Actor* crate = m_physics->NakBodyRows.at(0).actor;
    ASSERT_NE(crate, nullptr);
    AIObjMineTrap* trap = MineOn(crate);
    ASSERT_NE(trap, nullptr);
    const auto shoot = [&] {
        const vector3 at = trap->GetPosition();
        const vector3 from = at + vector3(0.0f, 0.0f, -200.0f);
        return TraceBulletRay(from, vector3(0.0f, 0.0f, 1.0f), at + vector3(0.0f, 0.0f, 50.0f));
    };
    EXPECT_EQ(shoot(), -1);
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::Arming);
    const phys::Vec3 moved = crate->getGlobalPosition() + phys::Vec3(0.5f, 0.0f, 0.0f);
    crate->setGlobalPosition(moved);
    for (int i = 0; i < 190; ++i)
        Tick(1.0f / 60.0f);
    ASSERT_EQ(trap->GetState(), AIObjMineTrap::Armed);
    EXPECT_NEAR(trap->GetPosition().x, crate->getGlobalPosition().x * 100.0f, 1.0f);
    EXPECT_EQ(shoot(), -1);
    EXPECT_EQ(trap->GetState(), AIObjMineTrap::GoingOff);
}

} // namespace
