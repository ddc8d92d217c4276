// The test fluid: the ball of particles a script makes, stepped with the scene.
#include "../core/scoped_test_log.h"
#include "PhysX/Fluid.h"
#include "PhysX/Physics.h"

#include <gtest/gtest.h>

// Builds particle balls in a real scene and checks how they are filled, how they move and when
// they are refused. The first test works out the expected count itself and compares count and
// lowest height before and after half a second of steps; the second tries buffers on both sides of
// the size limit.
TEST(TestFluid, BallHoldsTheLatticePointsStrictlyInsideAndNeverGrows)
{
    ScopedTestLog log;
    Physics physics;
    createTestFluid(gfx::Vector3(100, 200, 300));
    ASSERT_NE(TestFluid, nullptr);
    ASSERT_NE(TestFluid->fluid, nullptr);
    // Lattice points of 10 x 10 x 10 at 0.1 m strictly inside the ball of 0.5 m around (0.5, 0.5, 0.5).
    uint32_t expected = 0;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k) {
                // Index 5 is the centre, so offsets run from -0.5 to 0.4; index 0 is at least 0.5
                // away and the strict comparison drops it.
                const float dx = 0.1f * float(i) - 0.5f, dy = 0.1f * float(j) - 0.5f, dz = 0.1f * float(k) - 0.5f;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.5f)
                    ++expected;
            }
    EXPECT_EQ(TestFluid->count, expected);
    EXPECT_EQ(TestFluid->maxParticles, 10000u);
    float minY = 1e9f;
    for (uint32_t p = 0; p < TestFluid->count; ++p)
        minY = std::min(minY, TestFluid->positions[p * 3 + 1]);
    EXPECT_GE(minY, 2.0f);
    const uint32_t start = TestFluid->count;
    for (int s = 0; s < 30; ++s) {
        physics.simulate(1.0f / 60.0f);
        physics.fetchResults();
    }
    EXPECT_LE(TestFluid->count, start);
    float lowest = 1e9f;
    for (uint32_t p = 0; p < TestFluid->count; ++p)
        lowest = std::min(lowest, TestFluid->positions[p * 3 + 1]);
    EXPECT_LT(lowest, minY); // the particles fall
}

TEST(TestFluid, TooSmallBufferMakesNoFluid)
{
    ScopedTestLog log;
    Physics physics;
    // A side of 10 needs 10 x 10 x 10 = 1000 particles: 999 is one short, 1000 just fits.
    Fluid small(999, physics.m_scene, phys::Vec3(0, 0, 0), 0.1f, 10);
    EXPECT_EQ(small.fluid, nullptr);
    EXPECT_NE(log.Text().find("Fluid::Fluid() - maxParticles &lt; sideNum*sideNum*sideNum"), std::string::npos);
    Fluid exact(1000, physics.m_scene, phys::Vec3(0, 0, 0), 0.1f, 10);
    EXPECT_NE(exact.fluid, nullptr);
}
