// The decal pool and the decal geometry: projection of the square onto the faces near a point, clipping,
// tangent frames, triangulation into quads and the atlas mapping of each kind.
#include "effects/decals.h"

#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/tangents.h"
#include "effects/scene_effects.h"
#include "persons/person_random.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "render/static_models.h"
#include "world/ground_queries.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>

using gfx::Vector3;

// Turns a point near level geometry into textured quads kept in a fixed pool. CreateDecal takes a
// free or expired entry and gathers map faces, then static mesh triangles, within reach of the
// point. Each surface goes through ClipDecalToFace, which projects the square onto it, clips it
// edge by edge and appends quads to the entry's vertex array. Their coordinates start in the unit
// square and are moved into one atlas cell at the end. The entry's vertex count goes to zero
// before the rebuild and is raised after it, which keeps half-written vertices from the drawing.
Decal DecalPool[kDecalPoolSize];
std::atomic<uint32_t> DecalCount { 0 };

// Atlas grid of each kind, set with the kind's textures (decal_drawing.cpp).
int DecalKindColumns(int kind);
int DecalKindRows(int kind);

namespace {

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

// A zero vector comes back unchanged instead of being divided by zero, so a degenerate triangle
// yields a zero normal and not NaN.
Vector3 Normalized(const Vector3& v)
{
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? v / l : v;
}

uint32_t PackComponent(float c)
{
    const float v = (c + 1.0f) * 127.5f;
    // Written as a negated comparison so that NaN gives 0 as well; converting NaN to an integer
    // would be undefined.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : uint32_t(v); // a hair above 1 must not spill into the next channel
}

// Edges 0 and 1 bound u, edges 2 and 3 bound v. The low bit of the edge number then picks the
// side: even for the bound 0, odd for the bound 1.
float EdgeCoord(const DecalClipVertex& p, int edge)
{
    return edge < 2 ? p.u : p.v;
}

bool Inside(const DecalClipVertex& p, int edge)
{
    const float c = EdgeCoord(p, edge);
    return (edge & 1) ? c <= 1.0f : c >= 0.0f;
}

// Called only for two vertices on opposite sides of the edge, so cb - ca cannot be zero. For edge
// 0 with u running from -0.25 to 0.75, t is 0.25. The clipped coordinate is set to the bound
// itself, which leaves no rounding error to fail a later test.
DecalClipVertex Intersect(const DecalClipVertex& a, const DecalClipVertex& b, int edge)
{
    const float bound = (edge & 1) ? 1.0f : 0.0f;
    const float ca = EdgeCoord(a, edge), cb = EdgeCoord(b, edge);
    const float t = (bound - ca) / (cb - ca);
    DecalClipVertex r;
    r.position = a.position + (b.position - a.position) * t;
    if (edge < 2) {
        r.u = bound;
        r.v = a.v + (b.v - a.v) * t;
    } else {
        r.v = bound;
        r.u = a.u + (b.u - a.u) * t;
    }
    return r;
}

// Quads of the fan around vertex 0, by polygon size 3..7.
constexpr int kFanQuads[5][12] = {
    { 0, 1, 2, 0 },
    { 0, 1, 2, 3 },
    { 0, 1, 2, 3, 0, 3, 4, 0 },
    { 0, 1, 2, 3, 4, 5, 0, 3 },
    { 0, 1, 2, 3, 4, 5, 0, 3, 5, 6, 0, 0 },
};
// Vertices used from the matching row above, both tables being indexed by polygon size minus 3. A
// triangle left over repeats a corner to fill its quad: five corners give 0 1 2 3 and 0 3 4 0,
// eight vertices in all.
constexpr int kFanLength[5] = { 4, 4, 8, 8, 12 };

// Tests each axis against the box grown by the reach, so a point near a box corner can pass
// although it is farther away than the reach.
bool NearBox(const Vector3& p, const float* centre, const float* half, float reach)
{
    return std::fabs(p.x - centre[0]) <= half[0] + reach && std::fabs(p.y - centre[1]) <= half[1] + reach
        && std::fabs(p.z - centre[2]) <= half[2] + reach;
}

Vector3 V3(const float* f)
{
    return { f[0], f[1], f[2] };
}

bool MaterialTakesDecals(const LevelMap& map, const MapPolygon& p)
{
    // A pair index or material index out of range refuses the decal, which also keeps the lookups
    // below inside their tables.
    if (p.usedMaterial >= kMaxUsedPairs)
        return false;
    const uint16_t m = map.usedMaterials[p.usedMaterial].material;
    if (m >= map.materials.size())
        return false;
    const MapMaterial& mat = map.materials[m];
    return mat.Byte(mapmat::kGameMaterial) != 23 && mat.Byte(mapmat::kOverlay) == 0 && mat.Float(0x104) == 0.0f
        && mat.Float(0x108) == 0.0f; // scroll speeds: moving textures take none
}

// Map faces of the main map near the square (gathering stops at kDecalGatherStop vertices).
void GatherMapFaces(const LevelMap& map, const Vector3& at, float size, DecalVertex* out, uint32_t& count)
{
    const float size2 = size * size;
    for (int n = 0; n < kMapNodeCount && count < kDecalGatherStop; ++n) {
        for (uint32_t oi : map.nodes[n].objectList) {
            if (oi >= map.objects.size())
                continue;
            const MapObject& obj = map.objects[oi];
            if (!IsInsideSquaredRadius(at, size2, V3(obj.centre), obj.reach))
                continue;
            for (size_t f = 0; f < obj.polygons.size(); ++f) {
                const MapPolygon& p = obj.polygons[f];
                if (!MaterialTakesDecals(map, p))
                    continue;
                const Vector3 normal = V3(p.normal);
                // Signed distance of the point from the face plane. Points up to 5 units behind
                // the face are still accepted, so an impact slightly inside the surface finds its
                // face.
                const float d = Dot(normal, at) + p.planeD;
                if (d < -5.0f || d > size)
                    continue;
                if (f < obj.polygonBounds.size()
                    && !IsInsideSquaredRadius(at, size2, V3(obj.polygonBounds[f].centre), obj.polygonBounds[f].reach))
                    continue;
                const int corners = int(p.CornerCount());
                if (p.firstVertex + uint32_t(corners) > obj.vertices.size())
                    continue;
                static constexpr int kQuadOrder[4] = { 0, 1, 3, 2 }; // quads are stored in strip order
                Vector3 c[4];
                for (int k = 0; k < corners; ++k)
                    c[k] = V3(obj.vertices[p.firstVertex + uint32_t(corners == 4 ? kQuadOrder[k] : k)].position);
                // The count is below 110 here and a face adds at most 12 vertices, so the highest
                // total is 121, within the 128 slots of an entry. Raising either limit needs this
                // sum checked again.
                count += uint32_t(ClipDecalToFace(c, corners, normal, at, size, out + count));
                if (count >= kDecalGatherStop)
                    return;
            }
        }
    }
}

// Triangles of the main map's static meshes near the square.
void GatherStaticMeshes(const LevelMap& map, const Vector3& at, float size, DecalVertex* out, uint32_t& count)
{
    for (int n = 0; n < kMapNodeCount && count < kDecalGatherStop; ++n) {
        if (!NearBox(at, map.nodeCentre[n], map.nodeHalfExtent[n], size))
            continue;
        for (uint32_t si : map.nodes[n].staticMeshList) {
            if (si >= map.staticMeshes.size())
                continue;
            const StaticMeshInstance& s = map.staticMeshes[si];
            if (s.NoMesh())
                continue;
            const Mesh* mesh = GetMesh(s.meshIndex);
            if (!mesh || !mesh->positions || !mesh->indices)
                continue;
            float lo[3], hi[3];
            StaticMeshBox(s, lo, hi);
            const float centre[3] = { (lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f };
            const float half[3] = { (hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f };
            // An instance with a negative radius skips the box test and has its triangles tested
            // one by one.
            if (s.radius >= 0.0f && !NearBox(at, centre, half, size))
                continue;
            gfx::Matrix world;
            s.Placement(&world.m[0][0]);
            for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
                Vector3 c[3];
                bool valid = true;
                for (int k = 0; k < 3; ++k) {
                    const uint16_t i = mesh->indices[t * 3 + uint32_t(k)];
                    // The break matters: after a bad index the positions must not be read, and the
                    // whole triangle is then skipped.
                    valid = valid && i < std::max(mesh->vertexCount, mesh->reservedVertexCount);
                    if (!valid)
                        break;
                    const Vector3 local { mesh->positions[i].x, mesh->positions[i].y, mesh->positions[i].z };
                    gfx::Vec3TransformCoord(&c[k], &local, &world);
                }
                if (!valid)
                    continue;
                // Computed from the transformed corners, so the instance's rotation and scale are
                // already in it. The order of the two edges decides which side counts as the
                // front, and with it the sign of d.
                const Vector3 normal = Normalized(Cross(c[2] - c[0], c[1] - c[0]));
                const float d = Dot(normal, at) - Dot(normal, c[0]);
                if (d < -5.0f || d > size + 5.0f)
                    continue;
                count += uint32_t(ClipDecalToFace(c, 3, normal, at, size, out + count));
                if (count >= kDecalGatherStop)
                    return;
            }
        }
    }
}

float KindLife(int kind)
{
    return kind == 0 ? 30.0f : kind == 4 ? 120.0f : 60.0f;
}

} // namespace

// The up normal (0, 1, 0) packs to 0x7FFF7F, since a zero component becomes 127.5 and is truncated
// to 127.
uint32_t PackNormalToColor(const Vector3& v)
{
    return PackComponent(v.x) << 16 | PackComponent(v.y) << 8 | PackComponent(v.z);
}

// The threshold is the cosine of 45 degrees and chooses a reference axis that cannot be parallel
// to the normal. For (0, 1, 0) the result is a = (1, 0, 0) and b = (0, 0, 1). On a leaning wall
// the second cross product removes the part of b that lies along the normal.
void BuildDecalBasis(const Vector3& normal, Vector3* a, Vector3* b)
{
    if (std::fabs(normal.y) > 0.70710677f) {
        *b = Cross({ 1, 0, 0 }, normal);
    } else {
        *b = { 0, -1, 0 };
        *a = Cross(normal, *b);
        *b = Cross(*a, normal);
    }
    *a = Normalized(Cross(normal, *b));
    *b = Normalized(*b);
}

// The input and output arrays must be different, because a crossing into the square writes two
// vertices for one read. That same case is why the count can pass the limit by one.
int ClipPolygonToEdge(const DecalClipVertex* in, int count, DecalClipVertex* out, int limit, int edge)
{
    int n = 0;
    if (count <= 0)
        return 0;
    // Starting from the last vertex makes the closing edge of the polygon the first one tested.
    const DecalClipVertex* previous = &in[count - 1];
    for (int i = 0; i < count && n < limit; ++i) {
        const DecalClipVertex& current = in[i];
        const bool pin = Inside(*previous, edge), cin = Inside(current, edge);
        if (pin && cin) {
            out[n++] = current;
        } else if (!pin && cin) {
            out[n++] = Intersect(*previous, current, edge);
            out[n++] = current;
        } else if (pin && !cin) {
            out[n++] = Intersect(*previous, current, edge);
        }
        previous = &current;
    }
    return n;
}

int ClipDecalToFace(const Vector3* corners, int cornerCount, const Vector3& normal, const Vector3& position, float size,
    DecalVertex* out)
{
    const float width = 2.0f * size, height = 2.0f * size;
    if (!(width > 0.0f) || cornerCount < 3 || cornerCount > 4)
        return 0;
    Vector3 a, b;
    BuildDecalBasis(normal, &a, &b);
    // The square's low corner in the a, b plane. The distance along the normal drops out because
    // both axes are perpendicular to it. With size 30, a corner 15 units along a from the centre
    // gets u = (15 + 30) / 60 = 0.75.
    const float originU = Dot(position, a) - size, originV = Dot(position, b) - size;
    // Each pass emits at most limit + 1 vertices.
    DecalClipVertex buffers[2][16];
    int n = cornerCount;
    for (int k = 0; k < n; ++k) {
        buffers[0][k].position = corners[k];
        buffers[0][k].u = (Dot(corners[k], a) - originU) / width;
        buffers[0][k].v = (Dot(corners[k], b) - originV) / height;
    }
    int src = 0;
    for (int edge = 0; edge < 4; ++edge) {
        n = ClipPolygonToEdge(buffers[src], n, buffers[1 - src], 7, edge);
        src = 1 - src;
    }
    if (n < 3)
        return 0;
    // The last pass can return 8 vertices, while the polygon array and the fan tables end at 7.
    n = std::min(n, 7);
    DecalVertex poly[7];
    const uint32_t packedNormal = PackNormalToColor(normal);
    for (int k = 0; k < n; ++k) {
        const DecalClipVertex& c = buffers[src][k];
        // Lifts the decal off the surface so that the two do not fight for the same depth.
        const Vector3 p = c.position + normal * 0.25f;
        poly[k] = { { p.x, p.y, p.z }, c.u, c.v, packedNormal, 0, 0 };
    }
    vector3 tangent, binormal;
    auto pos = [&](int k) { return vector3(poly[k].position[0], poly[k].position[1], poly[k].position[2]); };
    // The mapping is linear over a flat face, so the frame of the first three vertices serves the
    // whole polygon.
    ComputeTriangleTangents(pos(0), pos(1), pos(2), { poly[0].u, poly[0].v }, { poly[1].u, poly[1].v },
        { poly[2].u, poly[2].v }, vector3(normal), &tangent, &binormal);
    const uint32_t packedTangent = PackNormalToColor(tangent), packedBinormal = PackNormalToColor(binormal);
    const int* fan = kFanQuads[n - 3];
    const int written = kFanLength[n - 3];
    for (int k = 0; k < written; ++k) {
        out[k] = poly[fan[k]];
        out[k].tangent = packedTangent;
        out[k].binormal = packedBinormal;
    }
    return written;
}

uint8_t CreateDecal(
    Vector3* position, const Vector3* direction, float size, int kind, int type, int cellColumn, int cellRow)
{
    (void)cellColumn; // every kind picks its own cell
    (void)cellRow;
    if (!position)
        return 0;
    // The enlargement comes before the swap to kind 4 below, so the 30 units set there are final.
    size *= 1.5f;
    static constexpr int kSplatTypes[] = { 1, 2, 6, 8, 9, 17, 19 };
    if (PixelShaderLevel >= 20 && kind == 0
        && std::find(std::begin(kSplatTypes), std::end(kSplatTypes), type) != std::end(kSplatTypes)
        && float(GameRand()) / float(kGameRandMax) < 0.1f) {
        kind = 4;
        size = 30.0f;
    }
    if (type >= 32 || type < 0)
        type = 0;
    if (kind < 0 || kind > 5)
        return 0;
    int index = -1;
    for (int i = 0; i < kDecalPoolSize; ++i) {
        const Decal& d = DecalPool[i];
        // The first entry that is unused or past its life is taken. When none qualifies the new
        // decal is dropped; a living one is not replaced.
        if (!d.used || GameTime - d.created > d.life) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return 0;
    Decal& decal = DecalPool[index];
    decal.created = GameTime;
    decal.life = KindLife(kind);
    if (kind == 1 || kind == 5) {
        if (!direction)
            return 0;
        Vector3 hit;
        // Kinds 1 and 5 look for their surface up to 250 units along the direction. The caller's
        // position is then overwritten with the hit, pulled back half a unit along the ray.
        if (!RaycastBetween(*position, *position + *direction * 250.0f, &hit, 3, nullptr, nullptr, nullptr))
            return 0;
        *position = hit - *direction * 0.5f;
    }
    // The entry is hidden from the drawing while its vertices are rebuilt.
    decal.vertexCount.store(0, std::memory_order_release);
    decal.used = 1;
    decal.size = size;
    decal.sizeSquared = size * size;
    decal.position[0] = position->x;
    decal.position[1] = position->y;
    decal.position[2] = position->z;
    decal.kind = uint8_t(kind);

    // The floor of 1 avoids a division by zero for a kind whose grid is not set.
    const int columns = std::max(DecalKindColumns(kind), 1), rows = std::max(DecalKindRows(kind), 1);
    float cellU = 1.0f / float(columns), cellV = 1.0f / float(rows), offU = 0.0f, offV = 0.0f;
    switch (kind) {
    case 0:
        // Types run from 0 to 31, eight to a row: type 10 lands in column 2, row 1.
        offU = float(type % 8) * cellU;
        offV = float(type / 8) * cellV;
        break;
    case 2:
    case 3:
        cellU = cellV = 0.5f;
        offU = kind == 2 ? 0.5f : 0.0f;
        offV = 0.5f;
        break;
    default:
        offU = float(PersonRandomInt(float(columns + 1))) * cellU;
        offV = float(PersonRandomInt(float(rows + 1))) * cellV;
        break;
    }

    uint32_t count = 0;
    const LevelMap& map = LevelMaps[0];
    GatherMapFaces(map, *position, size, decal.vertices, count);
    if (count < kDecalGatherStop)
        GatherStaticMeshes(map, *position, size, decal.vertices, count);
    if (count == 0) {
        decal.used = 0;
        return 0;
    }
    // The clipping needs coordinates in the 0 to 1 range, so the move into the atlas cell has to
    // wait until the gathering is done.
    for (uint32_t k = 0; k < count; ++k) {
        decal.vertices[k].u = decal.vertices[k].u * cellU + offU;
        decal.vertices[k].v = decal.vertices[k].v * cellV + offV;
    }
    decal.vertexCount.store(count, std::memory_order_release);
    // Raises the high-water mark to index + 1 and never lowers it. A failed exchange reloads the
    // current value into high, so the loop also ends when another thread has already raised the
    // mark far enough.
    uint32_t high = DecalCount.load();
    while (uint32_t(index) >= high && !DecalCount.compare_exchange_weak(high, uint32_t(index) + 1)) { }
    return uint8_t(kind);
}

void ClearDecals()
{
    for (Decal& d : DecalPool) {
        d.used = 0;
        d.vertexCount.store(0);
    }
    DecalCount.store(0);
}
