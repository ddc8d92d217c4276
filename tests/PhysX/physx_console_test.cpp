// The physics console commands change the live manager and say whether they acted.
#include "../core/scoped_test_log.h"
#include "PhysX/Physics.h"
#include "PhysX/console_vars.h"
#include "core/config.h"

#include <gtest/gtest.h>

namespace {

// Calls the nx_ console commands with their name and argument text, then checks the answer and the
// state left on the manager, its SDK parameters and its scene. The commands get no manager
// argument, yet they act on the one the fixture owns. Most of them depend on PhysXOption, which
// the fixture turns on for the test and off afterwards.
class PhysXConsoleTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the manager is already up when the option is
    // switched on.
    PhysXConsoleTest() { PhysXOption = 1; }
    ~PhysXConsoleTest() override { PhysXOption = 0; }
    ScopedTestLog m_log;
    Physics m_physics;
};

TEST_F(PhysXConsoleTest, SwitchesActOnTheManagerAndNeedAnArgument)
{
    ASSERT_NE(m_physics.m_scene, nullptr);
    EXPECT_EQ(nx_act("nx_act", ""), 0.0f);
    EXPECT_EQ(m_physics.m_simulate, 1);
    EXPECT_EQ(nx_act("nx_act", "0"), 1.0f);
    EXPECT_EQ(m_physics.m_simulate, 0);
    // The leading number counts and the rest is ignored; the switch stores 1 for it, not 12.
    EXPECT_EQ(nx_act("nx_act", "12abc"), 1.0f);
    EXPECT_EQ(m_physics.m_simulate, 1);
    EXPECT_EQ(nx_actHW("nx_actHW", "0"), 1.0f);
    EXPECT_EQ(m_physics.m_simulateHW, 0);
    EXPECT_EQ(nx_trace_contacts("nx_trace_contacts", "1"), 1.0f);
    EXPECT_EQ(m_physics.m_traceContacts, 1);

    EXPECT_EQ(nx_vis("nx_vis", "2.5"), 1.0f);
    EXPECT_FLOAT_EQ(m_physics.m_physSDK->getParameter(phys::Parameter::VisualizationScale), 0.75f);
    // The skeleton parameter takes the argument itself, unlike the scale above, which reads 0.75
    // for 2.5.
    EXPECT_FLOAT_EQ(m_physics.m_physSDK->getParameter(phys::Parameter::VisualizeCollisionSkeletons), 2.5f);
    EXPECT_EQ(m_physics.m_debugDraw, 1);
    EXPECT_EQ(nx_vis("nx_vis", "0"), 1.0f);
    EXPECT_FLOAT_EQ(m_physics.m_physSDK->getParameter(phys::Parameter::VisualizationScale), 0.0f);
    EXPECT_EQ(m_physics.m_debugDraw, 0);

    EXPECT_EQ(nx_cr("nx_cr", "0"), 1.0f);
    EXPECT_EQ(m_physics.m_scene->getActorGroupPairFlags(2, 3), uint32_t(phys::kIgnorePair));
    EXPECT_EQ(nx_cr("nx_cr", "1"), 1.0f);
    EXPECT_EQ(
        m_physics.m_scene->getActorGroupPairFlags(1, 2), uint32_t(phys::kNotifyOnStartTouch | phys::kNotifyOnTouch));

    EXPECT_EQ(nx_tm("nx_tm", "0"), 1.0f);
    float step = 0;
    uint32_t iterations = 0;
    // Starts as Fixed, and iterations as 0, so the checks below fail if getTiming leaves them
    // alone.
    phys::TimeStepMethod method = phys::TimeStepMethod::Fixed;
    m_physics.m_scene->getTiming(step, iterations, method);
    EXPECT_EQ(method, phys::TimeStepMethod::Variable);
    EXPECT_EQ(iterations, 8u);
}

TEST_F(PhysXConsoleTest, WithPhysicsOffOnlyTheRayCastSwitchActs)
{
    PhysXOption = 0;
    EXPECT_EQ(nx_act("nx_act", "0"), 0.0f);
    EXPECT_EQ(m_physics.m_simulate, 1);
    EXPECT_EQ(nx_stats("nx_stats", "1"), 0.0f);
    EXPECT_EQ(nx_disable_raycast("nx_disable_raycast", "1"), 1.0f);
    EXPECT_EQ(m_physics.m_raycastDisabled, 1);
    // Here 0 does not mean that the command refused, as it does for nx_act.
    EXPECT_EQ(nx_disable_raycast("nx_disable_raycast", "0"), 0.0f); // answers the new value
    EXPECT_EQ(nx_disable_raycast("nx_disable_raycast", ""), 0.0f);
}

TEST_F(PhysXConsoleTest, StatisticsAreLoggedOnlyForANonZeroArgument)
{
    m_physics.m_raycastClosestCount = 7;
    // Moves the running counts into the last-frame values and zeroes them; nx_stats prints the
    // latter, so this must come first for the 7 to show in the log.
    m_physics.drawCounters(0.016f);
    EXPECT_EQ(m_physics.m_raycastClosestLast, 7);
    EXPECT_EQ(m_physics.m_raycastClosestCount, 0);
    // A zero argument still answers 1, although nothing is logged.
    EXPECT_EQ(nx_stats("nx_stats", "0"), 1.0f);
    EXPECT_EQ(m_log.Text().find("SCENE STATISTICS"), std::string::npos);
    EXPECT_EQ(nx_stats("nx_stats", "1"), 1.0f);
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("SCENE STATISTICS"), std::string::npos);
    EXPECT_NE(log.find("numJoints [0] maxJoints"), std::string::npos);
    EXPECT_NE(log.find("raycastClosest [7] raycastAny [0]"), std::string::npos);
    EXPECT_EQ(nx_stats("nx_stats", ""), 0.0f);
}

} // namespace
