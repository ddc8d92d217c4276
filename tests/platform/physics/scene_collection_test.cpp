// Saving a scene's actors and joints to XML and restoring them.
#include "physics_fixture.h"
#include "platform/physics/scene_collection.h"
#include "test_support.h"

#include <cmath>

using namespace phys;
using physics_test::PhysicsTest;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks that actors, joints, meshes and materials survive a trip from a live scene to an XML file
// and back, and that broken files are refused. The round-trip tests add objects to a collection,
// save it, swap in a new scene, load the file and instantiate it there, then compare what came
// back with the originals. NotifyLog is the witness: it is handed to those calls and keeps the
// created actors, their property strings and the messages. Because actors are recorded in creation
// order, the tests can reach the restored ones by index.
class NotifyLog : public CollectionNotify {
public:
    // Pushes to both lists on each call, so created[i] and properties[i] describe the same actor.
    // The text is copied into a std::string and stays readable after the callback returns.
    void onActorCreated(Actor& actor, const char* userProperties) override
    {
        created.push_back(&actor);
        properties.push_back(userProperties);
    }
    // One callback carries both severities; the flag picks the list, so a warning does not upset
    // tests that require errors to be empty.
    void onError(bool isError, const char* text) override { (isError ? errors : warnings).push_back(text); }
    std::vector<Actor*> created;
    std::vector<std::string> properties;
    std::vector<std::string> errors, warnings;
};

// The tolerance applies to each component on its own, not to the distance between the points.
// EXPECT rather than ASSERT lets one failure show all the components that are off, labelled with
// `what`.
void ExpectNear(const Vec3& a, const Vec3& b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

// Two boxes and two joints go through the file, with one joint end left out of the collection.
// Expected values are taken from the running scene just after saving, not from the setup numbers,
// since five steps have moved things by then.
TEST_F(PhysicsTest, SavedSceneReloadsToTheSamePosesAndVelocities)
{
    TempDir dir;
    Actor* ground = groundPlane();
    ground->setName("ground");
    MaterialDesc icy;
    icy.dynamicFriction = 0.05f;
    icy.restitution = 0.3f;
    Material* ice = scene->createMaterial(icy);
    ASSERT_NE(ice, nullptr);

    Actor* crate = box({ 0, 3, 0 }, { 0.5f, 0.25f, 0.5f }, 200.0f, 2);
    crate->setName("crate");
    crate->setGroup(2);
    crate->setDominanceGroup(4);
    crate->getShapes()[0]->setMaterial(ice->getMaterialIndex());
    crate->setLinearVelocity({ 1, 2, 3 });
    crate->setAngularVelocity({ 0.5f, 0, 0 });
    Actor* lamp = box({ 4, 3, 0 }, { 0.1f, 0.4f, 0.1f }, 100.0f);
    lamp->setName("lamp");
    SphericalJointDesc hang;
    hang.actor[0] = lamp;
    hang.actor[1] = ground; // an end outside the collection, found again by name
    // The anchor sits 0.4 above the lamp's centre at y = 3, which equals the lamp's y dimension.
    hang.setGlobalAnchor({ 4, 3.4f, 0 });
    hang.flags = kSphericalSwingLimitEnabled;
    hang.swingLimit.value = 0.4f;
    hang.name = "lamp cord";
    ASSERT_NE(scene->createJoint(hang), nullptr);
    RevoluteJointDesc hinge;
    hinge.actor[0] = crate;
    hinge.actor[1] = lamp;
    // Halfway between the crate at x = 0 and the lamp at x = 4.
    hinge.setGlobalAnchor({ 2, 3, 0 });
    hinge.setGlobalAxis({ 0, 0, 1 });
    hinge.flags = kRevoluteLimitEnabled;
    hinge.limit.low.value = -0.25f;
    hinge.limit.high.value = 0.75f;
    ASSERT_NE(scene->createJoint(hinge), nullptr);
    step(5);

    SceneCollectionPtr c = CreateCollection();
    EXPECT_TRUE(AddActor(*c, *crate, "_castType_2_objType_1_objIndex_7"));
    EXPECT_TRUE(AddActor(*c, *lamp, ""));
    EXPECT_TRUE(AddActor(*c, *crate, "again")); // kept once
    scene->resetJointIterator();
    while (Joint* j = scene->getNextJoint())
        EXPECT_TRUE(AddJoint(*c, *j));
    // Three adds leave two entries. The later check of properties[0] also shows that the first
    // string is kept, not "again".
    EXPECT_EQ(GetActorCount(*c), 2u);
    EXPECT_EQ(GetJointCount(*c), 2u);
    NotifyLog log;
    ASSERT_TRUE(SaveCollection(*c, dir / "scene.xml", CollectionFileType::Xml, &log));
    // Everything to compare is copied out now, before freshScene() replaces the scene these actors
    // belong to.
    Mat34 cratePose = crate->getGlobalPose();
    Vec3 crateVel = crate->getLinearVelocity(), crateSpin = crate->getAngularVelocity();
    Mat34 lampPose = lamp->getGlobalPose();
    float crateMass = crate->getMass();
    uint16_t iceIndex = ice->getMaterialIndex();

    // A new scene with the level's own actors, as after a reload of the level.
    freshScene();
    // The ground was never added to the collection, so the level has to supply an actor of that
    // name before instantiating, or the cord has nothing to find for its second end.
    Actor* newGround = groundPlane();
    newGround->setName("ground");
    ASSERT_NE(scene->createMaterial(icy), nullptr);
    SceneCollectionPtr loaded = LoadCollection(dir / "scene.xml", CollectionFileType::Xml, &log);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(InstantiateCollection(*loaded, *sdk, *scene, nullptr, &log));
    // The same log served saving, loading and instantiating, so this covers all three.
    EXPECT_TRUE(log.errors.empty());
    ASSERT_EQ(log.created.size(), 2u);
    EXPECT_EQ(log.properties[0], "_castType_2_objType_1_objIndex_7");
    EXPECT_EQ(log.properties[1], "");
    Actor* crate2 = log.created[0];
    Actor* lamp2 = log.created[1];
    EXPECT_EQ(crate2->getName(), "crate");
    EXPECT_EQ(crate2->getGroup(), 2u);
    EXPECT_EQ(crate2->getDominanceGroup(), 4u);
    EXPECT_EQ(crate2->getShapes()[0]->getGroup(), 2u);
    EXPECT_EQ(crate2->getShapes()[0]->getMaterial(), iceIndex);
    EXPECT_NEAR(crate2->getMass(), crateMass, 1e-3f);
    ExpectNear(crate2->getGlobalPosition(), cratePose.t, 1e-5f, "crate position");
    ExpectNear(crate2->getGlobalOrientation().getRow(0), cratePose.M.getRow(0), 1e-5f, "crate rotation");
    ExpectNear(crate2->getLinearVelocity(), crateVel, 1e-5f, "crate velocity");
    ExpectNear(crate2->getAngularVelocity(), crateSpin, 1e-5f, "crate spin");
    ExpectNear(lamp2->getGlobalPosition(), lampPose.t, 1e-5f, "lamp position");
    Vec3 size = crate2->getShapes()[0]->isBox()->getDimensions();
    // Zero tolerance asks for exact equality; 0.5 and 0.25 have exact binary values, so no
    // rounding is excused.
    ExpectNear(size, { 0.5f, 0.25f, 0.5f }, 0, "crate size");

    ASSERT_EQ(scene->getNbJoints(), 2u);
    scene->resetJointIterator();
    // The cord was created before the hinge, and the test relies on that order lasting through
    // iteration, file and restore. The static_casts below do not check the type they are given.
    Joint* cord = scene->getNextJoint();
    Actor *a0, *a1;
    cord->getActors(&a0, &a1);
    EXPECT_EQ(a0, lamp2);
    EXPECT_EQ(a1, newGround);
    auto cordDesc = cord->saveToDesc();
    EXPECT_EQ(cordDesc->name, "lamp cord");
    EXPECT_FLOAT_EQ(static_cast<SphericalJointDesc&>(*cordDesc).swingLimit.value, 0.4f);
    auto hingeDesc = scene->getNextJoint()->saveToDesc();
    EXPECT_EQ(hingeDesc->type, JointType::Revolute);
    EXPECT_FLOAT_EQ(static_cast<RevoluteJointDesc&>(*hingeDesc).limit.high.value, 0.75f);
    step(5); // and it simulates
}

// Gives the two triangles of a square floor different materials and finds out by raycast which one
// comes back under the second.
TEST_F(PhysicsTest, CollectionKeepsMeshesAndPerTriangleMaterials)
{
    TempDir dir;
    std::vector<Vec3> pts { { -5, 0, -5 }, { -5, 0, 5 }, { 5, 0, 5 }, { 5, 0, -5 } };
    std::vector<uint32_t> tris { 0, 1, 2, 0, 2, 3 };
    std::vector<uint16_t> mats { 0, 0 };
    MaterialDesc md;
    md.dynamicFriction = 0.2f;
    Material* extra = scene->createMaterial(md);
    mats[1] = extra->getMaterialIndex();
    TriangleMeshDesc d;
    d.numVertices = 4;
    d.numTriangles = 2;
    d.points = pts.data();
    d.triangles = tris.data();
    d.materialIndices = mats.data();
    // In bytes: one uint16_t per triangle.
    d.materialIndexStride = 2;
    TriangleMesh* mesh = sdk->createTriangleMesh(d);
    TriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    ActorDesc floor;
    floor.shapes.push_back(&shape);
    floor.name = "floor";
    Actor* actor = scene->createActor(floor);
    ASSERT_NE(actor, nullptr);
    SceneCollectionPtr c = CreateCollection();
    ASSERT_TRUE(AddActor(*c, *actor, "floor"));
    ASSERT_TRUE(SaveCollection(*c, dir / "mesh.xml", CollectionFileType::Xml));

    freshScene(); // no extra material here: the collection brings its own
    NotifyLog log;
    SceneCollectionPtr loaded = LoadCollection(dir / "mesh.xml", CollectionFileType::Xml, &log);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(InstantiateCollection(*loaded, *sdk, *scene, nullptr, &log));
    RaycastHit hit;
    // The triangles share the diagonal x = z. At x = 2, z = -2 the ray falls on the side where x >
    // z, which is triangle 1 (corners 0, 2, 3), the one with the extra material.
    ASSERT_NE(scene->raycastClosestShape({ { 2, 5, -2 }, { 0, -1, 0 } }, kAllShapes, hit), nullptr);
    EXPECT_EQ(hit.faceID, 1u);
    // Friction is compared instead of the index, because the restored material may get another
    // index in the new scene.
    Material* m = scene->getMaterialFromIndex(hit.materialIndex);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->getDynamicFriction(), 0.2f);
}

TEST_F(PhysicsTest, DamagedCollectionFilesAreRefusedWithAnError)
{
    TempDir dir;
    // The pose is nine rotation numbers, here the identity, followed by the position 0 1 0.
    const std::string good
        = "<PhysicsCollection version=\"1\"><Actors><Actor name=\"a\" globalPose=\"1 0 0 0 1 0 0 0 1 0 1 0\">"
          "<Shape type=\"box\" dimensions=\"1 1 1\"/></Actor></Actors></PhysicsCollection>";
    struct Case {
        const char* what;
        std::string text; // empty: no file at all
        bool loads;
    };
    // The range cases are well-formed XML whose references point nowhere: mesh 3 and actor 5 where
    // none are listed, vertex 9 where the points make only three.
    const Case cases[] = {
        { "good", good, true },
        { "missing file", "", false },
        { "not XML", "this is not xml <", false },
        { "other root", "<Scene version=\"1\"/>", false },
        { "future version", "<PhysicsCollection version=\"2\"/>", false },
        { "bad number",
            "<PhysicsCollection version=\"1\"><Actors><Actor globalPose=\"1 0 x\"><Shape type=\"box\"/>"
            "</Actor></Actors></PhysicsCollection>",
            false },
        { "unknown shape",
            "<PhysicsCollection version=\"1\"><Actors><Actor><Shape type=\"torus\"/></Actor></Actors>"
            "</PhysicsCollection>",
            false },
        { "mesh index out of range",
            "<PhysicsCollection version=\"1\"><Actors><Actor><Shape type=\"mesh\" mesh=\"3\"/>"
            "</Actor></Actors></PhysicsCollection>",
            false },
        { "triangle index out of range",
            "<PhysicsCollection version=\"1\"><TriangleMeshes><TriangleMesh "
            "points=\"0 0 0 1 0 0 0 0 1\" triangles=\"0 1 9\"/></TriangleMeshes>"
            "</PhysicsCollection>",
            false },
        { "joint actor out of range",
            "<PhysicsCollection version=\"1\"><Joints><Joint type=\"fixed\" actor0=\"5\" "
            "actor1=\"-1\"/></Joints></PhysicsCollection>",
            false },
    };
    for (const Case& c : cases) {
        std::string path = dir / "c.xml";
        // Each case reuses one path, so without this the missing-file case would load the good
        // file left by the case before it.
        std::remove(path.c_str());
        if (!c.text.empty())
            WriteFile(path, c.text);
        // A new log per case keeps one case's errors from counting against the next.
        NotifyLog log;
        SceneCollectionPtr loaded = LoadCollection(path, CollectionFileType::Xml, &log);
        EXPECT_EQ(loaded != nullptr, c.loads) << c.what;
        // Checked in both directions: a refused file must log at least one error, and the good one
        // must log none.
        EXPECT_EQ(log.errors.empty(), c.loads) << c.what;
        if (loaded) {
            EXPECT_TRUE(InstantiateCollection(*loaded, *sdk, *scene, nullptr, &log));
            EXPECT_EQ(log.created.size(), 1u);
        }
    }
    // Writing into a folder that does not exist fails loudly and leaves nothing behind.
    NotifyLog log;
    SceneCollectionPtr empty = CreateCollection();
    EXPECT_FALSE(SaveCollection(*empty, dir / "no/such/folder/x.xml", CollectionFileType::Xml, &log));
    EXPECT_FALSE(log.errors.empty());
}
