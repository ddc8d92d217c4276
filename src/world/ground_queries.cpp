/*
 * Answers spatial questions by two routes: ray casts into the physics scene, and walks over the
 * map's own nodes, objects and triangles. The map walks take their data from CollisionSlot and
 * drop whole nodes and objects by cheap bounds tests before any exact triangle test.
 * IsSegmentBlockedByMap has InitRaySegment prepare its segment once, then hands it to
 * SegmentMeetsBox at node, object and polygon level; a hit is written to three shared globals,
 * which a miss leaves as they were. FindTouchingPerson scans the person table instead, and the
 * remaining functions are plain geometry that keeps no state.
 */
#include "world/ground_queries.h"

#include "PhysX/RayCast.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/legacy_collision.h"
#include "world/level_map.h"
#include "world/nak_motion.h"

#include <cmath>

int32_t LastSegmentHitObject = -1;
int32_t LastSegmentHitPolygon = -1;
gfx::Vector3 LastSegmentHitNormal;

namespace {

using gfx::Vector3;

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 V(const float* p)
{
    return Vector3(p[0], p[1], p[2]);
}
float LengthSq(const Vector3& v)
{
    return Dot(v, v);
}

Vector3 Normalised(const Vector3& v)
{
    Vector3 out;
    gfx::Vec3Normalize(&out, &v);
    return out;
}

float Axis(const Vector3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// Ray against a triangle: determinant below 0.001 in magnitude misses; u in [0, 1] with -0 counting as
// negative, v >= 0, u + v <= 1.
bool SegmentRayHitsTriangle(
    const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The distance along the ray is never computed, so a triangle behind the origin or far past
    // the segment's end also counts as a hit. The caller has to limit the range itself, as
    // IsSegmentBlockedByMap does with its plane distance.
    const Vector3 e1 = b - a, e2 = c - a;
    Vector3 p;
    gfx::Vec3Cross(&p, &direction, &e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 0.001f)
        return false;
    const float inv = 1.0f / det;
    const Vector3 t = origin - a;
    const float u = Dot(t, p) * inv;
    if (std::signbit(u) || u > 1.0f)
        return false;
    Vector3 q;
    gfx::Vec3Cross(&q, &t, &e1);
    const float v = Dot(direction, q) * inv;
    return v >= 0.0f && u + v <= 1.0f;
}

} // namespace

bool SegmentMeetsBox(const RaySegment& s, const float* centre, const float* extent)
{
    const Vector3 d = s.midpoint - V(centre);
    // The box's own three axes come first: the shapes are apart when the centre distance exceeds
    // the two half sizes added. With extent 10 and a segment half of 5 along x, a distance of 16
    // separates them and 15 still counts as touching.
    for (int a = 0; a < 3; ++a)
        if (std::fabs(Axis(d, a)) > extent[a] + Axis(s.absHalf, a))
            return false;
    const Vector3& h = s.half;
    const Vector3& ah = s.absHalf;
    // The other three candidate axes are the cross products of the segment with each box axis.
    // They reject a slanted segment that passes a box corner although all three axis ranges
    // overlap.
    if (std::fabs(h.y * d.z - h.z * d.y) > ah.y * extent[2] + ah.z * extent[1])
        return false;
    if (std::fabs(h.z * d.x - h.x * d.z) > ah.x * extent[2] + ah.z * extent[0])
        return false;
    if (std::fabs(h.x * d.y - h.y * d.x) > ah.x * extent[1] + ah.y * extent[0])
        return false;
    return true;
}

// The collide map is used only when it is loaded and has objects, so an empty one falls back to
// the main map. The result is never null.
LevelMap* CollisionSlot()
{
    LevelMap& collide = LevelMaps[2];
    if (collide.loaded && !collide.objects.empty())
        return &collide;
    return &LevelMaps[0];
}

// Both a and b are already in squared units and are added as they stand, so pass squared radii,
// not lengths.
bool IsInsideSquaredRadius(const Vector3& p, float a, const Vector3& centre, float b)
{
    return LengthSq(p - centre) <= a + b;
}

bool PlaceOnTerrain(const Vector3& point, Vector3* out)
{
    const LevelMap* slot = CollisionSlot();
    const Vector3 from = point + Vector3(0, 100, 0);
    const Vector3 down(0, -1, 0);
    // Doubles as the "nothing hit" mark: it is compared again after the loops, and out is written
    // only if some triangle lowered it.
    float best = 1e11f;
    Vector3 hit;
    for (int n = 0; n < kMapNodeCount; ++n) {
        const MapNode& node = slot->nodes[n];
        // A floor is considered only when the raised start point, not its landing point, lies
        // within the reach of both the node and the object.
        if (node.objectList.empty() || !IsInsideSquaredRadius(from, 1.0f, V(slot->nodeCentre[n]), slot->nodeReach[n]))
            continue;
        for (uint32_t oi : node.objectList) {
            // The floor lists run parallel to the objects, so an index has to be valid in both
            // before either is read.
            if (oi >= slot->objects.size() || oi >= slot->floorLists.size())
                continue;
            const MapObject& o = slot->objects[oi];
            if (!IsInsideSquaredRadius(from, 1.0f, V(o.centre), o.reach))
                continue;
            for (const FloorTriangle& t : slot->floorLists[oi]) {
                const Vector3 c0 = V(t.corners[2]), c1 = V(t.corners[1]), c2 = V(t.corners[0]);
                float u = 0, v = 0, distance = 0;
                if (gfx::IntersectTri(&c0, &c1, &c2, &from, &down, &u, &v, &distance) && distance <= best) {
                    best = distance;
                    // The ray starts 100 above the point, so the hit may lie above the point
                    // itself: with a floor 30 above it, distance is 70 and hit.y is point.y + 100
                    // - 70.
                    hit = from + Vector3(0, -distance, 0);
                }
            }
        }
    }
    if (best < 1e11f) {
        if (out)
            *out = hit;
        return true;
    }
    return false;
}

bool IsLineBlocked(const Vector3& from, const Vector3& to, uint32_t groups)
{
    const Vector3 direction = to - from;
    const float length = std::sqrt(LengthSq(direction));
    // Written as a negated comparison so that a NaN length is turned away together with zero.
    if (!(length > 0.0f))
        return false;
    return RayCastAny(from, direction, length, groups, 3);
}

bool RaycastBetween(const Vector3& from, const Vector3& to, Vector3* outPoint, uint32_t groups, Vector3* outNormal,
    uint8_t* outMaterial, int32_t* outGameMaterial)
{
    const Vector3 direction = to - from;
    const float length = std::sqrt(LengthSq(direction));
    if (!(length > 0.0f))
        return false;
    RayHitInfo hit;
    if (!RayCastHitInfo(from, direction, length, hit, groups, 3))
        return false;
    if (outPoint)
        *outPoint = hit.point;
    // The out values are written only after a hit, so callers that ignore the result must set
    // their own defaults beforehand.
    if (outNormal)
        *outNormal = hit.normal;
    if (outMaterial)
        *outMaterial = uint8_t(hit.shapeMaterial & 0xFF);
    if (outGameMaterial)
        *outGameMaterial = hit.gameMaterial;
    return true;
}

// A surface whose material byte is itself 255 cannot be told apart from finding nothing.
uint8_t GetMaterialBelow(const Vector3& point)
{
    uint8_t material = 255;
    if (!RaycastBetween(
            point + Vector3(0, 5, 0), point + Vector3(0, -25, 0), nullptr, 135, nullptr, &material, nullptr))
        return 255;
    return material;
}

// Returns the lowest matching index, not the nearest person. Person n is skipped, so that nobody
// touches himself, as are persons who are unused, not drawn, disabled or excluded.
int32_t FindTouchingPerson(int32_t n, const Vector3& position)
{
    // Persons keep no collision radius of their own: the contact reach is 70 units, and the main hero's is the
    // half width of his collision box.
    constexpr float kContactDistanceSq = 70.0f * 70.0f;
    constexpr float kHeightApart = 200.0f;
    for (int i = 0; i < PersonCount && i < kMaxPersons; ++i) {
        const Person* p = GetPerson(i);
        if (i == n || !p || !p->inUse || !p->draw || !p->enabled || p->excluded)
            continue;
        float reach = kContactDistanceSq;
        // The main hero's reach replaces the default instead of adding to it: a boxMax.x of 30
        // gives 900 in place of 4900. Without a sweep body he keeps the default.
        if (i == MainHeroIndex)
            if (const SweepBody* hero = GetHeroSweepBody())
                reach = hero->boxMax.x * hero->boxMax.x;
        if (std::fabs(p->position.y - position.y) >= kHeightApart)
            continue;
        const float dx = p->position.x - position.x, dy = p->position.y - position.y, dz = p->position.z - position.z;
        if (dx * dx + dy * dy + dz * dz < reach)
            return i;
    }
    return -1;
}

// The half vector and its absolute values are stored so that SegmentMeetsBox need not derive them
// for every box. From (0,0,0) to (0,0,-10) gives direction (0,0,-1), half (0,0,-5), absHalf
// (0,0,5) and midpoint (0,0,-5). A zero-length segment gets a zero direction, which avoids the
// division.
void InitRaySegment(RaySegment* s, const Vector3& from, const Vector3& to)
{
    s->origin = from;
    const Vector3 d = to - from;
    s->length = std::sqrt(LengthSq(d));
    s->direction = s->length > 0.0f ? d * (1.0f / s->length) : Vector3(0, 0, 0);
    s->half = s->direction * (0.5f * s->length);
    s->absHalf = Vector3(std::fabs(s->half.x), std::fabs(s->half.y), std::fabs(s->half.z));
    s->midpoint = from + s->half;
}

// Stops at the first polygon hit in node, object and polygon order, which need not be the one
// nearest to from. A zero-length segment is never blocked, because its zero direction fails the
// slope test against every plane.
bool IsSegmentBlockedByMap(const Vector3& from, const Vector3& to, bool bothSides)
{
    const LevelMap* slot = CollisionSlot();
    RaySegment s;
    InitRaySegment(&s, from, to);
    const float lengthSq = s.length * s.length;
    for (int n = 0; n < kMapNodeCount; ++n) {
        const MapNode& node = slot->nodes[n];
        if (node.objectList.empty() || !SegmentMeetsBox(s, slot->nodeCentre[n], slot->nodeHalfExtent[n]))
            continue;
        for (uint32_t oi : node.objectList) {
            if (oi >= slot->objects.size())
                continue;
            const MapObject& o = slot->objects[oi];
            if (LengthSq(from - V(o.centre)) - o.reach > lengthSq || !SegmentMeetsBox(s, o.centre, o.halfExtent))
                continue;
            // Polygons and their bounds are read by the same index, so the shorter list sets the
            // limit.
            const size_t count = std::min(o.polygons.size(), o.polygonBounds.size());
            for (size_t pi = 0; pi < count; ++pi) {
                const MapPolygon& p = o.polygons[pi];
                const PolygonBounds& b = o.polygonBounds[pi];
                const Vector3 normal = V(p.normal);
                // The plane equation is positive on the side the normal points to. A floor at y =
                // 50 facing up has planeD -50, so a start at y = 80 gives 30 and is kept, while
                // one at y = 20 gives -30 and is skipped.
                if (!bothSides && Dot(normal, from) + p.planeD < 0.0f)
                    continue;
                if (LengthSq(from - V(b.centre)) - b.reach > lengthSq || !SegmentMeetsBox(s, b.centre, b.halfExtent))
                    continue;
                bool noCollision = false;
                // The polygon names a used pair and the pair names the material. If either index
                // is out of range, the polygon stays solid.
                if (p.usedMaterial < kMaxUsedPairs) {
                    const uint32_t m = slot->usedMaterials[p.usedMaterial].material;
                    noCollision = m < slot->materials.size() && slot->materials[m].Byte(mapmat::kCollisionMode) == 1;
                }
                // Any of the 0x103000 bits keeps a polygon solid in spite of its material, but
                // kPolyNoLineQuery removes it whatever the material says.
                if ((noCollision && !(p.flags & 0x103000u)) || (p.flags & kPolyNoLineQuery))
                    continue;
                const float x = Dot(s.direction, normal);
                // A segment almost parallel to the plane is skipped, which also protects the
                // division below.
                if (std::fabs(x) < 0.001f)
                    continue;
                // Distance from the start to the plane. For the floor at y = 50, a start at y = 80
                // and a direction straight down, it is -(-50 + 80) / -1 = 30. A hit exactly at the
                // start counts, one exactly at the end does not.
                const float t = -(p.planeD + Dot(normal, from)) / x;
                if (!(t >= 0.0f && t < s.length))
                    continue;
                const uint32_t corners = p.CornerCount();
                if (size_t(p.firstVertex) + corners > o.vertices.size())
                    continue;
                const MapVertex* v = &o.vertices[p.firstVertex];
                bool hit
                    = SegmentRayHitsTriangle(from, s.direction, V(v[0].position), V(v[1].position), V(v[2].position));
                // A quad is stored as two triangles sharing the edge 1-2, so the second half is
                // corners 3, 2, 1.
                if (!hit && corners == 4)
                    hit = SegmentRayHitsTriangle(
                        from, s.direction, V(v[3].position), V(v[2].position), V(v[1].position));
                if (hit) {
                    LastSegmentHitObject = int32_t(oi);
                    LastSegmentHitPolygon = int32_t(pi);
                    LastSegmentHitNormal = normal;
                    return true;
                }
            }
        }
    }
    return false;
}

// The vector must not be zero, since its length is the divisor.
Vector3 SetVectorLength(const Vector3& v, float length)
{
    const float l = std::sqrt(LengthSq(v));
    return v * (length / l);
}

// The direction must not be parallel to the plane, where the divisor is zero. The result is
// negative when the plane lies behind the origin, and is in units of the direction's length.
float RayPlaneDistance(
    const Vector3& origin, const Vector3& direction, const Vector3& planePoint, const Vector3& normal)
{
    return -Dot(normal, origin - planePoint) / Dot(normal, direction);
}

// f is the distance to the point of the ray nearest the centre, and m the squared half chord
// there. A centre 10 ahead with radius 3 gives f = 10, m = 9 and a result of 7. Only the nearer
// crossing is returned, so an origin inside the sphere also yields a negative number.
float RaySphereDistance(const Vector3& origin, const Vector3& direction, const Vector3& centre, float radius)
{
    const Vector3 c = centre - origin;
    const float f = Dot(direction, c);
    const float m = radius * radius - (LengthSq(c) - f * f);
    if (m < 0.0f)
        return -1.0f;
    return f - std::sqrt(m);
}

bool RayHitsTriangle(const Vector3& point, const Vector3* corners, const Vector3& direction)
{
    // The ray starts one direction length behind the point, so a point lying on the triangle
    // itself is in front of the start. The hit distance is discarded.
    const Vector3 start = point - direction;
    float u = 0, v = 0, distance = 0;
    return gfx::IntersectTri(&corners[0], &corners[1], &corners[2], &start, &direction, &u, &v, &distance);
}

void ClosestPointOnSegment(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p)
{
    const Vector3 ab = b - a;
    const float length = std::sqrt(LengthSq(ab));
    const Vector3 d = length > 0.0f ? ab * (1.0f / length) : Vector3(0, 0, 0);
    // Position of p's projection along the segment, clamped to the ends below. With a = (0,0,0), b
    // = (10,0,0) and p = (4,3,0), l is 4 and the result (4,0,0). When a equals b, l is 0 and the
    // result is a.
    const float l = Dot(p - a, d);
    if (l < 0.0f)
        *out = a;
    else if (l > length)
        *out = b;
    else
        *out = a + d * l;
}

// Unlike ClosestPointOnSegment, the result is not clamped and may lie beyond a or b.
void ClosestPointOnLine(Vector3* out, const Vector3& a, const Vector3& b, const Vector3& p)
{
    const Vector3 d = Normalised(b - a);
    *out = a + d * Dot(p - a, d);
}

namespace {

// out is written while the loop still reads p and the corners, so it must not refer to any of
// them.
void ClosestOnEdges(Vector3* out, const Vector3* corners, const int (*edges)[2], int count, const Vector3& p)
{
    float best = 0.0f;
    for (int e = 0; e < count; ++e) {
        Vector3 q;
        ClosestPointOnSegment(&q, corners[edges[e][0]], corners[edges[e][1]], p);
        const float d = LengthSq(q - p);
        if (e == 0 || d < best) {
            best = d;
            *out = q;
        }
    }
}

} // namespace

void ClosestPointOnTriangleEdges(Vector3* out, const Vector3* corners, const Vector3& p)
{
    static const int edges[3][2] = { { 0, 1 }, { 1, 2 }, { 2, 0 } };
    ClosestOnEdges(out, corners, edges, 3, p);
}

void ClosestPointOnQuadEdges(Vector3* out, const Vector3* corners, const Vector3& p)
{
    static const int edges[4][2] = { { 0, 1 }, { 1, 3 }, { 3, 2 }, { 2, 0 } };
    ClosestOnEdges(out, corners, edges, 4, p);
}
