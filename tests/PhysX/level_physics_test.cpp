// The level physics build on maps and models written by code and read by the program's loaders: terrain
// chunks and their triangle order, static mesh actors, Nak bodies and joints, and a model body that falls
// onto the terrain and comes to rest.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshCooking.h"
#include "level_physics_fixture.h"
#include "world/pvolumes.h"

#include <cmath>

namespace {

using LevelPhysicsTest = LevelPhysicsFixture;

// A strip of `count` one-sided triangles of one object, each on its own three corners.
mapfile::MapFile StripMap(int count)
{
    mapfile::MapFile map;
    mapfile::Object o;
    // Triangle t takes vertices t to t + 2, so count triangles need count + 2 vertices. They run
    // in rows of 200 to stay inside the box: the largest strip here, 21668 triangles, ends with
    // vertex 21669 at x = 69 x 10 = 690 and z = 108 x 10 = 1080, below the limit of 2000.
    for (int v = 0; v < count + 2; ++v)
        o.positions.push_back({ float(v % 200) * 10.0f, float(v & 1) * 10.0f, float(v / 200) * 10.0f });
    o.coords.assign(o.positions.size(), { 0, 0, 0, 0 });
    for (int t = 0; t < count; ++t) {
        mapfile::Polygon p;
        // firstVertex has 16 bits, so a strip may not have more than 65536 triangles before the
        // value wraps to 0.
        p.firstVertex = uint16_t(t);
        p.normal[1] = 1;
        o.polygons.push_back(p);
    }
    o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 2000;
    map.objects.push_back(o);
    map.boxMax[0] = map.boxMax[1] = map.boxMax[2] = 2000;
    mapfile::Lightmap lm;
    lm.width = lm.height = 2;
    map.lightmaps.push_back(lm);
    map.materials.push_back(mapfile::MakeMaterial("tex/a.bmp"));
    return map;
}

} // namespace

// Terrain triangles share no vertices, so the count grows by three: 64998 after 21666 triangles,
// 65001 after 21667. The triangle that passes the limit still belongs to the chunk it closes, and
// a new chunk starts only when another triangle follows. The middle case guards against an empty
// second chunk.
TEST_F(LevelPhysicsTest, TerrainSplitsIntoChunksOnceTheVertexCountPassesTheLimit)
{
    struct Case {
        int triangles;
        std::vector<uint32_t> chunkTriangles;
    } cases[] = {
        { 21666, { 21666 } }, // 64998 vertices: one chunk
        { 21667, { 21667 } }, // 65001: the chunk closes at the last triangle
        { 21668, { 21667, 1 } }, // one triangle more: a second chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        ASSERT_TRUE(LoadMapFile(StripMap(c.triangles)));
        Physics& physics = MakePhysics();
        physics.createLevelPhysics("test");
        const LevelPhysics& level = *physics.m_levelPhysic;
        ASSERT_EQ(level.m_chunks.size(), c.chunkTriangles.size());
        ASSERT_EQ(level.m_terrainActors.size(), c.chunkTriangles.size());
        for (size_t i = 0; i < c.chunkTriangles.size(); ++i) {
            const TerrainMeshChunk& chunk = *level.m_chunks[i];
            EXPECT_EQ(chunk.triangleCount, c.chunkTriangles[i]);
            EXPECT_EQ(chunk.vertexCount, chunk.triangleCount * 3);
            // Without shared vertices the last index is the last vertex: 3 x 21667 - 1 = 65000 for
            // a full chunk.
            EXPECT_EQ(chunk.indices.back(), int32_t(chunk.vertexCount - 1));
            // Actor i belongs to chunk i and points at it through userData, so the chunk has to
            // live as long as that pointer is read.
            EXPECT_EQ(level.m_terrainActors[i]->userData, &chunk);
            EXPECT_EQ(level.m_terrainActors[i]->getGroup(), 1);
            EXPECT_EQ(level.m_terrainActors[i]->getName(), "terrain");
        }
        // The physics goes before the next case loads another map, in the same order as
        // TearDown(). The references level and chunk point into it and must not be used after
        // this.
        m_physics.reset();
    }
    // The log collects the lines of all three cases, so these texts are searched for, not counted;
    // the ones with [1] triangles and [2] parts can come only from the last case.
    const std::string log = m_log.Text();
    EXPECT_NE(log.find("PhysX terrain actor created of [21667] triangles"), std::string::npos);
    EXPECT_NE(log.find("PhysX terrain actor created of [1] triangles"), std::string::npos);
    EXPECT_NE(log.find("PhysX terrain triangle mesh created of [2] parts"), std::string::npos);
}

TEST_F(LevelPhysicsTest, TerrainTrianglesFollowTheCornerOrderAndSkipNonCollidingPolygons)
{
    mapfile::MapFile map;
    mapfile::Object o;
    o.positions = { { 0, 0, 0 }, { 100, 0, 0 }, { 0, 0, 100 }, { 100, 0, 100 } };
    o.coords.assign(4, { 0, 0, 0, 0 });
    struct Poly {
        uint32_t flags;
        uint16_t material;
    } polys[] = {
        { 0, 0 }, // one-sided triangle: (2, 1, 0)
        { 1, 1 }, // two-sided quad: (2, 1, 0), (1, 2, 3), (0, 1, 2), (3, 2, 1)
        { 0x100, 0 }, // left out of the terrain
        { 0x2000, 0 }, // never a floor: left out too
        { 0, 2 }, // collision mode 1: never collides
        { 0, 3 }, // overlay without the collide flag: left out
        { 0x100000, 3 }, // overlay with the collide flag: one triangle
        { 0, 4 }, // overlay with collision mode 2: one triangle
    };
    // The polygons share the same four corners and do not set firstVertex, so what tells their
    // triangles apart is the corner order and the material.
    for (const Poly& p : polys) {
        mapfile::Polygon q;
        q.flags = p.flags;
        q.material = p.material;
        q.normal[1] = 1;
        o.polygons.push_back(q);
    }
    o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 100;
    map.objects.push_back(o);
    map.boxMax[0] = map.boxMax[1] = map.boxMax[2] = 100;
    mapfile::Lightmap lm;
    lm.width = lm.height = 2;
    map.lightmaps.push_back(lm);
    for (int i = 0; i < 5; ++i)
        map.materials.push_back(mapfile::MakeMaterial("tex/m" + std::to_string(i) + ".bmp"));
    // These bytes give the materials the roles named in the polygon table: 0x100 at 0 makes one
    // two-sided, 0x2f9 holds the collision mode and 0x101 marks an overlay.
    map.materials[1][0x100] = 0;
    map.materials[2][0x2f9] = 1;
    map.materials[3][0x101] = 1;
    map.materials[4][0x101] = 1;
    map.materials[4][0x2f9] = 2;
    ASSERT_TRUE(LoadMapFile(map));
    // Gives material i the value 10 + i, so that a triangle's material tells which polygon it came
    // from. It has to happen between loading the map, which fills LevelMaps, and building the
    // terrain, which reads it.
    for (int i = 0; i < 5; ++i)
        LevelMaps[0].materials[size_t(i)].Byte(mapmat::kGameMaterial) = uint8_t(10 + i);

    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    ASSERT_EQ(physics.m_levelPhysic->m_chunks.size(), 1u);
    const TerrainMeshChunk& chunk = *physics.m_levelPhysic->m_chunks[0];
    // One triangle comes from the first polygon, four from the quad and one from each of the two
    // colliding overlays: 1 + 4 + 1 + 1 = 7. The quad's last two triangles are its first two with
    // the corners reversed, for the back side. The value 12 is missing below because the polygon
    // with material 2 is left out.
    const int expected[][3]
        = { { 2, 1, 0 }, { 2, 1, 0 }, { 1, 2, 3 }, { 0, 1, 2 }, { 3, 2, 1 }, { 2, 1, 0 }, { 2, 1, 0 } };
    const uint16_t materials[] = { 10, 11, 11, 11, 11, 13, 14 };
    ASSERT_EQ(chunk.triangleCount, 7u);
    for (uint32_t t = 0; t < 7; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(chunk.triangleMaterials[t], materials[t]);
        for (int c = 0; c < 3; ++c) {
            const auto& want = o.positions[size_t(expected[t][c])];
            // The floats are packed as x, y, z per corner, nine to a triangle. Triangle 2, corner
            // 1, axis 2 reads entry (2 x 3 + 1) x 3 + 2 = 23 and expects the z of map corner 2,
            // 100 cm or 1.0 m.
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(chunk.vertices[(t * 3 + uint32_t(c)) * 3 + uint32_t(a)], want[size_t(a)] * 0.01f);
        }
    }
    EXPECT_EQ(chunk.meshDesc.numTriangles, 7u);
    EXPECT_EQ(chunk.meshDesc.materialIndexStride, 2u);
}

TEST_F(LevelPhysicsTest, MapWithoutCollidingPolygonsGivesNoTerrainActor)
{
    // Flag 0x100 keeps the three triangles out of the terrain. The build then has nothing to make
    // an actor from, but it still runs to its closing log line and reports 0 parts.
    mapfile::MapFile map = StripMap(3);
    for (auto& p : map.objects[0].polygons)
        p.flags = 0x100;
    ASSERT_TRUE(LoadMapFile(map));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    EXPECT_TRUE(physics.m_levelPhysic->m_terrainActors.empty());
    EXPECT_NE(m_log.Text().find("PhysX terrain triangle mesh created of [0] parts"), std::string::npos);
}

TEST_F(LevelPhysicsTest, SampleModelBodyFallsOntoTheTerrainAndRests)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    const int box = LoadModel("models/box.msh", CrateModel());
    ASSERT_GE(box, 0);
    MakeNaks(1);
    PlaceNak(0, box, gfx::Vector3(0, 300, 0));
    Physics& physics = MakePhysics();
    physics.createLevelPhysics("test");
    physics.createNakDynamicBodies();
    GameDynamicBody* body = physics.findNakDynamicBody(0);
    ASSERT_NE(body, nullptr);
    phys::Actor* actor = physics.NakBodyRows[0].actor;
    ASSERT_EQ(actor, body->getActor());
    EXPECT_TRUE(actor->isDynamic());
    EXPECT_EQ(actor->getGroup(), 2);
    EXPECT_EQ(actor->getDominanceGroup(), 1); // impact class 0
    EXPECT_EQ(body->getGameObject()->objType, 1);
    // 240 steps are 4 s: time for the 300 - 25 = 275 cm down to the floor and for the body to
    // settle and fall asleep, which the last check needs.
    Step(240);
    const phys::Vec3 p = actor->getGlobalPosition();
    // The box's collider is 25 cm from its centre to each face (plus the skin).
    EXPECT_NEAR(p.y, 0.25f, 0.02f);
    EXPECT_NEAR(p.x, 0.0f, 0.02f);
    EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.05f);
    EXPECT_TRUE(actor->isSleeping());
}

TEST_F(LevelPhysicsTest, NakBodiesFollowTheirModelKindAndFlags)
{
    ASSERT_TRUE(LoadMapFile(FloorMap()));
    meshgen::MeshFile staticKind = CrateModel();
    // The kind stored in the mesh file decides what is built: 2, from CrateModel(), gives a
    // dynamic body, 1 a static actor, and 12 counts as a vehicle.
    staticKind.objectType = 1;
    meshgen::MeshFile vehicleKind = CrateModel();
    vehicleKind.objectType = 12;
    const int box = LoadModel("models/box.msh", CrateModel());
    const int fixedBox = LoadModel("models/fixed.msh", staticKind);
    const int car = LoadModel("models/car.msh", vehicleKind);
    MakeNaks(6);
    PlaceNak(0, box, gfx::Vector3(0, 100, 0));
    PlaceNak(1, fixedBox, gfx::Vector3(300, 100, 0));
    PlaceNak(2, car, gfx::Vector3(600, 100, 0));
    PlaceNak(3, box, gfx::Vector3(900, 100, 0));
    m_naks[3].moveType() = 4;
    PlaceNak(4, box, gfx::Vector3(1200, 100, 0));
    m_naks[4].set<uint8_t>(1936, 1); // no physics
    PlaceNak(5, box, gfx::Vector3(1500, 100, 0));
    // PlaceNak() sets this byte to 1, so it can only be cleared after that call.
    m_naks[5].set<uint8_t>(1196, 0); // neither simulated nor asleep: held kinematic
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();

    // The car sets this mark although its own row stays without an actor.
    EXPECT_EQ(physics.m_hasVehicleNaks, 1);
    ASSERT_NE(physics.NakBodyRows[1].actor, nullptr);
    EXPECT_FALSE(physics.NakBodyRows[1].actor->isDynamic());
    EXPECT_EQ(physics.findNakDynamicBody(1)->m_static, 1);
    EXPECT_EQ(physics.NakBodyRows[2].actor, nullptr); // vehicles are built by the vehicle code
    // Move type 4 changes the object type from 1 to 6; the mesh is the same as that of model 0.
    EXPECT_EQ(physics.findNakDynamicBody(3)->getGameObject()->objType, 6);
    EXPECT_EQ(physics.findNakDynamicBody(0)->getGameObject()->objType, 1);
    EXPECT_EQ(physics.NakBodyRows[4].actor, nullptr);
    // The model without physics is told apart by -1 in its reserved slot as well as by its empty
    // row.
    EXPECT_EQ(m_naks[4].get<int32_t>(nakoff::kReservedSlot), -1);
    ASSERT_NE(physics.NakBodyRows[5].actor, nullptr);
    EXPECT_TRUE(physics.NakBodyRows[5].actor->readBodyFlag(phys::kBodyKinematic));
    EXPECT_FALSE(physics.NakBodyRows[0].actor->readBodyFlag(phys::kBodyKinematic));
    // Six models less two leave 0, 1, 3 and 5; the static one counts too, since it also has a
    // GameDynamicBody.
    EXPECT_EQ(physics.m_gameDynBodies.size(), 4u); // the vehicle and the no-physics model have none
}

TEST_F(LevelPhysicsTest, NakJointsTieLinkedModelsAndIgnorePartnersPastTheTable)
{
    const int box = LoadModel("models/box.msh", CrateModel());
    MakeNaks(3);
    PlaceNak(0, box, gfx::Vector3(0, 300, 0));
    PlaceNak(1, box, gfx::Vector3(0, 150, 0));
    PlaceNak(2, box, gfx::Vector3(500, 300, 0));
    auto link = [&](int nak, int slot, int partner, uint8_t kind, bool world) {
        JointNakSetup& s = m_joints[size_t(nak)];
        // The setup is raw bytes with one array per property, indexed by slot, so slot 1 has its
        // kind at 641 and its lower limit at 6912 + 4 = 6916. The two limit arrays are 512 bytes
        // apart, which leaves room for 128 floats; a slot of 128 or more would write a lower limit
        // into the upper ones. memcpy stores the floats without asking for alignment.
        s.bytes[slot] = 1;
        s.setPartner(slot, partner);
        s.bytes[640 + slot] = kind;
        s.bytes[7936 + slot] = world ? 1 : 0;
        const float limits[2] = { -30.0f, 30.0f };
        std::memcpy(s.bytes + 6912 + 4 * slot, &limits[0], 4);
        std::memcpy(s.bytes + 7424 + 4 * slot, &limits[1], 4);
    };
    link(0, 0, 1, 1, false); // spherical between 0 and 1
    link(2, 0, 2, 2, true); // revolute of 2 to the world
    // The valid partners of three models are 0 to 2, so 3 is the first index past the table. This
    // link must add nothing: the scene ends up with two joints, and model 2 keeps only the one to
    // the world.
    link(2, 1, 3, 0, false); // partner equals the Nak model count: ignored
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    // Joints tie actors, so the bodies have to be made first.
    physics.createNakJoints();
    EXPECT_EQ(physics.m_scene->getNbJoints(), 2u);
    EXPECT_EQ(physics.getJointCount(physics.NakBodyRows[0].actor), 1);
    EXPECT_EQ(physics.getJointCount(physics.NakBodyRows[1].actor), 1);
    EXPECT_EQ(physics.getJointCount(physics.NakBodyRows[2].actor), 1);
    // The joint counts for the actors at both its ends, but the jointed mark is set only on the
    // model whose setup holds the link.
    EXPECT_EQ(physics.NakBodyRows[0].jointed, 1);
    EXPECT_EQ(physics.NakBodyRows[1].jointed, 0);
    // The world-tied model hangs where it is; the pair stays together.
    Step(60);
    // After one second, and with no floor in this test, only the joint to the world can have kept
    // model 2 at its 300 cm.
    EXPECT_NEAR(physics.NakBodyRows[2].actor->getGlobalPosition().y, 3.0f, 0.05f);
}

TEST_F(LevelPhysicsTest, StaticMeshActorTakesTheScaleOfItsPlacement)
{
    mapfile::MapFile map = FloorMap();
    const float at[3] = { 100, 0, 200 };
    mapfile::StaticMesh sm = mapfile::MakeStaticMesh("models/box.msh", at, 0);
    // A row of four floats takes 16 bytes, so the diagonal entries lie 16 + 4 = 20 bytes apart:
    // 0x200, 0x214 and 0x228.
    for (int a = 0; a < 3; ++a)
        mapfile::PutAt<float>(sm.record, size_t(0x200 + 20 * a), 2.0f); // diagonal x 2
    map.staticMeshes.push_back(sm);
    // The model has to be on disk before the map is loaded, because loading the map resolves the
    // placement's mesh name into the meshIndex checked below.
    Write("models/box.msh", meshgen::Write(CrateModel()));
    ASSERT_TRUE(LoadMapFile(map));
    ASSERT_EQ(LevelMaps[0].staticMeshes.size(), 1u);
    ASSERT_GE(LevelMaps[0].staticMeshes[0].meshIndex, 0);
    Physics& physics = MakePhysics();
    physics.createStaticMeshActors();
    StaticMeshActorRecord* record = GetStaticMeshActorRecord(0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->actor, nullptr);
    EXPECT_EQ(record->index, 0);
    EXPECT_FLOAT_EQ(record->scale[0], 2.0f);
    phys::Actor& a = *record->actor;
    EXPECT_FALSE(a.isDynamic());
    EXPECT_EQ(a.getGroup(), 7);
    EXPECT_EQ(a.getName(), "StaticType0");
    EXPECT_EQ(a.userData, record);
    ASSERT_EQ(a.getNbShapes(), 1u);
    phys::BoxShape* shape = a.getShapes()[0]->isBox();
    ASSERT_NE(shape, nullptr);
    EXPECT_NEAR(shape->getDimensions().x, 0.5f, 0.01f); // 25 cm x 2
    EXPECT_NEAR(a.getGlobalPosition().x, 1.0f, 1e-4f);
    // The rotation carries no scale.
    const phys::Mat33 r = a.getGlobalOrientation();
    // The scale is held by the shape and the record. Had it stayed in the pose, this axis would
    // have length 2.
    EXPECT_NEAR((r * phys::Vec3(1, 0, 0)).magnitude(), 1.0f, 1e-4f);
}

TEST_F(LevelPhysicsTest, VolumeActorsTakeTheGroupsNamesAndListsOfTheirType)
{
    struct Case {
        int type;
        uint8_t enabled;
        uint16_t collisionGroup;
        uint16_t actorGroup;
        const char* name;
        bool trigger; // trigger on stay
    } cases[] = {
        { 17, 1, 18, 9, "", true },
        { 19, 0, 21, 11, "", false },
        { 4, 0, 25, 19, "", false },
        { 21, 1, 22, 21, "", false },
        { 5, 0, 23, 13, "water", true },
        { 3, 0, 24, 16, "ladder", true },
        { 0, 0, 24, 17, "gravity", true },
        { 9, 0, 24, 18, "damage zone", true },
    };
    // PVolumes is a global list, so its contents are set aside here and put back at the end.
    const std::vector<PVolume> saved = PVolumes;
    PVolumes.clear();
    for (const Case& c : cases) {
        PVolume v;
        v.type = c.type;
        v.enabled = c.enabled;
        v.centre[1] = 100;
        v.halfSize[0] = v.halfSize[1] = v.halfSize[2] = 50;
        PVolumes.push_back(v);
    }
    // Two volumes that must not get an actor: a removed one, and one of type 17 that is not
    // enabled. Water and ladder volumes, among others, are built with enabled at 0, so that field
    // does not hold back every type. The actor count below shows that both were passed over.
    PVolume removed;
    removed.type = 5;
    removed.removed = 1;
    PVolumes.push_back(removed);
    PVolume disabled17;
    disabled17.type = 17;
    PVolumes.push_back(disabled17);

    Physics& physics = MakePhysics();
    physics.createType17Volumes();
    physics.createType19And4Volumes();
    physics.createType21Volumes();
    physics.createWaterVolumes();
    physics.createLadderVolumes();
    physics.createGravityVolumes();
    physics.createDamageZoneVolumes();
    ASSERT_EQ(physics.m_scene->getNbActors(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        phys::Actor* a = nullptr;
        // An actor is matched to its volume by userData, which points at the entry in PVolumes, so
        // the test does not depend on the order of actors in the scene.
        for (uint32_t k = 0; k < physics.m_scene->getNbActors(); ++k)
            if (physics.m_scene->getActors()[k]->userData == &PVolumes[i])
                a = physics.m_scene->getActors()[k];
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->isDynamic());
        EXPECT_EQ(a->getGroup(), c.actorGroup);
        EXPECT_EQ(a->getShapes()[0]->getGroup(), c.collisionGroup);
        EXPECT_EQ(a->getName(), c.name);
        EXPECT_EQ(a->getShapes()[0]->getFlag(phys::kTriggerOnStay), c.trigger);
        EXPECT_NEAR(a->getGlobalPosition().y, 1.0f, 1e-6f);
    }
    // A disabled type-4 volume collides with nothing.
    EXPECT_TRUE(physics.m_volumeActors[1]->readActorFlag(phys::kActorDisableCollision));
    EXPECT_EQ(physics.m_volumeActors.size(), 3u);
    EXPECT_EQ(physics.m_waterActors.size(), 1u);
    EXPECT_EQ(physics.m_ladderActors.size(), 1u);
    EXPECT_EQ(physics.m_gravityActors.size(), 1u);
    EXPECT_EQ(physics.m_damageZoneActors.size(), 1u);
    // The actors point into PVolumes, so they have to go before the list is replaced. For the same
    // reason the list must not grow once the volume actors are made, as a vector may move its
    // entries.
    m_physics.reset();
    PVolumes = saved;
}
