// Shapes and bodies from models read by the program's mesh loader: the collider rules, cooking of a
// separate collision model, mesh bodies (debris) and Nak bodies with their settings file.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/PhysXUtils.h"
#include "core/config.h"
#include "core/draw_queues.h"
#include "effects/world_lights.h"
#include "level_physics_fixture.h"
#include "world/nak_motion.h"

#include <cstring>
#include <limits>

namespace {

using BodyCreationTest = LevelPhysicsFixture;

// The braces fill the collider record by position: slot, offset, three half sizes, a further
// vector left at zero, then kind, radius and height. The tests below use kind 0 for a box, 1 for a
// cylinder, 2 for a capsule and 3 for a sphere. A field inserted in the middle of the record would
// shift these values.
meshgen::Collider BoxCollider(int slot, float half)
{
    return { slot, { 0, 0, 0 }, { half, half, half }, { 0, 0, 0 }, 0, 0, 0 };
}

} // namespace

TEST_F(BodyCreationTest, CollidersBecomeShapesByKindAndRefusedOnesAreLogged)
{
    struct Case {
        const char* what;
        meshgen::Collider collider;
        phys::ShapeType shape; // Plane: no shape
        // Null means the log is not looked at, which covers the accepted colliders and the two
        // that are refused without an expected message.
        const char* log;
    } cases[] = {
        { "box", BoxCollider(0, 10), phys::ShapeType::Box, nullptr },
        { "box with a zero side", { 0, {}, { 10, 0, 10 }, {}, 0, 0, 0 }, phys::ShapeType::Plane,
            "Wrong box collider from [models/m.msh] with x=10,y=0,z=10" },
        { "cylinder", { 0, {}, { 10, 10, 10 }, {}, 1, 5, 5 }, phys::ShapeType::Plane,
            "Cylindrical collider not support in PhysX [models/m.msh]" },
        { "capsule", { 0, {}, {}, {}, 2, 10, 40 }, phys::ShapeType::Capsule, nullptr },
        { "capsule without height", { 0, {}, {}, {}, 2, 10, 0 }, phys::ShapeType::Plane,
            "Wrong capsule collider from [models/m.msh] with radius=10,height=0" },
        { "sphere", { 0, {}, {}, {}, 3, 10, 0 }, phys::ShapeType::Sphere, nullptr },
        { "sphere without radius", { 0, {}, {}, {}, 3, 0, 0 }, phys::ShapeType::Plane,
            "Wrong sphere collider from [models/m.msh] with radius=0" },
        { "unknown kind", { 0, {}, { 10, 10, 10 }, {}, 7, 0, 0 }, phys::ShapeType::Plane, nullptr },
        { "record 63 is never used", BoxCollider(63, 10), phys::ShapeType::Plane, nullptr },
    };
    // The physics manager is made once and shared by the cases. The loop does not empty the log
    // either, so an earlier message could satisfy a later search; the texts in the table differ by
    // kind or by their numbers, which keeps each search specific to its case.
    MakePhysics();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads the same path with a different collider, so the mesh of the previous
        // case is dropped first.
        ClearMeshes();
        meshgen::MeshFile file = CrateModel();
        file.colliders = { c.collider };
        const int mesh = LoadModel("models/m.msh", file);
        ASSERT_GE(mesh, 0);
        phys::ActorDesc desc;
        // With a single collider in the model, a refusal leaves no shape at all, and that is
        // reported as false. The next test shows that a refusal alone is not a failure as long as
        // another collider gives a shape.
        const bool made = MakeActorDescFromMesh(mesh, phys::Vec3(1, 1, 1), desc);
        EXPECT_EQ(made, c.shape != phys::ShapeType::Plane);
        if (made) {
            ASSERT_EQ(desc.shapes.size(), 1u);
            EXPECT_EQ(desc.shapes[0]->type, c.shape);
        }
        if (c.log)
            EXPECT_NE(m_log.Text().find(c.log), std::string::npos);
    }
}

TEST_F(BodyCreationTest, ARefusedColliderLeavesTheOthersAndSizesTakeScaleAndSkin)
{
    MakePhysics();
    meshgen::MeshFile file = CrateModel();
    // The first collider is a cylinder and is refused; the box in slot 1 has to survive it.
    file.colliders = { { 0, {}, { 10, 10, 10 }, {}, 1, 5, 5 }, { 1, { 10, 0, 0 }, { 10, 20, 30 }, {}, 0, 0, 0 } };
    const int mesh = LoadModel("models/m.msh", file);
    phys::ActorDesc desc;
    // The stretch is on x alone, so a scale applied to the wrong axis shows up in the sizes below.
    ASSERT_TRUE(MakeActorDescFromMesh(mesh, phys::Vec3(2, 1, 1), desc));
    ASSERT_EQ(desc.shapes.size(), 1u);
    const auto* box = static_cast<const phys::BoxShapeDesc*>(desc.shapes[0]);
    const float skin = m_physics->m_physSDK->getParameter(phys::Parameter::SkinWidth);
    // Half sizes are scaled, turned from centimetres to metres and then widened by the skin: x is
    // 10 * 2 * 0.01 = 0.2, y is 20 * 1 * 0.01 = 0.2 and z is 30 * 1 * 0.01 = 0.3. The skin is
    // added after scaling, so it does not grow with the model.
    EXPECT_FLOAT_EQ(box->dimensions.x, 0.2f + skin);
    EXPECT_FLOAT_EQ(box->dimensions.y, 0.2f + skin);
    EXPECT_FLOAT_EQ(box->dimensions.z, 0.3f + skin);
    // The offset takes the same scale, 10 * 2 * 0.01 = 0.2, but no skin.
    EXPECT_FLOAT_EQ(box->localPose.t.x, 0.2f);
}

TEST_F(BodyCreationTest, CollisionModelIsCookedWithThreePointsPerTriangleInReverseOrder)
{
    MakePhysics();
    const int crate = LoadModel("models/crate.msh", CrateModel());
    const Mesh& m = *GetMesh(crate);
    phys::TriangleMeshShapeDesc shape;
    ASSERT_TRUE(CookMeshShape(crate, phys::Vec3(1, 2, 1), shape));
    ASSERT_NE(shape.meshData, nullptr);
    EXPECT_EQ(shape.meshData->getNbTriangles(), m.triangleCount);
    // The manager keeps the cooked data in a list, and the mesh just cooked is its last entry.
    const CookedMeshData& data = *m_physics->m_levelPhysic->m_cookedMeshes.back();
    // Nine floats are three corners of three coordinates. Corners are written out again for each
    // triangle even where the model shares a vertex, so the size follows from the triangle count
    // and not from the vertex count.
    ASSERT_EQ(data.points.size(), size_t(m.triangleCount) * 9);
    // Point 0 is the third corner of triangle 0, scaled and in metres.
    const gfx::Vector4& third = m.positions[m.indices[2]];
    // The factors are the scale times 0.01: 1 on x gives 0.01, and 2 on y gives 0.02.
    EXPECT_FLOAT_EQ(data.points[0], third.x * 0.01f);
    EXPECT_FLOAT_EQ(data.points[1], third.y * 0.02f);
    // As no point is shared, the index simply counts along with the points. The reversed winding
    // therefore lies in the order in which the points are stored, not in the indices.
    EXPECT_EQ(data.indices[5], 5u);
    EXPECT_FALSE(CookMeshShape(-1, phys::Vec3(1, 1, 1), shape));
}

TEST_F(BodyCreationTest, MeshBodyIsDebrisOfUnitMassWhenTheModelGivesNone)
{
    MakePhysics();
    const int crate = LoadModel("models/crate.msh", CrateModel());
    auto* body = new GameDynamicBody();
    const float scale[3] = { 1, 1, 1 };
    // The position is in centimetres and arrives in the actor in metres, so z = 300 is checked as
    // 3.0 below. The 18 is the group of the shapes; the actor itself still gets group 2.
    ASSERT_TRUE(body->createFromMesh(crate, scale, phys::Vec3(100, 200, 300), gfx::Matrix::Identity(), 18, false));
    phys::Actor* a = body->getActor();
    EXPECT_FLOAT_EQ(a->getMass(), 1.0f);
    EXPECT_EQ(a->getName(), "CracksType");
    EXPECT_EQ(a->getGroup(), 2);
    EXPECT_EQ(a->getShapes()[0]->getGroup(), 18);
    EXPECT_EQ(body->getGameObject()->objType, 7);
    EXPECT_EQ(body->getGameObject()->name, "CracksType [models/crate.msh][" + std::to_string(crate) + "]");
    EXPECT_NEAR(a->getGlobalPosition().z, 3.0f, 1e-5f);
    // The body goes while the physics manager is still there, because its destructor also cleans
    // up in the manager.
    delete body;
    // Index -1 names no mesh, so creation fails. The object is then destroyed at the end of the
    // scope, which means the destructor has to cope with a body that was never created.
    GameDynamicBody none;
    EXPECT_FALSE(none.createFromMesh(-1, scale, phys::Vec3(), gfx::Matrix::Identity(), 2, false));
}

TEST_F(BodyCreationTest, NakBodyReadsTheModelSettingsAndWarnsOfAnImplausibleMass)
{
    // The settings are found by the model's name with the extension xml, so the file has to exist
    // before the bodies are made. It sets cracks_collision to 0 because the default is 1; a value
    // equal to the default could not show that the file was read.
    WriteText("models/heavy.xml",
        "<body crack_sound=\"sounds/crack.wav\" cracks_collision=\"0\" mass=\"150\" "
        "impact_class=\"3\"/>");
    meshgen::MeshFile file = CrateModel();
    const int heavy = LoadModel("models/heavy.msh", file);
    const int plain = LoadModel("models/plain.msh", file);
    MakeNaks(2);
    PlaceNak(0, heavy, gfx::Vector3(0, 100, 0));
    PlaceNak(1, plain, gfx::Vector3(200, 100, 0));
    // The models are loaded and placed before the bodies are created, since createNakDynamicBodies
    // works from the table as it stands at that moment.
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    // The argument is the index in the Nak table, the same one that PlaceNak was given.
    GameDynamicBody* h = physics.findNakDynamicBody(0);
    GameDynamicBody* p = physics.findNakDynamicBody(1);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h->m_crackSound, "sounds/crack.wav");
    EXPECT_EQ(h->m_cracksCollision, 0);
    EXPECT_NEAR(h->getActor()->getMass(), 150.0f, 1e-3f);
    EXPECT_EQ(h->getActor()->getDominanceGroup(), 0); // impact class 3: never an impact partner
    EXPECT_NE(m_log.Text().find("models/heavy.msh | 150.000000"), std::string::npos);
    // No settings file: the defaults.
    EXPECT_EQ(p->m_crackSound, "");
    EXPECT_EQ(p->m_cracksCollision, 1);
    EXPECT_EQ(p->getActor()->getDominanceGroup(), 1);
    EXPECT_EQ(h->getGameObject()->name, "NakModelType [models/heavy.msh][0]_HW_[0]");
    EXPECT_EQ(h->getActor()->getName(), "testActorName");
}

TEST_F(BodyCreationTest, ABoneAttachedNakBodyTurnsByItsAttachmentMatrix)
{
    const int mesh = LoadModel("models/plain.msh", CrateModel());
    gfx::Matrix attachment;
    // Own rotation and attachment turn about different axes, so leaving one out or multiplying
    // them in the wrong order gives a different matrix.
    gfx::MatrixRotationYawPitchRoll(&attachment, 0.0f, 1.2f, 0.0f); // a pitch the own rotation lacks
    gfx::Matrix own;
    gfx::MatrixRotationYawPitchRoll(&own, 0.5f, 0.0f, 0.0f);
    MakeNaks(2);
    for (int i = 0; i < 2; ++i) {
        PlaceNak(i, mesh, gfx::Vector3(300.0f * float(i), 100, 0));
        // The y angle is the yaw in radians, matching the 0.5 used for the expected matrix above.
        m_naks[size_t(i)].setVec3(nakoff::kRotation, gfx::Vector3(0.0f, 0.5f, 0.0f));
        // Both models get the attachment matrix, written straight into the raw record. They differ
        // in the flag at 1789 alone, which proves that the matrix is ignored while the flag is
        // off.
        std::memcpy(m_naks[size_t(i)].bytes + 1792, &attachment, sizeof attachment);
    }
    m_naks[1].set<uint8_t>(1789, 1); // only the second hangs on a bone
    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    // These matrices act on row vectors, so the left factor applies first: the model's own turn,
    // then the bone's.
    const gfx::Matrix expected[] = { own, own * attachment };
    for (int i = 0; i < 2; ++i) {
        GameDynamicBody* b = physics.findNakDynamicBody(i);
        ASSERT_NE(b, nullptr);
        const phys::Mat33 r = b->getActor()->getGlobalOrientation();
        // The physics matrix acts on column vectors and the graphics matrix on row vectors, so one
        // is the transpose of the other and the indices are swapped in the comparison.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(r.m[row][col], expected[i].m[col][row], 1e-5f) << i << " " << row << col;
    }
}

TEST_F(BodyCreationTest, LightsOfANakBodyMoveWithIt)
{
    const int mesh = LoadModel("models/plain.msh", CrateModel());
    MakeNaks(1);
    PlaceNak(0, mesh, gfx::Vector3(0, 100, 0));
    NakModel& nak = m_naks[0];
    // Appends a light to level map 0 and returns its index, which is how a Nak record refers to a
    // light.
    auto addLight = [](const gfx::Vector3& position, const gfx::Vector3& direction) {
        auto light = std::make_unique<MapLight>();
        SetLightVec(*light, worldlight::kPosition, position);
        SetLightVec(*light, worldlight::kDirection, direction);
        LevelMaps[0].lights.push_back(std::move(light));
        return int32_t(LevelMaps[0].lights.size() - 1);
    };
    // The model's own light: offset (0, 0, 50) turned a quarter about y by its angles, so (50, 0, 0) on the body.
    nak.set<uint8_t>(1952, 1);
    // The light stands at the model's position (0, 100, 0) plus the turned offset (50, 0, 0). Its
    // direction has length 2 on purpose: the expected local direction is (0, 0, 1), so it must be
    // normalised on the way.
    nak.set<int32_t>(2180, addLight(gfx::Vector3(50, 100, 0), gfx::Vector3(0, 0, 2)));
    nak.setVec3(1968, gfx::Vector3(0, 0, 50));
    nak.set<float>(2000, 1.5707964f);
    // Extra slots: one valid, one naming no light (ignored).
    nak.set<uint8_t>(1396, 1);
    // This slot has no stored offset in the test; the offset comes from the world positions, (30,
    // 120, 0) minus (0, 100, 0), which is (0.3, 0.2, 0) in metres.
    nak.set<int32_t>(1404, addLight(gfx::Vector3(30, 120, 0), gfx::Vector3(1, 0, 0)));
    nak.set<uint8_t>(1397, 1);
    nak.set<int32_t>(1408, 99);

    Physics& physics = MakePhysics();
    physics.createNakDynamicBodies();
    GameDynamicBody* b = physics.findNakDynamicBody(0);
    ASSERT_NE(b, nullptr);
    gfx::Matrix turn;
    gfx::MatrixRotationYawPitchRoll(&turn, 0.0f, 0.0f, 0.7f);
    phys::Mat33 r;
    D3DMatrixToNxMat33(r, turn);
    const phys::Mat34 pose(r, phys::Vec3(1, 2, 3));
    b->getActor()->setGlobalPose(pose);
    // No simulation step runs between setting the pose and this call, so the lights are compared
    // with exactly the pose set above. The zero time keeps ageing out of it.
    b->draw(0.0f);

    struct Case {
        int32_t light;
        phys::Vec3 local; // metres, body frame
        phys::Vec3 localDirection;
    };
    const Case cases[] = {
        { nak.get<int32_t>(2180), { 0.5f, 0, 0 }, { 0, 0, 1 } },
        { nak.get<int32_t>(1404), { 0.3f, 0.2f, 0 }, { 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        const MapLight& l = *LevelMaps[0].lights[size_t(c.light)];
        // For the first light, (0.5, 0, 0) turned by 0.7 about z is about (0.382, 0.322, 0).
        // Adding (1, 2, 3) and going to centimetres gives about (138.2, 232.2, 300). Directions
        // are turned but not shifted.
        const phys::Vec3 p = pose.transform(c.local);
        const phys::Vec3 d = pose.rotate(c.localDirection);
        const gfx::Vector3 position = LightVec(l, worldlight::kPosition);
        const gfx::Vector3 direction = LightVec(l, worldlight::kDirection);
        EXPECT_NEAR(position.x, p.x * 100.0f, 0.01f) << c.light;
        EXPECT_NEAR(position.y, p.y * 100.0f, 0.01f) << c.light;
        EXPECT_NEAR(position.z, p.z * 100.0f, 0.01f) << c.light;
        EXPECT_NEAR(direction.x, d.x, 1e-4f) << c.light;
        EXPECT_NEAR(direction.y, d.y, 1e-4f) << c.light;
        EXPECT_NEAR(direction.z, d.z, 1e-4f) << c.light;
    }
    // The level maps are global, so the lights have to be removed or they would stay for the tests
    // that follow.
    LevelMaps[0].lights.clear();
}

TEST_F(BodyCreationTest, MoverSetPositionMovesOnlyAFreeKinematicNakBody)
{
    const int mesh = LoadModel("models/plain.msh", CrateModel());
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        bool kinematic, hold;
        gfx::Vector3 target;
        bool moves;
        const char* log;
    };
    const Case cases[] = {
        { "kinematic", true, false, { 100, 250, -40 }, true, nullptr },
        { "held", true, true, { 100, 250, -40 }, false, nullptr },
        { "free body", false, false, { 100, 250, -40 }, false, nullptr },
        { "not finite", true, false, { inf, 0, 0 }, false, "MoverSetPosition !nxVec.isFinite()" },
    };
    gfx::Matrix turn;
    gfx::MatrixRotationYawPitchRoll(&turn, 0.6f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Models and physics are built anew for each case, so a body moved by one case cannot be
        // mistaken for a result of the next. The flags are set before the bodies are created.
        MakeNaks(1);
        PlaceNak(0, mesh, gfx::Vector3(0, 100, 0));
        m_naks[0].kinematic() = c.kinematic ? 1 : 0;
        m_naks[0].set<uint8_t>(nakoff::kHold, c.hold ? 1 : 0);
        Physics& physics = MakePhysics();
        physics.createNakDynamicBodies();
        phys::Actor* actor = physics.NakBodyRows[0].actor;
        ASSERT_NE(actor, nullptr);
        MoverSetPosition(0, c.target, turn);
        // One step lets a move that is carried out during simulation take effect before the
        // position is read.
        Step(1);
        const phys::Vec3 p = actor->getGlobalPosition();
        const gfx::Vector3 expected = c.moves ? c.target : gfx::Vector3(0, 100, 0);
        EXPECT_NEAR(p.x * 100.0f, expected.x, 0.5f);
        EXPECT_NEAR(p.y * 100.0f, expected.y, c.moves ? 0.5f : 5.0f); // a free body may start to fall
        EXPECT_NEAR(p.z * 100.0f, expected.z, 0.5f);
        // Indices are swapped because the matrices are transposes of each other. The element is
        // the sine of 0.6, about 0.565, whose sign would flip if the transposition were forgotten.
        if (c.moves)
            EXPECT_NEAR(actor->getGlobalOrientation().m[0][2], turn.m[2][0], 1e-5f);
        if (c.log)
            EXPECT_NE(m_log.Text().find(c.log), std::string::npos);
    }
    MoverSetPosition(-1, gfx::Vector3(0, 0, 0), turn); // an index outside the table: nothing
    MoverSetPosition(5, gfx::Vector3(0, 0, 0), turn);
}

TEST_F(BodyCreationTest, DrawAtPoseQueuesTheEffectEntryEvenWhenCulled)
{
    const int crate = LoadModel("models/crate.msh", CrateModel());
    // The renderer mode is global, so it is kept here and put back at the end.
    const uint8_t savedMode = RendererMode;
    RendererMode = 1;
    drawableObjects.clear();
    const float scale[3] = { 2, 1, 1 };
    // Minimum corner first, then maximum, in centimetres: 10 to each side of the pose's (100, 200,
    // 300).
    const float bounds[6] = { 90, 190, 290, 110, 210, 310 };
    phys::Mat34 pose = phys::Mat34::fromPosition(phys::Vec3(1, 2, 3));
    DrawMeshAtPose(-1, scale, pose, bounds);
    EXPECT_TRUE(drawableObjects.empty());
    DrawMeshAtPose(crate, scale, pose, bounds);
    ASSERT_FALSE(drawableObjects.empty());
    const DrawableObject& effect = drawableObjects.back();
    EXPECT_EQ(effect.kind, 3);
    EXPECT_EQ(effect.meshIndex, crate);
    EXPECT_FLOAT_EQ(effect.boundsMax[2], 310.0f);
    // The scale ends up in the upper rows, and the translation in the last row after conversion, 2
    // m becoming 200.
    EXPECT_FLOAT_EQ(effect.world.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(effect.world.m[3][1], 200.0f);
    // The effect entry is queued in any case, while a second, ordinary entry depends on culling,
    // so one or two entries are both right.
    EXPECT_LE(drawableObjects.size(), 2u);
    drawableObjects.clear();
    RendererMode = savedMode;
}
