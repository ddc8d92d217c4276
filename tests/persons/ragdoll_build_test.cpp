// Ragdolls built from the sample figure's mesh and ".rgd" file in the physics manager's scene.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "person_fixture.h"
#include "persons/mesh_table.h"
#include "persons/person_ragdoll.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Gives each test its own physics manager, whose scene receives the actors that the ragdoll
// functions create. The ragdoll table and the person globals live outside the fixture, so TearDown
// has to empty them itself.
class RagdollBuildTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        UseRepositoryData();
        m_physics = std::make_unique<Physics>();
        ASSERT_NE(m_physics->m_scene, nullptr);
    }
    void TearDown() override
    {
        // The actors in the table belong to the scene, so every slot is cleared while the manager
        // still exists.
        for (int i = 0; i < kRagdollSlots; ++i)
            ClearRagdoll(i);
        m_physics.reset();
        PersonFixture::TearDown();
    }
    // Binds a loaded mesh to a person slot and raises PersonCount to cover it; a lower slot added
    // later does not shrink the count. A failed load records a test failure and returns null, but
    // the person is still allocated, with the negative mesh index.
    Mesh* AddPerson(int slot, const char* mesh)
    {
        const int32_t index = LoadMeshEx(mesh, 0, 0, 0);
        EXPECT_GE(index, 0);
        Person* p = AllocPerson(slot);
        p->meshIndex = index;
        std::snprintf(p->meshPath, sizeof p->meshPath, "%s", mesh);
        PersonCount = std::max(PersonCount, slot + 1);
        return index >= 0 ? Meshes[index] : nullptr;
    }
    // Advances the scene by n frames of 1/60 s. The true passed to fetchResults waits for the step
    // to end, so positions read afterwards are the new ones.
    void Step(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_physics->m_scene->simulate(1.0f / 60.0f);
            m_physics->m_scene->flushStream();
            m_physics->m_scene->fetchResults(phys::kRigidBodyFinished, true);
        }
    }
    std::unique_ptr<Physics> m_physics;
};

TEST_F(RagdollBuildTest, SampleFigureGetsInertPartsAndJoints)
{
    Mesh* mesh = AddPerson(0, "models/persons/hero/hero.msh");
    ASSERT_NE(mesh, nullptr);
    for (int pass = 0; pass < 2; ++pass) { // building again releases the first ragdoll
        CreateRagdoll(0, false);
        const Ragdoll& r = Ragdolls[0];
        ASSERT_EQ(r.parts.size(), 4u);
        EXPECT_EQ(r.joints.size(), 3u);
        // Still 4 on the second pass; a first ragdoll left in the scene would make it 8.
        EXPECT_EQ(m_physics->m_scene->getNbActors(), 4u);
        EXPECT_EQ(Models[0]->ragdollBuilt, 1);
        for (size_t i = 0; i < 4; ++i) {
            const RagdollPart& p = r.parts[i];
            ASSERT_NE(p.actor, nullptr);
            EXPECT_EQ(p.bone, int32_t(i));
            EXPECT_EQ(mesh->ragdoll[i].partIndex, int32_t(i));
            // The sample's parts form one chain in bone order: part 0 is the root and each later
            // part hangs from the one before.
            EXPECT_EQ(p.parentActor, i == 0 ? nullptr : r.parts[i - 1].actor);
            EXPECT_TRUE(p.actor->readActorFlag(phys::kActorDisableCollision));
            EXPECT_EQ(p.actor->getGroup(), 3);
            EXPECT_EQ(p.actor->getShapes()[0]->getGroup(), 13);
            EXPECT_NEAR(p.actor->getMass(), 10.0f, 1e-3f);
            // Each part stands where its bone stands (metres).
            EXPECT_NEAR(p.actor->getGlobalPosition().y, -mesh->bones[i].inverseBind._42 * 0.01f, 1e-5f);
        }
    }
    EXPECT_NE(LogText().find("create ragdoll [models/persons/hero/hero.msh]"), std::string::npos);
    ClearRagdoll(0);
    EXPECT_EQ(m_physics->m_scene->getNbActors(), 0u);
}

// Takes bones out of a full ragdoll and rebuilds just those as a second, colliding ragdoll, which
// the caller owns.
TEST_F(RagdollBuildTest, APartialRagdollRebuildsADetachedSetLive)
{
    ASSERT_NE(AddPerson(0, "models/persons/hero/hero.msh"), nullptr);
    // The length of parents is also the number of parts expected, so an empty list means nothing
    // is built.
    struct Case {
        std::vector<int32_t> bones;
        std::vector<int32_t> parents; // bone of each part's parent part, -1 a root
        size_t joints;
    };
    const Case cases[] = {
        { { 2, 3 }, { -1, 2 }, 1 }, // a limb: its upper part becomes the root
        { { 3, 1 }, { -1, -1 }, 0 }, // parts whose parents are not in the set hang free
        { { 7 }, {}, 0 }, // a bone without a part: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bones.front());
        // Restores all four parts, since the case before has detached some of them.
        CreateRagdoll(0, false);
        DetachRagdollParts(Ragdolls[0], c.bones);
        // Counted after the detach, so the scene must hold these plus the rebuilt ones: for bones
        // 2 and 3 that is 2 + 2 actors, for the unknown bone 7 it is 4 + 0.
        const size_t kept = Ragdolls[0].parts.size();
        Ragdoll detached;
        detached.started = 7; // left alone
        CreatePartialRagdoll(0, c.bones, detached);
        EXPECT_EQ(detached.started, 7);
        ASSERT_EQ(detached.parts.size(), c.parents.size());
        EXPECT_EQ(detached.joints.size(), c.joints);
        EXPECT_EQ(m_physics->m_scene->getNbActors(), kept + c.parents.size());
        EXPECT_EQ(Models[0]->ragdollBuilt, 1);
        for (size_t i = 0; i < detached.parts.size(); ++i) {
            const RagdollPart& p = detached.parts[i];
            ASSERT_NE(p.actor, nullptr);
            EXPECT_EQ(p.actor->getGroup(), 22);
            EXPECT_EQ(p.owner->objType, 11);
            EXPECT_EQ(p.owner->objIndex, 0);
            EXPECT_FALSE(p.actor->readActorFlag(phys::kActorDisableCollision));
            EXPECT_FALSE(p.actor->readActorFlag(phys::kActorDisableResponse));
            // Stays null for a root, as no part has bone -1.
            const phys::Actor* parent = nullptr;
            for (const RagdollPart& q : detached.parts)
                if (q.bone == c.parents[i])
                    parent = q.actor;
            EXPECT_EQ(p.parentActor, parent);
        }
        // The rebuilt set is released like any ragdoll.
        for (RagdollJoint& j : detached.joints)
            m_physics->m_scene->releaseJoint(*j.joint);
        // The joints are released before the actors they connect. This ragdoll is a local outside
        // the table, so the sweep in TearDown would not reach its actors or its heap-allocated
        // owners.
        for (RagdollPart& p : detached.parts) {
            m_physics->m_scene->releaseActor(*p.actor);
            delete p.owner;
        }
    }
}

TEST_F(RagdollBuildTest, DroppedFigureRestsOnTheFloorWithinItsJointLimits)
{
    Mesh* mesh = AddPerson(0, "models/persons/hero/hero.msh");
    StartRagdoll(0);
    ASSERT_EQ(Ragdolls[0].parts.size(), 4u);
    EXPECT_EQ(Ragdolls[0].started, 1);
    EXPECT_EQ(Models[0]->ragdollActive, 1);
    EXPECT_EQ(mesh->ragdollDriven, 1);
    phys::PlaneShapeDesc plane;
    plane.group = 2;
    // An actor without a body description is static, so the floor holds still under the figure.
    phys::ActorDesc floor;
    floor.shapes.push_back(&plane);
    ASSERT_NE(m_physics->m_scene->createActor(floor), nullptr);
    // Lifting every part by the same 2 m keeps the joints' anchor points together, so the joints
    // do not jerk when the parts are set free.
    for (RagdollPart& p : Ragdolls[0].parts)
        p.actor->setGlobalPosition(p.actor->getGlobalPosition() + phys::Vec3(0.0f, 2.0f, 0.0f));
    ASSERT_TRUE(SetRagdollKinematic(0, false));
    ASSERT_TRUE(PushRagdoll(0, { 3.0f, 0.0f, 1.0f })); // topple it
    // 360 steps are 6 s, enough to fall 2 m and come to rest before the speed check below.
    Step(360);
    const Ragdoll& r = Ragdolls[0];
    for (size_t i = 0; i < r.parts.size(); ++i) {
        SCOPED_TRACE(i);
        const phys::Actor* a = r.parts[i].actor;
        EXPECT_LT(a->getGlobalPosition().y, 0.5f); // it fell
        EXPECT_GT(a->getGlobalPosition().y, 0.08f); // capsule radius 0.1: not inside the floor
        EXPECT_LT(a->getLinearVelocity().magnitude(), 0.2f);
        if (i == 0)
            continue;
        // The joints' swing limits (0.6) hold: the parts' long axes stay within the cone.
        const phys::Mat33 pa = r.parts[i - 1].actor->getGlobalOrientation();
        const phys::Mat33 ca = a->getGlobalOrientation();
        const phys::Vec3 up(0, 1, 0);
        const phys::Vec3 u = pa * up, v = ca * up;
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN; the clamp prevents that.
        const float angle = std::acos(std::clamp(u.x * v.x + u.y * v.y + u.z * v.z, -1.0f, 1.0f));
        // The extra 0.1 rad is slack for the solver, which does not hold a limit exactly.
        EXPECT_LT(angle, 0.6f + 0.1f);
        // Linear motion is locked: the child's base stays where its bone joins the parent's.
        const float rise = (mesh->bones[i - 1].inverseBind._42 - mesh->bones[i].inverseBind._42) * 0.01f;
        // The inverse bind matrices hold negated heights in centimetres, so parent minus child
        // gives the child's height above the parent: -100 and -125 give 25 cm, a rise of 0.25 m.
        // Transformed by the parent's pose, that is the point where the child must sit.
        const phys::Vec3 top = r.parts[i - 1].actor->getGlobalPose().transform({ 0.0f, rise, 0.0f });
        const phys::Vec3 base = a->getGlobalPose().transform({ 0.0f, 0.0f, 0.0f });
        EXPECT_LT((top - base).magnitude(), 0.03f);
    }
    EXPECT_TRUE(ReleaseRagdoll(0));
    EXPECT_EQ(Models[0]->ragdollActive, 0);
    // The first release ended the active state, so a second one has nothing to do and reports
    // false.
    EXPECT_FALSE(ReleaseRagdoll(0));
}

TEST_F(RagdollBuildTest, PersonsThatRefuseRagdollsOnlyLoseTheirDeadFlag)
{
    AddPerson(0, "models/persons/hero/hero.msh");
    Models[0]->noRagdoll = 1;
    Models[0]->isDead = 1;
    StartRagdoll(0);
    EXPECT_EQ(Models[0]->isDead, 0);
    EXPECT_TRUE(Ragdolls[0].parts.empty());
    EXPECT_EQ(m_physics->m_scene->getNbActors(), 0u);
    Models[0]->noRagdoll = 0;
    RagdollsEnabled = 0;
    StartRagdoll(0);
    // The switch is a global, so it goes back on at once; the calls below then test only the bad
    // indices.
    RagdollsEnabled = 1;
    EXPECT_TRUE(Ragdolls[0].parts.empty());
    StartRagdoll(1); // no such person
    StartRagdoll(-1);
    EXPECT_EQ(m_physics->m_scene->getNbActors(), 0u);
}

// What a start would build is known beforehand, nothing built: the parts, and which of them get an actor (not one
// whose collider is refused, nor any for a person that refuses ragdolls, whose record stays as it is).
TEST_F(RagdollBuildTest, TheActorsAStartWouldBuildAreKnownWithoutBuilding)
{
    Mesh* mesh = AddPerson(0, "models/persons/hero/hero.msh");
    ASSERT_NE(mesh, nullptr);
    const struct Case {
        const char* name;
        int refusedBone; // its collider made a cylinder, which is refused; -1 none
        bool noRagdoll;
        // One entry per planned part, true where it gets an actor; empty when no part is planned.
        std::vector<bool> actors;
    } cases[] = {
        { "whole figure", -1, false, { true, true, true, true } },
        { "second collider refused", 1, false, { true, true, true, false } },
        { "refuses ragdolls", -1, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the scene, so that any actor counted after the plan would have come from the
        // plan itself.
        ClearRagdoll(0);
        // The mesh is shared by all cases, so the collider kind is saved here and put back at the
        // end of the loop.
        const uint8_t kind = c.refusedBone >= 0 ? mesh->ragdoll[c.refusedBone].colliderKind : 0;
        if (c.refusedBone >= 0)
            mesh->ragdoll[c.refusedBone].colliderKind = 1;
        Models[0]->noRagdoll = c.noRagdoll ? 1 : 0;
        const std::vector<bool> planned = RagdollActorsOnStart(0);
        // With bone 1 refused the false entry comes last, not second: the list follows the order
        // of the parts as built, not the bone numbers.
        EXPECT_EQ(planned, c.actors);
        EXPECT_EQ(m_physics->m_scene->getNbActors(), 0u) << "the plan built actors";
        StartRagdoll(0);
        std::vector<bool> built;
        for (const RagdollPart& part : Ragdolls[0].parts)
            built.push_back(part.actor != nullptr);
        // The plan has to match a real start entry by entry, in the same order.
        EXPECT_EQ(built, planned);
        if (c.refusedBone >= 0)
            mesh->ragdoll[c.refusedBone].colliderKind = kind;
    }
    Models[0]->noRagdoll = 0;
}

TEST_F(RagdollBuildTest, WithoutSettingsThePartsAreFreeAndUnjoined)
{
    // A copy of the figure's mesh with no ".rgd" beside it.
    const std::filesystem::path copy = m_data / "copy.msh";
    // The source path is relative, so the copy is made before the current directory changes.
    std::filesystem::copy_file("models/persons/hero/hero.msh", copy);
    // Ends the old directory scope before the new one begins. Plain assignment would destroy the
    // old object only after the new one had been built.
    m_cwd.reset();
    m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
    // The file system object and the path index were set up for the previous directory, so both
    // are renewed before the mesh is loaded by its short name.
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    os::RefreshPathIndex();
    AddPerson(0, "copy.msh");
    CreateRagdoll(0, true);
    // The parts come from the mesh alone; only the joints need the settings file.
    ASSERT_EQ(Ragdolls[0].parts.size(), 4u);
    EXPECT_TRUE(Ragdolls[0].joints.empty());
    EXPECT_TRUE(Ragdolls[0].parts[1].actor->readBodyFlag(phys::kBodyKinematic));
    EXPECT_NE(LogText().find("copy.rgd not found ragdoll settings"), std::string::npos);
    // One index below the table and one past its end; these calls only have to return.
    CreateRagdoll(-1, false);
    CreateRagdoll(kMaxPersons, false);
}

} // namespace
