// The laser beam against the physics scene: a surface on its way cuts it at the hit.
#include "core/math_helpers.h"
#include "level_physics_fixture.h"
#include "weapons/person_weapon_events.h"

#include <gtest/gtest.h>

namespace {

class LaserSightTest : public LevelPhysicsFixture { };

TEST_F(LaserSightTest, ABeamEndsAtTheFirstSurfaceItMeets)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    // The direction has length 1, so the beam lengths are in world units and the floor is met
    // after 800 of them.
    const vector3 start(300.0f, 800.0f, 0.0f), down(0.0f, -1.0f, 0.0f);
    struct Case {
        const char* name;
        float length;
        bool collide;
        float drawn;
    };
    const Case cases[] = {
        { "the floor 800 below cuts a 5000 beam", 5000.0f, true, 800.0f },
        { "just past the floor", 801.0f, true, 800.0f },
        { "a beam short of the floor keeps its length", 799.0f, true, 799.0f },
        { "without collision the beam keeps its length", 5000.0f, false, 5000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // DrawLaserBeam returns the length it drew. The tolerance of 0.5 absorbs the inexact hit
        // position but still tells 799 from 800, so the beam of 799 proves that it is not
        // stretched to the floor, and that of 801 that it is cut.
        EXPECT_NEAR(DrawLaserBeam(start, down, c.length, c.collide, 1.0f, 0xFFFF0000u, -1), c.drawn, 0.5f);
    }
}

} // namespace
