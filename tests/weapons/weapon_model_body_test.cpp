// The weapons' models as bodies in the world: each builds a physics body from its collider and, let go just above
// a floor on its side (as the tool files turn them to lie), comes to rest on it.
#include "PhysX/GameDynamicBody.h"
#include "level_physics_fixture.h"
#include "platform/gfx/math/vector_math.h"
#include "weapon_meshes.h"

#include <gtest/gtest.h>

namespace {

class WeaponModelBodyTest : public LevelPhysicsFixture { };

TEST_F(WeaponModelBodyTest, WeaponModelsRestOnTheFloorWhenDropped)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } models[] = {
        { "models/weapons/pistol.msh", meshgen::PistolMesh() },
        { "models/weapons/rifle.msh", meshgen::RifleMesh() },
        { "models/weapons/knife.msh", meshgen::KnifeMesh() },
    };
    int slots[3];
    for (int i = 0; i < 3; ++i) {
        slots[i] = LoadModel(models[i].name, models[i].mesh);
        ASSERT_GE(slots[i], 0) << models[i].name;
    }
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    const float scale[3] = { 1, 1, 1 };
    gfx::Matrix onSide;
    gfx::MatrixRotationX(&onSide, 1.5707964f);
    GameDynamicBody bodies[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(bodies[i].createFromMesh(slots[i], scale,
            phys::Vec3(-100.0f + 100.0f * float(i), models[i].mesh.colliders.at(0).size[2] + 2.0f, float(i) * 50.0f),
            onSide, 14, true))
            << models[i].name;
    Step(120);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(models[i].name);
        // On its side the collider's depth (z) stands upright: its lowest point lies on the floor, neither through
        // nor above it.
        const meshgen::Collider& c = models[i].mesh.colliders.at(0);
        EXPECT_NEAR(c.position[2], 0.0f, 1e-4f);
        const float bottom = bodies[i].getActor()->getGlobalPosition().y * 100.0f - c.size[2];
        EXPECT_NEAR(bottom, 0.0f, 1.5f);
    }
}

} // namespace
