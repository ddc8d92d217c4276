// Light-volume meshes: the bone posing against matrices worked out by hand, and the pass states.
#include "core/app_window.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/volume_lights.h"
#include "render/console_vars.h"
#include "render/mesh.h"

#include <cmath>
#include <vector>

using namespace gfx;

namespace {

// Transforms p as a point, so the translation of the matrix counts as well as its rotation.
Vector3 Apply(const Matrix& m, Vector3 p)
{
    Vector3 out;
    Vec3TransformCoord(&out, &p, &m);
    return out;
}

// Two bones: bone 0 turns from 0 to 90 degrees about y and moves from 0 to 10 along x over frames 0 and 1; bone 1
// hangs 20 above it without a track.
struct TwoBoneMesh {
    Mesh mesh;
    MeshBone bones[2];
    uint32_t order[2] = { 0, 1 };
    BoneTrack tracks[2];
    uint32_t rotationIndices[2] = { 0, 1 }, positionIndices[2] = { 0, 1 };
    Quaternion rotations[2];
    Vector3 positions[2];
    std::vector<Matrix> model = std::vector<Matrix>(2), skinning = std::vector<Matrix>(2);

    // The mesh and the track point into this object's own arrays, so a copied or moved TwoBoneMesh
    // would still refer to the original. Build it in place.
    TwoBoneMesh()
    {
        // A quaternion holds the sine and cosine of half the angle: for 90 degrees both are
        // sqrt(0.5).
        const float h = std::sqrt(0.5f);
        rotations[0] = Quaternion(0, 0, 0, 1);
        rotations[1] = Quaternion(0, h, 0, h);
        positions[0] = { 0, 0, 0 };
        positions[1] = { 10, 0, 0 };
        bones[0].animated = 1;
        bones[0].parentIndex = -1;
        MatrixIdentity(&bones[0].inverseBind);
        bones[1].parentIndex = 0;
        MatrixTranslation(&bones[1].bindPose, 0, 20, 0);
        // Bone 0 rests at the origin, so bone 1 rests at (0, 20, 0) in mesh space and its inverse
        // bind is the plain opposite move.
        MatrixTranslation(&bones[1].inverseBind, 0, -20, 0);
        tracks[0].valid = 1;
        tracks[0].rotationKeyIndices = rotationIndices;
        tracks[0].positionKeyIndices = positionIndices;
        mesh.embeddedSet.frameCount = 2;
        mesh.embeddedSet.trackCount = 1;
        mesh.embeddedSet.tracks = tracks;
        mesh.embeddedSet.rotationKeyCount = 2;
        mesh.embeddedSet.rotationKeys = rotations;
        mesh.embeddedSet.positionKeyCount = 2;
        mesh.embeddedSet.positionKeys = positions;
        mesh.boneCount = 2;
        mesh.bones = bones;
        mesh.boneOrder = order;
        mesh.model = model.data();
        mesh.skinning = skinning.data();
    }
    // mesh is declared first and so destroyed last, after the vectors behind model and skinning.
    // Its borrowed pointers are cleared here so that its destructor never meets them.
    ~TwoBoneMesh()
    {
        mesh.embeddedSet.tracks = nullptr;
        mesh.embeddedSet.rotationKeys = nullptr;
        mesh.embeddedSet.positionKeys = nullptr;
        mesh.bones = nullptr;
        mesh.boneOrder = nullptr;
        mesh.model = mesh.skinning = nullptr;
    }
};

TEST(VolumeLightPose, BonesFollowTheirKeysAndParents)
{
    Matrix world;
    MatrixTranslation(&world, 100, 0, 0);
    // Frame 0.25 tells constant-speed turning from a normalised linear blend: 22.5 degrees against
    // about 21.6, far beyond the tolerance. At 0.5 both give 45.
    for (float frame : { 0.0f, 0.25f, 0.5f, 1.0f }) {
        TwoBoneMesh t;
        ASSERT_TRUE(PoseVolumeLightMesh(t.mesh, frame, world));
        // Reference: bone 0 turned by 90 x frame degrees about y, then moved 10 x frame along x and by the world.
        const float a = 1.5707964f * frame, c = std::cos(a), s = std::sin(a);
        // At frame 0.5 the point lands at (100 + 5 + 0.7071, 0, -0.7071). A positive turn about y
        // carries +x towards -z.
        const Vector3 tip = Apply(t.model[0], { 1, 0, 0 });
        EXPECT_NEAR(tip.x, 100 + 10 * frame + c, 1e-4f) << frame;
        EXPECT_NEAR(tip.y, 0, 1e-4f);
        EXPECT_NEAR(tip.z, -s, 1e-4f) << frame;
        // Bone 1 rides 20 above bone 0; its skinning matrix takes its rest offset back out.
        const Vector3 child = Apply(t.model[1], { 1, 0, 0 });
        EXPECT_NEAR(child.x, tip.x, 1e-4f);
        EXPECT_NEAR(child.y, 20, 1e-4f);
        EXPECT_NEAR(child.z, tip.z, 1e-4f);
        // The input is a vertex in mesh space: the inverse bind takes (1, 20, 0) to (1, 0, 0), the
        // same bone-local point as above.
        const Vector3 skinned = Apply(t.skinning[1], { 1, 20, 0 });
        EXPECT_NEAR(skinned.x, tip.x, 1e-4f);
        EXPECT_NEAR(skinned.y, 20, 1e-4f);
    }
    // A key index beyond the keys leaves the bone at rest.
    TwoBoneMesh t;
    // Frame 0.5 blends keys 0 and 1, and only the second index is bad, yet the whole track is
    // dropped: x stays at 100 instead of 105, and z = 3 shows that the bind pose was used.
    t.rotationIndices[1] = 7;
    MatrixTranslation(&t.bones[0].bindPose, 0, 0, 3);
    ASSERT_TRUE(PoseVolumeLightMesh(t.mesh, 0.5f, world));
    const Vector3 rest = Apply(t.model[0], { 0, 0, 0 });
    EXPECT_NEAR(rest.x, 100, 1e-4f);
    EXPECT_NEAR(rest.z, 3, 1e-4f);
}

class VolumeLightPassTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        InitSceneEffects();
        // TearDown restores these by position, so both must keep the order FogEnd, FogStart, ZFar.
        m_saved = { FogEnd, FogStart, ZFar };
        m_fog = FogEnabled;
    }
    void TearDown() override
    {
        FogEnd = m_saved[0];
        FogStart = m_saved[1];
        ZFar = m_saved[2];
        FogEnabled = m_fog;
        DeferredFixture::TearDown();
    }
    std::array<float, 3> m_saved {};
    uint8_t m_fog = 0;
};

TEST_F(VolumeLightPassTest, NoVolumeMeshesLeaveTheStatesAlone)
{
    device->SetRenderState(RS_CULLMODE, CULL_CW);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    // Compared exactly at the end: with nothing to draw, the noise must not advance either.
    const float scroll = VolumeLights.noiseScroll[0];
    DrawVolumeLightMeshes(nullptr);
    uint32_t cull = 0, z = 0;
    device->GetRenderState(RS_CULLMODE, &cull);
    device->GetRenderState(RS_ZWRITEENABLE, &z);
    EXPECT_EQ(cull, uint32_t(CULL_CW));
    EXPECT_EQ(z, 1u);
    EXPECT_EQ(VolumeLights.noiseScroll[0], scroll);
}

TEST_F(VolumeLightPassTest, FogEndIsLimitedToTheFarPlane)
{
    FogEnabled = 1;
    ZFar = 1000.0f;
    struct {
        // Only the upper side is limited: 1001 drops to 1000, while -1 passes unchanged.
        float fogEnd, kept;
    } const cases[] = { { 999.0f, 999.0f }, { 1000.0f, 1000.0f }, { 1001.0f, 1000.0f }, { -1.0f, -1.0f } };
    for (const auto& c : cases) {
        // Begin writes the limited value back into the global, so each case sets FogEnd afresh.
        FogEnd = c.fogEnd;
        VolumeLights.Begin();
        EXPECT_EQ(FogEnd, c.kept) << c.fogEnd;
        VolumeLights.End();
        EXPECT_EQ(VolumeLights.begun, 0);
    }
}

} // namespace
