// The small value types of the physics stand-in.
#include "platform/physics/physics_types.h"

#include <algorithm>

namespace phys {

// The axis may have any length, since a copy is normalised; a zero axis yields a
// default-constructed Quat. A quarter turn about z gives about (0, 0, 0.707, 0.707).
Quat Quat::fromAngleAxis(float radians, const Vec3& axis)
{
    Vec3 a = axis;
    if (a.normalize() == 0)
        return {};
    float s = std::sin(radians * 0.5f);
    return { a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f) };
}

// Expands q * v * conjugate(q) into two cross products, which holds only for a unit quaternion.
// For a quarter turn about z and v = (1, 0, 0): t = (0, 1.414, 0), v + t * w = (1, 1, 0), and the
// last cross product adds (-1, 0, 0), giving (0, 1, 0).
Vec3 Quat::rotate(const Vec3& v) const
{
    Vec3 q { x, y, z };
    Vec3 t = q.cross(v) * 2.0f;
    return v + t * w + q.cross(t);
}

// The product turns by o first, then by this quaternion.
Quat Quat::operator*(const Quat& o) const
{
    return { w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
        w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z };
}

Mat33 Mat33::zero()
{
    Mat33 r;
    for (auto& row : r.m)
        std::fill(row, row + 3, 0.0f);
    return r;
}

// Only four entries are written; the others keep their defaults, so the result is a rotation only
// while a default Mat33 is the identity. rotY and rotZ rely on this too.
Mat33 Mat33::rotX(float a)
{
    Mat33 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[1][1] = c;
    r.m[1][2] = -s;
    r.m[2][1] = s;
    r.m[2][2] = c;
    return r;
}

Mat33 Mat33::rotY(float a)
{
    Mat33 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][2] = s;
    r.m[2][0] = -s;
    r.m[2][2] = c;
    return r;
}

Mat33 Mat33::rotZ(float a)
{
    Mat33 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

// q must have unit length: it is not normalised here, and any other length adds scale or skew to
// the matrix.
Mat33 Mat33::fromQuat(const Quat& q)
{
    Mat33 r;
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r.m[0][0] = 1 - 2 * (yy + zz);
    r.m[0][1] = 2 * (xy - wz);
    r.m[0][2] = 2 * (xz + wy);
    r.m[1][0] = 2 * (xy + wz);
    r.m[1][1] = 1 - 2 * (xx + zz);
    r.m[1][2] = 2 * (yz - wx);
    r.m[2][0] = 2 * (xz - wy);
    r.m[2][1] = 2 * (yz + wx);
    r.m[2][2] = 1 - 2 * (xx + yy);
    return r;
}

Mat33 Mat33::fromRowMajor(const float v[9])
{
    Mat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = v[i * 3 + j];
    return r;
}

void Mat33::getRowMajor(float v[9]) const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i * 3 + j] = m[i][j];
}

Vec3 Mat33::operator*(const Vec3& v) const
{
    return { m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z };
}

Mat33 Mat33::operator*(const Mat33& o) const
{
    // The sums below accumulate into r, so it has to start from zeros.
    Mat33 r = zero();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
}

Mat33 Mat33::transposed() const
{
    Mat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

// Expects a pure rotation. Each branch solves first for a component that is large in that case, so
// s, four times that component, stays well away from zero as a divisor. A half turn about x has
// diagonal (1, -1, -1) and trace -1: the second branch gets s = 4, x = 1 and w = 0.
Quat Mat33::toQuat() const
{
    Quat q;
    float tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q.w = 0.25f * s;
        q.x = (m[2][1] - m[1][2]) / s;
        q.y = (m[0][2] - m[2][0]) / s;
        q.z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2;
        q.w = (m[2][1] - m[1][2]) / s;
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2;
        q.w = (m[0][2] - m[2][0]) / s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25f * s;
        q.z = (m[1][2] + m[2][1]) / s;
    } else {
        float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2;
        q.w = (m[1][0] - m[0][1]) / s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25f * s;
    }
    return q;
}

bool Mat33::isFinite() const
{
    for (const auto& row : m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// Exact comparison without tolerance; a matrix holding a NaN is unequal even to itself.
bool Mat33::operator==(const Mat33& o) const
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] != o.m[i][j])
                return false;
    return true;
}

void Bounds3::include(const Vec3& p)
{
    // With the current bound as first argument, a NaN coordinate in p leaves that bound unchanged.
    min = { std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z) };
    max = { std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z) };
}

void Bounds3::combine(const Bounds3& b)
{
    min = { std::min(min.x, b.min.x), std::min(min.y, b.min.y), std::min(min.z, b.min.z) };
    max = { std::max(max.x, b.max.x), std::max(max.y, b.max.y), std::max(max.z, b.max.z) };
}

// Boxes are apart once a gap shows on one axis. Touching counts as intersecting: max.x = 1 against
// b.min.x = 1 is no gap.
bool Bounds3::intersects(const Bounds3& b) const
{
    return !(
        b.min.x > max.x || min.x > b.max.x || b.min.y > max.y || min.y > b.max.y || b.min.z > max.z || min.z > b.max.z);
}

} // namespace phys
