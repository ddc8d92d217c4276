// The physics manager on the real physics stand-in: set-up, stepping, per-frame update, lookups.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/game_main.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A body the tests can place in the manager's lists.
class ListedBody final : public GameDynamicBody {
public:
    // Fills in just what the lookups compare: the actor, the object's type and its index. The
    // object also points back at its body.
    ListedBody(phys::Actor* actor, int type, int index)
    {
        m_actor = actor;
        m_object.objType = type;
        m_object.objIndex = index;
        m_object.body = this;
    }
};

// Adds a box to the scene and returns its actor. The shape and body descriptions are locals, so
// they only have to last until createActor returns.
phys::Actor* AddBox(phys::Scene& scene, const phys::Vec3& pos, bool dynamic, uint16_t actorGroup = 0)
{
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
    phys::BodyDesc body;
    phys::ActorDesc desc;
    desc.globalPose = phys::Mat34::fromPosition(pos);
    desc.shapes.push_back(&box);
    // The body description is what makes the actor dynamic; without it the box is static and gets
    // no density.
    if (dynamic) {
        desc.body = &body;
        desc.density = 10;
    }
    desc.group = actorGroup;
    return scene.createActor(desc);
}

TEST(PhysicsManager, BuildsTheSceneWithTheGameMaterials)
{
    // Set before the manager exists, because its constructor copies the game materials into the
    // scene.
    GameMaterial[5].restitution = 0.25f;
    GameMaterial[5].staticFriction = 0.6f;
    {
        Physics physics;
        EXPECT_EQ(Physics::current(), &physics);
        ASSERT_NE(physics.m_physSDK, nullptr);
        ASSERT_NE(physics.m_scene, nullptr);
        EXPECT_FLOAT_EQ(physics.m_physSDK->getParameter(phys::Parameter::SkinWidth), 0.0025f);
        EXPECT_STREQ(static_cast<const char*>(physics.m_scene->userData), kPhysicsSceneName);
        EXPECT_FLOAT_EQ(physics.m_scene->getGravity().y, -9.81f);
        // Default material 0 plus 64 created: indices 0..64; 0..63 mirror the game materials.
        for (uint16_t i = 0; i <= 64; ++i)
            ASSERT_NE(physics.m_scene->getMaterialFromIndex(i), nullptr) << i;
        // Entry 5 carries the values set at the top, which shows that scene index and game index
        // agree.
        EXPECT_FLOAT_EQ(physics.m_scene->getMaterialFromIndex(5)->getRestitution(), 0.25f);
        EXPECT_FLOAT_EQ(physics.m_scene->getMaterialFromIndex(5)->getStaticFriction(), 0.6f);
        // Index 64 lies past the 64 game materials, so it mirrors none of them.
        EXPECT_FLOAT_EQ(physics.m_scene->getMaterialFromIndex(64)->getRestitution(), 0.0f);
        EXPECT_EQ(physics.m_materialIndex[63], 63);
        EXPECT_NE(physics.m_controllerManager, nullptr);
    }
    // The inner scope has ended, so the destructor has run and must have cleared the current
    // manager. The table entry is reset afterwards because GameMaterial is global and outlives
    // this test.
    EXPECT_EQ(Physics::current(), nullptr);
    GameMaterial[5] = GameMaterialRecord {};
}

TEST(PhysicsManager, GroupMatrixAndPairFlagsAreTheGames)
{
    Physics physics;
    ASSERT_NE(physics.m_scene, nullptr);
    struct Case {
        uint16_t a, b;
        bool collide;
    };
    const Case cases[] = {
        { 0, 0, false },
        { 0, 1, false },
        { 0, 2, true },
        { 1, 7, false },
        { 2, 2, true },
        { 2, 10, false },
        { 8, 9, false },
        { 8, 8, true },
        { 13, 13, false },
        { 21, 25, true },
        { 22, 22, true },
        { 26, 26, true },
        { 9, 26, false },
        // Pairs set twice: the later call wins.
        { 0, 13, true },
        { 1, 13, true },
        { 2, 19, true },
        { 8, 14, false },
        { 8, 19, true },
        { 15, 17, false },
        // Groups no call sets collide with everything.
        { 3, 0, true },
        { 12, 21, true },
        { 31, 9, true },
    };
    // Each pair is asked in both orders, since the matrix has to be symmetric: 2,10 and 10,2 must
    // give the same answer.
    for (const Case& c : cases) {
        EXPECT_EQ(physics.m_scene->getGroupCollisionFlag(c.a, c.b), c.collide) << c.a << "," << c.b;
        EXPECT_EQ(physics.m_scene->getGroupCollisionFlag(c.b, c.a), c.collide) << c.b << "," << c.a;
    }
    // Contact notification is kept apart from collision: these flags say which group pairs report,
    // and 1 with 1 reports nothing.
    EXPECT_EQ(physics.m_scene->getActorGroupPairFlags(2, 1), uint32_t(phys::kNotifyAll));
    EXPECT_EQ(physics.m_scene->getActorGroupPairFlags(3, 7), uint32_t(phys::kNotifyAll));
    EXPECT_EQ(physics.m_scene->getActorGroupPairFlags(1, 1), 0u);
}

TEST(PhysicsManager, TheFirstStepAfterALoadOnlyRearms)
{
    Physics physics;
    ASSERT_NE(physics.m_scene, nullptr);
    phys::Actor* box = AddBox(*physics.m_scene, phys::Vec3(0, 10, 0), true);
    ASSERT_NE(box, nullptr);

    // With the arm flag at 0, the next simulate call sets it to 1 and does not step, so there are
    // no results to fetch and the box stays at height 10.
    physics.m_stepArmed = 0; // as after a load
    physics.simulate(1.0f / 60);
    EXPECT_FALSE(physics.fetchResults());
    EXPECT_EQ(physics.m_stepArmed, 1);
    EXPECT_FLOAT_EQ(box->getGlobalPosition().y, 10.0f);

    physics.simulate(1.0f / 60);
    EXPECT_TRUE(physics.fetchResults());
    // Now armed, the same call really steps. One step of 1/60 s under gravity 9.81 lowers the box
    // by only about 0.003, so the test asks for less than 10 and not for a set distance.
    EXPECT_LT(box->getGlobalPosition().y, 10.0f);

    physics.m_simulate = 0; // "nx_act" off
    const float y = box->getGlobalPosition().y;
    physics.simulate(1.0f / 60);
    EXPECT_FALSE(physics.fetchResults());
    // An exact comparison is right here: with no step taken, the height must not change at all.
    EXPECT_EQ(box->getGlobalPosition().y, y);
}

TEST(PhysicsManager, UpdateCountsLevelFramesUnlessPausedOrStopped)
{
    Physics physics;
    PhysXOption = 1; // the start-up switches physics on
    // The counter is global and may hold a value from an earlier test, so it starts from 0 here.
    FramesSinceLevelLoad = 0;
    physics.update(0.016f);
    EXPECT_EQ(FramesSinceLevelLoad, 1);
    GamePaused = 1;
    physics.update(0.016f);
    // The pause is lifted before simulation is switched off, so each of the two conditions has to
    // stop the count by itself. The counter still being 1 covers both updates.
    GamePaused = 0;
    physics.m_simulate = 0;
    physics.update(0.016f);
    EXPECT_EQ(FramesSinceLevelLoad, 1);

    // Batches that have no pieces left are dropped at the end of the update; the others wait their turn.
    physics.m_simulate = 1;
    // Three batches, of which only the last has pieces. The two empty ones must go, although they
    // stand in front of it.
    physics.m_breakPieceBatches.resize(3);
    physics.m_breakPieceBatches.back().pieces.resize(7);
    physics.update(0.016f);
    ASSERT_EQ(physics.m_breakPieceBatches.size(), 1u);
    EXPECT_FALSE(physics.m_breakPieceBatches.front().pieces.empty());
}

TEST(PhysicsManager, LooksUpBodiesAndJointsByActor)
{
    // The manager sizes its per-model rows from NakModelCount when it is built, so the table is
    // set up first. The inner scope destroys the manager before the global pointer is cleared and
    // the vector goes away.
    std::vector<NakModel> naks(3);
    NakModels = naks.data();
    NakModelCount = 3;
    {
        Physics physics;
        ASSERT_NE(physics.m_scene, nullptr);
        EXPECT_EQ(physics.NakBodyRows.size(), 3u);
        EXPECT_EQ(physics.Vehicles.size(), 3u);
        phys::Actor* a = AddBox(*physics.m_scene, phys::Vec3(0, 1, 0), true);
        phys::Actor* b = AddBox(*physics.m_scene, phys::Vec3(1, 1, 0), true);
        phys::Actor* c = AddBox(*physics.m_scene, phys::Vec3(2, 1, 0), true);
        // Type 1 marks a Nak body and type 2 a tool body; the index counts within its type.
        auto* nak = new ListedBody(a, 1, 2);
        auto* tool = new ListedBody(b, 2, 7);
        physics.m_gameDynBodies = { nak, tool };

        EXPECT_EQ(physics.findGameDynamicBody(b), tool);
        // This actor is in the scene, but no listed body holds it.
        EXPECT_EQ(physics.findGameDynamicBody(c), nullptr);
        EXPECT_EQ(physics.findGameDynamicBody(nullptr), nullptr);
        EXPECT_EQ(physics.findNakDynamicBody(2), nak);
        EXPECT_EQ(physics.findNakDynamicBody(3), nullptr); // the Nak model count is out of range
        EXPECT_EQ(physics.findToolDynamicBody(7), tool);
        // Index 2 is in the list, but as a Nak body, so the tool lookup has to compare the type as
        // well as the index.
        EXPECT_EQ(physics.findToolDynamicBody(2), nullptr);

        phys::FixedJointDesc joint;
        joint.actor[0] = a;
        joint.actor[1] = c;
        phys::Joint* j = physics.m_scene->createJoint(joint);
        ASSERT_NE(j, nullptr);
        // The joint is found from its second actor too, not just from the first.
        EXPECT_EQ(physics.findActorJoint(c), j);
        EXPECT_EQ(physics.getJointCount(a), 1);
        EXPECT_EQ(physics.getJointCount(b), 0);
        EXPECT_EQ(physics.getJointCount(nullptr), 0);
        // The vector starts with two stale entries to show that the call replaces the contents:
        // one joint found leaves one entry.
        std::vector<phys::Joint*> joints { nullptr, nullptr };
        EXPECT_EQ(physics.getActorJoints(a, joints), 1);
        EXPECT_EQ(joints, std::vector<phys::Joint*> { j });

        EXPECT_TRUE(physics.releaseDynamicBody(a));
        // The first call took the body off the list, so the same actor pointer no longer matches
        // anything and the second call reports failure.
        EXPECT_FALSE(physics.releaseDynamicBody(a));
        EXPECT_EQ(physics.m_gameDynBodies, std::vector<GameDynamicBody*> { tool });
        // The tool body is still in the manager's game list, but it was never put among the
        // level's bodies, so removing it from there fails.
        EXPECT_FALSE(physics.removeLevelDynBody(tool));
        EXPECT_FALSE(physics.removeGameDynBody(nullptr));
    }
    NakModels = nullptr;
    NakModelCount = 0;
}

} // namespace
