// The Nak model functions of the script API against a small table of models, some with physics actors.
#include "../core/scoped_test_log.h"
#include "PhysX/Physics.h"
#include "script_api_fixture.h"
#include "world/nak_model_table.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class NakScriptMoveTest : public LuaStateTest {
protected:
    // Model 0 has no actor, model 1 a kinematic one, model 2 a free dynamic one.
    NakScriptMoveTest()
        : m_naks(3)
    {
        RegisterScriptValueClasses(m);
        RegisterNakModelFunctions(m);
        m_savedNaks = NakModels;
        m_savedCount = NakModelCount;
        NakModels = m_naks.data();
        NakModelCount = int(m_naks.size());
        m_naks[0].setPosition({ 10, 20, 30 });
        m_naks[0].drawFlag() = 1;
        m_physics = std::make_unique<Physics>();
        m_physics->NakBodyRows[1].actor = AddBox(phys::Vec3(1, 2, 3), true);
        m_physics->NakBodyRows[2].actor = AddBox(phys::Vec3(-1, 5, 0), false);
    }
    ~NakScriptMoveTest() override
    {
        m_physics.reset();
        NakModels = m_savedNaks;
        NakModelCount = m_savedCount;
    }

    phys::Actor* AddBox(const phys::Vec3& pos, bool kinematic)
    {
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
        phys::BodyDesc body;
        if (kinematic)
            body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(pos);
        desc.shapes.push_back(&box);
        desc.body = &body;
        desc.density = 10;
        phys::Actor* actor = m_physics->m_scene->createActor(desc);
        if (!kinematic)
            actor->putToSleep();
        return actor;
    }
    phys::Vec3 ActorPosition(int n) { return m_physics->NakBodyRows[size_t(n)].actor->getGlobalPosition(); }
    // One step of the physics scene.
    void Step()
    {
        m_physics->m_scene->setTiming(1.0f / 60.0f, 1, phys::TimeStepMethod::Fixed);
        m_physics->m_scene->simulate(1.0f / 60.0f);
        m_physics->m_scene->fetchResults(phys::kRigidBodyFinished, true);
    }

    ScopedTestLog m_log;
    std::vector<NakModel> m_naks;
    NakModel* m_savedNaks = nullptr;
    int m_savedCount = 0;
    std::unique_ptr<Physics> m_physics;
};

} // namespace

TEST_F(NakScriptMoveTest, BadIndicesAnswerTheirFailureValues)
{
    // Indices just past the table and negative ones (taken without sign) are out of it.
    for (const char* index : { "3", "-1", "4294967295" }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(num(std::string("isNakDraw(") + index + ")"), -1);
        EXPECT_EQ(num(std::string("setNakPosition(") + index + ", vector3(1, 2, 3))"), -1);
        EXPECT_TRUE(truth(std::string("getNakPosition(") + index + ") == vector3(0, 0, 0)"));
    }
    EXPECT_EQ(num("isNakDraw(0)"), 1);
    EXPECT_EQ(num("isNakDraw(2)"), 0);
}

TEST_F(NakScriptMoveTest, PositionsComeFromTheActorInGameUnitsOrElseFromTheRecord)
{
    EXPECT_TRUE(truth("getNakPosition(0) == vector3(10, 20, 30)"));
    EXPECT_TRUE(truth("getNakPosition(1):dist(vector3(100, 200, 300)) < 0.01"));
    // Without an actor nothing moves.
    EXPECT_EQ(num("setNakPosition(0, vector3(5, 5, 5))"), 0);
    EXPECT_TRUE(truth("getNakPosition(0) == vector3(10, 20, 30)"));
}

TEST_F(NakScriptMoveTest, KinematicActorsAreMovedAndFreeOnesPlacedAndWoken)
{
    EXPECT_EQ(num("setNakPosition(1, vector3(150, 200, 300))"), 1);
    EXPECT_EQ(num("setNakPosition(2, vector3(0, 500, 250))"), 1);
    // The free actor stands there at once and is awake; the kinematic one arrives with the next step.
    EXPECT_NEAR(ActorPosition(2).z, 2.5f, 1e-4f);
    EXPECT_FALSE(m_physics->NakBodyRows[2].actor->isSleeping());
    EXPECT_NEAR(ActorPosition(1).x, 1.0f, 1e-4f); // moved by the step, not placed
    Step();
    EXPECT_NEAR(ActorPosition(1).x, 1.5f, 1e-4f);
    EXPECT_NEAR(ActorPosition(1).y, 2.0f, 1e-4f);
    EXPECT_TRUE(m_physics->NakBodyRows[1].actor->readBodyFlag(phys::kBodyKinematic));
}

TEST_F(NakScriptMoveTest, ANonFinitePositionIsReportedAndNotApplied)
{
    for (const char* nak : { "1", "2" }) {
        SCOPED_TRACE(nak);
        const phys::Vec3 before = ActorPosition(std::atoi(nak));
        EXPECT_EQ(num(std::string("setNakPosition(") + nak + ", vector3(0/0, 1, 1/0))"), 1);
        Step();
        EXPECT_EQ(ActorPosition(std::atoi(nak)).x, before.x);
    }
    EXPECT_NE(m_log.Text().find("setNakPosition !nxPos.isFinite()"), std::string::npos);
}
