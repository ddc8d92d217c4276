// The beam ray through the physics scene: what it stops at, by actor group, and nothing without physics.
#include "PhysX/GameDynamicBody.h"
#include "level_physics_fixture.h"
#include "weapons/shot_ray.h"

#include <gtest/gtest.h>

namespace {

// Fires segments with TraceShotRay and checks how the returned record classifies the first thing
// met: 0 for nothing, 1 for the level, 4 for a Nak body. Map and crate are loaded before the
// physics bodies are created from them, and the later traces share that scene.
class ShotRayTest : public LevelPhysicsFixture { };

TEST_F(ShotRayTest, TheFirstHitIsClassifiedByItsActor)
{
    const float down[2][3] = { { 300, 500, 0 }, { 300, -100, 0 } };
    // The same segment meets the floor below, so this 0 comes from the missing physics alone.
    EXPECT_EQ(TraceShotRay(down[0], down[1], -1, 0)->kind, 0) << "no physics";

    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const int box = LoadModel("models/box.msh", CrateModel());
    ASSERT_GE(box, 0);
    MakeNaks(1);
    PlaceNak(0, box, gfx::Vector3(0, 25, 0));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    physics.createNakDynamicBodies();
    ASSERT_NE(physics.findNakDynamicBody(0), nullptr);

    ShotHitRecord* hit = TraceShotRay(down[0], down[1], -1, 0);
    // The result is one shared record, so it must be read before the next trace overwrites it.
    EXPECT_EQ(hit, &ShotHit);
    EXPECT_EQ(hit->kind, 1) << "the level";
    EXPECT_NEAR(hit->point[1], 0.0f, 1.0f);
    EXPECT_NEAR(hit->normal[1], 1.0f, 1e-3f);
    EXPECT_EQ(hit->passThrough, 0);
    EXPECT_EQ(hit->target, -1);

    // The crate reaches 25 either side of x = 0, so the ray enters at -25.
    const float across[2][3] = { { -300, 25, 0 }, { 300, 25, 0 } };
    hit = TraceShotRay(across[0], across[1], -1, 0);
    EXPECT_EQ(hit->kind, 4) << "the crate";
    EXPECT_EQ(hit->entity, 0);
    EXPECT_NEAR(hit->point[0], -25.0f, 1.5f);
    EXPECT_EQ(hit->actor, physics.findNakDynamicBody(0)->getActor());

    // At height 200 the ray clears the crate, whose top is at 50.
    const float above[2][3] = { { -300, 200, 0 }, { 300, 200, 0 } };
    EXPECT_EQ(TraceShotRay(above[0], above[1], -1, 0)->kind, 0) << "nothing on the way";
    const float same[3] = { 0, 200, 0 };
    EXPECT_EQ(TraceShotRay(same, same, -1, 0)->kind, 0) << "a zero-length trace";
}

} // namespace
