// Joins pairs of coplanar triangles of one material that share an edge into four-cornered polygons.
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"

#include <cmath>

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

} // namespace

uint32_t FindNGons(MapBuildContext& ctx)
{
    MapBuildScene& sc = *ctx.scene;
    const uint32_t n = sc.triangleCount;
    std::vector<int32_t> partner(n, -1);
    uint32_t pairs = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if ((i & 1023) == 0)
            SetToolStatus("Find n-gons. Poly:%u", i);
        BuildPolygon& ti = sc.triangles[i];
        if (!ti.usable || partner[i] != -1)
            continue;
        float vi[3][5];
        for (int k = 0; k < 3; ++k)
            CornerVertex(sc, i, k, vi[k]);
        for (uint32_t j = i + 1; j < n; ++j) {
            BuildPolygon& tj = sc.triangles[j];
            if (!tj.usable || partner[j] != -1 || tj.material != ti.material)
                continue;
            ti.faceNormal = FaceNormal(sc, i);
            tj.faceNormal = FaceNormal(sc, j);
            float vj[3][5];
            for (int k = 0; k < 3; ++k)
                CornerVertex(sc, j, k, vj[k]);
            int shared = 0;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (SameVertex(vi[a], vj[b])) {
                        ++shared;
                        break;
                    }
                }
            }
            if (shared != 2)
                continue;
            const bool flat = (ti.flags & kFlagSmooth) ? ti.faceNormal == tj.faceNormal
                                                       : Dot(ti.faceNormal, tj.faceNormal) >= 0.9998f;
            if (!flat)
                continue;
            partner[i] = static_cast<int32_t>(j);
            partner[j] = static_cast<int32_t>(i);
            ++pairs;
            break;
        }
    }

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
