// The wall-mine placement test: where the view looks, a wall-like surface within reach, flat around the point and
// with a clear line from the eye.
#include "PhysX/ContactReport.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "persons/console_vars.h"
#include "weapons/melee_sweep.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using gfx::Vector3;

// Centre and half extents, so { 155, 150, 0 } with half { 5, 100, 100 } spans x 150 to 160. A
// third number in the braces sets collisionGroup, not actorGroup; a box that gives neither is
// static.
struct Box {
    Vector3 centre, half; // centimetres
    uint16_t collisionGroup = 0;
    uint16_t actorGroup = kActorGroupStatic;
};

class MinePlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_physics = std::make_unique<Physics>();
        ASSERT_NE(m_physics->m_scene, nullptr);
        m_physics->m_scene->setGravity(phys::Vec3(0, 0, 0));
        // The default view, level along +x at height 150. The Nak model test depends on it, as it
        // does not call Look itself.
        Look({ 0, 150, 0 }, { 100, 150, 0 });
    }
    // The scene must go before the members do: a dynamic actor's userData points at m_object,
    // which is declared after m_physics and so would be destroyed first.
    void TearDown() override { m_physics.reset(); }

    static void Look(const Vector3& eye, const Vector3& at)
    {
        // Indexing from the address of x relies on x, y and z lying next to each other in Vector3.
        for (int k = 0; k < 3; ++k) {
            CameraPosition[k] = (&eye.x)[k];
            CameraLookAt[k] = (&at.x)[k];
        }
    }
    phys::Actor* Add(const Box& b)
    {
        // The descriptor only points at shape and body, so both must live until createActor
        // returns. Sizes turn from centimetres into metres here: a half extent of 5 becomes 0.05.
        phys::BoxShapeDesc shape;
        shape.dimensions = phys::Vec3(b.half.x * 0.01f, b.half.y * 0.01f, b.half.z * 0.01f);
        shape.group = b.collisionGroup;
        phys::BodyDesc body;
        body.mass = 1;
        body.flags |= phys::kBodyKinematic;
        phys::ActorDesc desc;
        desc.globalPose
            = phys::Mat34::fromPosition(phys::Vec3(b.centre.x * 0.01f, b.centre.y * 0.01f, b.centre.z * 0.01f));
        desc.shapes.push_back(&shape);
        if (b.actorGroup == kActorGroupDynamic)
            desc.body = &body;
        desc.group = b.actorGroup;
        phys::Actor* a = m_physics->m_scene->createActor(desc);
        if (a && b.actorGroup == kActorGroupDynamic) {
            // Every dynamic box of a test shares this one object; 4 is the index the Nak model
            // test expects back.
            m_object.objType = 1;
            m_object.objIndex = 4;
            a->userData = &m_object;
        }
        return a;
    }

    std::unique_ptr<Physics> m_physics;
    GameObject m_object;
};

// The wall faces the eye 150 away along +x, a metre each way; each case adds or moves what makes the difference.
TEST_F(MinePlacementTest, OnlyAFlatWallWithinReachAndInClearViewTakesTheMine)
{
    const Box wall { { 155, 150, 0 }, { 5, 100, 100 } };
    struct Case {
        const char* what;
        std::vector<Box> boxes;
        Vector3 lookAt;
        bool placed;
    };
    // The near faces at 204 - 5 = 199 and 206 - 5 = 201 bracket the reach. The floor is met about
    // 180 away, so its upward normal refuses it, not the distance. Both steps begin 10 to the side
    // of the point. The small box at z 7 to 13 does not touch the central ray at z = 0 yet still
    // blocks, while the one at z 27 to 33 does not: the line of sight has a width.
    const Case cases[] = {
        { "a wall ahead", { wall }, { 100, 150, 0 }, true },
        { "a wall just within reach", { { { 204, 150, 0 }, { 5, 100, 100 } } }, { 100, 150, 0 }, true },
        { "a wall out of reach", { { { 206, 150, 0 }, { 5, 100, 100 } } }, { 100, 150, 0 }, false },
        { "the floor", { { { 0, -5, 0 }, { 300, 5, 300 } } }, { 100, 0, 0 }, false },
        { "a post narrower than the mine", { { { 155, 150, 0 }, { 5, 100, 10 } } }, { 100, 150, 0 }, false },
        { "a step 5 deep beside the point", { wall, { { 147.5f, 150, 60 }, { 2.5f, 100, 50 } } }, { 100, 150, 0 },
            false },
        { "a step 1 deep beside the point", { wall, { { 149.5f, 150, 60 }, { 0.5f, 100, 50 } } }, { 100, 150, 0 },
            true },
        { "something in the line of sight", { wall, { { 60, 150, 10 }, { 3, 3, 3 }, 2 } }, { 100, 150, 0 }, false },
        { "something beside the line of sight", { wall, { { 60, 150, 30 }, { 3, 3, 3 }, 2 } }, { 100, 150, 0 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the new Physics would be built while the old one still lived, since
        // the assignment destroys the old one last.
        m_physics.reset();
        m_physics = std::make_unique<Physics>();
        for (const Box& b : c.boxes)
            ASSERT_NE(Add(b), nullptr);
        Look({ 0, 150, 0 }, c.lookAt);
        // The outputs start with values no right answer has, so a placement that leaves one
        // unwritten fails below.
        Vector3 point(-1, -1, -1), normal;
        phys::Actor* actor = reinterpret_cast<phys::Actor*>(1);
        uint32_t group = 99;
        int32_t index = 7;
        EXPECT_EQ(TestMinePlacement(point, normal, actor, group, index), c.placed);
        if (!c.placed)
            continue;
        // The first box is the wall in every placed case and its half depth is 5, so this is its
        // near face: 150 or 199.
        EXPECT_NEAR(point.x, c.boxes[0].centre.x - 5.0f, 0.1f);
        EXPECT_NEAR(point.y, 150.0f, 0.1f);
        EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
        EXPECT_EQ(group, uint32_t(kActorGroupStatic));
        EXPECT_EQ(actor, nullptr);
        EXPECT_EQ(index, -1);
    }
}

// A Nak model's wall takes the mine too: the answer names its actor, group 2 and the model's index.
TEST_F(MinePlacementTest, ANakModelsWallNamesTheModel)
{
    phys::Actor* body = Add({ { 155, 150, 0 }, { 5, 100, 100 }, 0, kActorGroupDynamic });
    ASSERT_NE(body, nullptr);
    Vector3 point, normal;
    phys::Actor* actor = nullptr;
    uint32_t group = 0;
    int32_t index = -1;
    ASSERT_TRUE(TestMinePlacement(point, normal, actor, group, index));
    EXPECT_EQ(actor, body);
    EXPECT_EQ(group, uint32_t(kActorGroupDynamic));
    EXPECT_EQ(index, 4);
}

} // namespace
