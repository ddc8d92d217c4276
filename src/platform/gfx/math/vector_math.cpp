/*
 * Vector, matrix, quaternion and plane arithmetic for the renderer, with ray-triangle intersection
 * and half-float conversion. Vectors are rows multiplied from the left, so in a product the left
 * matrix acts first and a translation sits in the fourth row. Functions that read and write a
 * single vector, quaternion, plane or matrix build the result before storing it, so out may also
 * be an input. Most return out to allow chaining; those that can fail return null and leave out
 * untouched. Angles are in radians, and no state is kept between calls.
 */
#include "platform/gfx/math/vector_math.h"

#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 becomes 127.5 + 0.5 = 128.
uint8_t ChannelToByte(float value)
{
    if (!(value > 0.0f)) // also NaN
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

} // namespace

// ---- Types

ColorValue::ColorValue(uint32_t argb)
    : r(static_cast<float>((argb >> 16) & 0xFF) / 255.0f)
    , g(static_cast<float>((argb >> 8) & 0xFF) / 255.0f)
    , b(static_cast<float>(argb & 0xFF) / 255.0f)
    , a(static_cast<float>((argb >> 24) & 0xFF) / 255.0f)
{ }

// Packs alpha into the top byte, then red, green and blue: r = 1, g = 0.5, b = 0, a = 1 gives
// 0xFFFF8000. A colour unpacked by the constructor above packs back to the same value, because of
// the rounding in ChannelToByte.
uint32_t ColorValue::ToArgb() const
{
    return (uint32_t(ChannelToByte(a)) << 24) | (uint32_t(ChannelToByte(r)) << 16) | (uint32_t(ChannelToByte(g)) << 8)
        | uint32_t(ChannelToByte(b));
}

Matrix::Matrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
    float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : m { { m11, m12, m13, m14 }, { m21, m22, m23, m24 }, { m31, m32, m33, m34 }, { m41, m42, m43, m44 } }
{ }

// values must point to 16 floats, row after row.
Matrix::Matrix(const float* values)
    : m {}
{
    std::memcpy(m, values, sizeof(m));
}

Matrix Matrix::Identity()
{
    Matrix r;
    MatrixIdentity(&r);
    return r;
}

// With row vectors the product applies this matrix first and other second.
Matrix Matrix::operator*(const Matrix& other) const
{
    Matrix r;
    MatrixMultiply(&r, this, &other);
    return r;
}

// Passing this as both input and output works because MatrixMultiply fills a temporary first.
Matrix& Matrix::operator*=(const Matrix& other)
{
    MatrixMultiply(this, this, &other);
    return *this;
}

// Compares exactly, without a tolerance: results that differ by rounding are unequal, and a matrix
// holding a NaN is not even equal to itself.
bool Matrix::operator==(const Matrix& other) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != other.m[i][j])
                return false;
    return true;
}

// ---- Vector2

float Vec2Length(const Vector2* v)
{
    return std::sqrt(v->x * v->x + v->y * v->y);
}

float Vec2Dot(const Vector2* a, const Vector2* b)
{
    return a->x * b->x + a->y * b->y;
}

// (3, 4) has length 5 and becomes (0.6, 0.8). A zero length yields the default vector instead of a
// division by zero.
Vector2* Vec2Normalize(Vector2* out, const Vector2* v)
{
    const float len = Vec2Length(v);
    if (len == 0.0f) {
        *out = Vector2();
        return out;
    }
    *out = Vector2(v->x / len, v->y / len);
    return out;
}

// t is not clamped: 0 gives a, 1 gives b up to rounding, and values outside 0..1 continue along
// the line.
Vector2* Vec2Lerp(Vector2* out, const Vector2* a, const Vector2* b, float t)
{
    *out = Vector2(a->x + t * (b->x - a->x), a->y + t * (b->y - a->y));
    return out;
}

// ---- Vector3

Vector3* Vec3Add(Vector3* out, const Vector3* a, const Vector3* b)
{
    *out = Vector3(a->x + b->x, a->y + b->y, a->z + b->z);
    return out;
}

Vector3* Vec3Subtract(Vector3* out, const Vector3* a, const Vector3* b)
{
    *out = Vector3(a->x - b->x, a->y - b->y, a->z - b->z);
    return out;
}

Vector3* Vec3Scale(Vector3* out, const Vector3* v, float s)
{
    *out = Vector3(v->x * s, v->y * s, v->z * s);
    return out;
}

float Vec3Dot(const Vector3* a, const Vector3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// The order of the operands sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them
// gives (0,0,-1).
Vector3* Vec3Cross(Vector3* out, const Vector3* a, const Vector3* b)
{
    *out = Vector3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    return out;
}

// Saves the square root where lengths are merely compared.
float Vec3LengthSq(const Vector3* v)
{
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

float Vec3Length(const Vector3* v)
{
    return std::sqrt(Vec3LengthSq(v));
}

// The zero test also catches vectors so short that their squares underflow to zero; they yield the
// default vector as well.
Vector3* Vec3Normalize(Vector3* out, const Vector3* v)
{
    const float len = Vec3Length(v);
    if (len == 0.0f) {
        *out = Vector3();
        return out;
    }
    *out = Vector3(v->x / len, v->y / len, v->z / len);
    return out;
}

Vector3* Vec3Lerp(Vector3* out, const Vector3* a, const Vector3* b, float t)
{
    *out = Vector3(a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
    return out;
}

// Works per component, so the result may be neither input. Where the comparison is false, as with
// a NaN on either side, b's component is taken.
Vector3* Vec3Maximize(Vector3* out, const Vector3* a, const Vector3* b)
{
    *out = Vector3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
    return out;
}

Vector3* Vec3Minimize(Vector3* out, const Vector3* a, const Vector3* b)
{
    *out = Vector3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
    return out;
}

// The weights are 1 - f - g for a, f for b and g for c, so f = g = 0 gives a and f = 1, g = 0
// gives b. The u and v of IntersectTri fit f and g.
Vector3* Vec3BaryCentric(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c, float f, float g)
{
    *out = Vector3(a->x + f * (b->x - a->x) + g * (c->x - a->x), a->y + f * (b->y - a->y) + g * (c->y - a->y),
        a->z + f * (b->z - a->z) + g * (c->z - a->z));
    return out;
}

// Treats v as a point with w = 1, which is why the fourth row is added unscaled. The resulting w
// is kept for the caller to divide by.
Vector4* Vec3Transform(Vector4* out, const Vector3* v, const Matrix* m)
{
    const float x = v->x, y = v->y, z = v->z;
    *out = Vector4(x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
        x * m->_13 + y * m->_23 + z * m->_33 + m->_43, x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
    return out;
}

// Divides by the transformed w, which turns a perspective result into normalised coordinates. For
// an affine matrix w is 1 and the division changes nothing.
Vector3* Vec3TransformCoord(Vector3* out, const Vector3* v, const Matrix* m)
{
    Vector4 r;
    Vec3Transform(&r, v, m);
    *out = Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// Treats v as a direction with w = 0, so translation has no effect. The result is not
// renormalised, and scaling in m changes its length.
Vector3* Vec3TransformNormal(Vector3* out, const Vector3* v, const Matrix* m)
{
    const float x = v->x, y = v->y, z = v->z;
    *out = Vector3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
        x * m->_13 + y * m->_23 + z * m->_33);
    return out;
}

namespace {

// world * view * projection, null factors skipped.
Matrix CombineWorldViewProjection(const Matrix* projection, const Matrix* view, const Matrix* world)
{
    // Starting from identity lets a null factor drop out; the multiplication order must stay
    // world, view, projection for row vectors.
    Matrix m = Matrix::Identity();
    if (world)
        m = *world;
    if (view)
        m *= *view;
    if (projection)
        m *= *projection;
    return m;
}

Vector3* ProjectWith(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix& m)
{
    Vector3 r;
    Vec3TransformCoord(&r, v, &m);
    if (viewport) {
        // Maps -1..1 to the viewport, with y flipped because screen rows run downwards. In an 800
        // x 600 viewport at the origin, (0, 0) lands on (400, 300) and (-1, 1) on (0, 0).
        r.x = static_cast<float>(viewport->x) + (1.0f + r.x) * static_cast<float>(viewport->width) * 0.5f;
        r.y = static_cast<float>(viewport->y) + (1.0f - r.y) * static_cast<float>(viewport->height) * 0.5f;
        r.z = viewport->minZ + r.z * (viewport->maxZ - viewport->minZ);
    }
    *out = r;
    return out;
}

} // namespace

Vector3* Vec3Project(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
    const Matrix* view, const Matrix* world)
{
    return ProjectWith(out, v, viewport, CombineWorldViewProjection(projection, view, world));
}

// Undoes Vec3Project in reverse: first the viewport mapping, then the inverse of the combined
// matrix. Returns null when that matrix cannot be inverted.
Vector3* Vec3Unproject(Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection,
    const Matrix* view, const Matrix* world)
{
    Matrix m = CombineWorldViewProjection(projection, view, world);
    if (!MatrixInverse(&m, nullptr, &m))
        return nullptr;
    Vector3 r = *v;
    if (viewport) {
        // The inverse of the mapping in ProjectWith, so the two must change together: in a
        // viewport 800 wide at x = 0, pixel 400 goes back to 2 * 400 / 800 - 1 = 0.
        r.x = 2.0f * (r.x - static_cast<float>(viewport->x)) / static_cast<float>(viewport->width) - 1.0f;
        r.y = 1.0f - 2.0f * (r.y - static_cast<float>(viewport->y)) / static_cast<float>(viewport->height);
        r.z = (r.z - viewport->minZ) / (viewport->maxZ - viewport->minZ);
    }
    return Vec3TransformCoord(out, &r, &m);
}

// Combines the matrices once for the whole array. The strides are in bytes, so positions inside
// larger vertex structures can be projected.
Vector3* Vec3ProjectArray(Vector3* out, size_t outStride, const Vector3* v, size_t inStride, const Viewport* viewport,
    const Matrix* projection, const Matrix* view, const Matrix* world, size_t count)
{
    const Matrix m = CombineWorldViewProjection(projection, view, world);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    auto* src = reinterpret_cast<const unsigned char*>(v);
    for (size_t i = 0; i < count; ++i) {
        Vector3 in;
        // Copying through a local avoids any alignment demand on the strides, and lets the output
        // overwrite the input when both use the same start and stride.
        std::memcpy(&in, src + i * inStride, sizeof(in));
        Vector3 r;
        ProjectWith(&r, &in, viewport, m);
        std::memcpy(dst + i * outStride, &r, sizeof(r));
    }
    return out;
}

// ---- Vector4

float Vec4Dot(const Vector4* a, const Vector4* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float Vec4Length(const Vector4* v)
{
    return std::sqrt(Vec4Dot(v, v));
}

// The length includes w, so this is not a substitute for dividing by w.
Vector4* Vec4Normalize(Vector4* out, const Vector4* v)
{
    const float len = Vec4Length(v);
    if (len == 0.0f) {
        *out = Vector4();
        return out;
    }
    *out = *v / len;
    return out;
}

Vector4* Vec4Lerp(Vector4* out, const Vector4* a, const Vector4* b, float t)
{
    *out = *a + (*b - *a) * t;
    return out;
}

// Uses v's own w, so it covers points (w = 1), directions (w = 0) and, through PlaneTransform,
// planes.
Vector4* Vec4Transform(Vector4* out, const Vector4* v, const Matrix* m)
{
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    *out = Vector4(x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41, x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
        x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43, x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
    return out;
}

// ---- Matrix

Matrix* MatrixIdentity(Matrix* out)
{
    *out = Matrix();
    // Sets just the diagonal and counts on a default Matrix being zero elsewhere.
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// An exact test: a matrix that is identity up to rounding, such as a rotation times its inverse,
// may fail it.
bool MatrixIsIdentity(const Matrix* m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

// Transforming by the result equals transforming by a and then by b. The temporary is needed
// because callers such as operator*= pass out as an input too.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j]
                = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

namespace {

// Cofactor expansion; c receives the adjugate (transposed cofactors) in row order.
float Adjugate(const Matrix* mat, float c[16])
{
    const float* m = mat->data();
    // These first four values are the cofactors of row 0 of m, stored down column 0 of c. The same
    // swap holds throughout: the cofactor of row i, column j goes to c[j * 4 + i], so no separate
    // transpose is needed.
    c[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14]
        + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    c[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14]
        - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    c[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11]
        - m[12] * m[7] * m[9];
    c[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13]
        - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    c[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14]
        - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    c[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14]
        + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    c[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13]
        - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    c[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13]
        + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    c[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7]
        - m[13] * m[3] * m[6];
    c[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7]
        + m[12] * m[3] * m[6];
    c[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7]
        - m[12] * m[3] * m[5];
    c[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6]
        + m[12] * m[2] * m[5];
    c[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7]
        + m[9] * m[3] * m[6];
    c[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7]
        - m[8] * m[3] * m[6];
    c[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7]
        + m[8] * m[3] * m[5];
    c[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6]
        - m[8] * m[2] * m[5];
    // Row 0 of the matrix times column 0 of the adjugate is the determinant, so it comes almost
    // free with the cofactors.
    return m[0] * c[0] + m[1] * c[4] + m[2] * c[8] + m[3] * c[12];
}

} // namespace

float MatrixDeterminant(const Matrix* m)
{
    float c[16];
    return Adjugate(m, c);
}

// Scales the adjugate by 1 / det. For a uniform scaling by 2 the determinant is 8 and the first
// cofactor 4, giving 4 / 8 = 0.5.
Matrix* MatrixInverse(Matrix* out, float* determinant, const Matrix* m)
{
    float c[16];
    const float det = Adjugate(m, c);
    // Written before the singularity test, so the caller gets the value even when null is
    // returned.
    if (determinant)
        *determinant = det;
    // Refuses exactly zero, infinite and NaN determinants. A nearly singular matrix still passes
    // and gives very large elements.
    if (det == 0.0f || !std::isfinite(det))
        return nullptr;
    const float inv = 1.0f / det;
    for (float& v : c)
        v *= inv;
    *out = Matrix(c);
    return out;
}

// Without the temporary a transpose in place would overwrite elements it has yet to read.
Matrix* MatrixTranspose(Matrix* out, const Matrix* m)
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// The offset goes into the fourth row, where Vec3TransformCoord adds it and Vec3TransformNormal
// ignores it.
Matrix* MatrixTranslation(Matrix* out, float x, float y, float z)
{
    MatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

Matrix* MatrixScaling(Matrix* out, float sx, float sy, float sz)
{
    *out = Matrix();
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    out->_44 = 1.0f;
    return out;
}

// Row 2 is the image of the Y axis, (0, c, s), so a positive quarter turn takes +Y to +Z.
Matrix* MatrixRotationX(Matrix* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MatrixIdentity(out);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

// A positive quarter turn takes +Z to +X, as row 3 becomes (1, 0, 0). The signs therefore sit
// opposite to those of the X and Z rotations.
Matrix* MatrixRotationY(Matrix* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

// A positive quarter turn takes +X to +Y.
Matrix* MatrixRotationZ(Matrix* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MatrixIdentity(out);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

// The axis may have any non-zero length, since it is normalised first; the terms below hold for a
// unit axis. With (0, 0, 1) they reduce to MatrixRotationZ.
Matrix* MatrixRotationAxis(Matrix* out, const Vector3* axis, float angle)
{
    Vector3 n;
    Vec3Normalize(&n, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    MatrixIdentity(out);
    out->_11 = t * n.x * n.x + c;
    out->_12 = t * n.x * n.y + s * n.z;
    out->_13 = t * n.x * n.z - s * n.y;
    out->_21 = t * n.x * n.y - s * n.z;
    out->_22 = t * n.y * n.y + c;
    out->_23 = t * n.y * n.z + s * n.x;
    out->_31 = t * n.x * n.z + s * n.y;
    out->_32 = t * n.y * n.z - s * n.x;
    out->_33 = t * n.z * n.z + c;
    return out;
}

// Applies roll about Z, then pitch about X, then yaw about Y. QuaternionRotationYawPitchRoll uses
// the same order, so keep the two in step.
Matrix* MatrixRotationYawPitchRoll(Matrix* out, float yaw, float pitch, float roll)
{
    Matrix rz, rx, ry;
    MatrixRotationZ(&rz, roll);
    MatrixRotationX(&rx, pitch);
    MatrixRotationY(&ry, yaw);
    MatrixMultiply(out, &rz, &rx);
    return MatrixMultiply(out, out, &ry);
}

// Expects a unit quaternion and does not normalise it. For z = w = 0.7071, a quarter turn about Z,
// _11 is 1 - 2 * 0.5 = 0 and _12 is 2 * 0.5 = 1.
Matrix* MatrixRotationQuaternion(Matrix* out, const Quaternion* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    MatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

namespace {

// Builds the camera axes and writes them as columns, which is the inverse of the camera's
// rotation; the last row then moves the eye to the origin. up need not be a unit vector, but must
// not be parallel to the viewing direction, as their cross product would be zero.
Matrix* LookAtFromAxis(Matrix* out, const Vector3* eye, const Vector3& zAxisUnnormalised, const Vector3* up)
{
    Vector3 zAxis, xAxis, yAxis, t;
    Vec3Normalize(&zAxis, &zAxisUnnormalised);
    Vec3Cross(&t, up, &zAxis);
    Vec3Normalize(&xAxis, &t);
    // Needs no normalising: the other two axes are already unit length and perpendicular.
    Vec3Cross(&yAxis, &zAxis, &xAxis);
    *out = Matrix(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z, 0.0f,
        -Vec3Dot(&xAxis, eye), -Vec3Dot(&yAxis, eye), -Vec3Dot(&zAxis, eye), 1.0f);
    return out;
}

} // namespace

// The target lies on +Z in view space: from (0, 0, -5) looking at the origin, _43 is 5 and the
// origin lands at z = 5.
Matrix* MatrixLookAtLH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up)
{
    return LookAtFromAxis(out, eye, *at - *eye, up);
}

// With the difference reversed, the target lies on -Z in view space.
Matrix* MatrixLookAtRH(Matrix* out, const Vector3* eye, const Vector3* at, const Vector3* up)
{
    return LookAtFromAxis(out, eye, *eye - *at, up);
}

// fovY is the full vertical angle; at 90 degrees yScale is 1. aspect is width over height.
Matrix* MatrixPerspectiveFovLH(Matrix* out, float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    *out = Matrix();
    out->_11 = yScale / aspect;
    out->_22 = yScale;
    // Maps depth zNear..zFar to 0..1 after the division by w, into which _34 copies the view-space
    // z. For near 1 and far 101, z = 1 gives 1.01 - 1.01 = 0 and z = 101 gives (102.01 - 1.01) /
    // 101 = 1.
    out->_33 = zFar / (zFar - zNear);
    out->_34 = 1.0f;
    out->_43 = -zNear * zFar / (zFar - zNear);
    return out;
}

// width and height measure the view volume at the near plane: x = width / 2 at z = zNear gives
// zNear, and 1 after the division by w.
Matrix* MatrixPerspectiveLH(Matrix* out, float width, float height, float zNear, float zFar)
{
    *out = Matrix();
    out->_11 = 2.0f * zNear / width;
    out->_22 = 2.0f * zNear / height;
    out->_33 = zFar / (zFar - zNear);
    out->_34 = 1.0f;
    out->_43 = -zNear * zFar / (zFar - zNear);
    return out;
}

Matrix* MatrixPerspectiveOffCenterLH(
    Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar)
{
    *out = Matrix();
    out->_11 = 2.0f * zNear / (right - left);
    out->_22 = 2.0f * zNear / (top - bottom);
    // The shift for an off-centre volume is multiplied by z, so it survives the division by w as a
    // constant. With left = -right and bottom = -top it vanishes and the matrix equals
    // MatrixPerspectiveLH.
    out->_31 = (left + right) / (left - right);
    out->_32 = (top + bottom) / (bottom - top);
    out->_33 = zFar / (zFar - zNear);
    out->_34 = 1.0f;
    out->_43 = zNear * zFar / (zNear - zFar);
    return out;
}

// Depth runs linearly from 0 at zNear to 1 at zFar. w stays 1, so distance does not change size.
Matrix* MatrixOrthoLH(Matrix* out, float width, float height, float zNear, float zFar)
{
    *out = Matrix();
    out->_11 = 2.0f / width;
    out->_22 = 2.0f / height;
    out->_33 = 1.0f / (zFar - zNear);
    out->_43 = zNear / (zNear - zFar);
    out->_44 = 1.0f;
    return out;
}

// Bounds may be swapped to flip an axis: left 0, right 800, bottom 600, top 0 sends (0, 0) to (-1,
// 1) and (800, 600) to (1, -1).
Matrix* MatrixOrthoOffCenterLH(Matrix* out, float left, float right, float bottom, float top, float zNear, float zFar)
{
    *out = Matrix();
    out->_11 = 2.0f / (right - left);
    out->_22 = 2.0f / (top - bottom);
    out->_33 = 1.0f / (zFar - zNear);
    out->_41 = (left + right) / (left - right);
    out->_42 = (top + bottom) / (bottom - top);
    out->_43 = zNear / (zNear - zFar);
    out->_44 = 1.0f;
    return out;
}

Matrix* MatrixReflect(Matrix* out, const Plane* plane)
{
    Plane p;
    // The reflection subtracts twice the signed distance along the normal, which needs a unit
    // normal. For the plane y = 2, stored as (0, 1, 0, -2), _42 is 4 and a point at y = 5 goes to
    // -5 + 4 = -1.
    PlaneNormalize(&p, plane);
    *out = Matrix(-2.0f * p.a * p.a + 1.0f, -2.0f * p.b * p.a, -2.0f * p.c * p.a, 0.0f, //
        -2.0f * p.a * p.b, -2.0f * p.b * p.b + 1.0f, -2.0f * p.c * p.b, 0.0f, //
        -2.0f * p.a * p.c, -2.0f * p.b * p.c, -2.0f * p.c * p.c + 1.0f, 0.0f, //
        -2.0f * p.a * p.d, -2.0f * p.b * p.d, -2.0f * p.c * p.d, 1.0f);
    return out;
}

// ---- Quaternion

Quaternion* QuaternionIdentity(Quaternion* out)
{
    *out = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

float QuaternionDot(const Quaternion* a, const Quaternion* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float QuaternionLength(const Quaternion* q)
{
    return std::sqrt(QuaternionDot(q, q));
}

Quaternion* QuaternionNormalize(Quaternion* out, const Quaternion* q)
{
    const float len = QuaternionLength(q);
    if (len == 0.0f) {
        *out = Quaternion();
        return out;
    }
    *out = *q * (1.0f / len);
    return out;
}

// For a unit quaternion this is the inverse rotation.
Quaternion* QuaternionConjugate(Quaternion* out, const Quaternion* q)
{
    *out = Quaternion(-q->x, -q->y, -q->z, q->w);
    return out;
}

// The order matches MatrixMultiply: converting the result to a matrix equals multiplying the
// matrices of a and b.
Quaternion* QuaternionMultiply(Quaternion* out, const Quaternion* a, const Quaternion* b)
{
    // The Hamilton product b * a: with row vectors the rotation a comes first.
    const Quaternion q1 = *a, q2 = *b;
    *out = Quaternion(q2.w * q1.x + q2.x * q1.w + q2.y * q1.z - q2.z * q1.y,
        q2.w * q1.y - q2.x * q1.z + q2.y * q1.w + q2.z * q1.x, q2.w * q1.z + q2.x * q1.y - q2.y * q1.x + q2.z * q1.w,
        q2.w * q1.w - q2.x * q1.x - q2.y * q1.y - q2.z * q1.z);
    return out;
}

// Expects a pure rotation without scaling. The branches choose a component that is well away from
// zero to divide by, as the others may be tiny. A half turn about X has diagonal 1, -1, -1 and
// trace -1, so the second branch runs: s = 4, x = 1, w = 0.
Quaternion* QuaternionRotationMatrix(Quaternion* out, const Matrix* m)
{
    const float trace = m->_11 + m->_22 + m->_33;
    Quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        q.w = 0.25f * s;
        q.x = (m->_23 - m->_32) / s;
        q.y = (m->_31 - m->_13) / s;
        q.z = (m->_12 - m->_21) / s;
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f; // 4x
        q.w = (m->_23 - m->_32) / s;
        q.x = 0.25f * s;
        q.y = (m->_12 + m->_21) / s;
        q.z = (m->_13 + m->_31) / s;
    } else if (m->_22 > m->_33) {
        const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f; // 4y
        q.w = (m->_31 - m->_13) / s;
        q.x = (m->_12 + m->_21) / s;
        q.y = 0.25f * s;
        q.z = (m->_23 + m->_32) / s;
    } else {
        const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f; // 4z
        q.w = (m->_12 - m->_21) / s;
        q.x = (m->_13 + m->_31) / s;
        q.y = (m->_23 + m->_32) / s;
        q.z = 0.25f * s;
    }
    *out = q;
    return out;
}

// Stores the half angle, so a half turn about Z is (0, 0, 1, 0).
Quaternion* QuaternionRotationAxis(Quaternion* out, const Vector3* axis, float angle)
{
    Vector3 n;
    Vec3Normalize(&n, axis);
    const float s = std::sin(angle * 0.5f);
    *out = Quaternion(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
    return out;
}

Quaternion* QuaternionRotationYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll)
{
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    // roll about Z, then pitch about X, then yaw about Y, multiplied out.
    *out = Quaternion(sy * cp * sr + cy * sp * cr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
        cy * cp * cr + sy * sp * sr);
    return out;
}

// Expects unit quaternions and weights them by sin((1 - t) * theta) and sin(t * theta) over
// sin(theta). At right angles and t = 0.5 both weights are 0.7071.
Quaternion* QuaternionSlerp(Quaternion* out, const Quaternion* a, const Quaternion* b, float t)
{
    float wa = 1.0f - t;
    float wb = t;
    float dot = QuaternionDot(a, b);
    if (dot < 0.0f) { // the other arc is shorter
        // b and -b are the same rotation, so negating b's weight takes the shorter way round.
        wb = -wb;
        dot = -dot;
    }
    // For nearly equal inputs sin(theta) is close to zero, so the linear weights stay in use. This
    // also keeps a dot product rounded above 1 away from acos.
    if (1.0f - dot > 0.001f) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin(theta * wa) / s;
        wb = std::sin(theta * wb) / s;
    }
    *out = *a * wa + *b * wb;
    return out;
}

// The axis is not normalised: its length is the sine of half the angle, so a quarter turn about Z
// gives (0, 0, 0.7071). Expects a unit quaternion, since acos needs w in -1..1. Either output may
// be null.
void QuaternionToAxisAngle(const Quaternion* q, Vector3* axis, float* angle)
{
    if (axis)
        *axis = Vector3(q->x, q->y, q->z);
    if (angle)
        *angle = 2.0f * std::acos(q->w);
}

// ---- Plane

float PlaneDot(const Plane* p, const Vector4* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}

// The signed distance of the point from the plane if the normal has unit length, positive on the
// side the normal faces.
float PlaneDotCoord(const Plane* p, const Vector3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

// Leaves out d, as a direction has no position; zero means parallel to the plane.
float PlaneDotNormal(const Plane* p, const Vector3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z;
}

// d is scaled with the normal, so the same points stay on the plane: (0, 2, 0, -4) becomes (0, 1,
// 0, -2), still y = 2.
Plane* PlaneNormalize(Plane* out, const Plane* p)
{
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len == 0.0f) {
        *out = Plane();
        return out;
    }
    const float inv = 1.0f / len;
    *out = Plane(p->a * inv, p->b * inv, p->c * inv, p->d * inv);
    return out;
}

// d is chosen so that PlaneDotCoord gives zero at the point. The normal is stored at the length it
// comes in.
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal)
{
    *out = Plane(normal->x, normal->y, normal->z, -Vec3Dot(point, normal));
    return out;
}

// The winding decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) gives +Z. Points on
// one line have no normal, and the cross product is then zero.
Plane* PlaneFromPoints(Plane* out, const Vector3* a, const Vector3* b, const Vector3* c)
{
    const Vector3 e1 = *b - *a, e2 = *c - *a;
    Vector3 n;
    Vec3Cross(&n, &e1, &e2);
    Vec3Normalize(&n, &n);
    return PlaneFromPointNormal(out, a, &n);
}

// Intersects the infinite line, not the segment: for the plane y = 0 and points at y = 2 and y =
// 1, the result lies beyond b. Returns null for a line parallel to the plane, even one lying in
// it.
Vector3* PlaneIntersectLine(Vector3* out, const Plane* p, const Vector3* a, const Vector3* b)
{
    const Vector3 dir = *b - *a;
    const float dot = PlaneDotNormal(p, &dir);
    if (dot == 0.0f)
        return nullptr;
    const float t = PlaneDotCoord(p, a) / dot;
    *out = *a - dir * t;
    return out;
}

// Multiplies the coefficients by m as given. To move a plane along with points transformed by a
// matrix, pass the transposed inverse of that matrix.
Plane* PlaneTransform(Plane* out, const Plane* p, const Matrix* m)
{
    const Vector4 v(p->a, p->b, p->c, p->d);
    Vector4 r;
    Vec4Transform(&r, &v, m);
    *out = Plane(r.x, r.y, r.z, r.w);
    return out;
}

// ---- Intersection

bool IntersectTri(const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* rayPos, const Vector3* rayDir,
    float* u, float* v, float* dist)
{
    // Solves for the hit as p0 + u * e1 + v * e2 and leaves at the first bound that fails. Both
    // signs of det are accepted, so triangles are hit from either side.
    const Vector3 e1 = *p1 - *p0, e2 = *p2 - *p0;
    Vector3 pvec;
    Vec3Cross(&pvec, rayDir, &e2);
    const float det = Vec3Dot(&e1, &pvec);
    if (det == 0.0f || !std::isfinite(det))
        return false; // ray parallel to the triangle's plane, or a degenerate triangle
    const float inv = 1.0f / det;
    const Vector3 tvec = *rayPos - *p0;
    const float hu = Vec3Dot(&tvec, &pvec) * inv;
    if (hu < 0.0f || hu > 1.0f)
        return false;
    Vector3 qvec;
    Vec3Cross(&qvec, &tvec, &e1);
    const float hv = Vec3Dot(rayDir, &qvec) * inv;
    if (hv < 0.0f || hu + hv > 1.0f)
        return false;
    // Measured in lengths of rayDir: from z = -1 with direction (0, 0, 2) the plane z = 0 is at
    // 0.5. Hits behind the origin are dropped, and the outputs are written only for a hit.
    const float t = Vec3Dot(&e2, &qvec) * inv;
    if (t < 0.0f)
        return false;
    if (u)
        *u = hu;
    if (v)
        *v = hv;
    if (dist)
        *dist = t;
    return true;
}

// ---- Half floats

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF) // infinity stays infinity, NaN stays a quiet NaN
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from the float bias of 127 to the half bias of 15: 1.0 has 127, which
    // becomes 15 and gives 0x3C00.
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        if (e < -10)
            return sign; // below half the smallest subnormal
        // A subnormal half has no implicit leading one, so the float's is made explicit before
        // shifting. For 2^-24, e is -9 and the shift 23, leaving 1, the smallest subnormal.
        mantissa |= 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        // Rounds to nearest, ties to even. A carry out of the mantissa yields the smallest normal
        // half, which is the right neighbour.
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    // The 13 dropped bits decide the rounding, with 0x1000 as the tie. 65520 is such a tie above
    // the odd 0x7BFF and becomes 0x7C00, infinity.
    const uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent is the correct rounding, up to infinity
    return static_cast<uint16_t>(sign | half);
}

// Exact, since a float can hold any half value; apart from NaNs, FloatToHalf gives the same bits
// back.
float HalfToFloat(uint16_t value)
{
    const uint32_t sign = static_cast<uint32_t>(value & 0x8000u) << 16;
    const uint32_t exponent = (value >> 10) & 0x1Fu;
    uint32_t mantissa = value & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            int e = -1;
            // Shifts until the leading one reaches the implicit bit, counting the steps in e. A
            // mantissa of 1 takes ten shifts, so e is 9 and the exponent 112 - 9 = 103, which is
            // 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400u));
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// count is in elements, not bytes, and out must have room for that many.
uint16_t* Float32To16Array(uint16_t* out, const float* in, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = FloatToHalf(in[i]);
    return out;
}

float* Float16To32Array(float* out, const uint16_t* in, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = HalfToFloat(in[i]);
    return out;
}

} // namespace gfx
