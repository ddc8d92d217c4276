// Matrix helpers of the physics set-up.
#include "persons/level_physics.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.14159265358979f;

gfx::Matrix YawPitchRoll(float yaw, float pitch, float roll)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    return m;
}

// Compares only the upper 3x3 part, so a translation would go unnoticed. The tolerance of 2e-3
// leaves room for the float error of angles taken close to the poles.
void ExpectSameRotation(const gfx::Matrix& a, const gfx::Matrix& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 2e-3f) << r << "," << c;
}

// Rebuilds a matrix from the extracted angles and compares the matrices, since different yaw and
// roll values can describe one rotation. Pitch is compared directly because every case keeps it
// inside -pi/2..pi/2; 1.5 and -1.5 come close to the poles at about 1.5708 without reaching them.
TEST(LevelPhysicsMath, EulerAnglesRebuildTheMatrixOutsideTheGimbalCases)
{
    struct Case {
        float yaw, pitch, roll;
    };
    const Case cases[]
        = { { 0, 0, 0 }, { 0.5f, 0.3f, -0.2f }, { -2.5f, -1.2f, 3.0f }, { 3.0f, 1.5f, 0.1f }, { 1.0f, -1.5f, -2.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        const gfx::Matrix m = YawPitchRoll(c.yaw, c.pitch, c.roll);
        // The 9s are values no case expects, so an output left unwritten fails the checks below.
        float yaw = 9, pitch = 9, roll = 9;
        ASSERT_TRUE(MatrixToEulerAngles(m, yaw, pitch, roll));
        EXPECT_NEAR(pitch, c.pitch, 1e-3f);
        ExpectSameRotation(YawPitchRoll(yaw, pitch, roll), m);
    }
    float yaw = 9, pitch = 9, roll = 9;
    ASSERT_TRUE(MatrixToEulerAngles(gfx::Matrix::Identity(), yaw, pitch, roll));
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(roll, 0.0f);
}

// At a pitch of pi/2 or -pi/2, yaw and roll turn about the same axis and can't be told apart. The
// extraction then reports false, yet still has to give a usable pitch, a finite yaw and a roll of
// 0.
TEST(LevelPhysicsMath, GimbalCasesGiveNoRollAndFalse)
{
    for (float pitch : { kPi / 2, -kPi / 2 }) {
        gfx::Matrix m = YawPitchRoll(0.7f, pitch, 0.0f);
        // This element holds -sin(pitch), hence -1 for the upward pole value pi/2 and 1 for -pi/2.
        m._32 = pitch > 0 ? -1.0f : 1.0f; // exactly at the pole, and past it after rounding
        float yaw = 9, p = 9, roll = 9;
        EXPECT_FALSE(MatrixToEulerAngles(m, yaw, p, roll)) << pitch;
        EXPECT_EQ(roll, 0.0f);
        EXPECT_NEAR(p, pitch, 1e-6f);
        EXPECT_TRUE(std::isfinite(yaw));
        // An arcsine of 1.5 would be NaN, so the pitch check passes only if the value is limited
        // to -1..1 first.
        m._32 = pitch > 0 ? -1.5f : 1.5f; // clamped, not NaN
        EXPECT_FALSE(MatrixToEulerAngles(m, yaw, p, roll));
        EXPECT_NEAR(p, pitch, 1e-6f);
    }
}

TEST(LevelPhysicsMath, OffsetsStayInThePlaneOfTheNormal)
{
    // All are unit length, which the dot products below rely on: 0.49 + 0.51 = 1 for the last two,
    // whose x lies just below and just above their z.
    const gfx::Vector3 normals[] = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0.6f, 0, 0.8f }, { 0, -0.8f, -0.6f },
        { 0.7f, 0.0f, 0.7141428f }, { 0.7141428f, 0.0f, 0.7f } };
    for (const gfx::Vector3& n : normals) {
        SCOPED_TRACE(testing::Message() << n.x << " " << n.y << " " << n.z);
        // With both offsets 0 the result is the normal itself, so the normal is subtracted below
        // to leave the bare offset directions.
        const gfx::Vector3 base = OffsetInNormalPlane(n, 0, 0);
        EXPECT_NEAR(base.x, n.x, 1e-6f);
        const gfx::Vector3 pa = OffsetInNormalPlane(n, 1, 0), pb = OffsetInNormalPlane(n, 0, 1);
        const gfx::Vector3 p(pa.x - n.x, pa.y - n.y, pa.z - n.z), q(pb.x - n.x, pb.y - n.y, pb.z - n.z);
        // The two directions must be perpendicular to the normal and to each other, and one unit
        // long, so that offsets keep their distances in the plane.
        EXPECT_NEAR(gfx::Vec3Dot(&p, &n), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&q, &n), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&p, &q), 0.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&p, &p), 1.0f, 1e-5f);
        EXPECT_NEAR(gfx::Vec3Dot(&q, &q), 1.0f, 1e-5f);
    }
}

TEST(LevelPhysicsMath, RawPoseConversionMovesPointsAsThePoseDoes)
{
    const phys::Mat34 pose(phys::Mat33::rotY(0.8f) * phys::Mat33::rotX(-0.3f), phys::Vec3(1.5f, -2.0f, 0.25f));
    gfx::Matrix m;
    NxMat34ToD3DMatrixRaw(m, pose);
    const phys::Vec3 v(0.3f, 1.2f, -0.7f);
    const phys::Vec3 w = pose.transform(v);
    // The point is multiplied as a row vector, with the translation in the fourth row. A
    // transposed rotation would give other coordinates, because the pose combines two turns.
    const float x = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
    const float y = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
    const float z = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
    EXPECT_NEAR(x, w.x, 1e-5f);
    EXPECT_NEAR(y, w.y, 1e-5f);
    EXPECT_NEAR(z, w.z, 1e-5f);
    EXPECT_EQ(m._14, 0.0f);
    EXPECT_EQ(m._44, 1.0f);
}

} // namespace
