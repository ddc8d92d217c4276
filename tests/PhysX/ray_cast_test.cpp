// The game's ray casts in centimetres over the manager's scene.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using gfx::Vector3;

// Casts rays with origins and lengths in centimetres at a small scene built in metres: a terrain
// quad, a game body and a door. The ray functions are not handed the manager, but they hit its
// scene, raise its counters and obey its disable switch. Each actor carries a group and a userData
// pointer, and from these RayCastHitInfo picks the record that supplies game material and object
// index. SetUp therefore fills the chunk and the object that the actors point to.
class RayCastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_physics.m_scene, nullptr);

        // Terrain: one quad of two triangles at y = 0 (x, z from -10 to 10 m), actor group 1, collision group 0.
        const float v[] = { -10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, -10, 10, 0, 10, -10, 0, 10 };
        m_chunk.triangleCount = 2;
        // The two triangles share no vertices, so there are as many vertices as indices, 2 x 3 =
        // 6.
        m_chunk.vertexCount = m_chunk.indexCount = 6;
        m_chunk.vertices.assign(std::begin(v), std::end(v));
        // For 0, 2, 1 the edges (20, 0, 20) and (20, 0, 0) have the cross product (0, 400, 0),
        // which points up.
        m_chunk.indices = { 0, 2, 1, 3, 5, 4 }; // facing up
        m_chunk.triangleMaterials = { 3, 3 };
        m_chunk.triangleSurfaces = { 0xFF112233u, 0xFF445566u };
        phys::TriangleMeshDesc mesh;
        mesh.numVertices = 6;
        mesh.numTriangles = 2;
        // The mesh descriptor points into the chunk's vectors, so they must be filled before this
        // and not resized until the mesh is created.
        mesh.points = m_chunk.vertices.data();
        mesh.triangles = m_chunk.indices.data();
        mesh.materialIndexStride = 2;
        mesh.materialIndices = m_chunk.triangleMaterials.data();
        phys::TriangleMesh* triangles = m_physics.m_physSDK->createTriangleMesh(mesh);
        ASSERT_NE(triangles, nullptr);
        phys::TriangleMeshShapeDesc terrainShape;
        terrainShape.meshData = triangles;
        terrainShape.group = kGroupTerrain;
        m_terrain = AddActor(terrainShape, phys::Vec3(0, 0, 0), kActorGroupStatic, &m_chunk);

        // A game body (collision group 2) with its top at 1.25 m, and a door (group 4) without a record.
        m_object.material = 7;
        m_object.objIndex = 4;
        phys::BoxShapeDesc box;
        box.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
        box.group = kGroupDynamic;
        m_body = AddActor(box, phys::Vec3(0, 1, 0), kActorGroupDynamic, &m_object);
        // The same box descriptor serves both actors; only its collision group changes in between.
        box.group = kGroupDoor;
        AddActor(box, phys::Vec3(5, 1, 0), 0, nullptr);
    }

    phys::Actor* AddActor(const phys::ShapeDesc& shape, const phys::Vec3& pos, uint16_t group, void* userData)
    {
        // No body is set, so the actors made here are static.
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(pos);
        desc.shapes.push_back(&shape);
        desc.group = group;
        desc.userData = userData;
        phys::Actor* a = m_physics.m_scene->createActor(desc);
        // ASSERT macros need a function returning void, so this is an EXPECT and a null pointer
        // would still be returned.
        EXPECT_NE(a, nullptr);
        return a;
    }

    Physics m_physics;
    // The chunk and the object are reached through the actors' userData, so they have to outlive
    // the ray casts.
    TerrainMeshChunk m_chunk;
    GameObject m_object;
    phys::Actor* m_terrain = nullptr;
    phys::Actor* m_body = nullptr;
};

const Vector3 kDown(0, -3, 0); // not unit length: directions are normalised

TEST_F(RayCastTest, ClosestHitsComeBackInCentimetresWithinTheGroupsAndSelection)
{
    struct Case {
        const char* what;
        Vector3 origin;
        uint32_t groups;
        uint32_t shapes;
        // A negative value means that no hit is expected.
        float distanceCm;
    };
    // From 5 m up, the box tops at 1.25 m are 375 cm away and the terrain 500 cm. From 15 m the
    // body is 1375 cm away, beyond the reach of 1000.
    const Case cases[] = {
        { "the body above the terrain", { 0, 500, 0 }, 0xFFFFFFFFu, 3, 375 },
        { "body's group masked out", { 0, 500, 0 }, ~(1u << kGroupDynamic), 3, 500 },
        { "static shapes only", { 0, 500, 0 }, 0xFFFFFFFFu, 1, 375 }, // the body has no body: it is static
        { "the door", { 500, 500, 0 }, 1u << kGroupDoor, 3, 375 },
        { "nothing in the groups", { 0, 500, 0 }, 1u << 30, 3, -1 },
        { "out of reach", { 0, 1500, 0 }, 0xFFFFFFFFu, 3, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phys::RaycastHit hit;
        phys::Shape* shape = RayCastClosest(c.origin, kDown, 1000, hit, c.groups, c.shapes);
        if (c.distanceCm < 0) {
            EXPECT_EQ(shape, nullptr);
        } else {
            ASSERT_NE(shape, nullptr);
            // The hit reports metres although the reach was given in centimetres.
            EXPECT_NEAR(hit.distance * 100, c.distanceCm, 0.5f);
        }
    }
    // One count for each of the six cases, including the two that hit nothing.
    EXPECT_EQ(m_physics.m_raycastClosestCount, 6);
    EXPECT_EQ(m_physics.m_raycastAnyCount, 0);
}

TEST_F(RayCastTest, CountersAndTheSwitch)
{
    phys::RaycastHit hit;
    EXPECT_EQ(RayCastClosest(Vector3(0, 500, 0), kDown, 0, hit, 0xFFFFFFFFu, 3), nullptr); // no length: no query
    EXPECT_EQ(m_physics.m_raycastClosestCount, 0);
    EXPECT_FALSE(RayCastAny(Vector3(0, 500, 0), kDown, 0, 0xFFFFFFFFu, 3)); // counted, distance 0
    EXPECT_TRUE(RayCastAny(Vector3(0, 500, 0), kDown, 600, 0xFFFFFFFFu, 3));
    EXPECT_FALSE(RayCastAny(Vector3(0, 500, 0), kDown, 300, 0xFFFFFFFFu, 3));
    // This function takes the shape selection before the group mask, the other way round from
    // RayCastAny.
    EXPECT_TRUE(RayCastAnyBetween(Vector3(0, 500, 0), Vector3(0, -10, 0), 3, 0xFFFFFFFFu));
    EXPECT_FALSE(RayCastAnyBetween(Vector3(0, 500, 0), Vector3(0, 200, 0), 3, 0xFFFFFFFFu));
    EXPECT_FALSE(RayCastAnyBetween(Vector3(0, 500, 0), Vector3(0, 500, 0), 3, 0xFFFFFFFFu));
    // Three calls of each kind, with those of zero length and those without a hit counted too.
    EXPECT_EQ(m_physics.m_raycastAnyCount, 6);
    EXPECT_EQ(m_physics.m_raycastClosestCount, 0);

    m_physics.m_raycastDisabled = 1;
    RayHitInfo info;
    EXPECT_EQ(RayCastClosest(Vector3(0, 500, 0), kDown, 1000, hit, 0xFFFFFFFFu, 3), nullptr);
    EXPECT_FALSE(RayCastAny(Vector3(0, 500, 0), kDown, 1000, 0xFFFFFFFFu, 3));
    EXPECT_FALSE(RayCastAnyBetween(Vector3(0, 500, 0), Vector3(0, -10, 0), 3, 0xFFFFFFFFu));
    EXPECT_FALSE(RayCastHitInfo(Vector3(0, 500, 0), kDown, 1000, info, 0xFFFFFFFFu, 3));
    // With the switch on, the four calls return before the counters, so both keep their values.
    EXPECT_EQ(m_physics.m_raycastAnyCount, 6);
    EXPECT_EQ(m_physics.m_raycastClosestCount, 0);
}

TEST_F(RayCastTest, HitInfoReadsTheRecordOfTheActorGroup)
{
    RayHitInfo info;
    // Terrain: the triangle's surface colour, no object.
    ASSERT_TRUE(RayCastHitInfo(Vector3(300, 200, 300), kDown, 1000, info, 0xFFFFFFFFu, 3));
    EXPECT_NEAR(info.distance, 200, 0.5f);
    EXPECT_NEAR(info.point.x, 300, 0.5f);
    EXPECT_NEAR(info.point.y, 0, 0.5f);
    EXPECT_NEAR(info.normal.y, 1, 1e-4f); // unit, not scaled
    EXPECT_EQ(info.collisionGroup, kGroupTerrain);
    EXPECT_EQ(info.shapeMaterial, 3);
    // The point (300, 300) lies on the diagonal x = z that both triangles share, so either one may
    // be reported. The cast is needed because the field is signed, as the -1 further down shows.
    EXPECT_TRUE(uint32_t(info.gameMaterial) == 0xFF112233u || uint32_t(info.gameMaterial) == 0xFF445566u);
    EXPECT_EQ(info.objectIndex, -1);

    // A game body: its game object's material and index.
    ASSERT_TRUE(RayCastHitInfo(Vector3(0, 500, 0), kDown, 1000, info, 0xFFFFFFFFu, 3));
    EXPECT_EQ(info.gameMaterial, 7);
    EXPECT_EQ(info.objectIndex, 4);
    EXPECT_EQ(info.collisionGroup, kGroupDynamic);

    // Another group: no record needed.
    ASSERT_TRUE(RayCastHitInfo(Vector3(500, 500, 0), kDown, 1000, info, 1u << kGroupDoor, 3));
    // The info still held 7 and 4 from the body, so -1 shows that both fields are written anew.
    EXPECT_EQ(info.gameMaterial, -1);
    EXPECT_EQ(info.objectIndex, -1);

    // A body without its record is a failure although a shape was hit.
    m_body->userData = nullptr;
    // The actor group still says game body, so the missing record makes the call fail.
    EXPECT_FALSE(RayCastHitInfo(Vector3(0, 500, 0), kDown, 1000, info, 0xFFFFFFFFu, 3));
    m_terrain->userData = nullptr;
    EXPECT_FALSE(RayCastHitInfo(Vector3(300, 200, 300), kDown, 1000, info, 0xFFFFFFFFu, 3));
}

} // namespace
