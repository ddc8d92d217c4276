// Posing through DrawMesh (pose-only draws) and processor skinning, against matrices built by hand.
#include "core/math_helpers.h"
#include "mesh_test_support.h"
#include "render/console_vars.h"

#include <cmath>

using namespace gfx;

namespace {

constexpr float kDeg = 0.017453292f;

Matrix Rz(float degrees)
{
    Matrix m;
    MatrixRotationZ(&m, degrees * kDeg);
    return m;
}
Matrix T(float x, float y, float z)
{
    Matrix m;
    MatrixTranslation(&m, x, y, z);
    return m;
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << what << " [" << r << "][" << c << "]";
}

class MeshPose : public MeshFixture {
protected:
    Mesh& Figure(const meshgen::MeshFile& file = meshgen::SampleFigure())
    {
        Mesh& m = Load("meshes/figure.msh", file);
        EXPECT_EQ(m.loaded, 1);
        m.channelA = &a;
        m.channelB = &b;
        m.drawMode = 3; // pose only
        return m;
    }
    // Model matrix of bone n of the figure when bones 1..n turn by the angle (degrees) about z.
    static Matrix ChainModel(int n, float degrees)
    {
        Matrix model = Matrix::Identity();
        for (int i = 1; i <= n; ++i)
            model = Rz(degrees) * T(0, 25, 0) * model;
        return model;
    }
    AnimChannel a, b, previous;
};

} // namespace

TEST_F(MeshPose, KeysAreInterpolatedAndFramesClampedToTheLastOne)
{
    Mesh& m = Figure();
    // Keys: frames 0-2 at 0 degrees, 3-6 at 10, 7-9 at 20.
    const struct {
        float frame;
        float degrees;
    } cases[] = { { 0.0f, 0.0f }, { 2.5f, 5.0f }, { 3.0f, 10.0f }, { 6.75f, 17.5f }, { 9.0f, 20.0f }, { 12.0f, 20.0f },
        { 9.5f, 20.0f } };
    for (const auto& c : cases) {
        b.frame = c.frame;
        DrawMesh(&m, false, false, false);
        ExpectMatrixNear(m.model[1], ChainModel(1, c.degrees), "bone 1");
        ExpectMatrixNear(m.model[3], ChainModel(3, c.degrees), "bone 3");
        Matrix skin = T(0, -75, 0) * ChainModel(3, c.degrees);
        ExpectMatrixNear(m.skinning[3], skin, "skinning 3");
    }
    EXPECT_NEAR(m.boundsMax.y, m.model[3]._42, 1e-4f);
    EXPECT_NEAR(m.boundsMin.y, 0.0f, 1e-4f);
}

TEST_F(MeshPose, PreviousAnimationAndRangeBlends)
{
    Mesh& m = Figure();
    // Blend with the previous animation: weight 0.25 of the current pose (20 degrees) over the previous (0).
    b.frame = 9.0f;
    b.blendWithPrevious = 1;
    b.blendWeight = 0.25f;
    previous.frame = 0.0f;
    m.previousB = &previous;
    DrawMesh(&m, false, false, false);
    ExpectMatrixNear(m.model[1], ChainModel(1, 5.0f), "blend with previous");

    // Range blend halfway from frame 0 to frame 9; one frame of a fast blend then ends it on the end frame.
    b = AnimChannel();
    b.rangeBlend = 1;
    b.rangeStart = 0.0f;
    b.rangeEnd = 9.0f;
    b.rangeFactor = 0.5f;
    b.rangeSpeed = 1000.0f;
    DrawMesh(&m, false, false, false);
    ExpectMatrixNear(m.model[1], ChainModel(1, 10.0f), "range blend");
    EXPECT_EQ(b.rangeBlend, 0);
    EXPECT_EQ(b.frame, 9.0f);
}

TEST_F(MeshPose, TagOverridesTurnTheirBones)
{
    Mesh& m = Figure();
    b.frame = 0.0f;
    m.headPitch = 0.5f;
    DrawMesh(&m, false, false, false);
    Matrix rx;
    MatrixRotationX(&rx, 0.5f);
    ExpectMatrixNear(m.model[3], rx * ChainModel(3, 0.0f), "head pitch");
    ExpectMatrixNear(m.model[2], ChainModel(2, 0.0f), "spine untouched");
    // The yaw turns the root: yaw + the file's extra yaw about y.
    m.headPitch = 0.0f;
    m.yaw = 0.25f;
    DrawMesh(&m, false, false, false);
    Matrix ry;
    MatrixRotationY(&ry, 0.25f);
    ExpectMatrixNear(m.model[0], ry, "root yaw");
}

TEST_F(MeshPose, MissingFramesAndKeysGiveTheBindPose)
{
    // A mesh without frames is posed from its bind poses (never from key tables at index -1).
    meshgen::MeshFile still = meshgen::SampleFigure();
    still.frameCount = 0;
    for (auto& bone : still.bones)
        bone.rotationKeys.clear(), bone.positionKeys.clear();
    Mesh& m = Figure(still);
    b.frame = 4.0f;
    DrawMesh(&m, false, false, false);
    ExpectMatrixNear(m.model[3], ChainModel(3, 0.0f), "no frames");

    // A key index equal to the key count falls back to the bind pose of that bone only.
    meshgen::MeshFile broken = meshgen::SampleFigure();
    broken.bones[2].rotationKeys[4] = 3; // three rotation keys
    broken.bones[2].bindPose = meshgen::TranslationMatrix(0.0f, 30.0f, 0.0f);
    Mesh& k = Figure(broken);
    b.frame = 4.0f;
    DrawMesh(&k, false, false, false);
    ExpectMatrixNear(k.model[2], T(0, 30, 0) * ChainModel(1, 10.0f), "bone with a key index past its keys");
    ExpectMatrixNear(k.model[1], ChainModel(1, 10.0f), "bone with valid keys");
}

TEST_F(MeshPose, FourInfluenceVertexSkinnedByHand)
{
    Mesh& m = Figure();
    b.frame = 5.0f; // 10 degrees on bones 1..3
    DrawMesh(&m, false, false, false);
    // Vertex 8 (ring 2, y = 40): bones 0..3 with 0.1, 0.4, 0.3, 0.2.
    const Vector3 p { -15.0f, 40.0f, -15.0f };
    const float w[4] = { 0.1f, 0.4f, 0.3f, 0.2f };
    Vector3 expected;
    for (int bone = 0; bone < 4; ++bone) {
        const Matrix skin = T(0, -25.0f * float(bone), 0) * ChainModel(bone, 10.0f);
        Vector3 q;
        Vec3TransformCoord(&q, &p, &skin);
        expected = expected + q * w[bone];
    }
    // Normals follow the largest influence (bone 1) as a direction.
    const Matrix first = T(0, -25, 0) * ChainModel(1, 10.0f);
    const Vector3 n0 { -0.70710677f, 0.0f, -0.70710677f };
    Vector3 normal;
    Vec3TransformNormal(&normal, &n0, &first);

    for (int sse : { 0, 1 }) {
        ProcessorSseFlag = sse;
        std::vector<float> out(size_t(m.vertexCount) * 8, -7.0f);
        SkinMesh(&m, out.data(), m.skinning);
        const float* v = &out[8 * 8];
        EXPECT_NEAR(v[0], expected.x, 1e-3f);
        EXPECT_NEAR(v[1], expected.y, 1e-3f);
        EXPECT_NEAR(v[2], expected.z, 1e-3f);
        EXPECT_NEAR(v[3], sse ? 1.0f : -7.0f, 1e-5f); // the four-wide path leaves the weight sum in w
        EXPECT_NEAR(v[4], normal.x, 1e-4f);
        EXPECT_NEAR(v[5], normal.y, 1e-4f);
        EXPECT_NEAR(v[6], normal.z, 1e-4f);

        std::vector<float> bumped(size_t(m.vertexCount) * 16, 0.0f);
        SkinMeshBumped(&m, bumped.data(), m.skinning);
        EXPECT_NEAR(bumped[8 * 16 + 1], expected.y, 1e-3f);
        Vector3 t0 { 0.70710677f, 0.0f, -0.70710677f }, tangent;
        Vec3TransformNormal(&tangent, &t0, &first);
        EXPECT_NEAR(bumped[8 * 16 + 8], tangent.x, 1e-4f);
    }
    ProcessorSseFlag = 0;
}
