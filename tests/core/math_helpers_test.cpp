/*
 * Checks the vector and matrix helpers against values worked out by hand or built by the gfx
 * library. Most tests compute a result and hand it to ExpectVec or ExpectMatrix, which compare
 * each component within a tolerance. View and projection matrices are also tested by sending
 * points through them with Coord. The camera roll, the view direction and the processor flags are
 * globals, so tests that depend on them set them first, and the roll and the flags are put back
 * afterwards.
 */
#include "core/math_helpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEps = 1e-5f;

// Also takes vector3 values, which convert to gfx::Vector3. The tolerance can be widened for less
// exact results.
void ExpectVec(const gfx::Vector3& got, const gfx::Vector3& want, float eps = kEps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectMatrix(const gfx::Matrix& got, const gfx::Matrix& want, float eps = kEps)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got.m[i][j], want.m[i][j], eps) << "element " << i << "," << j;
}

// Treats the vector as a point with w = 1 and divides by the resulting w, so projected points come
// out in their final form.
gfx::Vector3 Coord(const gfx::Vector3& v, const gfx::Matrix& m)
{
    gfx::Vector3 r;
    gfx::Vec3TransformCoord(&r, &v, &m);
    return r;
}

} // namespace

TEST(Vector3Helpers, ZeroVectorsStayZero)
{
    vector3 v;
    ExpectVec(v.normalize(), { 0, 0, 0 });
    ExpectVec(v.setLength(5.0f), { 0, 0, 0 });
    // Starts at 9 so that angles left unwritten would be noticed; a zero direction has to give
    // zero angles.
    vector3 angles(9, 9, 9);
    ExpectVec(v.toAngles(angles), { 0, 0, 0 });
    EXPECT_TRUE(std::isfinite(v.x));
}

TEST(Vector3Helpers, LengthsAndProducts)
{
    vector3 v(3, 0, 4);
    // The length is the root of 9 + 16, which is 5, so 3 / 5 = 0.6 and 4 / 5 = 0.8. Working on
    // copies keeps v at (3, 0, 4) for the checks below.
    ExpectVec(vector3(v).normalize(), { 0.6f, 0, 0.8f });
    ExpectVec(vector3(v).setLength(10.0f), { 6, 0, 8 });
    EXPECT_FLOAT_EQ(v.distance(vector3(3, 12, 4)), 12.0f);
    // The height difference of 100 is ignored: only 3 and 4 count, which gives 5.
    EXPECT_FLOAT_EQ(v.distanceXZ(vector3(0, 100, 0)), 5.0f);
    EXPECT_FLOAT_EQ(vector3(3, 7, 4).lenXZ(), 5.0f);
    EXPECT_FLOAT_EQ(vector3(1, 2, 3).dot(vector3(4, 5, 6)), 32.0f);

    vector3 a(1, 0, 0), out;
    ExpectVec(a.cross(out, vector3(0, 1, 0)), { 0, 0, 1 });
    // Works only if all three components are computed before the first is stored.
    a.cross(a, vector3(0, 1, 0)); // out may be the vector itself
    ExpectVec(a, { 0, 0, 1 });

    EXPECT_EQ(vector3(1, 2, 3) * vector3(2, 3, 4), vector3(2, 6, 12));
    EXPECT_EQ(2.0f * vector3(1, 2, 3), vector3(2, 4, 6));
    ExpectVec(vector3(3, 6, 9) / 3.0f, { 1, 2, 3 });
    EXPECT_EQ(vector3(1, 2, 3) - vector3(1, 1, 1) + vector3(0, 0, 1), vector3(0, 1, 3));
    EXPECT_EQ(vector3().set(1, 2, 3).zero(), vector3(0, 0, 0));
}

TEST(Vector3Helpers, ToAngles)
{
    const float q = kPi / 4.0f;
    struct Case {
        vector3 dir, angles;
    };
    // The y angle is -atan2(z, x) and the z angle is the rise over the horizontal length; x stays
    // 0. For (0, 1, -1) that gives pi / 2 and 45 degrees. Straight up or down the y angle is 0,
    // and the length of the direction does not matter.
    const Case cases[] = {
        { { 1, 0, 0 }, { 0, 0, 0 } },
        { { 0, 0, 1 }, { 0, -kPi / 2, 0 } },
        { { 0, 1, 0 }, { 0, 0, kPi / 2 } },
        { { 0, -2, 0 }, { 0, 0, -kPi / 2 } },
        { { -1, 0, 0 }, { 0, -kPi, 0 } },
        { { 1, -1, 0 }, { 0, 0, -q } },
        { { 0, 1, -1 }, { 0, kPi / 2, q } },
    };
    for (const Case& c : cases) {
        vector3 out;
        c.dir.toAngles(out);
        SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y << "," << c.dir.z);
        ExpectVec(out, c.angles);
    }
}

TEST(Vector3Helpers, ToColor)
{
    // 0.5 * 255 = 127.5 is cut to 127, or 0x7F, and alpha is always full.
    EXPECT_EQ(vector3(1, 0.5f, 0).toColor(), 0xFFFF7F00u);
    EXPECT_EQ(vector3(0, 0, 1).toColor(), 0xFF0000FFu);
    // Out-of-range components saturate instead of spilling into the neighbouring channel.
    EXPECT_EQ(vector3(2, -1, 0).toColor(), 0xFFFF0000u);
}

TEST(Vector3Helpers, PointTransformsWithAndWithoutDivide)
{
    gfx::Matrix m;
    gfx::MatrixTranslation(&m, 10, 20, 30);
    // Makes w equal 2, which tells the three transforms apart: TransformPoint moves the point but
    // does not divide, TransformNormal ignores the translation as well, and transformCoord halves
    // (11, 22, 33).
    m._44 = 2.0f;
    vector3 p(1, 2, 3);
    gfx::Vector3 out;
    ExpectVec(*TransformPoint(&out, &p, &m), { 11, 22, 33 });
    ExpectVec(*TransformNormal(&out, &p, &m), { 1, 2, 3 });
    ExpectVec(p.transformCoord(m), { 5.5f, 11, 16.5f });
}

TEST(MatrixHelpers, RotationsAndIdentity)
{
    gfx::Matrix m;
    MatrixRotateX(&m, 0.5f);
    EXPECT_FLOAT_EQ(m._22, std::cos(0.5f));
    EXPECT_FLOAT_EQ(m._23, std::sin(0.5f));
    EXPECT_FLOAT_EQ(m._32, -std::sin(0.5f));
    MatrixRotateY(&m, 0.5f);
    EXPECT_FLOAT_EQ(m._11, std::cos(0.5f));
    EXPECT_FLOAT_EQ(m._13, -std::sin(0.5f));
    EXPECT_FLOAT_EQ(m._31, std::sin(0.5f));
    MatrixSetIdentity(&m);
    EXPECT_TRUE(gfx::MatrixIsIdentity(&m));
}

TEST(MatrixHelpers, LookAtRollTurnsAboutTheViewAxis)
{
    const vector3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    // The roll is a global that MatrixLookAtRoll reads, so the old value is kept for the end of
    // the test.
    const float savedRoll = CameraRoll;
    gfx::Matrix plain, rolled;
    CameraRoll = 0.0f;
    MatrixLookAtRoll(&rolled, &eye, &at, &up);
    gfx::MatrixLookAtLH(&plain, &eye, &at, &up);
    ExpectMatrix(rolled, plain);

    CameraRoll = kPi / 2.0f;
    MatrixLookAtRoll(&rolled, &eye, &at, &up);
    // The eye is at z = -10, so the origin has depth 10. A quarter turn moves the point one to the
    // right to one above and leaves its depth alone.
    ExpectVec(Coord({ 1, 0, 0 }, rolled), { 0, 1, 10 }); // what was to the right now shows above
    ExpectVec(Coord({ 0, 0, 5 }, rolled), { 0, 0, 15 }); // depth unchanged
    CameraRoll = savedRoll;
}

TEST(MatrixHelpers, PerspectiveFovEntries)
{
    gfx::Matrix m;
    // The factor 0.75 multiplies the horizontal scale, and 0.785 below is half the angle. The
    // depth entries use far - near = 4970.
    MatrixPerspectiveFov(&m, 1.57f, 0.75f, 30.0f, 5000.0f);
    const float c = std::cos(0.785f) / std::sin(0.785f);
    // Only the nonzero entries are filled in, so the test relies on a new gfx::Matrix starting as
    // all zeros.
    gfx::Matrix want;
    want._11 = c * 0.75f;
    want._22 = c;
    want._33 = 5000.0f / 4970.0f;
    want._34 = 1.0f;
    want._43 = -30.0f * 5000.0f / 4970.0f;
    ExpectMatrix(m, want, 1e-4f);
    // The near plane has to land at depth 0 and the far plane at 1, once the division by w is
    // done.
    EXPECT_NEAR(Coord({ 0, 0, 30 }, m).z, 0.0f, 1e-5f);
    EXPECT_NEAR(Coord({ 0, 0, 5000 }, m).z, 1.0f, 1e-5f);
}

TEST(MatrixHelpers, PerspectiveOffCenterEntries)
{
    gfx::Matrix m;
    // The window is 4 wide and 3 high, with near 2 and far 10: _22 is 2 * 2 / 3, _33 is 10 / 8 =
    // 1.25 and _43 is -2 * 10 / 8 = -2.5.
    MatrixPerspectiveOffCenter(&m, -1.0f, 3.0f, 2.0f, -1.0f, 2.0f, 10.0f);
    gfx::Matrix want;
    want._11 = 1.0f; // 2 * 2 / 4
    want._22 = 4.0f / 3.0f;
    want._31 = 0.5f; // (left + right) / (right - left)
    want._32 = 1.0f / 3.0f;
    want._33 = 1.25f;
    want._34 = 1.0f;
    want._43 = -2.5f;
    ExpectMatrix(m, want);
}

TEST(MatrixHelpers, PerspectiveFovOffCenterShiftsTheCentre)
{
    const float fov = 1.2f, s = 16.0f / 9.0f;
    gfx::Matrix centred;
    MatrixPerspectiveFovOffCenter(&centred, fov, s, 1.0f, 100.0f, 0.0f, 0.0f, 1280.0f, 720.0f);
    const float cot = 1.0f / std::tan(fov / 2.0f);
    // Here the horizontal scale is divided by the ratio, whereas MatrixPerspectiveFov multiplies
    // by its factor.
    EXPECT_NEAR(centred._11, cot / s, kEps);
    EXPECT_NEAR(centred._22, cot, kEps);
    EXPECT_NEAR(centred._31, 0.0f, kEps);
    EXPECT_NEAR(centred._32, 0.0f, kEps);

    gfx::Matrix shifted;
    MatrixPerspectiveFovOffCenter(&shifted, fov, s, 1.0f, 100.0f, 0.5f, -0.5f, 1280.0f, 720.0f);
    EXPECT_NEAR(shifted._11, centred._11, kEps);
    EXPECT_NEAR(shifted._22, centred._22, kEps);
    // The shift is -2 * offset / size: -2 * 0.5 / 1280 = -1 / 1280 across, and with the offset
    // -0.5 it is +1 / 720 down. Scale and depth must not change.
    EXPECT_NEAR(shifted._31, -1.0f / 1280.0f, 1e-7f);
    EXPECT_NEAR(shifted._32, 1.0f / 720.0f, 1e-7f);
    EXPECT_NEAR(shifted._33, centred._33, kEps);
    EXPECT_NEAR(shifted._43, centred._43, kEps);
}

TEST(MatrixHelpers, CubeFacesLookAlongTheirAxes)
{
    struct Case {
        gfx::Vector3 dir, up;
    };
    // Order of the faces: +x, -x, +y, -y, +z, -z. The two vertical faces need an up direction
    // along z, since y would be parallel to their view.
    const Case faces[6] = { { { 1, 0, 0 }, { 0, 1, 0 } }, { { -1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 0 }, { 0, 0, -1 } },
        { { 0, -1, 0 }, { 0, 0, 1 } }, { { 0, 0, 1 }, { 0, 1, 0 } }, { { 0, 0, -1 }, { 0, 1, 0 } } };
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        gfx::Matrix m;
        CubeFaceViewMatrix(&m, face);
        ExpectVec(Coord(faces[face].dir, m), { 0, 0, 1 });
        ExpectVec(Coord(faces[face].up, m), { 0, 1, 0 });

        const vector3 position(100, 200, 300);
        gfx::Vector3 dir;
        // Cleared for each face, so that the check below sees a value set by this call and not by
        // the previous face.
        CameraViewDir = vector3();
        CubeFaceViewMatrixAt(&m, face, &position, &dir);
        ExpectVec(Coord(position + faces[face].dir * 5.0f, m), { 0, 0, 5 });
        EXPECT_EQ(dir, faces[face].dir);
        EXPECT_EQ(CameraViewDir, vector3(faces[face].dir)); // one type: both convert, so clang finds == ambiguous
    }
    gfx::Matrix m;
    // 6 is one past the last face and has to give the identity.
    CubeFaceViewMatrix(&m, 6);
    EXPECT_TRUE(gfx::MatrixIsIdentity(&m));
}

TEST(VectorRoutines, EveryProcessorChoiceGivesTheLength)
{
    const int savedSse = ProcessorSseFlag, saved3DNow = Processor3DNowFlag;
    // Covers each combination of the two flags. The first is tested as 0 or 0x2000000, the second
    // as 0 or 1.
    const int flags[][2] = { { 0, 0 }, { 0x2000000, 0 }, { 0, 1 }, { 0x2000000, 1 } };
    for (const auto& f : flags) {
        ProcessorSseFlag = f[0];
        Processor3DNowFlag = f[1];
        // The flags take effect only through this call, so it follows each change, including the
        // final restore.
        SelectVectorRoutines();
        const gfx::Vector3 v(3, 4, 12), zero;
        // 9 + 16 + 144 = 169, whose root is 13. The tolerance of one thousandth leaves room for
        // routines that approximate, but the length of the zero vector has to be exactly 0.
        EXPECT_NEAR(VecLength(&v), 13.0f, 13.0f * 1e-3f);
        EXPECT_EQ(VecLength(&zero), 0.0f);
        gfx::Vector3 n;
        ExpectVec(*VecNormalize(&n, &v), { 3.0f / 13, 4.0f / 13, 12.0f / 13 }, 1e-3f);
        ExpectVec(*VecNormalize(&n, &zero), { 0, 0, 0 });
    }
    ProcessorSseFlag = savedSse;
    Processor3DNowFlag = saved3DNow;
    SelectVectorRoutines();
}

TEST(VectorRoutines, ReadsTheProcessorFlags)
{
    ReadProcessorFlags();
    EXPECT_TRUE(ProcessorSseFlag == 0 || ProcessorSseFlag == 0x2000000);
    EXPECT_TRUE(Processor3DNowFlag == 0 || Processor3DNowFlag == 1);
#if defined(__x86_64__)
    EXPECT_EQ(ProcessorSseFlag, 0x2000000); // every 64-bit x86 processor has SSE
#endif
}

TEST(UnitConversion, CentimetresAndMetres)
{
    EXPECT_FLOAT_EQ(CentimetresToMetres(250.0f), 2.5f);
    const vector3 cm(100, -50, 1);
    gfx::Vector3 m, back;
    // Divides by 100, so -50 becomes -0.5. The line after it reads the m filled here and has to
    // lead back to the start.
    ExpectVec(*ToPhysicsVec(&m, &cm), { 1, -0.5f, 0.01f });
    ExpectVec(*FromPhysicsVec(&back, &m), cm, 1e-4f);
    EXPECT_EQ(vector3(*CopyVec3(&back, &cm)), cm);
}
