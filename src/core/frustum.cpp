/*
 * Builds a view volume from a projection, then tests points against it or draws it. Build has to
 * run first: it takes six inward planes from the projection and inverts the viewer matrix.
 * ContainsPoint uses that inverse to bring a world point into viewer space, where the planes lie,
 * while DebugDraw finds the corners in viewer space and moves them out to the world. The far
 * distance acts as a sphere around the viewer, in addition to the projection's own far plane.
 */
#include "core/frustum.h"

#include "core/LogMgr.h"
#include "render/debug_draw.h"

#include <cmath>

namespace {

gfx::Plane PlaneFromColumns(const gfx::Matrix& m, int a, float signA, int b, float signB)
{
    // With row vectors, a clip coordinate is the dot product of the point and one matrix column,
    // so a signed sum of two columns is itself a plane. A negative b means column a alone, as for
    // the near plane.
    gfx::Plane p;
    float* out = p.data();
    for (int row = 0; row < 4; ++row)
        out[row] = signA * m.m[row][a] + (b >= 0 ? signB * m.m[row][b] : 0.0f);
    gfx::PlaneNormalize(&p, &p);
    return p;
}

gfx::Vector3 Normal(const gfx::Plane& p)
{
    return { p.a, p.b, p.c };
}

// The point shared by three planes; false when two of them are parallel.
bool IntersectPlanes(const gfx::Plane& p1, const gfx::Plane& p2, const gfx::Plane& p3, vector3* out)
{
    const gfx::Vector3 n1 = Normal(p1), n2 = Normal(p2), n3 = Normal(p3);
    gfx::Vector3 c23, c31, c12;
    gfx::Vec3Cross(&c23, &n2, &n3);
    gfx::Vec3Cross(&c31, &n3, &n1);
    gfx::Vec3Cross(&c12, &n1, &n2);
    // The triple product of the normals. It is also near 0 when all three planes run along a
    // common direction, and the division below would then blow up.
    const float denom = gfx::Vec3Dot(&n1, &c23);
    if (std::fabs(denom) < 1e-12f)
        return false;
    *out = (c23 * -p1.d + c31 * -p2.d + c12 * -p3.d) / denom;
    return true;
}

// Moves along the edge shared by two side planes from the near corner to the point at distance `far` from the
// viewer's origin (the far root of |corner + t * direction| = far, direction facing away from the viewer).
bool FarCorner(const vector3& nearCorner, const gfx::Plane& side1, const gfx::Plane& side2, float far, vector3* out)
{
    const gfx::Vector3 n1 = Normal(side1), n2 = Normal(side2);
    gfx::Vector3 dir;
    gfx::Vec3Cross(&dir, &n1, &n2);
    gfx::Vec3Normalize(&dir, &dir);
    if (dir.z < 0.0f)
        dir = -dir;
    // Solves t * t + 2bt + c = 0. A near corner (0, 0, 1) with direction (0, 0, 1) and far 10
    // gives b = 1, c = -99, disc = 100 and t = 9: the point at z = 10.
    const float b = gfx::Vec3Dot(&nearCorner, &dir);
    const float c = gfx::Vec3Dot(&nearCorner, &nearCorner) - far * far;
    const float disc = b * b - c;
    if (disc < 0.0f || gfx::Vec3LengthSq(&dir) == 0.0f)
        return false;
    *out = nearCorner + vector3(dir) * (-b + std::sqrt(disc));
    return true;
}

} // namespace

void Frustum::Build(const gfx::Matrix& projection, const gfx::Matrix& viewer, float far)
{
    m_viewer = viewer;
    m_far = far;
    // Clip space: 0 <= z <= w, -w <= x <= w, -w <= y <= w.
    m_planes[kNear] = PlaneFromColumns(projection, 2, 1.0f, -1, 0.0f);
    m_planes[kFar] = PlaneFromColumns(projection, 3, 1.0f, 2, -1.0f);
    m_planes[kLeft] = PlaneFromColumns(projection, 3, 1.0f, 0, 1.0f);
    m_planes[kRight] = PlaneFromColumns(projection, 3, 1.0f, 0, -1.0f);
    m_planes[kTop] = PlaneFromColumns(projection, 3, 1.0f, 1, -1.0f);
    m_planes[kBottom] = PlaneFromColumns(projection, 3, 1.0f, 1, 1.0f);

    // On failure the planes and m_viewer are set all the same; among the queries only
    // ContainsPoint looks at the flag.
    m_viewerInvertible = gfx::MatrixInverse(&m_worldToViewer, nullptr, &m_viewer) != nullptr;
    if (!m_viewerInvertible)
        LOG_ERROR("%s", "Frustum::Build: the viewer matrix has no inverse; the frustum contains nothing");
}

const gfx::Plane* Frustum::GetPlane(int index) const
{
    if (index < 0 || index >= kPlaneCount) {
        LOG_ERROR("Frustum::GetPlane: no plane %d", index);
        return nullptr;
    }
    // Points into this object, so a later Build changes what the caller sees through it.
    return &m_planes[index];
}

bool Frustum::ContainsPoint(const vector3& point) const
{
    if (!m_viewerInvertible)
        return false;
    vector3 local;
    gfx::Vec3TransformCoord(&local, &point, &m_worldToViewer);
    if (gfx::Vec3Length(&local) > m_far)
        return false;
    // The negated comparison also rejects a NaN distance, which a plain "<= 0" would let through.
    // A point exactly on a plane is outside.
    for (const gfx::Plane& plane : m_planes)
        if (!(gfx::PlaneDotCoord(&plane, &local) > 0.0f))
            return false;
    return true;
}

void Frustum::DebugDraw(uint32_t colour) const
{
    // Corners in the order top-left, top-right, bottom-right, bottom-left.
    const int sides[4][2] = { { kLeft, kTop }, { kRight, kTop }, { kRight, kBottom }, { kLeft, kBottom } };
    vector3 nearCorners[4], farCorners[4];
    // All eight corners are found before anything is queued, so a degenerate volume leaves no
    // partial drawing.
    for (int i = 0; i < 4; ++i) {
        const gfx::Plane& s1 = m_planes[sides[i][0]];
        const gfx::Plane& s2 = m_planes[sides[i][1]];
        if (!IntersectPlanes(m_planes[kNear], s1, s2, &nearCorners[i])
            || !FarCorner(nearCorners[i], s1, s2, m_far, &farCorners[i]))
            return; // a degenerate volume has nothing to show
    }
    for (int i = 0; i < 4; ++i) {
        nearCorners[i].transformCoord(m_viewer);
        farCorners[i].transformCoord(m_viewer);
    }
    for (int i = 0; i < 4; ++i) {
        // The modulo closes the far rim from corner 3 back to corner 0.
        drawVector2Point(farCorners[i], farCorners[(i + 1) % 4], colour);
        drawVector2Point(nearCorners[i], farCorners[i], colour);
    }
    vector3 centre;
    centre.transformCoord(m_viewer);
    // Alpha is dropped: 0xFFFF8000 becomes about (1.0, 0.5, 0.0).
    const vector3 rgb(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
        static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f);
    AddDebugArc(centre, farCorners[0], farCorners[2], 10, rgb);
    AddDebugArc(centre, farCorners[1], farCorners[3], 10, rgb);
}
