/*
 * Checks the vector, matrix, quaternion, plane, ray, half-float and colour routines against
 * hand-worked numbers and against one another. The expected values fix the conventions callers
 * depend on: row vectors with the translation in the last row, so a * b applies a first,
 * left-handed rotations, and depth running from 0 to 1. Many routines write through their first
 * argument and return that pointer, which lets a test dereference the call directly. Where no
 * result exists, as for a singular matrix or a parallel line, the pointer returned is null. The
 * Expect helpers compare component by component within an absolute tolerance.
 */
#include "platform/gfx/math/vector_math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace gfx;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfPi = kPi / 2.0f;
// An absolute tolerance suited to values around 1. Floats near 100 are already about 8e-6 apart,
// so tests with larger numbers or longer calculations pass a wider one.
constexpr float kEps = 1e-5f;

// A NaN in any component fails, because EXPECT_NEAR is false for it whatever the tolerance.
void ExpectVec(const Vector3& got, const Vector3& want, float eps = kEps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectMatrix(const Matrix& got, const Matrix& want, float eps = kEps)
{
    // The failing element is printed as row and column, counted from 0.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got.m[i][j], want.m[i][j], eps) << "element " << i << "," << j;
}

// The sign matters here: q and -q are the same rotation but do not compare equal. The slerp test
// relies on that to see which sign comes back.
void ExpectQuat(const Quaternion& got, const Quaternion& want, float eps = kEps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
    EXPECT_NEAR(got.w, want.w, eps);
}

// Returns the result by value, so a call can sit inside an expectation and take its point as a
// braced list.
Vector3 TransformCoord(const Vector3& v, const Matrix& m)
{
    Vector3 r;
    Vec3TransformCoord(&r, &v, &m);
    return r;
}

// Address of a temporary that lives to the end of the full expression.
template <class T> const T* Ptr(const T& value)
{
    // The pointer may be used within the same statement only; storing it for a later one would
    // leave it dangling.
    return &value;
}

} // namespace

TEST(Matrix, AliasesElementsRowMajor)
{
    Matrix m;
    // The digits in a name count from 1 and give the row, then the column, so _12 is m[0][1]. In
    // the flat array _41 is element 3 * 4 + 0 = 12.
    m._12 = 1.0f;
    m._41 = 2.0f;
    EXPECT_EQ(m.m[0][1], 1.0f);
    EXPECT_EQ(m.m[3][0], 2.0f);
    EXPECT_EQ(m.data()[12], 2.0f);
    EXPECT_EQ(m(3, 0), 2.0f);
    EXPECT_TRUE(MatrixIsIdentity(Ptr(Matrix::Identity())));
}

TEST(Matrix, UsesRowVectorsWithChildTimesParent)
{
    Matrix s, t;
    MatrixScaling(&s, 2.0f, 2.0f, 2.0f);
    MatrixTranslation(&t, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(t._41, 10.0f); // translation in the last row

    const Vector3 p(1.0f, 0.0f, 0.0f);
    // For x = 1, scaling first gives 2 and then 12. The other order moves to 11 and then doubles
    // to 22.
    ExpectVec(TransformCoord(p, s * t), { 12.0f, 0.0f, 0.0f }); // scale first, then move
    ExpectVec(TransformCoord(p, t * s), { 22.0f, 0.0f, 0.0f });

    Vector3 n;
    Vec3TransformNormal(&n, &p, &t);
    ExpectVec(n, p); // directions ignore the translation

    Vector4 h;
    // The point enters with w = 1 and leaves undivided, with w as the fourth component.
    Vec3Transform(&h, &p, &t);
    EXPECT_EQ(h, Vector4(11.0f, 0.0f, 0.0f, 1.0f));
}

TEST(Matrix, TransformCoordDividesByW)
{
    Matrix m = Matrix::Identity();
    m._44 = 2.0f;
    m._14 = 1.0f; // w = x + 2
    // With x = 2, w is 4, so (2, 4, 6) is divided down to (0.5, 1, 1.5).
    ExpectVec(TransformCoord({ 2.0f, 4.0f, 6.0f }, m), { 0.5f, 1.0f, 1.5f });
}

TEST(Matrix, RotationsAreLeftHanded)
{
    struct Case {
        const char* name;
        Matrix* (*rotate)(Matrix*, float);
        Vector3 from, to;
    };
    // A quarter turn carries one axis exactly onto another: y to z about X, z to x about Y, x to y
    // about Z. Two rows per function pin down the sign of both sine terms.
    const Case cases[] = {
        { "X", MatrixRotationX, { 0, 1, 0 }, { 0, 0, 1 } },
        { "X", MatrixRotationX, { 0, 0, 1 }, { 0, -1, 0 } },
        { "Y", MatrixRotationY, { 1, 0, 0 }, { 0, 0, -1 } },
        { "Y", MatrixRotationY, { 0, 0, 1 }, { 1, 0, 0 } },
        { "Z", MatrixRotationZ, { 1, 0, 0 }, { 0, 1, 0 } },
        { "Z", MatrixRotationZ, { 0, 1, 0 }, { -1, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m;
        c.rotate(&m, kHalfPi);
        ExpectVec(TransformCoord(c.from, m), c.to);
    }
    Matrix rx;
    MatrixRotationX(&rx, 0.3f);
    // The signs tell the matrix from its transpose, which would turn the other way.
    EXPECT_FLOAT_EQ(rx._23, std::sin(0.3f));
    EXPECT_FLOAT_EQ(rx._32, -std::sin(0.3f));
}

TEST(Matrix, RotationAboutAxisMatchesTheBasisRotations)
{
    const float angle = 0.7f;
    // Two outputs are needed, since both returned pointers are read in the same comparison.
    Matrix byAxis, basis;
    const Vector3 x(3, 0, 0), y(0, 0.5f, 0), z(0, 0, 2); // lengths other than 1 are normalised
    ExpectMatrix(*MatrixRotationAxis(&byAxis, &x, angle), *MatrixRotationX(&basis, angle));
    ExpectMatrix(*MatrixRotationAxis(&byAxis, &y, angle), *MatrixRotationY(&basis, angle));
    ExpectMatrix(*MatrixRotationAxis(&byAxis, &z, angle), *MatrixRotationZ(&basis, angle));

    // A third of a turn about the diagonal cycles the axes.
    const Vector3 diagonal(1, 1, 1);
    // The diagonal is not of unit length either. 120 degrees about it takes x to y, y to z and z
    // to x.
    MatrixRotationAxis(&byAxis, &diagonal, 2.0f * kPi / 3.0f);
    ExpectVec(TransformCoord({ 1, 0, 0 }, byAxis), { 0, 1, 0 });
    ExpectVec(TransformCoord({ 0, 1, 0 }, byAxis), { 0, 0, 1 });
}

TEST(Matrix, YawPitchRollAppliesRollThenPitchThenYaw)
{
    Matrix ypr;
    // With three equal angles, swapped arguments would go unnoticed; the comparison further down
    // uses three different ones.
    MatrixRotationYawPitchRoll(&ypr, kHalfPi, kHalfPi, kHalfPi);
    // (1,0,0): roll -> (0,1,0), pitch -> (0,0,1), yaw -> (1,0,0).
    ExpectVec(TransformCoord({ 1, 0, 0 }, ypr), { 1, 0, 0 });
    // (0,0,1): roll keeps it, pitch -> (0,-1,0), yaw keeps it.
    ExpectVec(TransformCoord({ 0, 0, 1 }, ypr), { 0, -1, 0 });

    Matrix rz, rx, ry;
    MatrixRotationZ(&rz, 0.3f);
    MatrixRotationX(&rx, -1.1f);
    MatrixRotationY(&ry, 2.0f);
    // The arguments come as yaw, pitch, roll, but the product applies them from the last to the
    // first: roll about Z, pitch about X, yaw about Y.
    ExpectMatrix(*MatrixRotationYawPitchRoll(&ypr, 2.0f, -1.1f, 0.3f), rz * rx * ry);
}

TEST(Matrix, InverseAndDeterminant)
{
    Matrix s, r, t;
    MatrixScaling(&s, 2.0f, 3.0f, 4.0f);
    EXPECT_FLOAT_EQ(MatrixDeterminant(&s), 24.0f);

    MatrixRotationYawPitchRoll(&r, 0.4f, -0.2f, 1.3f);
    MatrixTranslation(&t, 5.0f, -7.0f, 9.0f);
    const Matrix m = s * r * t;
    Matrix inv;
    float det = 0.0f;
    ASSERT_NE(MatrixInverse(&inv, &det, &m), nullptr);
    // Rotation and translation have determinant 1, so the product keeps the 2 * 3 * 4 = 24 of the
    // scaling.
    EXPECT_NEAR(det, 24.0f, 1e-4f);
    ExpectMatrix(m * inv, Matrix::Identity());

    Matrix same = m; // the output may be the input
    // The determinant pointer may be null when the caller does not want the value.
    MatrixInverse(&same, nullptr, &same);
    ExpectMatrix(same, inv);

    Matrix singular;
    // A zero scale in y flattens space, so there is no inverse. The determinant is still written,
    // as 0, but the output matrix must keep its old content.
    MatrixScaling(&singular, 1.0f, 0.0f, 1.0f);
    Matrix untouched = t;
    EXPECT_EQ(MatrixInverse(&untouched, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(untouched, t);
}

TEST(Matrix, Transpose)
{
    Matrix t;
    MatrixTranslation(&t, 1.0f, 2.0f, 3.0f);
    // Input and output are the same matrix, so the source has to be read before it is overwritten.
    MatrixTranspose(&t, &t);
    EXPECT_EQ(t._14, 1.0f);
    EXPECT_EQ(t._24, 2.0f);
    EXPECT_EQ(t._34, 3.0f);
    // An element-by-element copy in place would leave 1 here, because _14 would already have
    // replaced its partner.
    EXPECT_EQ(t._41, 0.0f);
}

TEST(Matrix, LookAtLeftAndRightHanded)
{
    const Vector3 up(0, 1, 0), origin(0, 0, 0);
    Matrix view;

    const Vector3 back(0, 0, -5);
    MatrixLookAtLH(&view, &back, &origin, &up);
    Matrix want = Matrix::Identity();
    // The eye stands 5 behind the origin and looks along +Z, so the axes stay put and the view
    // only adds 5 to z.
    want._43 = 5.0f;
    ExpectMatrix(view, want);

    // Looking along +X in a left-handed space: +Z is to the left.
    const Vector3 alongX(1, 0, 0);
    MatrixLookAtLH(&view, &origin, &alongX, &up);
    ExpectVec(TransformCoord({ 1, 0, 0 }, view), { 0, 0, 1 });
    ExpectVec(TransformCoord({ 0, 0, 1 }, view), { -1, 0, 0 });
    ExpectVec(TransformCoord({ 0, 1, 0 }, view), { 0, 1, 0 });

    // Right-handed: what lies ahead has negative view z.
    const Vector3 front(0, 0, 5);
    MatrixLookAtRH(&view, &front, &origin, &up);
    // The eye at z = 5 looks back along -Z. The origin is 5 ahead and gets view z -5, while x
    // keeps its direction.
    ExpectVec(TransformCoord(origin, view), { 0, 0, -5 });
    ExpectVec(TransformCoord({ 1, 0, 0 }, view), { 1, 0, -5 });
}

TEST(Matrix, PerspectiveFovMapsNearAndFarToZeroAndOne)
{
    Matrix p;
    MatrixPerspectiveFovLH(&p, kHalfPi, 2.0f, 1.0f, 101.0f);
    // Elements not set below count on a default-constructed Matrix being zero.
    Matrix want;
    // Half of 90 degrees has tangent 1, so the y scale is 1 and the x scale is 1 / aspect = 0.5.
    // The depth terms are 101 / (101 - 1) = 1.01 and -1 * 1.01, and _34 copies z into w for the
    // divide.
    want._11 = 0.5f;
    want._22 = 1.0f;
    want._33 = 1.01f;
    want._34 = 1.0f;
    want._43 = -1.01f;
    ExpectMatrix(p, want);
    // At the near plane 1.01 - 1.01 = 0. At the far plane (102.01 - 1.01) / 101 = 1.
    EXPECT_NEAR(TransformCoord({ 0, 0, 1 }, p).z, 0.0f, kEps);
    EXPECT_NEAR(TransformCoord({ 0, 0, 101 }, p).z, 1.0f, kEps);
    // The top edge of the 90 degree view at depth 10 is y = 10.
    EXPECT_NEAR(TransformCoord({ 0, 10, 10 }, p).y, 1.0f, kEps);
}

TEST(Matrix, OffCenterAndOrthoProjections)
{
    Matrix a, b;
    // A centred window 4 wide and 2 high has its edges at -2, 2, -1 and 1, so both functions must
    // build the same matrix.
    MatrixPerspectiveLH(&a, 4.0f, 2.0f, 1.0f, 50.0f);
    MatrixPerspectiveOffCenterLH(&b, -2.0f, 2.0f, -1.0f, 1.0f, 1.0f, 50.0f);
    ExpectMatrix(a, b);

    // A window shifted right: its centre x = 1 at the near plane maps to clip x 0.
    MatrixPerspectiveOffCenterLH(&b, 0.0f, 2.0f, -1.0f, 1.0f, 1.0f, 50.0f);
    EXPECT_NEAR(TransformCoord({ 1, 0, 1 }, b).x, 0.0f, kEps);
    EXPECT_NEAR(TransformCoord({ 2, 1, 1 }, b).x, 1.0f, kEps);
    EXPECT_NEAR(TransformCoord({ 2, 1, 1 }, b).y, 1.0f, kEps);

    Matrix o;
    MatrixOrthoOffCenterLH(&o, 0.0f, 10.0f, 0.0f, 20.0f, 0.0f, 100.0f);
    // Opposite corners of the box land on opposite corners of clip space: x and y run from -1 to
    // 1, z from 0 to 1.
    ExpectVec(TransformCoord({ 0, 0, 0 }, o), { -1, -1, 0 });
    ExpectVec(TransformCoord({ 10, 20, 100 }, o), { 1, 1, 1 });
    MatrixOrthoLH(&o, 10.0f, 20.0f, 5.0f, 105.0f);
    // Width 10 and height 20 put the edges at 5 and -10, and depth 55 lies halfway between 5 and
    // 105.
    ExpectVec(TransformCoord({ 5, -10, 55 }, o), { 1, -1, 0.5f });
}

TEST(Matrix, ReflectMirrorsAboutAPlane)
{
    const Plane yEqualsOne(0.0f, 2.0f, 0.0f, -2.0f); // not normalised on purpose
    Matrix m;
    MatrixReflect(&m, &yEqualsOne);
    // After normalising, the plane is y = 1. The point is 4 above it and lands 4 below, at -3; x
    // and z stay.
    ExpectVec(TransformCoord({ 3, 5, 7 }, m), { 3, -3, 7 });
}

TEST(Vector3, BasicOperations)
{
    const Vector3 a(1, 2, 3), b(4, 5, 6);
    Vector3 r;
    EXPECT_FLOAT_EQ(Vec3Dot(&a, &b), 32.0f);
    // Worked out: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
    ExpectVec(*Vec3Cross(&r, &a, &b), { -3, 6, -3 });
    const Vector3 x(1, 0, 0), y(0, 1, 0);
    ExpectVec(*Vec3Cross(&r, &x, &y), { 0, 0, 1 });
    ExpectVec(*Vec3Lerp(&r, &a, &b, 2.0f), { 7, 8, 9 }); // not clamped
    ExpectVec(*Vec3Maximize(&r, &a, Ptr(Vector3(5, 0, 3))), { 5, 2, 3 });
    ExpectVec(*Vec3Minimize(&r, &a, Ptr(Vector3(5, 0, 3))), { 1, 0, 3 });
    // The weights 0.25 and 0.5 belong to the second and third points; the first point takes the
    // remaining 0.25.
    ExpectVec(*Vec3BaryCentric(&r, Ptr(Vector3(0, 0, 0)), &x, &y, 0.25f, 0.5f), { 0.25f, 0.5f, 0 });

    const Vector3 v(3, 0, 4);
    EXPECT_FLOAT_EQ(Vec3Length(&v), 5.0f);
    ExpectVec(*Vec3Normalize(&r, &v), { 0.6f, 0, 0.8f });
    const Vector3 zero;
    ExpectVec(*Vec3Normalize(&r, &zero), { 0, 0, 0 }); // no NaN from a zero vector
}

TEST(Vector3, ProjectAndUnprojectWithAViewport)
{
    const Viewport vp { 10, 20, 640, 480, 0.0f, 1.0f };
    const Matrix id = Matrix::Identity();
    Vector3 r;
    // Clip (0, 0) is the centre of the viewport: 10 + 640/2 = 330 and 20 + 480/2 = 260. A null
    // matrix counts as identity.
    ExpectVec(*Vec3Project(&r, Ptr(Vector3(0, 0, 0.5f)), &vp, &id, nullptr, nullptr), { 330, 260, 0.5f });
    ExpectVec(*Vec3Project(&r, Ptr(Vector3(1, 1, 0)), &vp, &id, &id, &id), { 650, 20, 0 }); // y grows downward
    ExpectVec(*Vec3Project(&r, Ptr(Vector3(-1, -1, 1)), &vp, nullptr, nullptr, nullptr), { 10, 500, 1 });

    Matrix proj, view, world;
    MatrixPerspectiveFovLH(&proj, 1.2f, 4.0f / 3.0f, 1.0f, 1000.0f);
    const Vector3 eye(10, 20, -30), at(0, 0, 0), up(0, 1, 0);
    MatrixLookAtLH(&view, &eye, &at, &up);
    MatrixRotationY(&world, 0.5f);
    const Vector3 p(3, -4, 5);
    Vector3 screen, back;
    Vec3Project(&screen, &p, &vp, &proj, &view, &world);
    ASSERT_NE(Vec3Unproject(&back, &screen, &vp, &proj, &view, &world), nullptr);
    // The wider tolerance allows for the error gathered by projecting, inverting the combined
    // matrix and dividing by w twice.
    ExpectVec(back, p, 1e-3f);

    Vector3 many[3] = { p, p, p };
    Vector3 projected[3];
    // The strides are in bytes and the count comes last. Checking the third result shows that both
    // strides carry through to the end.
    Vec3ProjectArray(projected, sizeof(Vector3), many, sizeof(Vector3), &vp, &proj, &view, &world, 3);
    ExpectVec(projected[2], screen);

    // A default-constructed matrix is all zeros and has no inverse, so no point can be recovered.
    Matrix singular;
    EXPECT_EQ(Vec3Unproject(&back, &screen, &vp, &singular, nullptr, nullptr), nullptr);
}

TEST(Quaternion, MatchesTheMatrixRotations)
{
    const Vector3 axis(1, 2, -3);
    Quaternion q;
    Matrix fromQ, direct;
    QuaternionRotationAxis(&q, &axis, 0.9f);
    // The axis is not of unit length, so the function has to normalise it to return a unit
    // quaternion.
    EXPECT_NEAR(QuaternionLength(&q), 1.0f, kEps);
    ExpectMatrix(*MatrixRotationQuaternion(&fromQ, &q), *MatrixRotationAxis(&direct, &axis, 0.9f));

    // Covers no rotation, a pitch of exactly a quarter turn, where yaw and roll turn about the
    // same line, and mixed signs.
    const float angles[][3]
        = { { 0.0f, 0.0f, 0.0f }, { kHalfPi, kHalfPi, kHalfPi }, { 2.0f, -1.1f, 0.3f }, { -0.5f, 1.4f, -2.9f } };
    for (const auto& a : angles) {
        QuaternionRotationYawPitchRoll(&q, a[0], a[1], a[2]);
        ExpectMatrix(*MatrixRotationQuaternion(&fromQ, &q), *MatrixRotationYawPitchRoll(&direct, a[0], a[1], a[2]));
    }
}

TEST(Quaternion, MultiplyAppliesTheFirstRotationFirst)
{
    Quaternion a, b, ab;
    QuaternionRotationYawPitchRoll(&a, 0.3f, 0.0f, 0.0f);
    QuaternionRotationYawPitchRoll(&b, 0.0f, 0.8f, 0.0f);
    // Yaw and pitch do not commute, so a product taken in the other order would fail the matrix
    // comparison.
    QuaternionMultiply(&ab, &a, &b);
    Matrix ma, mb, mab;
    MatrixRotationQuaternion(&ma, &a);
    MatrixRotationQuaternion(&mb, &b);
    ExpectMatrix(*MatrixRotationQuaternion(&mab, &ab), ma * mb);
}

TEST(Quaternion, FromMatrixRoundTripsEveryBranch)
{
    // Angles near a half turn reach the branches for a large x, y or z.
    const float angles[][3] = { { 0.3f, 0.2f, 0.1f }, { 0.0f, 3.0f, 0.0f }, { 3.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 3.0f },
        { kPi, 0.0f, 0.0f }, { 2.5f, -1.2f, 2.8f } };
    for (const auto& a : angles) {
        Matrix m, back;
        MatrixRotationYawPitchRoll(&m, a[0], a[1], a[2]);
        Quaternion q;
        QuaternionRotationMatrix(&q, &m);
        EXPECT_NEAR(QuaternionLength(&q), 1.0f, 1e-4f);
        // Matrices are compared instead of quaternions, because q and -q are equally valid
        // answers. For a turn of 3 radians w is only cos(1.5), about 0.07, too small to divide by
        // with much precision, which is why other branches exist.
        ExpectMatrix(*MatrixRotationQuaternion(&back, &q), m, 1e-4f);
    }
}

TEST(Quaternion, SlerpTakesTheShorterArc)
{
    Quaternion id, quarter, r;
    QuaternionIdentity(&id);
    const Vector3 y(0, 1, 0);
    QuaternionRotationAxis(&quarter, &y, kHalfPi);

    // Half of a 90-degree turn is 45 degrees, and a quaternion stores half the angle, hence pi /
    // 8.
    const float s = std::sin(kPi / 8.0f), c = std::cos(kPi / 8.0f);
    ExpectQuat(*QuaternionSlerp(&r, &id, &quarter, 0.5f), { 0, s, 0, c });

    // Its dot product with the identity is negative, so one end has to be negated before blending.
    // The expected sign shows that it is the second.
    const Quaternion flipped = -quarter; // same rotation, other sign: still the short way
    ExpectQuat(*QuaternionSlerp(&r, &id, &flipped, 0.5f), { 0, s, 0, c });

    // Twice the quarter turn is a half turn about y, with w = cos(90 degrees) = 0.
    ExpectQuat(*QuaternionSlerp(&r, &id, &quarter, 2.0f), { 0, 1, 0, 0 }); // t is not clamped
    ExpectQuat(*QuaternionSlerp(&r, &id, &quarter, 0.0f), id);

    const Quaternion nearly(0.0f, 0.0001f, 0.0f, 1.0f); // too close for the arc formula: blends linearly
    QuaternionSlerp(&r, &id, &nearly, 0.5f);
    // The arc formula divides by the sine of the angle between the inputs, which is nearly zero
    // here and could give infinity or NaN.
    EXPECT_TRUE(std::isfinite(r.w));
    EXPECT_NEAR(r.y, 0.00005f, 1e-7f);
}

TEST(Quaternion, AxisAngleNormalizeAndConjugate)
{
    const Vector3 axis(0, 0, 2);
    Quaternion q;
    QuaternionRotationAxis(&q, &axis, 1.0f);
    Vector3 gotAxis;
    float angle = 0.0f;
    QuaternionToAxisAngle(&q, &gotAxis, &angle);
    EXPECT_NEAR(angle, 1.0f, kEps);
    // The axis comes back as the quaternion's x, y, z unchanged, thus with length sin(angle / 2)
    // and not 1. A caller that needs a unit axis has to normalise it.
    ExpectVec(gotAxis, { 0, 0, std::sin(0.5f) });

    Quaternion n;
    ExpectQuat(*QuaternionNormalize(&n, Ptr(Quaternion(0, 3, 0, 4))), { 0, 0.6f, 0, 0.8f });
    // A zero quaternion stays zero instead of being divided by its length.
    ExpectQuat(*QuaternionNormalize(&n, Ptr(Quaternion())), { 0, 0, 0, 0 });

    Quaternion inv, prod;
    // The conjugate undoes a rotation only for a unit quaternion, which q is because the axis was
    // normalised.
    QuaternionConjugate(&inv, &q);
    QuaternionMultiply(&prod, &q, &inv);
    ExpectQuat(prod, { 0, 0, 0, 1 });
}

TEST(Plane, FromPointsFollowsTheWindingOrder)
{
    Plane p;
    // The normal is (p2 - p1) x (p3 - p1), here (0, 1, 0) x (1, 0, 0) = (0, 0, -1), and d =
    // -(normal . p1) = 5.
    PlaneFromPoints(&p, Ptr(Vector3(0, 0, 5)), Ptr(Vector3(0, 1, 5)), Ptr(Vector3(1, 0, 5)));
    EXPECT_NEAR(p.a, 0.0f, kEps);
    EXPECT_NEAR(p.b, 0.0f, kEps);
    EXPECT_NEAR(p.c, -1.0f, kEps);
    EXPECT_NEAR(p.d, 5.0f, kEps);
    EXPECT_NEAR(PlaneDotCoord(&p, Ptr(Vector3(0, 0, 0))), 5.0f, kEps); // the origin is on the normal's side

    // Swapping the last two points reverses the winding and with it the sign of both normal and d.
    PlaneFromPoints(&p, Ptr(Vector3(0, 0, 5)), Ptr(Vector3(1, 0, 5)), Ptr(Vector3(0, 1, 5)));
    EXPECT_NEAR(p.c, 1.0f, kEps);
    EXPECT_NEAR(p.d, -5.0f, kEps);
}

TEST(Plane, NormalizeDotAndIntersect)
{
    Plane p;
    PlaneNormalize(&p, Ptr(Plane(0, 2, 0, -4)));
    // The distance term is divided by the normal's length along with the normal: -4 / 2 = -2.
    EXPECT_EQ(p, Plane(0, 1, 0, -2));
    EXPECT_EQ(*PlaneNormalize(&p, Ptr(Plane(0, 0, 0, 3))), Plane()); // zero normal
    PlaneFromPointNormal(&p, Ptr(Vector3(0, 2, 0)), Ptr(Vector3(0, 1, 0)));
    // The plane is y = 2. A point at height 5 gives 5 - 2 = 3; a direction ignores d and gives 5,
    // as does a 4D vector with w = 0.
    EXPECT_FLOAT_EQ(PlaneDotCoord(&p, Ptr(Vector3(7, 5, 7))), 3.0f);
    EXPECT_FLOAT_EQ(PlaneDotNormal(&p, Ptr(Vector3(7, 5, 7))), 5.0f);
    EXPECT_FLOAT_EQ(PlaneDot(&p, Ptr(Vector4(7, 5, 7, 0))), 5.0f);

    Vector3 hit(9, 9, 9);
    ASSERT_NE(PlaneIntersectLine(&hit, &p, Ptr(Vector3(1, 4, 3)), Ptr(Vector3(1, 3, 3))), nullptr);
    ExpectVec(hit, { 1, 2, 3 }); // beyond the segment's end: a line, not a segment
    // Both points lie at height 5, so the line is parallel to the plane. The result is null and
    // the earlier hit stays as it was.
    EXPECT_EQ(PlaneIntersectLine(&hit, &p, Ptr(Vector3(0, 5, 0)), Ptr(Vector3(1, 5, 0))), nullptr);
    ExpectVec(hit, { 1, 2, 3 });

    // Moving a plane: transform by the inverse transpose.
    Matrix t, it;
    MatrixTranslation(&t, 0, 10, 0);
    MatrixInverse(&it, nullptr, &t);
    MatrixTranspose(&it, &it);
    // The plane moves up by 10 in place, from y = 2 to y = 12, so a point at height 12 lies on it.
    PlaneTransform(&p, &p, &it);
    EXPECT_NEAR(PlaneDotCoord(&p, Ptr(Vector3(0, 12, 0))), 0.0f, kEps);
}

TEST(IntersectTri, ReportsBarycentricsAndDistance)
{
    const Vector3 p0(0, 0, 5), p1(1, 0, 5), p2(0, 1, 5);
    struct Case {
        Vector3 pos, dir;
        bool hit;
        // u weighs p1 and v weighs p2, so the hit point is p0 + u * (p1 - p0) + v * (p2 - p0). For
        // this triangle that makes u and v the x and y of the hit.
        float u, v, dist;
    };
    const Case cases[] = {
        { { 0.25f, 0.5f, 0 }, { 0, 0, 2 }, true, 0.25f, 0.5f, 2.5f }, // dist in units of the direction's length
        { { 0.5f, 0.5f, 0 }, { 0, 0, 1 }, true, 0.5f, 0.5f, 5.0f }, // on the long edge
        { { 0, 0, 0 }, { 0, 0, 1 }, true, 0.0f, 0.0f, 5.0f }, // on a vertex
        { { 0.25f, 0.25f, 10 }, { 0, 0, -1 }, true, 0.25f, 0.25f, 5.0f }, // from behind: both faces count
        { { 0.6f, 0.6f, 0 }, { 0, 0, 1 }, false, 0, 0, 0 }, { { -0.1f, 0.5f, 0 }, { 0, 0, 1 }, false, 0, 0, 0 },
        { { 0.25f, 0.25f, 0 }, { 0, 0, -1 }, false, 0, 0, 0 }, // behind the ray's start
        { { 0.25f, 0.25f, 0 }, { 1, 0, 0 }, false, 0, 0, 0 }, // parallel
    };
    for (const Case& c : cases) {
        // Starts at -1, a value no hit can produce, so a write on a miss shows up.
        float u = -1, v = -1, dist = -1;
        const bool hit = IntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &dist);
        EXPECT_EQ(hit, c.hit) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
        // Values are compared only when both sides agree on a hit; a disagreement has been
        // reported already.
        if (hit && c.hit) {
            EXPECT_NEAR(u, c.u, kEps);
            EXPECT_NEAR(v, c.v, kEps);
            EXPECT_NEAR(dist, c.dist, kEps);
        } else if (!hit) {
            EXPECT_EQ(dist, -1.0f); // outputs untouched on a miss
        }
    }
    const Vector3 same(0, 0, 5), pos(0, 0, 0), dir(0, 0, 1);
    // Three equal corners span no area, so the answer is a miss and not a division by zero. The
    // outputs may be null here.
    EXPECT_FALSE(IntersectTri(&same, &same, &same, &pos, &dir, nullptr, nullptr, nullptr));
}

TEST(HalfFloat, ConvertsWithRoundingToNearestEven)
{
    struct Case {
        float in;
        uint16_t out;
    };
    // 65520 lies halfway between 65504 and 65536, the next step, and so becomes infinity. 2^-25 is
    // halfway between 0 and the smallest half and goes to the even 0, while 3 * 2^-26 is three
    // quarters of the way and rounds up to 0x0001.
    const Case cases[] = {
        { 0.0f, 0x0000 },
        { -0.0f, 0x8000 },
        { 1.0f, 0x3C00 },
        { -2.0f, 0xC000 },
        { 0.5f, 0x3800 },
        { 65504.0f, 0x7BFF },
        { 65520.0f, 0x7C00 },
        { 1.0e6f, 0x7C00 },
        { 1.0f / 3.0f, 0x3555 },
        { std::ldexp(1.0f, -24), 0x0001 },
        { std::ldexp(1.0f, -25), 0x0000 },
        { std::ldexp(3.0f, -26), 0x0001 },
        { std::ldexp(1.0f, -14), 0x0400 },
        { 1.0e-10f, 0x0000 },
        { 1.0f + std::ldexp(1.0f, -11), 0x3C00 }, // tie goes to the even neighbour
        { INFINITY, 0x7C00 },
        { -INFINITY, 0xFC00 },
    };
    // Bit patterns are compared, so the sign of a negative zero counts.
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.in), c.out) << c.in;

    const float values[] = { 0.0f, 1.0f, -3.5f, 65504.0f, std::ldexp(1.0f, -24), std::ldexp(5.0f, -20), 0.1f };
    uint16_t halves[7];
    float back[7];
    Float32To16Array(halves, values, 7);
    Float16To32Array(back, halves, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(back[i], values[i], std::fabs(values[i]) * 1e-3f) << i;
    // NaN never equals itself, so it needs its own check.
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN))));
}

TEST(ColorValue, PacksAsArgb)
{
    // 0.5 * 255 = 127.5 rounds up to 128, which is 0x80 in the green byte.
    EXPECT_EQ(ColorValue(1.0f, 0.5f, 0.0f, 1.0f).ToArgb(), 0xFFFF8000u);
    // Red 2.0 is held at 255, and both the negative green and the NaN blue become 0.
    EXPECT_EQ(ColorValue(2.0f, -1.0f, NAN, 0.0f).ToArgb(), 0x00FF0000u); // out of range clamps
    const ColorValue c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_EQ(c.b, 0.0f);
    // Dividing by 255 and packing again must return the very same bytes.
    EXPECT_EQ(c.ToArgb(), 0x80FF4000u);
}
