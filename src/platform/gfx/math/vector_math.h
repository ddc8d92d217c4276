// Vector, matrix, quaternion and plane math of the renderer and of every subsystem that places things in space.
//
// Conventions, shared by all functions here and relied on by stored data and by the shaders:
// - row vectors: a point p becomes p * M; a chain "child then parent" is child * parent;
// - a matrix is 4 x 4 floats, row-major, m[row][col] also named _11.._44; the translation is the last row
//   (_41, _42, _43);
// - left-handed spaces; projections map view depth to clip z in [0, 1];
// - angles in radians; a positive rotation about an axis turns counter-clockwise when looking from the
//   positive end of the axis toward the origin, in a left-handed space.
//
// The free functions take the result pointer first and return it (null where they report a failure), so that
// calls can be chained; the result may be the same object as an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace gfx {

struct Vector2 {
    float x = 0.0f, y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_)
        : x(x_)
        , y(y_)
    { }

    Vector2& operator+=(const Vector2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vector2& operator*=(float f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    Vector2& operator/=(float f)
    {
        x /= f;
        y /= f;
        return *this;
    }
    constexpr Vector2 operator-() const { return { -x, -y }; }
    constexpr Vector2 operator+(const Vector2& v) const { return { x + v.x, y + v.y }; }
    constexpr Vector2 operator-(const Vector2& v) const { return { x - v.x, y - v.y }; }
    constexpr Vector2 operator*(float f) const { return { x * f, y * f }; }
    constexpr Vector2 operator/(float f) const { return { x / f, y / f }; }
    constexpr bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    float* data() { return &x; }
    const float* data() const { return &x; }
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_)
        : x(x_)
        , y(y_)
        , z(z_)
    { }

    Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    Vector3& operator/=(float f)
    {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }
    constexpr Vector3 operator-() const { return { -x, -y, -z }; }
    constexpr Vector3 operator+(const Vector3& v) const { return { x + v.x, y + v.y, z + v.z }; }
    constexpr Vector3 operator-(const Vector3& v) const { return { x - v.x, y - v.y, z - v.z }; }
    constexpr Vector3 operator*(float f) const { return { x * f, y * f, z * f }; }
    constexpr Vector3 operator/(float f) const { return { x / f, y / f, z / f }; }
    constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    float* data() { return &x; }
    const float* data() const { return &x; }
};

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    { }
    constexpr Vector4(const Vector3& v, float w_)
        : x(v.x)
        , y(v.y)
        , z(v.z)
        , w(w_)
    { }

    Vector4& operator+=(const Vector4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    Vector4& operator-=(const Vector4& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    Vector4& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    Vector4& operator/=(float f)
    {
        x /= f;
        y /= f;
        z /= f;
        w /= f;
        return *this;
    }
    constexpr Vector4 operator-() const { return { -x, -y, -z, -w }; }
    constexpr Vector4 operator+(const Vector4& v) const { return { x + v.x, y + v.y, z + v.z, w + v.w }; }
    constexpr Vector4 operator-(const Vector4& v) const { return { x - v.x, y - v.y, z - v.z, w - v.w }; }
    constexpr Vector4 operator*(float f) const { return { x * f, y * f, z * f, w * f }; }
    constexpr Vector4 operator/(float f) const { return { x / f, y / f, z / f, w / f }; }
    constexpr bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    float* data() { return &x; }
    const float* data() const { return &x; }
};

// Rotation quaternion (x, y, z) = axis * sin(angle / 2), w = cos(angle / 2).
struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    { }

    constexpr Quaternion operator+(const Quaternion& q) const { return { x + q.x, y + q.y, z + q.z, w + q.w }; }
    constexpr Quaternion operator-(const Quaternion& q) const { return { x - q.x, y - q.y, z - q.z, w - q.w }; }
    constexpr Quaternion operator*(float f) const { return { x * f, y * f, z * f, w * f }; }
    constexpr Quaternion operator-() const { return { -x, -y, -z, -w }; }
    constexpr bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    float* data() { return &x; }
    const float* data() const { return &x; }
};

// Plane a*x + b*y + c*z + d = 0; (a, b, c) is the normal.
struct Plane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(float a_, float b_, float c_, float d_)
        : a(a_)
        , b(b_)
        , c(c_)
        , d(d_)
    { }

    constexpr bool operator==(const Plane& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    float* data() { return &a; }
    const float* data() const { return &a; }
};

// Colour as four floats, nominally 0..1.
struct ColorValue {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr ColorValue() = default;
    constexpr ColorValue(float r_, float g_, float b_, float a_)
        : r(r_)
        , g(g_)
        , b(b_)
        , a(a_)
    { }
    // From a packed 0xAARRGGBB colour.
    explicit ColorValue(uint32_t argb);

    // Packed 0xAARRGGBB; each channel clamped to 0..1 and scaled to 0..255 with rounding.
    uint32_t ToArgb() const;

    constexpr bool operator==(const ColorValue& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    float* data() { return &r; }
    const float* data() const { return &r; }
};

struct Matrix {
    // The anonymous struct aliases m; GCC and Clang define reading either member of the union.
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };

    // All zero.
    Matrix()
        : m {}
    { }
    Matrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31, float m32,
        float m33, float m34, float m41, float m42, float m43, float m44);
    // From 16 floats in row order.
    explicit Matrix(const float* values);

    static Matrix Identity();

    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    // this * other (this first, then other).
    Matrix operator*(const Matrix& other) const;
    Matrix& operator*=(const Matrix& other);
    bool operator==(const Matrix& other) const;
    float* data() { return &m[0][0]; }
    const float* data() const { return &m[0][0]; }
};

// Screen rectangle and depth range of a render target, as the device uses it (the device's own viewport type).
struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

static_assert(sizeof(Vector2) == 8);
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Vector4) == 16);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Plane) == 16);
static_assert(sizeof(ColorValue) == 16);
static_assert(sizeof(Matrix) == 64);
static_assert(sizeof(Viewport) == 24);
static_assert(std::is_trivially_copyable_v<Matrix> && std::is_standard_layout_v<Matrix>);
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_standard_layout_v<Vector3>);

// ---- Vector2

float Vec2Length(const Vector2* v);
float Vec2Dot(const Vector2* a, const Vector2* b);
// A zero vector stays zero.
Vector2* Vec2Normalize(Vector2* out, const Vector2* v);
Vector2* Vec2Lerp(Vector2* out, const Vector2* a, const Vector2* b, float t);

// ---- Vector3

Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s);
float Vec3Dot(const Vector3* a, const Vector3* b);
// a x b = (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b);
float Vec3Length(const Vector3* v);
float Vec3LengthSq(const Vector3* v);
// A zero vector stays zero.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v);
// a + (b - a) * t, t not clamped.
Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t);
// Component-wise maximum / minimum.
Vector3* Vec3Maximize(Vector3* out, const Vector3* a, const Vector3* b);
Vector3* Vec3Minimize(Vector3* out, const Vector3* a, const Vector3* b);
// a + f (b - a) + g (c - a).
Vector3* Vec3BaryCentric(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c, float f, float g);
// (x, y, z, 1) * m.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m);
// (x, y, z, 1) * m, divided by the resulting w (no check for w = 0).
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m);
// (x, y, z, 0) * m: a direction, without translation.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m);
// Object space to screen: world * view * projection (a null matrix counts as identity), divide by w, then the
// viewport mapping (x right, y down, z into minZ..maxZ). A null viewport leaves clip coordinates.
Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
    const Matrix* view, const Matrix* world);
// The inverse of Vec3Project; null (out untouched) when the combined matrix has no inverse.
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
    const Matrix* view, const Matrix* world);
// Vec3Project over count vectors placed outStride / inStride bytes apart.
Vector3* Vec3ProjectArray(Vector3* out, size_t outStride, const Vector3* v, size_t inStride, const Viewport* viewport,
    const Matrix* projection, const Matrix* view, const Matrix* world, size_t count);

// ---- Vector4

float Vec4Dot(const Vector4* a, const Vector4* b);
float Vec4Length(const Vector4* v);
Vector4* Vec4Normalize(Vector4* out, const Vector4* v);
Vector4* Vec4Lerp(Vector4* out, const Vector4* a, const Vector4* b, float t);
// v * m.
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m);

// ---- Matrix

Matrix* MatrixIdentity(Matrix* out);
bool MatrixIsIdentity(const Matrix* m);
// a * b: a applied first, then b.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
float MatrixDeterminant(const Matrix* m);
// Returns null and leaves out untouched when m is singular (determinant 0); the determinant is written to
// determinant when given, also on failure.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m);
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z);
Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz);
// Identity with _22 = cos, _23 = sin, _32 = -sin, _33 = cos.
Matrix* MatrixRotationX(Matrix* out, float angle);
// Identity with _11 = cos, _13 = -sin, _31 = sin, _33 = cos: (1, 0, 0) turns to (cos, 0, -sin).
Matrix* MatrixRotationY(Matrix* out, float angle);
// Identity with _11 = cos, _12 = sin, _21 = -sin, _22 = cos.
Matrix* MatrixRotationZ(Matrix* out, float angle);
// About an axis through the origin; the axis need not be of unit length.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle);
// Roll about Z first, then pitch about X, then yaw about Y: Rz(roll) * Rx(pitch) * Ry(yaw).
Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll);
// The rotation of a unit quaternion.
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q);
// View matrix: z axis = normalise(at - eye), x axis = normalise(up x z), y axis = z x x.
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// The same with z axis = normalise(eye - at).
Matrix* MatrixLookAtRH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// Vertical field of view fovY, aspect = width / height; clip z 0 at zNear and 1 at zFar.
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zNear, float zFar);
// View volume of width x height at zNear.
Matrix* MatrixPerspectiveLH(Matrix* out, float width, float height, float zNear, float zFar);
Matrix* MatrixPerspectiveOffCenterLH(
    Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar);
Matrix* MatrixOrthoLH(Matrix* out, float width, float height, float zNear, float zFar);
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar);
// Mirror about a plane (normalised first).
Matrix* MatrixReflect(Matrix* out, const Plane* plane);

// ---- Quaternion

Quaternion* QuaternionIdentity(Quaternion* out);
float QuaternionDot(const Quaternion* a, const Quaternion* b);
float QuaternionLength(const Quaternion* q);
// A zero quaternion stays zero.
Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q);
Quaternion* QuaternionConjugate(Quaternion* out, const Quaternion* q);
// The rotation a followed by b (so that the matrix of the result is matrix(a) * matrix(b)).
Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b);
// From the rotation part of m (assumed orthonormal).
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m);
// About an axis (normalised here) by angle.
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle);
// The same rotation as MatrixRotationYawPitchRoll.
Quaternion* QuaternionRotationYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll);
// Spherical interpolation along the shorter arc; t is not clamped. Near-equal inputs blend linearly.
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* a, const Quaternion* b, float t);
// axis = (x, y, z) as stored (not normalised), angle = 2 acos(w).
void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle);

// ---- Plane

// a*x + b*y + c*z + d*w.
float PlaneDot(const Plane* p, const Vector4* v);
// Signed distance for a normalised plane: a*x + b*y + c*z + d.
float PlaneDotCoord(const Plane* p, const Vector3* v);
// a*x + b*y + c*z.
float PlaneDotNormal(const Plane* p, const Vector3* v);
// All four values divided by the length of (a, b, c); a plane with a zero normal becomes all zeros.
Plane* PlaneNormalize(Plane* out, const Plane* p);
// Through point with the given normal: d = -dot(point, normal).
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal);
// Through three points, normal = normalise((b - a) x (c - a)): the points run clockwise seen from the side
// the normal points to, in a left-handed space.
Plane* PlaneFromPoints(Plane* out, const Vector3* a, const Vector3* b, const Vector3* c);
// Where the line through a and b meets the plane; null (out untouched) when the line is parallel to it.
Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* a, const Vector3* b);
// (a, b, c, d) * m; to move a plane by a transform, pass the inverse transpose of that transform.
Plane* PlaneTransform(Plane* out, const Plane* p, const Matrix* m);

// ---- Intersection

// Ray pos + t * dir against the triangle p0, p1, p2, both faces. On a hit, the point is
// p0 + u (p1 - p0) + v (p2 - p0) and dist = t (in units of dir's length); the outputs are written only on a hit.
// Edges and vertices count as hits; the ray starts at pos (t >= 0).
bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* rayPos, const Vector3* rayDir,
    float* u, float* v, float* dist);

// ---- Half floats

// IEEE 754 binary16, rounded to nearest even; too large values become infinity.
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t value);
uint16_t* Float32To16Array(uint16_t* out, const float* in, size_t count);
float* Float16To32Array(float* out, const uint16_t* in, size_t count);

} // namespace gfx
