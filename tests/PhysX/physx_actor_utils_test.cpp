// Actor and Nak model helpers against the manager's real scene.
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds a pair of boxes in the scene of a live physics manager and runs the actor helpers on it:
// group, flag and material access, world bounds, skeletons, cloning and capsule sweeps. The
// NakModelSync tests need no scene: they fill records in a local vector, point the global table at
// it and check what the sync functions write back. Table pointer and count are set together before
// the calls and cleared before the vector is destroyed. Actor poses are in metres, while bounds
// and model records are in centimetres.
class ActorUtilsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use the scene
    // without checking it again.
    void SetUp() override { ASSERT_NE(m_physics.m_scene, nullptr); }

    // Two boxes, one 1 m to the side of the other; dynamic or static.
    phys::Actor* AddPair(const phys::Vec3& pos, bool dynamic)
    {
        phys::BoxShapeDesc a, b;
        a.dimensions = phys::Vec3(0.5f, 0.5f, 0.5f);
        a.materialIndex = 3;
        b.dimensions = phys::Vec3(0.25f, 0.25f, 0.25f);
        // Dimensions are half extents, so the pair spans -0.5 to 1 + 0.25 = 1.25 m along its local
        // x.
        b.localPose.t = phys::Vec3(1, 0, 0);
        b.materialIndex = 9;
        phys::BodyDesc body;
        phys::ActorDesc desc;
        desc.globalPose = phys::Mat34::fromPosition(pos);
        // The descriptor holds the addresses of these locals, so createActor has to be called
        // before they go out of scope.
        desc.shapes = { &a, &b };
        if (dynamic) {
            desc.body = &body;
            desc.density = 10;
        }
        return m_physics.m_scene->createActor(desc);
    }

    Physics m_physics;
};

TEST_F(ActorUtilsTest, ShapeSettingsReachEveryShapeOrTheIndexedOne)
{
    phys::Actor* a = AddPair(phys::Vec3(0, 5, 0), true);
    ASSERT_NE(a, nullptr);
    SetActorCollisionGroup(a, 13);
    EXPECT_EQ(a->getShapes()[0]->getGroup(), 13);
    EXPECT_EQ(a->getShapes()[1]->getGroup(), 13);
    SetActorShapeFlag(a, phys::kShapeDisableRaycasting, true, 1);
    EXPECT_FALSE(a->getShapes()[0]->getFlag(phys::kShapeDisableRaycasting));
    EXPECT_TRUE(a->getShapes()[1]->getFlag(phys::kShapeDisableRaycasting));
    SetActorShapeFlag(a, phys::kShapeDisableRaycasting, true, 2); // past the shapes: nothing
    // Index -1 reaches all shapes; shape 1 is the one that carried the flag, so it is the one that
    // shows the clearing.
    SetActorShapeFlag(a, phys::kShapeDisableRaycasting, false, -1);
    EXPECT_FALSE(a->getShapes()[1]->getFlag(phys::kShapeDisableRaycasting));
    EXPECT_EQ(GetActorShapeMaterial(a, 1), 9);
    // An index past the shapes answers 0, which differs from both materials used here, 3 and 9.
    EXPECT_EQ(GetActorShapeMaterial(a, 2), 0);

    float b[6];
    GetActorWorldBounds(a, b); // centimetres: x from -50 to 125, y from 450 to 550
    // The minimum corner is in b[0] to b[2] and the maximum in b[3] to b[5].
    EXPECT_NEAR(b[0], -50, 1);
    EXPECT_NEAR(b[3], 125, 1);
    EXPECT_NEAR(b[1], 450, 1);
    EXPECT_NEAR(b[4], 550, 1);

    phys::CcdSkeleton* skeleton = CreateActorCCDSkeleton(a);
    ASSERT_NE(skeleton, nullptr);
    SetActorCCDSkeleton(a, skeleton);
    EXPECT_EQ(a->getShapes()[1]->getCCDSkeleton(), skeleton);
    SetActorCCDSkeleton(a, nullptr);
    EXPECT_EQ(a->getShapes()[0]->getCCDSkeleton(), nullptr);
}

TEST_F(ActorUtilsTest, ClonesAreMadeAtTheOriginWithTheModesBody)
{
    phys::Actor* dynamic = AddPair(phys::Vec3(3, 5, 0), true);
    phys::Actor* fixed = AddPair(phys::Vec3(-3, 5, 0), false);
    struct Case {
        phys::Actor* source;
        // Mode 0 keeps the kind of the source, 1 gives a kinematic body and 2 a static actor; a
        // mode outside these, such as 7, also ends up static.
        int mode;
        bool dynamic;
        bool kinematic;
    };
    for (const Case& c : { Case { dynamic, 0, true, false }, Case { dynamic, 1, true, true },
             Case { dynamic, 2, false, false }, Case { fixed, 0, false, false }, Case { dynamic, 7, false, false } }) {
        SCOPED_TRACE(c.mode);
        phys::Actor* clone = CloneActor(c.source, c.mode);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getNbShapes(), 2u);
        EXPECT_EQ(clone->isDynamic(), c.dynamic);
        // The && stops before the body flag is read from a clone that is expected to be static.
        EXPECT_EQ(c.dynamic && clone->readBodyFlag(phys::kBodyKinematic), c.kinematic);
        EXPECT_EQ(clone->getGlobalPosition(), phys::Vec3(0, 0, 0));
        EXPECT_EQ(clone->getShapes()[1]->getLocalPosition(), phys::Vec3(1, 0, 0));
    }
}

TEST_F(ActorUtilsTest, CapsuleSweepsFindDynamicShapesOnly)
{
    AddPair(phys::Vec3(0, 0, 5), true);
    AddPair(phys::Vec3(0, 0, 10), false);
    phys::SweepQueryHit hits[8];
    // The side box starts at x = 0.75, outside the capsule's radius of 0.3, so the dynamic pair
    // yields one hit and not two.
    const uint32_t n = SweepCapsule(
        phys::Vec3(0, -0.5f, 0), phys::Vec3(0, 0.5f, 0), 0.3f, phys::Vec3(0, 0, 20), 0xFFFFFFFFu, 8, hits);
    ASSERT_EQ(n, 1u);
    EXPECT_TRUE(hits[0].hitShape->getActor().isDynamic());
    EXPECT_EQ(SweepCapsule(phys::Vec3(0, -0.5f, 0), phys::Vec3(0, 0.5f, 0), 0.3f, phys::Vec3(0, 0, 20), 0, 8, hits),
        0u); // no active group
}

TEST(NakModelSync, PoseAndBoundsGoIntoTheRecordUnlessItIsAPieceOrKinematic)
{
    std::vector<NakModel> naks(3);
    NakModels = naks.data();
    NakModelCount = 3;
    naks[1].kinematic() = 1;
    naks[2].breakUpPiece() = 1;
    const phys::Mat34 pose(phys::Mat33::rotY(0.5f), phys::Vec3(1, 2, 3));
    // Minimum corner, then maximum: the centre is half the sum, y (20 + 80) / 2 = 50, and the half
    // extent half the difference, z (90 - 30) / 2 = 30.
    const float bounds[6] = { 10, 20, 30, 50, 80, 90 };
    for (int i = 0; i < 3; ++i)
        SyncNakFromActor(i, pose, bounds);
    SyncNakFromActor(3, pose, bounds); // out of range: nothing

    EXPECT_EQ(naks[0].position().x, 100.0f);
    EXPECT_EQ(naks[0].worldMatrix().m[3][2], 300.0f);
    // Row-vector matrix: a point times the matrix equals the pose applied to it (in centimetres).
    const phys::Vec3 local(1, 0, 0);
    const phys::Vec3 world = pose.transform(local);
    const gfx::Matrix w = naks[0].worldMatrix();
    // For the point (1, 0, 0) the product is row 0 plus the translation row; only the translation
    // is in centimetres, hence the factor 0.01 on it alone.
    EXPECT_NEAR(w.m[0][0] + w.m[3][0] * 0.01f, world.x, 1e-5f);
    EXPECT_NEAR(w.m[0][2] + w.m[3][2] * 0.01f, world.z, 1e-5f);
    EXPECT_EQ(naks[0].boxCentre().y, 50.0f);
    EXPECT_EQ(naks[0].halfExtent().z, 30.0f);

    EXPECT_EQ(naks[1].position().x, 0.0f); // kinematic: pose kept, box updated
    EXPECT_EQ(naks[1].boxCentre().x, 30.0f);
    EXPECT_EQ(naks[2].boxCentre().x, 0.0f); // a break-up piece: nothing
    NakModels = nullptr;
    NakModelCount = 0;
}

TEST(NakModelSync, BoundsFollowThePoseOfShownModelsOnly)
{
    std::vector<NakModel> naks(2);
    NakModels = naks.data();
    NakModelCount = 2;
    for (NakModel& n : naks) {
        n.active() = n.loaded() = n.drawFlag() = 1;
        n.setMeshIndex(0);
        n.setScale(gfx::Vector3(2, 1, 1));
        // The bits of i choose the side on each axis: i = 5 has bits 0 and 2 set and gives (10, 0,
        // 5).
        for (int i = 0; i < 8; ++i)
            n.setLocalCorner(i, gfx::Vector3((i & 1) ? 10.0f : -10.0f, (i & 2) ? 20.0f : 0.0f, (i & 4) ? 5.0f : -5.0f));
    }
    naks[1].drawFlag() = 0; // hidden: untouched
    // A quarter turn about y, then 1 m up.
    const phys::Mat34 pose(phys::Mat33::rotY(1.5707964f), phys::Vec3(0, 1, 0));
    SyncNakBoundsFromPose(0, pose);
    SyncNakBoundsFromPose(1, pose);
    SyncNakBoundsFromPose(-1, pose);
    EXPECT_EQ(naks[0].boundsPosition().y, 100.0f);
    // Scaled x (-20..20) turns onto z; z (-5..5) onto x; y 0..20 lifted by 100.
    EXPECT_NEAR(naks[0].halfExtent().x, 5.0f, 1e-3f);
    EXPECT_NEAR(naks[0].halfExtent().z, 20.0f, 1e-3f);
    EXPECT_NEAR(naks[0].boxCentre().y, 110.0f, 1e-3f);
    EXPECT_EQ(naks[1].boundsPosition().y, 0.0f);
    EXPECT_EQ(naks[1].halfExtent().x, 0.0f);
    NakModels = nullptr;
    NakModelCount = 0;
}

TEST(NakModelSync, JointedModelsAreFlaggedWithTheirPartnersInsideTheTable)
{
    std::vector<NakModel> naks(4);
    std::vector<JointNakSetup> setups(4);
    NakModels = naks.data();
    NakModelCount = 4;
    // The joint setups are a second global table, indexed by model number like NakModels, so both
    // vectors have the same length.
    Joint_Nak_Setup = setups.data();
    setups[0].bytes[0] = 1; // model 0 slot 0 -> model 2
    setups[0].setPartner(0, 2);
    setups[1].bytes[5] = 1; // model 1 tied to the world only
    setups[1].bytes[7936 + 5] = 1;
    setups[3].bytes[1] = 1; // model 3 with a partner index outside the table
    setups[3].setPartner(1, -7);
    setups[3].bytes[2] = 0; // unused slot with a partner: ignored
    setups[3].setPartner(2, 1);
    // Reads both tables, so they must be in place by now.
    FlagJointedNakModels();
    EXPECT_EQ(naks[0].jointed(), 255);
    // Also shows that model 3's unused slot, which names model 1 as partner, did not flag it.
    EXPECT_EQ(naks[1].jointed(), 0);
    // Model 2 has no slot in use itself; it is flagged as the partner of model 0.
    EXPECT_EQ(naks[2].jointed(), 255);
    EXPECT_EQ(naks[3].jointed(), 255);
    Joint_Nak_Setup = nullptr;
    NakModels = nullptr;
    NakModelCount = 0;
}

} // namespace
