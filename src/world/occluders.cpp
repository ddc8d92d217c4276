// The view planes of the clip volume and the occluder volumes built from the map's occluder quads.
#include "core/LogMgr.h"
#include "effects/render_passes.h"
#include "platform/gfx/math/vector_math.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Entry k is the index in OcclusionPortals of the quad whose five planes start at
// OccluderVolumePlanes[5 * k]. BuildOccluderVolumesFrom writes both arrays together and
// IsSphereVisibleEx reads them in step, so their order must stay the same.
std::vector<int32_t> BuiltOccluderPortals;

void ResetNodeOccluderLists();

namespace {

// Byte offsets into OcclusionPortal::bytes. The two distances are floats written by MeasureQuad,
// the rest are one-byte flags. kUsed marks a quad still waiting to be chosen and is cleared when
// it is taken.
constexpr size_t kUsed = 64, kCameraDistance = 68, kCentreDistance = 84, kDisabled = 88, kLightPortal = 89,
                 kPicked = 90;

// The result must not share storage with a or b, because out[0] is written before a[0] and b[0]
// are read for the other two components.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The plane through three points: normal = normalised (b - a) x (c - a), d = -normal . a.
ClipPlane PlaneThrough(const float* a, const float* b, const float* c)
{
    const float e1[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    const float e2[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
    ClipPlane p;
    Cross(e1, e2, p.normal);
    const float len = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
    // Points on one line give a zero cross product. Skipping the division keeps NaN out of the
    // plane, which then yields 0 for every point and so restricts nothing in the tests below.
    if (len > 0.0f)
        for (float& v : p.normal)
            v /= len;
    p.d = -(p.normal[0] * a[0] + p.normal[1] * a[1] + p.normal[2] * a[2]);
    p.dot = -p.d;
    return p;
}

ClipPlane PlaneWith(const float* normal, const float* point)
{
    ClipPlane p;
    std::memcpy(p.normal, normal, 12);
    p.d = -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2]);
    p.dot = -p.d;
    return p;
}

void Corner(const OcclusionPortal& q, int c, float* out)
{
    for (int a = 0; a < 3; ++a)
        out[a] = q.Corner(c, a);
}

// Camera distances of a chosen quad: signed distance from its plane and distance from its centre.
void MeasureQuad(OcclusionPortal& q, const float* eye)
{
    // BuildVolume needs the sign of the first distance and NearestUsed sorts by the second, so a
    // quad has to be measured for the current eye before either of them looks at it.
    float camera = 0.0f, centre = 0.0f;
    for (int a = 0; a < 3; ++a) {
        camera += q.Plane(a) * eye[a];
        const float d = eye[a] - q.Centre(a);
        centre += d * d;
    }
    camera += q.Plane(3);
    RecordSet(q.bytes, kCameraDistance, camera);
    RecordSet(q.bytes, kCentreDistance, std::sqrt(centre));
}

// The five planes of quad q's volume for camera `eye`: the quad's plane facing the camera, then one plane through
// the camera and each edge.
void BuildVolume(const OcclusionPortal& q, const float* eye, ClipPlane* out)
{
    float c[4][3];
    for (int i = 0; i < 4; ++i)
        Corner(q, i, c[i]);
    const float camera = RecordGet<float>(q.bytes, kCameraDistance);
    // The sign bit decides the side, so a distance of -0.0 counts as seen from behind. Swapping
    // the point order flips the normals, which keeps the hidden region on the side where the
    // planes give values of 0 or less.
    if (!std::signbit(camera)) {
        for (int a = 0; a < 3; ++a)
            out[0].normal[a] = q.Plane(a);
        out[0].d = q.Plane(3);
        out[0].dot = -out[0].d;
        for (int e = 0; e < 4; ++e)
            out[1 + e] = PlaneThrough(c[e], c[(e + 1) & 3], eye);
    } else {
        // Seen from behind: the same volume with the reversed winding.
        out[0] = PlaneThrough(c[2], c[1], c[0]);
        for (int e = 0; e < 4; ++e)
            out[1 + e] = PlaneThrough(eye, c[(e + 1) & 3], c[e]);
    }
}

// The nearest quad still marked used with a centre distance below `limit` (the lowest index on ties), or -1.
int NearestUsed(float limit)
{
    int best = -1;
    float bestDistance = limit;
    for (size_t i = 0; i < OcclusionPortals.size(); ++i) {
        const OcclusionPortal& q = OcclusionPortals[i];
        // Callers clear kUsed on the quad they get back, so repeated calls hand out the quads in
        // order of growing distance without a sort.
        if (q.bytes[kUsed] != 1)
            continue;
        const float d = RecordGet<float>(q.bytes, kCentreDistance);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

// Fills planes 5 to 10 with normals pointing into the view. Directions are set up in camera space
// and turned into world space, then anchored at the eye or at a point along the view axis.
void ViewPlanesFromCamera(const gfx::Matrix& view, const gfx::Matrix& projection, const float* eye)
{
    gfx::Matrix inverse;
    if (!gfx::MatrixInverse(&inverse, nullptr, &view))
        gfx::MatrixIdentity(&inverse);
    // Only the three rotation rows of the inverse are used. Leaving out the translation row is
    // what makes this turn directions instead of moving points.
    auto turn = [&inverse](float x, float y, float z, float* out) {
        for (int a = 0; a < 3; ++a)
            out[a] = x * inverse.m[0][a] + y * inverse.m[1][a] + z * inverse.m[2][a];
    };
    // The arctangent of the projection scale gives the tilt of the side planes. With _11 = 1 alpha
    // is 45 degrees and the first side normal is (0.707, 0, 0.707), which keeps points with x >=
    // -z in camera space.
    const float alpha = std::atan(projection._11), beta = std::atan(projection._22);
    float n[3], d[3], point[3];
    ClipPlane* planes = ClipVolumePlanes.data();
    turn(0, 0, 1, n);
    turn(0, 0, -1, d);
    for (int a = 0; a < 3; ++a)
        point[a] = eye[a] + d[a];
    // This plane lies one unit behind the eye along camera z, so a sphere around the eye itself
    // still passes it.
    planes[5] = PlaneWith(n, point);
    turn(std::sin(alpha), 0, std::cos(alpha), n);
    planes[6] = PlaneWith(n, eye);
    turn(-std::sin(alpha), 0, std::cos(alpha), n);
    planes[7] = PlaneWith(n, eye);
    turn(0, 0, -1, n);
    turn(0, 0, 10000, d);
    for (int a = 0; a < 3; ++a)
        point[a] = eye[a] + d[a];
    // The opposite plane faces back toward the eye from 10000 units along camera z, which bounds
    // the depth of the volume.
    planes[8] = PlaneWith(n, point);
    turn(0, std::sin(beta), std::cos(beta), n);
    planes[9] = PlaneWith(n, eye);
    turn(0, -std::sin(beta), std::cos(beta), n);
    planes[10] = PlaneWith(n, eye);
}

} // namespace

// Both SetClipVolumeFromMatrix and UpdateViewClipVolumeFrom set the frustum through here, so a
// change made by either also runs ResetNodeOccluderLists.
void SetViewFrustum(const float* matrix)
{
    ViewCullFrustum.SetFromMatrix(matrix);
    ResetNodeOccluderLists();
}

void SetClipVolumeFromMatrix(const float* m)
{
    SetViewFrustum(m);
    ActiveOccluderCount = 0;
    if (ClipVolumePlanes.size() < 11)
        return;
    // Each pair is a matrix column and a sign, and the plane is the fourth column plus or minus
    // that column. Entry 0 therefore gives plane 5 as the fourth column plus the third. The order
    // of planes 6 to 10 differs from the one ViewPlanesFromCamera uses.
    const int order[6][2] = { { 2, 1 }, { 2, -1 }, { 1, 1 }, { 1, -1 }, { 0, -1 }, { 0, 1 } };
    for (int i = 0; i < 6; ++i) {
        ClipPlane& p = ClipVolumePlanes[5 + i];
        float v[4];
        for (int r = 0; r < 4; ++r)
            v[r] = m[r * 4 + 3] + float(order[i][1]) * m[r * 4 + order[i][0]];
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // The length comes from the normal alone but divides all four values, so that d becomes a
        // distance in world units and can be compared with a radius.
        if (len > 0.0f)
            for (float& x : v)
                x /= len;
        std::memcpy(p.normal, v, 12);
        p.d = v[3];
        p.dot = -v[3];
    }
    const ClipPlane& nearPlane = ClipVolumePlanes[5];
    // This is the foot of the perpendicular from the world origin to plane 5: the normal (0, 0, 1)
    // with d = -5 gives (0, 0, 5).
    for (int a = 0; a < 3; ++a)
        ViewPosition[a] = -nearPlane.d * nearPlane.normal[a];
}

// Works in two passes over the quads: the first marks and measures the candidates, the second
// takes them nearest first and writes their planes behind the six view planes. With fewer than 11
// planes even the frustum is left as it was.
void UpdateViewClipVolumeFrom(const float* viewMatrix, const float* projectionMatrix, const float* worldMatrix,
    const float* eye, uint32_t viewportX, uint32_t viewportY, uint32_t viewportWidth, uint32_t viewportHeight,
    float screenWidth)
{
    if (ClipVolumePlanes.size() < 11)
        return;
    gfx::Matrix view, projection, world, viewProjection;
    std::memcpy(&view.m[0][0], viewMatrix, 64);
    std::memcpy(&projection.m[0][0], projectionMatrix, 64);
    std::memcpy(&world.m[0][0], worldMatrix, 64);
    gfx::MatrixMultiply(&viewProjection, &view, &projection);
    SetViewFrustum(&viewProjection.m[0][0]);
    ViewPlanesFromCamera(view, projection, eye);

    // Occluder part.
    const float threshold = (screenWidth * 0.046875f) * (screenWidth * 0.046875f);
    ActiveOccluderCount = 0;
    if (CurrentMapSlot != 0 || PortalsEnabled == 0) {
        // The flags are cleared here too, otherwise marks from an earlier view would outlive the
        // switch to no occluders.
        for (OcclusionPortal& q : OcclusionPortals)
            q.bytes[kUsed] = q.bytes[kPicked] = 0;
        return;
    }
    gfx::Viewport viewport;
    viewport.x = viewportX;
    viewport.y = viewportY;
    viewport.width = viewportWidth;
    viewport.height = viewportHeight;
    for (OcclusionPortal& q : OcclusionPortals) {
        q.bytes[kPicked] = 0;
        q.bytes[kUsed] = 0;
        // Quads with the light-portal byte set take part only while ShadowPassKind is 2, the
        // others in every pass, and disabled ones in none.
        if (!(ShadowPassKind == 2 || q.bytes[kLightPortal] == 0) || q.bytes[kDisabled] != 0)
            continue;
        float corners[4][3];
        for (int i = 0; i < 4; ++i)
            Corner(q, i, corners[i]);
        if (!IsQuadInClipVolume(&corners[0][0]))
            continue;
        gfx::Vector3 screen[4];
        gfx::Vec3ProjectArray(screen, sizeof(gfx::Vector3), reinterpret_cast<const gfx::Vector3*>(corners),
            sizeof(gfx::Vector3), &viewport, &projection, &view, &world, 4);
        // All four projected edges must reach 3/64 of the screen width, which is 30 pixels at a
        // width of 640. Both sides are compared squared (900 there), so no root is needed.
        bool large = true;
        for (int e = 0; e < 4 && large; ++e) {
            const float dx = screen[(e + 1) & 3].x - screen[e].x, dy = screen[(e + 1) & 3].y - screen[e].y;
            large = dx * dx + dy * dy >= threshold;
        }
        if (!large)
            continue;
        q.bytes[kUsed] = 1;
        MeasureQuad(q, eye);
        ++ActiveOccluderCount;
    }
    // The first 11 planes are reserved and each volume takes five more, so 36 planes leave room
    // for 5 volumes. The size check at the top keeps the unsigned subtraction from wrapping.
    const uint32_t room = uint32_t((ClipVolumePlanes.size() - 11) / 5);
    if (ActiveOccluderCount > room)
        ActiveOccluderCount = room;
    OccluderVolumes.assign(ActiveOccluderCount, OccluderVolumeState());
    for (uint32_t k = 0; k < ActiveOccluderCount; ++k) {
        const int index = NearestUsed(1e9f);
        // Candidates at 1e9 units or beyond are not found, so the count is cut to the volumes
        // really built. OccluderVolumes keeps its larger size, which makes ActiveOccluderCount the
        // bound to use.
        if (index < 0) {
            ActiveOccluderCount = k;
            break;
        }
        OcclusionPortal& q = OcclusionPortals[size_t(index)];
        q.bytes[kPicked] = 1;
        q.bytes[kUsed] = 0;
        BuildVolume(q, eye, &ClipVolumePlanes[11 + 5 * size_t(k)]);
        OccluderVolumes[k].portal = index;
        OccluderVolumes[k].skip = q.bytes[kLightPortal];
    }
}

// Unlike the view version this takes quads regardless of screen size, clip volume or light-portal
// byte. It has its own plane array but overwrites the kUsed flags and distances in the shared quad
// records.
void BuildOccluderVolumesFrom(const float* eye)
{
    BuiltOccluderCount = 0;
    for (OcclusionPortal& q : OcclusionPortals) {
        q.bytes[kUsed] = 0;
        if (q.bytes[kDisabled] == 0) {
            q.bytes[kUsed] = 1;
            MeasureQuad(q, eye);
            ++BuiltOccluderCount;
        }
    }
    const uint32_t room = uint32_t(OccluderVolumePlanes.size() / 5);
    if (BuiltOccluderCount > room)
        BuiltOccluderCount = room;
    BuiltOccluderPortals.assign(BuiltOccluderCount, -1);
    for (uint32_t k = 0; k < BuiltOccluderCount; ++k) {
        const int index = NearestUsed(FLT_MAX);
        if (index < 0) {
            BuiltOccluderCount = k;
            break;
        }
        OcclusionPortal& q = OcclusionPortals[size_t(index)];
        q.bytes[kUsed] = 0;
        BuildVolume(q, eye, &OccluderVolumePlanes[5 * size_t(k)]);
        BuiltOccluderPortals[k] = index;
    }
}

int IsSphereVisibleEx(const float* centre, float radius)
{
    // With MainViewFlag at 1 the loop starts at plane 5 and tests just the six view planes; at 0
    // it also tests planes 0 to 4. A sphere fails once it lies wholly outside one plane.
    if (ClipVolumePlanes.size() >= 11)
        for (int i = 5 * MainViewFlag; i <= 10; ++i) {
            const ClipPlane& p = ClipVolumePlanes[size_t(i)];
            if (p.normal[0] * centre[0] + p.normal[1] * centre[1] + p.normal[2] * centre[2] + p.d < -radius)
                return 0;
        }
    if (PortalsEnabled == 0)
        return 1;
    // This equals radius times the square root of 2, half the diagonal of a square with side 2 *
    // radius. A radius of 10 gives 14.14.
    const float h = std::sqrt((2.0f * radius) * (2.0f * radius) * 2.0f) / 2.0f;
    for (uint32_t k = 0; k < BuiltOccluderCount && k < BuiltOccluderPortals.size(); ++k) {
        const int index = BuiltOccluderPortals[k];
        if (index < 0 || size_t(index) >= OcclusionPortals.size())
            continue;
        const OcclusionPortal& q = OcclusionPortals[size_t(index)];
        float c[4][3], u[3], v[3];
        for (int i = 0; i < 4; ++i)
            Corner(q, i, c[i]);
        for (int a = 0; a < 3; ++a) {
            u[a] = c[2][a] - c[0][a];
            v[a] = c[3][a] - c[1][a];
        }
        const float lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const float lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int a = 0; a < 3; ++a) {
            // A diagonal of zero length becomes a zero vector instead of NaN, and its two test
            // points then fall on the sphere's centre.
            u[a] = lu > 0.0f ? u[a] / lu : 0.0f;
            v[a] = lv > 0.0f ? v[a] / lv : 0.0f;
        }
        float points[4][3];
        for (int a = 0; a < 3; ++a) {
            points[0][a] = centre[a] - h * u[a];
            points[1][a] = centre[a] + h * v[a];
            points[2][a] = centre[a] + h * u[a];
            points[3][a] = centre[a] - h * v[a];
        }
        // The sphere is hidden only when one volume holds all four points against all five of its
        // planes. Two volumes that cover it between them do not hide it.
        const ClipPlane* planes = &OccluderVolumePlanes[5 * size_t(k)];
        bool held = true;
        for (int j = 0; j < 5 && held; ++j)
            for (int i = 0; i < 4 && held; ++i)
                held = planes[j].normal[0] * points[i][0] + planes[j].normal[1] * points[i][1]
                        + planes[j].normal[2] * points[i][2] + planes[j].d
                    <= 0.0f;
        if (held)
            return 0;
    }
    return 1;
}

// Takes effect at the next build of the volumes. Planes already built from the quad stay in use
// until then, since the visibility test does not look at this flag.
bool SetOccluderDisabled(int index, uint8_t disabled)
{
    if (index < 0 || size_t(index) >= OcclusionPortals.size()) {
        LOG_ERROR("SetOccluderDisabled: occluder %d outside 0..%zu", index, OcclusionPortals.size());
        return false;
    }
    OcclusionPortals[size_t(index)].bytes[kDisabled] = disabled;
    return true;
}
