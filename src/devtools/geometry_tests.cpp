/*
 * Point, line and vertex tests of the level build, a rounding helper and a search for repeated
 * triangles; no function keeps state between calls. The two polygon triangle tests drop one
 * coordinate through Project and solve for the edge weights in the remaining plane, so the
 * polygon's axisCode must be set first, and LineHitsPolygonTriangle also needs its faceNormal and
 * planeDistance. LineHitsTriangle works from the corners alone. CountLaterCopies turns triangles
 * into sorted keys with MakeTriple and counts equal keys in a hash table.
 */
#include "devtools/geometry_tests.h"

#include "devtools/map_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The two coordinates of a projection plane: 1 = x and y, 2 = x and z, 4 = y and z.
void Project(const gfx::Vector3& p, uint8_t axisCode, float& u, float& v)
{
    switch (axisCode) {
    case 1:
        u = p.x;
        v = p.y;
        break;
    case 2:
        u = p.x;
        v = p.z;
        break;
    default:
        u = p.y;
        v = p.z;
        break;
    }
}

} // namespace

gfx::Vector3 Normalized(const gfx::Vector3& v)
{
    const float len = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged, since dividing by its length would give NaN.
    if (len == 0.0f)
        return v;
    return v / len;
}

// The ranges come in the order x, z, y, while the point holds x, y, z; mind this when adding a
// call.
bool PointInBox(float minX, float maxX, float minZ, float maxZ, float minY, float maxY, const gfx::Vector3& p)
{
    if (!(p.x >= minX && p.x <= maxX))
        return false;
    if (!(p.z >= minZ && p.z <= maxZ))
        return false;
    return p.y >= minY && p.y <= maxY;
}

// Solves p - a = t * (b - a) + s * (c - a) in the projection plane. The weights are written on a
// miss too, so they mean something only when the result is true.
bool PointInPolygonTriangle(const gfx::Vector3& p, const gfx::Vector3& a, const gfx::Vector3& b, const gfx::Vector3& c,
    const devtools::MapBuildContext& ctx, uint32_t polygon, HitWeights& weights)
{
    const uint8_t code = ctx.scene->polygons[polygon].axisCode;
    float ru, rv, e1u, e1v, e2u, e2v, bu, bv, cu, cv;
    Project(p - a, code, ru, rv);
    Project(b, code, bu, bv);
    Project(c, code, cu, cv);
    float au, av;
    Project(a, code, au, av);
    e1u = bu - au;
    e1v = bv - av;
    e2u = cu - au;
    e2v = cv - av;
    float s, t;
    bool outside = false;
    // With no u extent in the first edge, ru depends on s alone; the general form below would
    // divide by e1u, here zero, to get t.
    if (e1u == 0.0f) {
        s = ru / e2u;
        outside = s < 0.0f || s > 1.0f;
        t = (rv - s * e2v) / e1v;
    } else {
        s = (rv * e1u - e1v * ru) / (e2v * e1u - e1v * e2u);
        outside = s < -0.001f || s > 1.001f;
        t = (ru - s * e2u) / e1u;
    }
    weights.third = s;
    weights.second = t;
    return !(outside || t < -0.001f || t + s > 1.001f);
}

bool LineHitsPolygonTriangle(const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& a,
    const gfx::Vector3& b, const gfx::Vector3& c, const devtools::MapBuildContext& ctx, uint32_t polygon,
    HitWeights& weights)
{
    const devtools::BuildPolygon& poly = ctx.scene->polygons[polygon];
    const float den = Dot(poly.faceNormal, direction);
    // The line runs nearly parallel to the plane. The direction is not normalised here, so its
    // length affects this cut-off.
    if (den > -0.0001f && den < 0.0001f)
        return false;
    // Points on the plane satisfy Dot(normal, x) + planeDistance = 0. With normal (0,1,0),
    // distance -2, origin y 5 and direction (0,-1,0), den is -1, k is 3 and the hit lies at y 2.
    // The sign and size of k are not checked, so hits behind the origin count.
    const float k = -(Dot(poly.faceNormal, origin) + poly.planeDistance) / den;
    const gfx::Vector3 h = origin + direction * k;
    float ru, rv, au, av, bu, bv, cu, cv;
    Project(h - a, poly.axisCode, ru, rv);
    Project(a, poly.axisCode, au, av);
    Project(b, poly.axisCode, bu, bv);
    Project(c, poly.axisCode, cu, cv);
    const float e1u = bu - au, e1v = bv - av, e2u = cu - au, e2v = cv - av;
    float s, t;
    if (e1u == 0.0f) {
        s = ru / e2u;
        if (s < 0.0f || s > 1.0f)
            return false;
        t = (rv - s * e2v) / e1v;
    } else {
        s = (rv * e1u - e1v * ru) / (e2v * e1u - e1v * e2u);
        if (s < 0.0f || s > 1.0f)
            return false;
        t = (ru - s * e2u) / e1u;
    }
    if (t < 0.0f || t + s > 1.0f)
        return false;
    weights.third = s;
    weights.second = t;
    return true;
}

bool LineHitsTriangle(const gfx::Vector3& origin, const gfx::Vector3& direction, const gfx::Vector3& a,
    const gfx::Vector3& b, const gfx::Vector3& c)
{
    const gfx::Vector3 e1 = b - a, e2 = c - a;
    const gfx::Vector3 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // Both signs of det pass, so the triangle is hit from either side.
    if (det >= -0.001f && det <= 0.001f)
        return false;
    const gfx::Vector3 w = origin - a;
    // A zero numerator over a negative det gives -0, so a line exactly through this edge can hit
    // from one side and miss from the other.
    const float u = Dot(w, p) / det;
    // A negative zero counts as negative.
    if (std::signbit(u) || u > 1.0f)
        return false;
    const gfx::Vector3 q = Cross(w, e1);
    const float v = Dot(direction, q) / det;
    if (std::signbit(v) || u + v > 1.0f)
        return false;
    return true;
}

bool SameVertex(const float a[5], const float b[5])
{
    return a[3] == b[3] && a[4] == b[4] && a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

float RoundHalfUp(float x)
{
    // Working in double keeps 0.49999997f at 0, where adding 0.5f in float would round up to 1.
    // Halves go up for negatives too: -2.5 has floor -3 and remainder 0.5, giving -2.
    const double f = std::floor(static_cast<double>(x));
    if (static_cast<double>(x) - f < 0.5)
        return static_cast<float>(f);
    return static_cast<float>(f) + 1.0f;
}

namespace {

// Three corners sorted by x, y, z, with -0 made 0 so that equal corners have equal bits.
struct CornerTriple {
    std::array<float, 9> v;
    bool operator==(const CornerTriple& o) const { return v == o.v; }
};

struct CornerTripleHash {
    // Corners on a grid have all-zero low mantissa bits: every word goes through a full 64-bit mix
    // (splitmix64's finaliser) so that the bucket index depends on all of them.
    static uint64_t Mix(uint64_t x)
    {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
    size_t operator()(const CornerTriple& t) const
    {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        for (float f : t.v) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            // The running hash enters the next mix, so the position of a coordinate matters as
            // well as its value.
            h = Mix(h + bits);
        }
        return static_cast<size_t>(h);
    }
};

bool MakeTriple(const gfx::Vector3* p, CornerTriple& out)
{
    std::array<std::array<float, 3>, 3> c;
    for (int k = 0; k < 3; ++k) {
        // Adding +0 turns -0 into +0; a build option that lets the compiler drop the addition
        // would give equal keys different hashes.
        c[k] = { p[k].x + 0.0f, p[k].y + 0.0f, p[k].z + 0.0f };
        for (float f : c[k])
            if (std::isnan(f))
                return false;
    }
    // Sorting whole corners makes the key independent of corner order, and so of winding.
    std::sort(c.begin(), c.end());
    for (int k = 0; k < 3; ++k)
        std::copy(c[k].begin(), c[k].end(), out.v.begin() + 3 * k);
    return true;
}

} // namespace

std::vector<uint32_t> CountLaterCopies(const gfx::Vector3* corners, size_t triangles)
{
    std::vector<uint32_t> later(triangles, 0);
    // An open-addressed table of the triples seen so far (from the last triangle back), each slot holding the
    // triangle that first filled it and how many copies it has met.
    size_t capacity = 16;
    // A power of two lets the mask replace a modulo, and at least half the slots stay empty, so
    // probing ends.
    while (capacity < 2 * triangles)
        capacity *= 2;
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> slotTriangle(capacity, kEmpty), slotCount(capacity, 0);
    std::vector<CornerTriple> keys(triangles);
    const CornerTripleHash hash;
    // Going backwards makes a slot's count the number of later copies: if 0, 2 and 5 are equal, 5
    // gets 0, 2 gets 1 and 0 gets 2.
    for (size_t i = triangles; i-- > 0;) {
        if (!MakeTriple(corners + 3 * i, keys[i]))
            continue;
        size_t at = hash(keys[i]) & (capacity - 1);
        while (slotTriangle[at] != kEmpty && !(keys[slotTriangle[at]] == keys[i]))
            at = (at + 1) & (capacity - 1);
        if (slotTriangle[at] == kEmpty)
            slotTriangle[at] = static_cast<uint32_t>(i);
        later[i] = slotCount[at]++;
    }
    return later;
}
