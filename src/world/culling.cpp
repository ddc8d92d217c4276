/*
 * Tests boxes, spheres and point sets against view planes and against occluder volumes, five-plane
 * regions that hide what lies wholly within them. A distance above zero means inside for a view
 * plane but outside for an occluder plane, so the two kinds of test look for opposite signs.
 * ClipVolumePlanes holds eleven view planes and then five planes per occluder; CullFrustum brings
 * six planes of its own but uses the same occluders. IsBoxCulledEx, IsNodeBoxCulled and
 * IsLeafBoxCulled work on nested boxes in that order, each of the first two leaving global flags
 * that spare the next one work.
 */
#include "world/culling.h"

#include "effects/render_passes.h"
#include "world/console_vars.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CullFrustum ViewCullFrustum;
int32_t MainViewFlag = 1;
uint32_t ActiveOccluderCount = 0;
std::vector<OccluderVolumeState> OccluderVolumes;
int32_t NodeInsideFlag = 0;
int32_t LeafInsideFlag = 0;
float VisibleMin[3] = {};
float VisibleMax[3] = {};

namespace {

float Distance(const float* plane, const float* p)
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

float Distance(const ClipPlane& plane, const float* p)
{
    return plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] + plane.d;
}

// p-vertex (largest distance) and n-vertex (smallest) of a box for a normal; a normal component with its sign
// bit set (-0 included) counts as negative.
void BoxVertices(const float* normal, const float* mn, const float* mx, float* p, float* n)
{
    // These two corners stand in for all eight: if p is behind the plane the whole box is, and if
    // n is in front the whole box is. For the normal (0.6, -0.8, 0), p takes the largest x, the
    // smallest y and the largest z.
    for (int a = 0; a < 3; ++a) {
        const bool negative = std::signbit(normal[a]);
        p[a] = negative ? mn[a] : mx[a];
        n[a] = negative ? mx[a] : mn[a];
    }
}

// The same choice from a plane's sign mask (a component that is exactly -0 counts as not negative here).
void BoxVerticesFromMask(uint32_t mask, const float* mn, const float* mx, float* p, float* n)
{
    for (int a = 0; a < 3; ++a) {
        const bool negative = (mask >> a) & 1u;
        p[a] = negative ? mn[a] : mx[a];
        n[a] = negative ? mx[a] : mn[a];
    }
}

int FirstViewPlane()
{
    // Gives 5 when MainViewFlag is 1 and 0 when it is 0, so planes 0 to 4 are tested only with the
    // flag off.
    return 5 * MainViewFlag;
}

bool HaveClipVolume()
{
    // The view tests index planes up to 10, so with fewer than eleven they must not run; callers
    // check this first.
    return ClipVolumePlanes.size() >= 11;
}

// Box behind one view plane (the p-vertex's distance has its sign bit set).
bool BoxBehindViewPlanes(const float* mn, const float* mx)
{
    // One plane is enough to reject. With normal (1, 0, 0) and d = -10, a box from x = 2 to x = 8
    // has its p-vertex at 8 - 10 = -2, so all of it is behind.
    for (int i = FirstViewPlane(); i <= 10; ++i) {
        float p[3], n[3];
        BoxVertices(ClipVolumePlanes[i].normal, mn, mx, p, n);
        if (std::signbit(Distance(ClipVolumePlanes[i], p)))
            return true;
    }
    return false;
}

bool BoxInsideViewPlanes(const float* mn, const float* mx)
{
    for (int i = 5; i <= 10; ++i) {
        const ClipPlane& pl = ClipVolumePlanes[i];
        float p[3], n[3];
        BoxVertices(pl.normal, mn, mx, p, n);
        // The n-vertex must project beyond pl.dot on every plane from 5 to 10. Exactly on the
        // plane t is +0, whose sign bit is clear, so a touching box does not count as inside and
        // the boxes within it are still tested.
        const float t = pl.dot - (pl.normal[0] * n[0] + pl.normal[1] * n[1] + pl.normal[2] * n[2]);
        if (!std::signbit(t))
            return false;
    }
    return true;
}

const ClipPlane* VolumePlanes(uint32_t k)
{
    // Volume k owns planes 11 + 5k to 15 + 5k, so volume 2 has 21 to 25. k must be below
    // UsableOccluders().
    return &ClipVolumePlanes[11 + 5 * size_t(k)];
}

uint32_t UsableOccluders()
{
    if (!HaveClipVolume())
        return 0;
    // The count is held to what both tables can serve: 26 planes have room for (26 - 11) / 5 = 3
    // volumes, even when ActiveOccluderCount is higher. The early return above also keeps the
    // unsigned subtraction from wrapping.
    const uint32_t room = uint32_t((ClipVolumePlanes.size() - 11) / 5);
    uint32_t count = ActiveOccluderCount < room ? ActiveOccluderCount : room;
    return count < OccluderVolumes.size() ? count : uint32_t(OccluderVolumes.size());
}

bool BoxBehindVolume(const ClipPlane* planes, const float* mn, const float* mx)
{
    // The box is covered only when even its p-vertex is behind all five planes. A distance of +0
    // fails here, whereas VolumeHoldsBox accepts a box that touches a plane.
    for (int j = 0; j < 5; ++j) {
        float p[3], n[3];
        BoxVertices(planes[j].normal, mn, mx, p, n);
        if (!std::signbit(Distance(planes[j], p)))
            return false;
    }
    return true;
}

// A plane holds a box when neither its n-vertex nor its p-vertex has a distance above zero.
bool VolumeHoldsBox(const ClipPlane* planes, const float* mn, const float* mx)
{
    for (int j = 0; j < 5; ++j) {
        float p[3], n[3];
        BoxVertices(planes[j].normal, mn, mx, p, n);
        if (Distance(planes[j], n) > 0.0f || Distance(planes[j], p) > 0.0f)
            return false;
    }
    return true;
}

bool VolumeHoldsPoints(const ClipPlane* planes, const float* first, int count, int stride)
{
    // stride is in bytes, from the start of one point to the next. Points on a plane count as
    // held, and so does an empty set, as no point speaks against it.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < count; ++i) {
            const float* pt
                = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(first) + size_t(i) * stride);
            if (Distance(planes[j], pt) > 0.0f)
                return false;
        }
    return true;
}

bool PointsOnOrBehindOnePlane(int firstPlane, const float* first, int count, int stride)
{
    // The points must all fail the same plane; a set whose points fail different planes may still
    // cross the view and is kept. With no points the first plane already returns true.
    for (int i = firstPlane; i <= 10; ++i) {
        bool anyAbove = false;
        for (int k = 0; k < count && !anyAbove; ++k) {
            const float* pt
                = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(first) + size_t(k) * stride);
            anyAbove = Distance(ClipVolumePlanes[i], pt) > 0.0f;
        }
        if (!anyAbove)
            return true;
    }
    return false;
}

bool BoxOccluded(const float* mn, const float* mx)
{
    if (PortalsEnabled == 0)
        return false;
    const uint32_t count = UsableOccluders();
    for (uint32_t k = 0; k < count; ++k)
        if (OccluderVolumes[k].skip == 0 && BoxBehindVolume(VolumePlanes(k), mn, mx))
            return true;
    return false;
}

} // namespace

int IntersectThreePlanes(const float* p1, const float* p2, const float* p3, float* point)
{
    auto cross = [](const float* a, const float* b, float* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    float c23[3], c31[3], c12[3];
    cross(p2, p3, c23);
    cross(p3, p1, c31);
    cross(p1, p2, c12);
    // Cramer's rule on the three normals. For the planes x = 2, y = 3 and z = 4, with fourth
    // components -2, -3 and -4, the determinant is 1 and the point comes out as (2, 3, 4).
    const float det = p1[0] * c23[0] + p1[1] * c23[1] + p1[2] * c23[2];
    uint32_t bits;
    std::memcpy(&bits, &det, sizeof bits);
    // Exponent 0 means zero or a denormal, as for parallel planes, and 255 means infinity or NaN.
    // Dividing by such a value would give a useless point, so the function returns with the output
    // untouched.
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    if (exponent == 0 || exponent == 0xFFu)
        return 0;
    const float inv = 1.0f / det;
    for (int a = 0; a < 3; ++a)
        point[a] = -(p1[3] * c23[a] + p2[3] * c31[a] + p3[3] * c12[a]) * inv;
    return 1;
}

void CullFrustum::SetFromMatrix(const float* m)
{
    // Column k of the row-vector matrix: (m[0][k], m[1][k], m[2][k], m[3][k]).
    auto column = [m](int k, float* out) {
        for (int r = 0; r < 4; ++r)
            out[r] = m[r * 4 + k];
    };
    float c1[4], c2[4], c3[4], c4[4];
    column(0, c1);
    column(1, c2);
    column(2, c3);
    column(3, c4);
    for (int r = 0; r < 4; ++r) {
        // A point times column k gives its clip coordinate k, so each plane is one limit of -w <=
        // coordinate <= w, positive on the inner side. The planes come in opposite pairs, 0 and 1
        // from the first column, 2 and 3 from the second, 4 and 5 from the third.
        planes[0][r] = c4[r] - c1[r];
        planes[1][r] = c4[r] + c1[r];
        planes[2][r] = c4[r] - c2[r];
        planes[3][r] = c4[r] + c2[r];
        planes[4][r] = c4[r] - c3[r];
        planes[5][r] = c4[r] + c3[r];
    }
    for (int i = 0; i < 6; ++i) {
        float* p = planes[i];
        // Unit normals turn plane values into true distances, which TestSphere needs to compare
        // them with a radius. A plane with a zero normal is left undivided.
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length > 0.0f)
            for (int r = 0; r < 4; ++r)
                p[r] /= length;
        // Bits 0, 1 and 2 mark a negative x, y and z: the normal (-0.6, 0, -0.8) gives 5. The box
        // tests that read the masks depend on them matching the planes, so both have to change
        // together.
        signMasks[i] = (p[0] < 0.0f ? 1u : 0u) | (p[1] < 0.0f ? 2u : 0u) | (p[2] < 0.0f ? 4u : 0u);
    }
    // Each bit of i chooses one plane of a pair; corner 5, binary 101, is where planes 4, 2 and 0
    // meet. If three planes do not meet in a point, that corner keeps its old value.
    for (int i = 0; i < 8; ++i)
        IntersectThreePlanes(planes[(i & 1) ? 4 : 5], planes[(i & 2) ? 3 : 2], planes[(i & 4) ? 0 : 1], corners[i]);
}

int CullFrustum::TestBox(const float* maximum, const float* minimum) const
{
    // The result is 0 for outside, 1 for wholly inside and 2 for crossing a plane. The maximum
    // comes first in the arguments here, the reverse of IsBoxCulled and its relatives.
    bool crossing = false;
    for (int i = 0; i < 6; ++i) {
        float p[3], n[3];
        BoxVertices(planes[i], minimum, maximum, p, n);
        if (Distance(planes[i], p) < 0.0f)
            return 0;
        if (Distance(planes[i], n) < 0.0f)
            crossing = true;
    }
    return crossing ? 2 : 1;
}

int CullFrustum::TestBoxOccluded(const float* maximum, const float* minimum) const
{
    bool crossing = false;
    for (int i = 0; i < 6; ++i) {
        float p[3], n[3];
        BoxVerticesFromMask(signMasks[i], minimum, maximum, p, n);
        if (Distance(planes[i], p) < 0.0f)
            return 0;
        if (Distance(planes[i], n) < 0.0f)
            crossing = true;
    }
    if (PortalsEnabled != 0) {
        const uint32_t count = UsableOccluders();
        for (uint32_t k = 0; k < count; ++k)
            if (OccluderVolumes[k].skip == 0 && VolumeHoldsBox(VolumePlanes(k), minimum, maximum))
                return 0;
    }
    return crossing ? 2 : 1;
}

bool CullFrustum::TestSphere(const float* centre, float radius) const
{
    // Written as a negated >= so that a NaN distance rejects the sphere too. A sphere outside near
    // a corner can still pass, since each plane is tested alone.
    for (int i = 0; i < 6; ++i)
        if (!(Distance(planes[i], centre) + radius >= 0.0f))
            return false;
    return true;
}

int CullFrustum::TestPoints(const float* points, int count) const
{
    for (int i = 0; i < 6; ++i) {
        // Only points that are all behind one plane are rejected, so a result of 1 does not prove
        // that any point is in view. A count of 0 gives 0.
        int behind = 0;
        for (int k = 0; k < count; ++k)
            if (Distance(planes[i], points + 3 * k) < 0.0f)
                ++behind;
        if (behind == count)
            return 0;
    }
    return 1;
}

namespace {

bool Contains(const std::vector<uint32_t>& list, uint32_t value)
{
    for (uint32_t v : list)
        if (v == value)
            return true;
    return false;
}

// The occluder walk shared by the node and object tests: true when a volume hides the box. `outside` (and every
// object list) receives the volumes the box lies wholly outside of; volumes in skipList are not visited.
bool HiddenByOccluders(const float* mn, const float* mx, const std::vector<uint32_t>* skipList,
    std::vector<uint32_t>* outside, std::vector<std::vector<uint32_t>>* objectLists)
{
    if (PortalsEnabled == 0)
        return false;
    const uint32_t count = UsableOccluders();
    for (uint32_t k = 0; k < count; ++k) {
        if (OccluderVolumes[k].skip != 0)
            continue;
        // Volumes are listed by the index of their first plane, so volume 2 appears as 21; the
        // skip list uses the same numbers.
        const uint32_t index = 11 + 5 * k;
        if (skipList && Contains(*skipList, index))
            continue;
        const ClipPlane* planes = VolumePlanes(k);
        int counted = 0;
        for (int j = 0; j < 5; ++j) {
            float p[3], n[3];
            BoxVertices(planes[j].normal, mn, mx, p, n);
            // An n-vertex in front of the plane puts the whole box outside the volume, which is
            // what the lists record. The walk stops at the first plane that does not hold the box,
            // so a volume it merely straddles there goes unlisted, even if a later plane would
            // show the box outside. That costs a repeated test, not a wrong result.
            if (Distance(planes[j], n) > 0.0f) {
                if (Distance(planes[j], p) > 0.0f) {
                    if (outside)
                        outside->push_back(index);
                    if (objectLists)
                        for (auto& list : *objectLists)
                            list.push_back(index);
                }
                break;
            }
            if (Distance(planes[j], p) > 0.0f)
                break;
            ++counted;
        }
        if (counted == 5)
            return true;
    }
    return false;
}

int FrustumPart(const CullFrustum& f, const float* mx, const float* mn)
{
    bool crossing = false;
    for (int i = 0; i < 6; ++i) {
        float p[3], n[3];
        BoxVerticesFromMask(f.signMasks[i], mn, mx, p, n);
        if (Distance(f.planes[i], p) < 0.0f)
            return 0;
        if (Distance(f.planes[i], n) < 0.0f)
            crossing = true;
    }
    return crossing ? 2 : 1;
}

} // namespace

int CullFrustum::TestNodeBoxOccluded(const float* maximum, const float* minimum, std::vector<uint32_t>& nodeList,
    std::vector<std::vector<uint32_t>>* objectLists) const
{
    const int r = FrustumPart(*this, maximum, minimum);
    if (r == 0)
        return 0;
    // The frustum goes first, so a node it rejects adds nothing to the lists. The lists are only
    // appended to; callers have to empty them between walks.
    if (HiddenByOccluders(minimum, maximum, nullptr, &nodeList, objectLists))
        return 0;
    return r;
}

int CullFrustum::TestObjectBoxOccluded(const float* maximum, const float* minimum, std::vector<uint32_t>& objectList,
    const std::vector<uint32_t>& nodeList) const
{
    const int r = FrustumPart(*this, maximum, minimum);
    if (r == 0)
        return 0;
    // Volumes that the node lies outside of cannot hide an object within it, so they are skipped.
    // This holds only if nodeList comes from a box enclosing this one, tested against the same
    // occluders.
    if (HiddenByOccluders(minimum, maximum, &nodeList, &objectList, nullptr))
        return 0;
    return r;
}

int IsObjectBoxVisibleToOccluders(const float* maximum, const float* minimum, std::vector<uint32_t>& objectList,
    const std::vector<uint32_t>& nodeList)
{
    return HiddenByOccluders(minimum, maximum, &nodeList, &objectList, nullptr) ? 0 : 1;
}

int IsBoxCulled(const float* mn, const float* mx)
{
    if (!HaveClipVolume())
        return 0;
    if (BoxBehindViewPlanes(mn, mx) || BoxOccluded(mn, mx))
        return 1;
    return 0;
}

int IsBoxCulledEx(const float* mn, const float* mx)
{
    if (!HaveClipVolume())
        return 0;
    if (BoxBehindViewPlanes(mn, mx))
        return 1;
    if (PortalsEnabled != 0) {
        const uint32_t count = UsableOccluders();
        for (uint32_t k = 0; k < count; ++k) {
            if (OccluderVolumes[k].skip != 0)
                continue;
            OccluderVolumes[k].outsideFlag = 0;
            if (BoxBehindVolume(VolumePlanes(k), mn, mx))
                return 1;
        }
    }
    // Set only when the box survives, so after a result of 1 the flag still describes an earlier
    // box and must not be used for the nodes.
    NodeInsideFlag = BoxInsideViewPlanes(mn, mx) ? 1 : 0;
    return 0;
}

int IsNodeBoxCulled(const float* mn, const float* mx)
{
    if (!HaveClipVolume())
        return 0;
    // A node in a box wholly inside the view needs no plane test of its own, which is why
    // IsBoxCulledEx has to run on the enclosing box first.
    if (NodeInsideFlag == 0 && BoxBehindViewPlanes(mn, mx))
        return 1;
    if (PortalsEnabled != 0) {
        const uint32_t count = UsableOccluders();
        for (uint32_t k = 0; k < count; ++k) {
            if (OccluderVolumes[k].skip != 0)
                continue;
            OccluderVolumes[k].outsideFlag = 0;
            const ClipPlane* planes = VolumePlanes(k);
            if (BoxBehindVolume(planes, mn, mx))
                return 1;
            for (int j = 0; j < 5; ++j) {
                float p[3], n[3];
                BoxVertices(planes[j].normal, mn, mx, p, n);
                if (Distance(planes[j], n) > 0.0f) {
                    // The node is wholly in front of this plane, so the volume cannot cover a leaf
                    // within it and IsLeafBoxCulled passes it over. If a later volume hides the
                    // node, the flags of the rest stay old, which is harmless as long as a culled
                    // node's leaves are not tested.
                    OccluderVolumes[k].outsideFlag = 1;
                    break;
                }
            }
        }
    }
    LeafInsideFlag = BoxInsideViewPlanes(mn, mx) ? 1 : 0;
    return 0;
}

int IsLeafBoxCulled(const float* mn, const float* mx)
{
    if (!HaveClipVolume())
        return 0;
    if (LeafInsideFlag == 0 && BoxBehindViewPlanes(mn, mx))
        return 1;
    // At 2 the occluders still cull whole nodes but are no longer tried on single leaves.
    if (PortalsEnabled != 0 && PortalsEnabled != 2) {
        const uint32_t count = UsableOccluders();
        for (uint32_t k = 0; k < count; ++k)
            if (OccluderVolumes[k].skip == 0 && OccluderVolumes[k].outsideFlag == 0
                && BoxBehindVolume(VolumePlanes(k), mn, mx))
                return 1;
    }
    // Outside shadow passes the surviving leaves widen the visible bounds. They only grow here, so
    // they have to be reset before a new view is gathered.
    if (ShadowPassKind == 0)
        for (int a = 0; a < 3; ++a) {
            if (mn[a] <= VisibleMin[a])
                VisibleMin[a] = mn[a];
            if (mx[a] >= VisibleMax[a])
                VisibleMax[a] = mx[a];
        }
    return 0;
}

int IsSphereVisible(const float* centre, float radius)
{
    if (!HaveClipVolume())
        return 1;
    // The sphere is out once its centre is more than a radius behind a plane: with a radius of
    // 100, a distance of -120 rejects it and -80 keeps it.
    for (int i = FirstViewPlane(); i <= 10; ++i)
        if (Distance(ClipVolumePlanes[i], centre) < -radius)
            return 0;
    if (PortalsEnabled != 0) {
        const uint32_t count = UsableOccluders();
        for (uint32_t k = 0; k < count; ++k) {
            if (OccluderVolumes[k].skip != 0)
                continue;
            const ClipPlane* planes = VolumePlanes(k);
            // All five planes must have the whole sphere behind them; one that it touches or
            // crosses leaves part of it in sight.
            int behind = 0;
            for (int j = 0; j < 5; ++j)
                if (Distance(planes[j], centre) < -radius)
                    ++behind;
            if (behind == 5)
                return 0;
        }
    }
    return 1;
}

bool IsPointSetInClipVolume(const float* first, int count, int stride)
{
    // An empty set is never in the volume; the test below gives the same answer for it.
    if (!HaveClipVolume())
        return count > 0;
    return !PointsOnOrBehindOnePlane(FirstViewPlane(), first, count, stride);
}

int IsQuadInClipVolume(const float* points)
{
    if (!HaveClipVolume())
        return 1;
    return PointsOnOrBehindOnePlane(FirstViewPlane(), points, 4, 12) ? 0 : 1;
}

int IsQuadVisible(const float* points)
{
    if (!HaveClipVolume())
        return 1;
    // Starts at plane 5 whatever MainViewFlag says, and the occluders below are tried whatever
    // PortalsEnabled says. The 12 is the byte size of a point of three floats.
    if (PointsOnOrBehindOnePlane(5, points, 4, 12))
        return 0;
    const uint32_t count = UsableOccluders();
    for (uint32_t k = 0; k < count; ++k)
        if (OccluderVolumes[k].skip == 0 && VolumeHoldsPoints(VolumePlanes(k), points, 4, 12))
            return 0;
    return 1;
}

int IsBoxOutsidePlanes(const float* mn, const float* mx, const ClipPlane* planes, int count)
{
    // The caller's planes must have their positive side inward. With a count of 0 nothing is
    // outside.
    for (int i = 0; i < count; ++i) {
        float p[3], n[3];
        BoxVertices(planes[i].normal, mn, mx, p, n);
        if (std::signbit(Distance(planes[i], p)))
            return 1;
    }
    return 0;
}

int IsBoxVisibleToOccluders(const float* maximum, const float* minimum)
{
    // The view is not tested here: 1 means only that no single volume holds the box, and two
    // volumes covering it together do not hide it.
    if (PortalsEnabled == 0)
        return 1;
    const uint32_t count = UsableOccluders();
    for (uint32_t k = 0; k < count; ++k)
        if (OccluderVolumes[k].skip == 0 && VolumeHoldsBox(VolumePlanes(k), minimum, maximum))
            return 0;
    return 1;
}

uint32_t BuiltOccluderCount = 0;

int IsPointSetVisible(const float* first, int count, int stride)
{
    if (HaveClipVolume() && PointsOnOrBehindOnePlane(FirstViewPlane(), first, count, stride))
        return 0;
    if (PortalsEnabled != 0 && BuiltOccluderCount != 0) {
        // OccluderVolumePlanes has no view planes in front, so volume k starts at 5 * k. The
        // minimum keeps the loop within the planes present. These volumes are tried even without a
        // clip volume, and no skip flag is consulted.
        const uint32_t built = std::min<uint32_t>(BuiltOccluderCount, uint32_t(OccluderVolumePlanes.size() / 5));
        for (uint32_t k = 0; k < built; ++k)
            if (VolumeHoldsPoints(&OccluderVolumePlanes[5 * size_t(k)], first, count, stride))
                return 0;
    }
    return 1;
}
