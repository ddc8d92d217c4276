// Game bodies on the real physics stand-in: life time, debris group switch, end-of-world check, the
// destructor's clean-up and re-binding.
#include "../core/scoped_test_log.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Binds an actor to a game body without going through the creation methods. Being derived, it may
// set the object's type and index; both are in place before setActor is called. The tests use type
// 1 for Nak models, 2 for tools and 7 for debris.
class BoundBody final : public GameDynamicBody {
public:
    BoundBody(phys::Actor* actor, int type, int index)
    {
        m_object.objType = type;
        m_object.objIndex = index;
        setActor(actor);
    }
};

phys::Actor* AddBox(phys::Scene& scene, const phys::Vec3& pos)
{
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
    // Shape group 2 is the group that the debris test later sees replaced by 18.
    box.group = 2;
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(pos);
    desc.shapes.push_back(&box);
    desc.body = &body;
    desc.density = 10;
    return scene.createActor(desc);
}

class DynamicBodyTest : public ::testing::Test {
protected:
    DynamicBodyTest()
        : m_naks(4)
    {
        // The global table borrows the vector's storage, so the vector must not be resized while a
        // test runs. It is set before the manager is made.
        NakModels = m_naks.data();
        NakModelCount = int(m_naks.size());
        for (NakModel& n : m_naks)
            n.active() = 1;
        m_physics = std::make_unique<Physics>();
        // The minimum is in centimetres, so the world reaches down to -10 m and bodies created
        // near the origin are inside it.
        LevelMaps[0].boxMin[0] = LevelMaps[0].boxMin[1] = LevelMaps[0].boxMin[2] = -1000.0f;
    }
    ~DynamicBodyTest() override
    {
        // The manager goes first, while the Nak table it may refer to is still set; the globals
        // are reset after that for the next test.
        m_physics.reset();
        NakModels = nullptr;
        NakModelCount = 0;
        LevelMaps[0].boxMin[0] = LevelMaps[0].boxMin[1] = LevelMaps[0].boxMin[2] = 0.0f;
    }
    phys::Scene& scene() { return *m_physics->m_scene; }

    // Declared first, so it is destroyed last and still exists while the manager is torn down.
    ScopedTestLog m_log;
    std::vector<NakModel> m_naks;
    std::unique_ptr<Physics> m_physics;
};

TEST_F(DynamicBodyTest, LifeTimeEndsOnlyWhenNotPersistentAndBelowZero)
{
    auto* body = new BoundBody(AddBox(scene(), phys::Vec3(0, 5, 0)), 2, 0);
    EXPECT_FALSE(body->isFinished());
    body->m_persistent = 0;
    EXPECT_FALSE(body->isFinished()); // life time exactly 0
    // The life time starts at exactly 0, and this short draw takes it to -0.001, below the limit.
    body->draw(0.001f);
    EXPECT_TRUE(body->isFinished());
    delete body;
}

TEST_F(DynamicBodyTest, DebrisLeavesItsGroupAfterOneSecondAndFinishesAfterItsLifeTime)
{
    phys::Actor* actor = AddBox(scene(), phys::Vec3(0, 5, 0));
    auto* body = new BoundBody(actor, 7, 0);
    body->m_persistent = 0;
    body->m_lifeTime = body->m_lifeTimeTotal = 10.0f;
    body->draw(0.5f);
    body->draw(0.5f); // exactly one second: not yet
    EXPECT_EQ(actor->getShapes()[0]->getGroup(), 2);
    body->draw(0.01f);
    EXPECT_EQ(actor->getShapes()[0]->getGroup(), 18);
    EXPECT_EQ(body->m_groupSwitchPending, 0);
    // Drawn time is now 0.5 + 0.5 + 0.01 + 8.98 = 9.99 seconds, leaving 0.01 of the ten. The next
    // 0.02 takes it below zero.
    body->draw(8.98f);
    EXPECT_FALSE(body->isFinished());
    body->draw(0.02f);
    EXPECT_TRUE(body->isFinished());
    delete body;
}

TEST_F(DynamicBodyTest, ANakBodyBelowTheWorldBoxFinishesAndItsModelLeavesTheLevel)
{
    struct Case {
        float y; // metres
        bool out;
    };
    // The box's minimum is -10 m; the maximum corner is never tested.
    const Case cases[] = { { -9.99f, false }, { -10.01f, true }, { 500.0f, false } };
    for (const Case& c : cases) {
        phys::Actor* actor = AddBox(scene(), phys::Vec3(0, c.y, 0));
        // The row and the list entry are made by hand here, so that the destructor has something
        // to remove from both.
        m_physics->NakBodyRows[3].actor = actor;
        auto* body = new BoundBody(actor, 1, 3);
        m_physics->m_gameDynBodies.push_back(body);
        EXPECT_EQ(body->checkOut(), c.out) << c.y;
        body->draw(0.016f);
        // The body is still persistent, so its life time cannot end it; being outside the world is
        // what finishes it.
        EXPECT_EQ(body->isFinished(), c.out) << c.y;
        delete body;
        // The model is switched off by the deletion itself, also for the bodies that were still
        // inside the world.
        EXPECT_EQ(m_naks[3].active(), 0) << c.y;
        EXPECT_EQ(m_physics->NakBodyRows[3].actor, nullptr);
        EXPECT_TRUE(m_physics->m_gameDynBodies.empty());
        m_naks[3].active() = 1;
    }
    EXPECT_NE(m_log.Text().find("GameDynamicBody::checkOut() [3]"), std::string::npos);
}

TEST_F(DynamicBodyTest, ASleepingNakBodyIsSyncedOnlyAfterALoad)
{
    phys::Actor* actor = AddBox(scene(), phys::Vec3(1, 2, 3));
    auto* body = new BoundBody(actor, 1, 0);
    actor->putToSleep();
    // The actor sleeps, so its pose is not copied and the model keeps its initial position of 0.
    body->draw(0.016f);
    EXPECT_EQ(m_naks[0].position().y, 0.0f);
    // The flag forces a single copy despite the sleep, 2 m becoming 200, and is cleared by it.
    body->m_restored = 1;
    body->draw(0.016f);
    EXPECT_FLOAT_EQ(m_naks[0].position().y, 200.0f);
    EXPECT_EQ(body->m_restored, 0);
    delete body;
}

TEST_F(DynamicBodyTest, TheDestructorReleasesOnlyWhatTheBodyOwns)
{
    phys::Actor* shared = AddBox(scene(), phys::Vec3(0, 5, 0));
    m_physics->m_ccdSkeleton = CreateActorCCDSkeleton(shared);
    ASSERT_NE(m_physics->m_ccdSkeleton, nullptr);
    phys::Actor* projectile = AddBox(scene(), phys::Vec3(3, 5, 0));
    // Two actors share the manager's skeleton, so deleting one body must not release it.
    SetActorCCDSkeleton(projectile, m_physics->m_ccdSkeleton);
    SetActorCCDSkeleton(shared, m_physics->m_ccdSkeleton);
    phys::Actor* other = AddBox(scene(), phys::Vec3(1, 5, 0));
    phys::FixedJointDesc joint;
    joint.actor[0] = shared;
    joint.actor[1] = other;
    ASSERT_NE(scene().createJoint(joint), nullptr);

    // Deleting the body also removes the joint that ties its actor to the other one, which lives
    // on.
    delete new BoundBody(shared, 7, 0);
    EXPECT_EQ(m_physics->getJointCount(other), 0);
    // The projectile keeps the manager's skeleton, which is still alive for the manager to release.
    EXPECT_EQ(projectile->getShapes()[0]->getCCDSkeleton(), m_physics->m_ccdSkeleton);
    SetActorCCDSkeleton(other, m_physics->m_ccdSkeleton);
    EXPECT_EQ(other->getShapes()[0]->getCCDSkeleton(), m_physics->m_ccdSkeleton);
    // The skeleton is taken off both remaining actors before the fixture ends the manager.
    SetActorCCDSkeleton(other, nullptr);
    SetActorCCDSkeleton(projectile, nullptr);
}

TEST_F(DynamicBodyTest, AToolBodyOutsideTheToolTableLogsAndLeavesTheTableAlone)
{
    // No tools are set up here, so index 0 is already past the end of the tool table.
    delete new BoundBody(AddBox(scene(), phys::Vec3(0, 5, 0)), 2, 0);
    EXPECT_NE(m_log.Text().find("remove pointer from Tools (m_gameObject-&gt;objIndex &gt;= NumTools)!!!"),
        std::string::npos);
}

TEST_F(DynamicBodyTest, ScriptFunctionsReachTheNakModelsBody)
{
    EXPECT_EQ(GetDynamicBodyRootColliderPos(1).x, 0.0f);
    auto* body = new BoundBody(AddBox(scene(), phys::Vec3(0, 5, 0)), 1, 1);
    m_physics->m_gameDynBodies.push_back(body);
    // The stored pose is set directly and differs from the actor's (0, 5, 0), which shows that the
    // script function reads the stored one.
    body->m_pose = phys::Mat34::fromPosition(phys::Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(GetDynamicBodyRootColliderPos(1).z, 300.0f);
    SetDynamicCanDamage(1, false);
    EXPECT_EQ(body->m_canDamage, 0);
    // The table has four models, so 4 is the first index past its end.
    SetDynamicCanDamage(4, true); // out of range: nothing
    EXPECT_EQ(body->m_canDamage, 0);
    EXPECT_EQ(GetDynamicBodyRootColliderPos(-1).z, 0.0f);
    EXPECT_EQ(static_cast<GameObject*>(body->getActor()->userData)->body, body);
}

} // namespace
