// The ragdoll table and its run-time operations over a real physics scene.
#include "person_fixture.h"
#include "persons/mesh_table.h"
#include "persons/person_parts.h"
#include "persons/person_ragdoll.h"
#include "platform/physics/physics.h"

namespace {

// Runs the ragdoll operations on a bare scene made directly from the SDK, with parts that the
// tests build by hand instead of through CreateRagdoll. Person 0 is the only person and uses a
// generated mesh, which m_mesh points to so that tests can edit its bone data.
class RagdollRuntimeTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        m_sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, nullptr);
        ASSERT_NE(m_sdk, nullptr);
        phys::SceneDesc desc;
        // Without gravity a part moves only when a test pushes, shifts or poses it, so a part left
        // alone can be expected to stay put.
        desc.gravity = { 0, 0, 0 };
        m_scene = m_sdk->createScene(desc);
        ASSERT_NE(m_scene, nullptr);
        Write("models/figure.msh", meshgen::Write(PersonMesh()));
        const int32_t mesh = LoadMeshEx("models/figure.msh", 0, 0, 0);
        ASSERT_GE(mesh, 0);
        Person* p = AllocPerson(0);
        ASSERT_NE(p, nullptr);
        p->meshIndex = mesh;
        PersonCount = 1;
        m_mesh = Meshes[mesh];
    }
    void TearDown() override
    {
        // Parts still in the table hold actors of this SDK's scene, so they are released before
        // the SDK is.
        for (int i = 0; i < kRagdollSlots; ++i)
            ClearRagdoll(i);
        if (m_sdk)
            m_sdk->release();
        PersonFixture::TearDown();
    }

    // A chain of box parts, one per bone 0..n-1, each hanging from the one before, 0.25 m apart.
    void BuildChain(int n, bool kinematic = false)
    {
        // Parts are appended, so slot 0 must be empty beforehand; tests that build again call
        // ClearRagdoll first. n may not exceed the mesh's bone count, because each bone's
        // partIndex is written too.
        Ragdoll& r = Ragdolls[0];
        for (int b = 0; b < n; ++b) {
            phys::BoxShapeDesc box;
            box.dimensions = { 0.1f, 0.1f, 0.1f };
            phys::BodyDesc body;
            if (kinematic)
                body.flags |= phys::kBodyKinematic;
            phys::ActorDesc desc;
            desc.shapes.push_back(&box);
            desc.body = &body;
            desc.density = 100.0f;
            // The spacing leaves a gap between neighbouring boxes, and no joints are made, so
            // moving one part does not drag or knock the others.
            desc.globalPose = phys::Mat34::fromPosition({ 0.0f, 0.25f * float(b), 0.0f });
            RagdollPart part;
            part.used = 1;
            part.bone = b;
            part.actor = m_scene->createActor(desc);
            ASSERT_NE(part.actor, nullptr);
            part.parentActor = b == 0 ? nullptr : r.parts.back().actor;
            r.parts.push_back(part);
            // This link from bone to part is what the calls taking a bone index are tested
            // through; some tests later set it out of range on purpose.
            m_mesh->ragdoll[b].partIndex = b;
        }
        r.started = 1;
    }
    size_t ActorCount() const { return m_scene->getNbActors(); }
    // Same stepping as in a game frame of 1/60 s, waiting for each result before the next step
    // starts.
    void Step(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_scene->simulate(1.0f / 60.0f);
            m_scene->flushStream();
            m_scene->fetchResults(phys::kRigidBodyFinished, true);
        }
    }

    phys::PhysicsSdk* m_sdk = nullptr;
    phys::Scene* m_scene = nullptr;
    Mesh* m_mesh = nullptr;
};

// Detaching releases the actors of the listed bones and closes the gaps in the part list. A
// ragdoll of a single part is left whole even when its bone is listed, while one of several parts
// can be emptied, which also clears started.
TEST_F(RagdollRuntimeTest, DetachKeepsTheOtherPartsInOrder)
{
    struct Case {
        const char* what;
        int parts;
        std::vector<int32_t> bones;
        std::vector<int32_t> kept;
        bool started;
    };
    const Case cases[] = {
        { "empty list", 4, {}, { 0, 1, 2, 3 }, true },
        { "single part", 1, { 0 }, { 0 }, true },
        { "one limb", 4, { 2 }, { 0, 1, 3 }, true },
        { "unknown bone", 3, { 7 }, { 0, 1, 2 }, true },
        { "every bone", 3, { 2, 0, 1 }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRagdoll(0);
        ASSERT_EQ(ActorCount(), 0u);
        BuildChain(c.parts);
        // Part 2 is the parent of part 3 in the four-part chain. The pointer is saved before the
        // detach and afterwards only compared, not followed.
        phys::Actor* removedParent = Ragdolls[0].parts.size() > 2 ? Ragdolls[0].parts[2].actor : nullptr;
        DetachRagdollParts(Ragdolls[0], c.bones);
        const Ragdoll& r = Ragdolls[0];
        std::vector<int32_t> kept;
        for (const RagdollPart& p : r.parts) {
            kept.push_back(p.bone);
            EXPECT_NE(p.actor, nullptr);
            if (removedParent && c.bones == std::vector<int32_t> { 2 })
                EXPECT_NE(p.parentActor, removedParent); // no pointer to a released actor
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ActorCount(), c.kept.size());
        EXPECT_EQ(r.started != 0, c.started);
        EXPECT_EQ(r.awake, 0);
    }
}

// Index 0 is the only person, so even index 1 has to be refused by each call.
TEST_F(RagdollRuntimeTest, OperationsRefuseIndicesOutsideThePersonsAndEmptyRagdolls)
{
    BuildChain(2);
    for (int person : { -1, -160, 1, 159, 160, 100000 }) {
        SCOPED_TRACE(person);
        EXPECT_FALSE(WakeRagdoll(person));
        EXPECT_FALSE(PushRagdoll(person, { 0, 10, 0 }));
        EXPECT_FALSE(shiftRagdoll(person, { 0, 10, 0 }, false));
        EXPECT_FALSE(DisableRagdollCollision(person));
        gfx::Matrix m = gfx::Matrix::Identity();
        // A marker value: the matrix must come back unchanged, not reset to identity.
        m._41 = 7.0f;
        GetRagdollBoneMatrix(person, 0, m);
        EXPECT_EQ(m._41, 7.0f);
        ClearRagdoll(person); // harmless
        ReleasePersonRagdoll(person);
    }
    // The clears and releases with bad indices must not have reached person 0's ragdoll.
    EXPECT_EQ(Ragdolls[0].parts.size(), 2u);
    EXPECT_TRUE(WakeRagdoll(0));
    ClearRagdoll(0);
    EXPECT_EQ(ActorCount(), 0u);
    // The index is valid now, but a ragdoll without parts is refused as well.
    EXPECT_FALSE(WakeRagdoll(0));
    EXPECT_FALSE(PushRagdoll(0, { 0, 10, 0 }));
}

TEST_F(RagdollRuntimeTest, PushesAndShiftsMoveTheParts)
{
    BuildChain(3);
    ASSERT_TRUE(PushRagdoll(0, { 0.0f, 0.0f, 5.0f }));
    Step(10);
    EXPECT_GT(Ragdolls[0].parts[0].actor->getGlobalPosition().z, 0.01f);
    EXPECT_NEAR(Ragdolls[0].parts[1].actor->getGlobalPosition().z, 0.0f, 1e-6f); // only the first part

    // Free parts are not shifted when only kinematic ones are asked for; kinematic ones move by centimetres.
    ClearRagdoll(0);
    BuildChain(2);
    const phys::Vec3 before = Ragdolls[0].parts[1].actor->getGlobalPosition();
    // Returns true although nothing moves: the result tells that the ragdoll was accepted, not
    // that a part was shifted.
    ASSERT_TRUE(shiftRagdoll(0, { 100.0f, 0.0f, 0.0f }, true));
    Step(1);
    EXPECT_NEAR(Ragdolls[0].parts[1].actor->getGlobalPosition().x, before.x, 1e-6f);
    ClearRagdoll(0);
    BuildChain(2, true);
    // Offsets are given in centimetres and the scene works in metres, so 100 and -50 become 1.0
    // and -0.5.
    ASSERT_TRUE(shiftRagdoll(0, { 100.0f, 0.0f, -50.0f }, true));
    Step(1);
    EXPECT_NEAR(Ragdolls[0].parts[1].actor->getGlobalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(Ragdolls[0].parts[1].actor->getGlobalPosition().z, -0.5f, 1e-4f);
    // A non-finite offset is logged and dropped, yet the call still returns true. Letting it
    // through would put NaN into the actor's position.
    EXPECT_TRUE(shiftRagdoll(0, { NAN, 0.0f, 0.0f }, false));
    EXPECT_NE(LogText().find("shiftRagdoll !nxVec.isFinite()"), std::string::npos);
    Step(1);
    EXPECT_TRUE(Ragdolls[0].parts[1].actor->getGlobalPosition().isFinite());
}

TEST_F(RagdollRuntimeTest, BoneMatricesComeFromThePartsInCentimetres)
{
    BuildChain(3);
    gfx::Matrix m = gfx::Matrix::Identity();
    GetRagdollBoneMatrix(0, 2, m);
    // Part 2 stands at 2 * 0.25 = 0.5 m, which is 50 cm.
    EXPECT_NEAR(m._42, 50.0f, 1e-4f);
    EXPECT_EQ(m._11, 1.0f);

    // A hidden part (a 0 scale component) collapses along that axis.
    Ragdolls[0].parts[2].scale = { 1.0f, 0.0f, 1.0f };
    GetRagdollBoneMatrix(0, 2, m);
    EXPECT_EQ(m._22, 0.0f);
    EXPECT_EQ(m._11, 1.0f);

    // A bone outside the mesh or a part number past the parts leaves the matrix alone.
    m._41 = 3.0f;
    for (int bone : { -1, int(m_mesh->boneCount), 1000 }) {
        GetRagdollBoneMatrix(0, bone, m);
        EXPECT_EQ(m._41, 3.0f) << bone;
    }
    // With three parts the valid numbers are 0 to 2, so 3 is the first one out of range.
    m_mesh->ragdoll[1].partIndex = 3;
    GetRagdollBoneMatrix(0, 1, m);
    EXPECT_EQ(m._41, 3.0f);
}

// A force goes to the part that the bone's partIndex names, and bone indices are checked against
// the mesh: -1 and boneCount are both refused.
TEST_F(RagdollRuntimeTest, ForcesAtABoneMoveThatBonesPartOnly)
{
    BuildChain(3);
    EXPECT_FALSE(AddRagdollForce(0, -1, {}, { 0, 0, 1 }, 1.0f));
    EXPECT_FALSE(AddRagdollForce(0, int(m_mesh->boneCount), {}, { 0, 0, 1 }, 1.0f));
    ASSERT_TRUE(AddRagdollForce(0, 1, {}, { 0.0f, 0.0f, 1.0f }, 4.0f));
    Step(10);
    const float moved[3] = { Ragdolls[0].parts[0].actor->getGlobalPosition().z,
        Ragdolls[0].parts[1].actor->getGlobalPosition().z, Ragdolls[0].parts[2].actor->getGlobalPosition().z };
    EXPECT_NEAR(moved[0], 0.0f, 1e-6f);
    EXPECT_GT(moved[1], 0.01f);
    EXPECT_NEAR(moved[2], 0.0f, 1e-6f);

    // A bone whose part number is past the parts pushes part 0; kinematic parts take nothing.
    m_mesh->ragdoll[2].partIndex = 9;
    // Part 0 had not moved after the first force, so the motion seen below can only come from this
    // one.
    ASSERT_TRUE(AddRagdollForce(0, 2, {}, { 0.0f, 0.0f, 1.0f }, 4.0f));
    Step(10);
    EXPECT_GT(Ragdolls[0].parts[0].actor->getGlobalPosition().z, 0.01f);
    ASSERT_TRUE(SetRagdollKinematic(0, true));
    // Compared exactly further down, since a kinematic part takes no velocity from a force, even
    // though the call returns true.
    const float z = Ragdolls[0].parts[1].actor->getGlobalPosition().z;
    EXPECT_TRUE(AddRagdollForce(0, 1, {}, { 0.0f, 0.0f, 1.0f }, 4.0f));
    Step(10);
    EXPECT_EQ(Ragdolls[0].parts[1].actor->getGlobalPosition().z, z);
}

// Feeds a pose to kinematic parts, reads it back through the bone matrices, then frees the parts
// and checks that the same call no longer moves them.
TEST_F(RagdollRuntimeTest, KinematicPartsFollowTheAnimatedPose)
{
    BuildChain(3);
    ASSERT_TRUE(SetRagdollKinematic(0, true));
    for (const RagdollPart& p : Ragdolls[0].parts) {
        EXPECT_TRUE(p.actor->readBodyFlag(phys::kBodyKinematic));
        EXPECT_EQ(p.actor->getShapes()[0]->getGroup(), 13);
    }
    // Poses of the bones in centimetres: the chain turned a quarter about y and moved 2 m along x.
    std::vector<gfx::Matrix> bones(m_mesh->boneCount);
    for (size_t b = 0; b < bones.size(); ++b) {
        gfx::MatrixRotationY(&bones[b], 1.5707964f);
        bones[b]._41 = 200.0f;
        // Keeps the 25 cm spacing the chain was built with, so only the turn and the x offset are
        // new.
        bones[b]._42 = 25.0f * float(b);
    }
    for (int frame = 0; frame < 3; ++frame) {
        // The pose is handed over before the step and read back only after it, as kinematic parts
        // travel to their target during the simulation.
        ASSERT_TRUE(moveRagdoll(0, bones, true));
        Step(1);
    }
    for (size_t b = 0; b < 3; ++b) {
        gfx::Matrix m;
        GetRagdollBoneMatrix(0, int(b), m);
        // Rows 0 to 2 hold the rotation and row 3 the position; the fourth column is constant in
        // such a matrix and is not compared.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.m[i][j], bones[b].m[i][j], 1e-3f) << b << " " << i << "," << j;
    }
    gfx::Vector3 root;
    ASSERT_TRUE(GetRagdollRootPos(0, root));
    // The root position is reported in centimetres, like the bone matrices.
    EXPECT_NEAR(root.x, 200.0f, 1e-3f);

    // Freed parts take collision group 26 and no longer follow kinematic moves.
    ASSERT_TRUE(SetRagdollKinematic(0, false));
    EXPECT_FALSE(Ragdolls[0].parts[0].actor->readBodyFlag(phys::kBodyKinematic));
    EXPECT_EQ(Ragdolls[0].parts[0].actor->getShapes()[0]->getGroup(), 26);
    // A kinematic part would go to 5 m; the freed one stays at the 2 m it had reached.
    bones[0]._41 = 500.0f;
    ASSERT_TRUE(moveRagdoll(0, bones, true));
    Step(1);
    EXPECT_NEAR(Ragdolls[0].parts[0].actor->getGlobalPosition().x, 2.0f, 1e-3f);
    bones[0]._42 = NAN;
    // A pose with NaN is logged and the call still returns true, as with shiftRagdoll.
    ASSERT_TRUE(moveRagdoll(0, bones, false));
    EXPECT_NE(LogText().find("moveRagdoll !nxPose.isFinite()"), std::string::npos);
}

} // namespace

// Checks the step that carries actor poses into the matrices the mesh is drawn with: model, then
// skinning, then bounds.
TEST_F(RagdollRuntimeTest, TheDrawingHookPosesTheMeshFromTheParts)
{
    BuildChain(2);
    Person& p = *Models[0];
    for (uint32_t b = 0; b < m_mesh->boneCount; ++b) {
        // Only bones 0 and 1 are driven by parts. Bone 2 has to take its place from its parent and
        // its last local matrix, and the bone map is the identity so that mesh and person indices
        // agree.
        m_mesh->ragdoll[b].hasPart = b < 2 ? 1 : 0;
        p.lodBoneMap[0][b] = int32_t(b);
    }
    // Puts bone 2 10 cm above bone 1, so its expected height is 25 + 10 = 35 cm.
    gfx::MatrixTranslation(&m_mesh->bones[2].lastLocal, 0.0f, 10.0f, 0.0f);
    // Set away from zero so that the reset to 0 can be seen; left in place, it would offset
    // world-space matrices a second time.
    p.position = vector3(300.0f, 0.0f, 0.0f);

    // With ragdolls off the mesh keeps its pose.
    RagdollsEnabled = 0;
    // No bone would get this height from the pose, so finding it unchanged proves the matrix was
    // not written.
    m_mesh->model[1]._42 = -7.0f;
    ApplyRagdollPose(0);
    EXPECT_EQ(m_mesh->model[1]._42, -7.0f);
    RagdollsEnabled = 1;

    ApplyRagdollPose(0);
    // Part bones from their actors (centimetres), the bone without a part below its parent.
    EXPECT_NEAR(m_mesh->model[0]._42, 0.0f, 1e-4f);
    EXPECT_NEAR(m_mesh->model[1]._42, 25.0f, 1e-4f);
    EXPECT_NEAR(m_mesh->model[2]._42, 35.0f, 1e-4f);
    // Vectors are rows here, so the inverse bind on the left acts first: it takes a vertex into
    // bone space, and the model matrix then places it in the world.
    const gfx::Matrix skin = m_mesh->bones[2].inverseBind * m_mesh->model[2];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m_mesh->skinning[2].m[i][j], skin.m[i][j], 1e-4f) << i << "," << j;
    // The bounds follow the posed bones, from bone 0 at height 0 up to at least bone 2 at 35.
    EXPECT_NEAR(m_mesh->boundsMin.y, 0.0f, 1e-4f);
    EXPECT_GE(m_mesh->boundsMax.y, 35.0f - 1e-4f);
    // The matrices are in world space already.
    EXPECT_EQ(p.position.x, 0.0f);

    // A person index past the persons touches nothing.
    m_mesh->model[1]._42 = -7.0f;
    ApplyRagdollPose(1);
    ApplyRagdollPose(-1);
    EXPECT_EQ(m_mesh->model[1]._42, -7.0f);
}
