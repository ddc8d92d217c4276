// The contact stream iterator and the geometric helper functions.
#include "platform/physics/physics_private.h"

#include <algorithm>
#include <cmath>

namespace phys {

// ---- Contact stream ----

ContactStreamIterator::ContactStreamIterator(const ContactStream* stream)
    : m_stream(stream)
{ }

// Moves to the next pair and must be called before the patch and point steps give anything. When
// it returns false the position is unchanged, so the last pair stays current.
bool ContactStreamIterator::goNextPair()
{
    if (!m_stream || m_pair + 1 >= int(m_stream->pairs.size()))
        return false;
    ++m_pair;
    const auto& p = m_stream->pairs[m_pair];
    // Stands one before the first patch because goNextPatch increments before it reads. With
    // firstPatch 4 and numPatches 2, the index is 3 and the end 6, so two calls reach 4 and 5 and
    // the third fails.
    m_patch = p.firstPatch - 1;
    m_patchEnd = p.firstPatch + p.numPatches;
    // With -1 and 0, goNextPoint returns false until goNextPatch has chosen a patch, so points of
    // the former pair cannot leak into this one.
    m_point = -1;
    m_pointEnd = 0;
    return true;
}

bool ContactStreamIterator::goNextPatch()
{
    if (m_pair < 0 || m_patch + 1 >= m_patchEnd)
        return false;
    ++m_patch;
    const auto& p = m_stream->patches[m_patch];
    m_point = p.firstPoint - 1;
    m_pointEnd = p.firstPoint + p.numPoints;
    return true;
}

bool ContactStreamIterator::goNextPoint()
{
    if (m_patch < 0 || m_point + 1 >= m_pointEnd)
        return false;
    ++m_point;
    return true;
}

uint32_t ContactStreamIterator::getNumPairs() const
{
    return m_stream ? uint32_t(m_stream->pairs.size()) : 0;
}

Shape* ContactStreamIterator::getShape(int i) const
{
    if (m_pair < 0 || i < 0 || i > 1)
        return nullptr;
    return m_stream->pairs[m_pair].shapes[i];
}

uint32_t ContactStreamIterator::getShapeFlags() const
{
    return 0;
}

uint32_t ContactStreamIterator::getNumPatches() const
{
    return m_pair < 0 ? 0 : uint32_t(m_stream->pairs[m_pair].numPatches);
}

uint32_t ContactStreamIterator::getNumPatchesRemaining() const
{
    // Does not count the current patch: with patches 4 and 5, it gives 2 before the first step and
    // 1 while on patch 4.
    return m_pair < 0 ? 0 : uint32_t(m_patchEnd - m_patch - 1);
}

const Vec3& ContactStreamIterator::getPatchNormal() const
{
    // Static, so the returned reference outlives the call.
    static const Vec3 none;
    return m_patch < 0 ? none : m_stream->patches[m_patch].normal;
}

uint32_t ContactStreamIterator::getNumPoints() const
{
    return m_patch < 0 ? 0 : uint32_t(m_stream->patches[m_patch].numPoints);
}

uint32_t ContactStreamIterator::getNumPointsRemaining() const
{
    return m_patch < 0 ? 0 : uint32_t(m_pointEnd - m_point - 1);
}

const Vec3& ContactStreamIterator::getPoint() const
{
    static const Vec3 none;
    return m_point < 0 ? none : m_stream->points[m_point].position;
}

float ContactStreamIterator::getSeparation() const
{
    return m_point < 0 ? 0 : m_stream->points[m_point].separation;
}
float ContactStreamIterator::getPointNormalForce() const
{
    return m_point < 0 ? 0 : m_stream->points[m_point].normalForce;
}
uint32_t ContactStreamIterator::getFeatureIndex0() const
{
    // All bits set stands for no point, since 0 could be a real feature index.
    return m_point < 0 ? 0xFFFFFFFFu : m_stream->points[m_point].feature0;
}
uint32_t ContactStreamIterator::getFeatureIndex1() const
{
    return m_point < 0 ? 0xFFFFFFFFu : m_stream->points[m_point].feature1;
}

// ---- Geometry ----

bool SegmentOBBIntersect(const Vec3& p0, const Vec3& p1, const Vec3& center, const Vec3& extents, const Mat33& rot)
{
    // Slab test in the box's frame.
    Mat33 inv = rot.transposed();
    Vec3 a = inv * (p0 - center), b = inv * (p1 - center);
    Vec3 d = b - a;
    // The part of the segment still inside all slabs tested so far, as fractions from p0 (0) to p1
    // (1).
    float t0 = 0, t1 = 1;
    for (int i = 0; i < 3; ++i) {
        // The segment runs parallel to this slab, so division is impossible; it is inside along
        // its whole length or not at all, and the start point decides.
        if (std::fabs(d[i]) < 1e-12f) {
            if (a[i] < -extents[i] || a[i] > extents[i])
                return false;
            continue;
        }
        float inv_d = 1.0f / d[i];
        // Fractions at which the two faces are crossed. With a = -3, b = 1 and half extent 1 they
        // are 0.5 and 1. A negative direction yields them in reverse, hence the swap.
        float ta = (-extents[i] - a[i]) * inv_d, tb = (extents[i] - a[i]) * inv_d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Returns true when no tested axis separates the boxes. Without fullTest, boxes kept apart only
// along an edge cross product are still reported as intersecting.
bool BoxBoxIntersect(
    const Vec3& e0, const Vec3& c0, const Mat33& r0, const Vec3& e1, const Vec3& c1, const Mat33& r1, bool fullTest)
{
    // Separating axis test: the 3 + 3 face axes, and with fullTest the 9 edge cross products.
    Vec3 a[3] = { r0.getColumn(0), r0.getColumn(1), r0.getColumn(2) };
    Vec3 b[3] = { r1.getColumn(0), r1.getColumn(1), r1.getColumn(2) };
    Vec3 t = c1 - c0;
    auto separated = [&](const Vec3& axis) {
        // Parallel edges give a cross product near zero, which cannot separate anything.
        if (axis.magnitudeSquared() < 1e-12f)
            return false;
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i) {
            ra += e0[i] * std::fabs(a[i].dot(axis));
            rb += e1[i] * std::fabs(b[i].dot(axis));
        }
        // The axis need not be unit length because both sides scale with it. The strict comparison
        // counts touching boxes as intersecting.
        return std::fabs(t.dot(axis)) > ra + rb;
    };
    for (int i = 0; i < 3; ++i)
        if (separated(a[i]) || separated(b[i]))
            return false;
    if (fullTest)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (separated(a[i].cross(b[j])))
                    return false;
    return true;
}

// Writes up to two ascending fractions of dir to t and returns their number. dir is the whole
// segment, not a unit vector: from (-2,0,0) with dir (4,0,0), an upright capsule of radius 1
// around the origin gives 0.25 and 0.75.
int SegmentCapsuleIntersect(const Vec3& origin, const Vec3& dir, const Capsule& capsule, float t[2])
{
    // Crossings of the segment with the capsule's surface: cylinder part and the two end spheres.
    std::vector<float> hits;
    Vec3 axis = capsule.segment.p1 - capsule.segment.p0;
    float axisLen = axis.magnitude();
    float r = capsule.radius;
    auto addSphere = [&](const Vec3& c) {
        Vec3 m = origin - c;
        float A = dir.dot(dir), B = 2 * m.dot(dir), C = m.dot(m) - r * r;
        if (A == 0)
            return;
        float disc = B * B - 4 * A * C;
        if (disc < 0)
            return;
        float s = std::sqrt(disc);
        for (float x : { (-B - s) / (2 * A), (-B + s) / (2 * A) }) {
            Vec3 p = origin + dir * x;
            float proj = axisLen > 0 ? (p - capsule.segment.p0).dot(axis) / axisLen : 0;
            // Keeps only hits on the outer half of each sphere; the inner half lies within the
            // cylinder and is not surface.
            bool cap = (c == capsule.segment.p0) ? proj <= 0 : proj >= axisLen;
            if (axisLen == 0 || cap)
                hits.push_back(x);
        }
    };
    if (axisLen > 0) {
        Vec3 u = axis / axisLen;
        Vec3 m = origin - capsule.segment.p0;
        // Removing the part along the axis reduces the cylinder to a circle in two dimensions. A
        // is 0 for a segment parallel to the axis, which can cross only the caps.
        Vec3 dp = dir - u * dir.dot(u), mp = m - u * m.dot(u);
        float A = dp.dot(dp), B = 2 * mp.dot(dp), C = mp.dot(mp) - r * r;
        if (A > 0) {
            float disc = B * B - 4 * A * C;
            if (disc >= 0) {
                float s = std::sqrt(disc);
                for (float x : { (-B - s) / (2 * A), (-B + s) / (2 * A) }) {
                    float h = (origin + dir * x - capsule.segment.p0).dot(u);
                    if (h >= 0 && h <= axisLen)
                        hits.push_back(x);
                }
            }
        }
        addSphere(capsule.segment.p0);
        addSphere(capsule.segment.p1);
    } else {
        addSphere(capsule.segment.p0);
    }
    std::sort(hits.begin(), hits.end());
    // A hit on the seam is found by both cylinder and cap. Merging needs the sorted order, as
    // std::unique compares neighbours only.
    hits.erase(
        std::unique(hits.begin(), hits.end(), [](float a, float b) { return std::fabs(a - b) < 1e-6f; }), hits.end());
    int n = 0;
    // A segment that begins or ends inside the capsule yields one crossing, and one wholly inside
    // yields none.
    for (float x : hits)
        if (x >= 0 && x <= 1 && n < 2)
            t[n++] = x;
    return n;
}

} // namespace phys
