// Joins pairs of coplanar triangles of one material that share an edge into four-cornered polygons.
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace devtools {

namespace {

void CornerVertex(const MapBuildScene& sc, uint32_t tri, int corner, float out[5])
{
    const Vector3& p = sc.triPositions[3 * tri + corner];
    const Tex4& t = sc.triTexture[3 * tri + corner];
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    out[3] = t.u;
    out[4] = t.v;
}

Vector3 FaceNormal(const MapBuildScene& sc, uint32_t tri)
{
    const Vector3* p = &sc.triPositions[3 * tri];
    const Vector3 n = Cross(p[1] - p[2], p[0] - p[2]);
    if (n == Vector3(0, 0, 0))
        return { 0, 1, 0 };
    return Normalized(n);
}

struct CornerKey {
    uint32_t bits[5];
    bool operator==(const CornerKey& o) const { return std::memcmp(bits, o.bits, sizeof(bits)) == 0; }
};

struct CornerKeyHash {
    size_t operator()(const CornerKey& k) const
    {
        size_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

// Equal keys for corners that SameVertex finds equal (a negative zero is a zero); a corner with a NaN
// equals nothing and gets no key.
bool MakeKey(const float v[5], CornerKey& key)
{
    for (int i = 0; i < 5; ++i) {
        if (std::isnan(v[i]))
            return false;
        const float f = v[i] == 0.0f ? 0.0f : v[i];
        std::memcpy(&key.bits[i], &f, 4);
    }
    return true;
}

// In the pairing search every triangle i compares itself with every later usable, unpaired triangle of
// its material until it finds its partner, and each comparison stores the computed face normals of
// both. This marks the triangles that such a search would have compared and stores their normals.
void MarkComparedNormals(MapBuildScene& sc, const std::vector<int32_t>& partner, const std::vector<Vector3>& computed)
{
    const uint32_t n = static_cast<uint32_t>(partner.size());
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    std::unordered_map<uint16_t, std::vector<uint32_t>> byMaterial;
    for (uint32_t i = 0; i < n; ++i) {
        if (sc.triangles[i].usable)
            byMaterial[sc.triangles[i].material].push_back(i);
    }
    std::vector<uint8_t> compared(n, 0);
    for (auto& [material, list] : byMaterial) {
        // As a later triangle j: paired by an earlier one, or reached by the search of an earlier
        // triangle that took part (not paired before its turn) and had not stopped before j.
        int64_t reach = -1;
        for (uint32_t j : list) {
            if (partner[j] != -1 && static_cast<uint32_t>(partner[j]) < j)
                compared[j] = 1;
            else if (reach >= static_cast<int64_t>(j))
                compared[j] = 1;
            const bool tookPart = partner[j] == -1 || static_cast<uint32_t>(partner[j]) > j;
            if (tookPart)
                reach = std::max<int64_t>(reach, partner[j] == -1 ? kNone : partner[j]);
        }
        // As the searching triangle i: it found a partner, or some later triangle was still unpaired at
        // its turn (unpaired for good, or paired by a triangle after i).
        int64_t laterFree = -1;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const uint32_t i = *it;
            const bool tookPart = partner[i] == -1 || static_cast<uint32_t>(partner[i]) > i;
            if (tookPart && (partner[i] != -1 || laterFree > static_cast<int64_t>(i)))
                compared[i] = 1;
            laterFree = std::max<int64_t>(laterFree, partner[i] == -1 ? kNone : partner[i]);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (compared[i])
            sc.triangles[i].faceNormal = computed[i];
    }
}

} // namespace

uint32_t FindNGons(MapBuildContext& ctx)
{
    MapBuildScene& sc = *ctx.scene;
    const uint32_t n = sc.triangleCount;
    std::vector<int32_t> partner(n, -1);
    std::vector<Vector3> computed(n);
    std::vector<std::array<std::array<float, 5>, 3>> corners(n);
    // Triangles by corner: only triangles that share a corner with i can share an edge with it, so the
    // search for i's partner walks those, in index order, instead of every later triangle.
    std::unordered_map<CornerKey, std::vector<uint32_t>, CornerKeyHash> byCorner;
    for (uint32_t i = 0; i < n; ++i) {
        computed[i] = FaceNormal(sc, i);
        for (int k = 0; k < 3; ++k)
            CornerVertex(sc, i, k, corners[i][k].data());
        if (!sc.triangles[i].usable)
            continue;
        for (int k = 0; k < 3; ++k) {
            CornerKey key;
            if (MakeKey(corners[i][k].data(), key))
                byCorner[key].push_back(i);
        }
    }
    uint32_t pairs = 0;
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < n; ++i) {
        if ((i & 1023) == 0)
            SetToolStatus("Find n-gons. Poly:%u", i);
        const BuildPolygon& ti = sc.triangles[i];
        if (!ti.usable || partner[i] != -1)
            continue;
        candidates.clear();
        for (int k = 0; k < 3; ++k) {
            CornerKey key;
            if (!MakeKey(corners[i][k].data(), key))
                continue;
            for (uint32_t j : byCorner[key])
                if (j > i)
                    candidates.push_back(j);
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        const auto& vi = corners[i];
        for (uint32_t j : candidates) {
            const BuildPolygon& tj = sc.triangles[j];
            if (!tj.usable || partner[j] != -1 || tj.material != ti.material)
                continue;
            const auto& vj = corners[j];
            int shared = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (SameVertex(vi[a].data(), vj[b].data())) {
                        ++shared;
                        break;
                    }
                }
            }
            if (shared != 2)
                continue;
            const bool flat
                = (ti.flags & kFlagSmooth) ? computed[i] == computed[j] : Dot(computed[i], computed[j]) >= 0.9998f;
            if (!flat)
                continue;
            partner[i] = static_cast<int32_t>(j);
            partner[j] = static_cast<int32_t>(i);
            ++pairs;
            break;
        }
    }
    MarkComparedNormals(sc, partner, computed);

    sc.polygons.clear();
    sc.polyPositions.clear();
    sc.polyTexture.clear();
    sc.polygons.reserve(n);
    sc.polyPositions.reserve(3 * static_cast<size_t>(n));
    sc.polyTexture.reserve(3 * static_cast<size_t>(n));
    uint32_t vertex = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const BuildPolygon& ti = sc.triangles[i];
        if (partner[i] == -1) {
            if (!ti.usable)
                continue;
            BuildPolygon p = ti;
            p.flags &= ~kPolyQuad;
            p.firstCorner = vertex;
            for (int k = 0; k < 3; ++k) {
                sc.polyPositions.push_back(sc.triPositions[3 * i + k]);
                sc.polyTexture.push_back(sc.triTexture[3 * i + k]);
            }
            sc.polygons.push_back(p);
            vertex += 3;
            continue;
        }
        const uint32_t j = static_cast<uint32_t>(partner[i]);
        if (j < i)
            continue;
        // Which corners of i are on the shared edge, and j's corner off it.
        float vi[3][5], vj[3][5];
        for (int k = 0; k < 3; ++k) {
            CornerVertex(sc, i, k, vi[k]);
            CornerVertex(sc, j, k, vj[k]);
        }
        bool onEdge[3] = {};
        bool jShared[3] = {};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                if (SameVertex(vi[a], vj[b])) {
                    onEdge[a] = true;
                    jShared[b] = true;
                }
            }
        }
        int bj = 0;
        for (int b = 0; b < 3; ++b) {
            if (!jShared[b])
                bj = b;
        }
        // Corner sources: 0..2 corners of i, 3 the corner b of j.
        int order[4];
        if (onEdge[0] && onEdge[1])
            order[0] = 2, order[1] = 0, order[2] = 1, order[3] = 3;
        else if (onEdge[1] && onEdge[2])
            order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3;
        else
            order[0] = 3, order[1] = 0, order[2] = 2, order[3] = 1;
        BuildPolygon p = ti;
        p.flags |= kPolyQuad;
        p.firstCorner = vertex;
        for (int k = 0; k < 4; ++k) {
            const uint32_t tri = order[k] == 3 ? j : i;
            const int corner = order[k] == 3 ? bj : order[k];
            sc.polyPositions.push_back(sc.triPositions[3 * tri + corner]);
            sc.polyTexture.push_back(sc.triTexture[3 * tri + corner]);
            p.cornerNormals[k] = sc.triangles[tri].cornerNormals[corner];
        }
        sc.polygons.push_back(p);
        vertex += 4;
    }
    sc.polygonCount = static_cast<uint32_t>(sc.polygons.size());
    sc.vertexCountAfterNGons = vertex;
    sc.polyLightmapSets.assign(vertex, {});
    sc.polyBounds.assign(sc.polygonCount, PolyBounds {});
    return pairs;
}

} // namespace devtools
