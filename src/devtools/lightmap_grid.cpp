// First two phases of the lightmap step: the bounds grid that the shadow rays walk, and one planar
// lightmap per polygon.
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"

#include <algorithm>
#include <cmath>

namespace devtools {

// Gives a polygon the first cell, in y, x, z order, that contains one of its corners. A polygon
// that spans several cells is still listed in one, and one with no corner inside a cell keeps -1.
// The work grows with cells times polygons.
void PlacePolygonsInGrid(MapBuildContext& ctx, int nx, int ny, int nz, const char* step)
{
    const MapBuildScene& sc = *ctx.scene;
    const float* box = sc.box;
    ctx.PolyCellIndex.assign(std::max<size_t>(sc.polygonCount, 1), -1);
    const float cx = (box[3] - box[0]) / nx, cy = (box[4] - box[1]) / ny, cz = (box[5] - box[2]) / nz;
    float y0 = box[1];
    for (int y = 0; y < ny; ++y) {
        const float y1 = y0 + cy;
        float x0 = box[0];
        for (int x = 0; x < nx; ++x) {
            const float x1 = x0 + cx;
            float z0 = box[2];
            for (int z = 0; z < nz; ++z) {
                const float z1 = z0 + cz;
                SetToolStatus("%s\n Y:%d X:%d Z:%d\n", step, y, x, z);
                // z runs fastest, then x, then y: with nx 5 and nz 6, the cell y 1, x 2, z 3 is (5
                // + 2) * 6 + 3 = 45.
                const int cell = (y * nx + x) * nz + z;
                for (uint32_t i = 0; i < sc.polygonCount; ++i) {
                    // The box test includes its faces, so a corner on a shared face fits two
                    // cells; the first one keeps the polygon.
                    if (ctx.PolyCellIndex[i] != -1)
                        continue;
                    const BuildPolygon& p = sc.polygons[i];
                    for (int c = 0; c < CornerCount(p); ++c) {
                        if (PointInBox(x0, x1, z0, z1, y0, y1, sc.polyPositions[p.firstCorner + c])) {
                            ctx.PolyCellIndex[i] = cell;
                            break;
                        }
                    }
                }
                // The next cell starts at exactly this upper bound, so rounding leaves no gap
                // between neighbours.
                z0 = z1;
            }
            x0 = x1;
        }
        y0 = y1;
    }
}

void BuildBoundsGrid(MapBuildContext& ctx)
{
    MapBuildScene& sc = *ctx.scene;
    const float* box = sc.box;
    // The shift drops the remainder: up to 32767 polygons k ends as 1, and 50000 give 3.
    float k = static_cast<float>(sc.polygonCount >> 14);
    if (k < 1)
        k = 1;
    // With k 1 a cell covers about 2000 units in x and z and 1000 in y. An x extent of 25000 gives
    // 12.5, so 13 cells; with k 3 it gives 37.5, held at 32.
    const int nx = ClampCells(k * (box[3] - box[0]) * 0.0005f, 5, 32);
    const int ny = ClampCells(k * (box[4] - box[1]) * 0.001f, 5, 32);
    const int nz = ClampCells(k * (box[5] - box[2]) * 0.0005f, 5, 32);

    // Normals test: nothing to interpolate when all corner normals are equal.
    for (BuildPolygon& p : sc.polygons) {
        const int n = CornerCount(p);
        bool equal = true;
        for (int c = 1; c < n; ++c)
            equal = equal && p.cornerNormals[c] == p.cornerNormals[0];
        if (equal) {
            // The smooth flag is only taken away here; a polygon with differing normals keeps
            // whatever it had.
            p.flags &= ~kFlagSmooth;
            p.normalsDiffer = 0;
        } else {
            p.normalsDiffer = 1;
        }
    }

    // Must come before the cell lists below, which are filled from PolyCellIndex.
    PlacePolygonsInGrid(ctx, nx, ny, nz, "Generate BSphere");

    SetToolStatus("Build BBox");
    const int cells = nx * ny * nz;
    ctx.cells.assign(static_cast<size_t>(cells), BoundCell {});
    for (uint32_t i = 0; i < sc.polygonCount; ++i) {
        const int32_t c = ctx.PolyCellIndex[i];
        if (c >= 0)
            ctx.cells[static_cast<size_t>(c)].polygons.push_back(i);
    }
    for (BoundCell& c : ctx.cells)
        c.polygonCount = static_cast<uint32_t>(c.polygons.size());

    SetToolStatus("Build BBox2");
    ctx.cellCount = static_cast<uint32_t>(cells);
    for (uint32_t i = 0; i < sc.polygonCount; ++i) {
        const BuildPolygon& p = sc.polygons[i];
        // The bounds start inside out so that the first corner replaces both ends; this relies on
        // coordinates staying within 1e8 of zero.
        Vector3 mn(1e8f, 1e8f, 1e8f), mx(-1e8f, -1e8f, -1e8f);
        for (int c = 0; c < CornerCount(p); ++c) {
            const Vector3& v = sc.polyPositions[p.firstCorner + c];
            mn = Vector3(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
            mx = Vector3(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
        }
        PolyBounds& b = sc.polyBounds[i];
        b.min = mn;
        b.max = mx;
        b.centre = (mn + mx) * 0.5f;
        b.half = (mx - mn) * 0.5f;
    }
    // Cell bounds come from the whole polygons listed, not from the grid box, so they can reach
    // into neighbouring cells. A ray walk has to test these bounds, because a polygon appears in
    // no other cell it crosses. Empty cells keep their default bounds.
    for (BoundCell& cell : ctx.cells) {
        if (cell.polygonCount == 0)
            continue;
        Vector3 mn(1e8f, 1e8f, 1e8f), mx(-1e8f, -1e8f, -1e8f);
        for (uint32_t pi : cell.polygons) {
            const PolyBounds& b = sc.polyBounds[pi];
            mn = Vector3(std::min(mn.x, b.min.x), std::min(mn.y, b.min.y), std::min(mn.z, b.min.z));
            mx = Vector3(std::max(mx.x, b.max.x), std::max(mx.y, b.max.y), std::max(mx.z, b.max.z));
        }
        cell.min = mn;
        cell.max = mx;
        cell.centre = (mn + mx) * 0.5f;
        cell.half = (mx - mn) * 0.5f;
        const Vector3 d = mx - mn;
        // Half the diagonal, so the sphere about the centre encloses the box: sides 2, 3 and 6
        // give 3.5.
        cell.radius = 0.5f * std::sqrt(Dot(d, d));
    }
}

// Turns a polygon's extent into an even lightmap size from 4 to 194. For du 1010 at the default
// scale, 50.5 becomes 50 and the width 52. With kFlagHi, 50 becomes 200, is held at 192, and the
// width is 194; adding kFlagLow halves 192 to 96 and gives 98.
void LightmapSize(float du, float dv, uint32_t flags, uint8_t quality, int& width, int& height)
{
    float q = 0.05f;
    if (quality == 1)
        q = 0.1f;
    else if (quality == 2)
        q = 1.0f / 30.0f;
    else if (quality == 3)
        q = 0.025f;
    if (du == 0.0f)
        du = 0.0001f;
    if (dv == 0.0f)
        dv = 0.0001f;
    // Any size past the largest lightmap ends at the largest; held before the conversion, which a polygon
    // reaching far out would overflow.
    auto texels = [](float v) { return v < 1024.0f ? static_cast<int>(std::max(v, 0.0f)) : 1024; };
    int a = texels(du * q);
    int b = texels(dv * q);
    a &= ~1;
    b &= ~1;
    if (flags & kFlagHi) {
        a *= 4;
        b *= 4;
    }
    auto limit = [](int& v) {
        if (v < 4)
            v = 2;
        else if (v > 192)
            v = 192;
    };
    // Limiting before the reductions makes the low flags divide the capped size, not the raw one.
    limit(a);
    limit(b);
    if (flags & kFlagLow) {
        a /= 2;
        b /= 2;
    }
    if (flags & kFlagVeryLow) {
        a /= 8;
        b /= 8;
    }
    if (flags & kFlag2x2)
        a = b = 2;
    if (flags & kFlagFullSelfIllum) {
        a = b = 2;
    } else {
        // The divisions above can leave 0 or 1; this second limit lifts them back to 2.
        limit(a);
        limit(b);
    }
    width = 2 * (a / 2) + 2;
    height = 2 * (b / 2) + 2;
}

void AllocateLightmaps(MapBuildContext& ctx)
{
    MapBuildScene& sc = *ctx.scene;
    SetToolStatus("Init Light Maps\n");
    // Four blocks are reserved per polygon, but this function fills just the first polygonCount of
    // them, block i belonging to polygon i.
    ctx.LightmapBlocks.assign(4 * static_cast<size_t>(sc.polygonCount), LightmapBlock {});
    ctx.totalLumels = 0;
    for (BuildPolygon& p : sc.polygons) {
        const Vector3& c0 = sc.polyPositions[p.firstCorner];
        const Vector3& n = p.faceNormal;
        // Chosen so that Dot(normal, x) + planeDistance is 0 on the plane, the form
        // LineHitsPolygonTriangle expects.
        p.planeDistance = -(n.x * c0.x + n.y * c0.y + n.z * c0.z);
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // The axis with the largest normal component is dropped, which keeps the projected polygon
        // from collapsing to a line. On a tie the later test wins: (0.7, 0.7, 0) first gets 4 and
        // ends with 2.
        if (ax >= ay && ax >= az)
            p.axisCode = 4;
        if (az >= ax && az >= ay)
            p.axisCode = 1;
        if (ay >= ax && ay >= az)
            p.axisCode = 2;
    }
    for (uint32_t i = 0; i < sc.polygonCount; ++i) {
        BuildPolygon& p = sc.polygons[i];
        std::fill(std::begin(p.placed), std::end(p.placed), 0);
        const int corners = CornerCount(p);
        // Room for four corners; CornerCount must lie between 1 and 4.
        float u[4], v[4];
        for (int c = 0; c < corners; ++c) {
            const Vector3& pos = sc.polyPositions[p.firstCorner + c];
            if (p.axisCode == 1) {
                u[c] = pos.x;
                v[c] = pos.y;
            } else if (p.axisCode == 2) {
                u[c] = pos.x;
                v[c] = pos.z;
            } else {
                // For code 4 the width runs along z and the height along y, the reverse of the
                // order Project uses, so the two sets of coordinates must not be mixed.
                u[c] = pos.z;
                v[c] = pos.y;
            }
        }
        p.minU = *std::min_element(u, u + corners);
        p.maxU = *std::max_element(u, u + corners);
        p.minV = *std::min_element(v, v + corners);
        p.maxV = *std::max_element(v, v + corners);
        float du = p.maxU - p.minU, dv = p.maxV - p.minV;
        // A flat extent would make the division below 0 / 0; with this value the corners get 0
        // instead.
        if (du == 0.0f)
            du = 0.0001f;
        if (dv == 0.0f)
            dv = 0.0001f;
        int w, h;
        LightmapSize(du, dv, p.flags, ctx.settings.LightmapQuality, w, h);
        LightmapBlock& block = ctx.LightmapBlocks[i];
        // LightmapSize returns at most 194, so the size fits a byte; raising its limit past 252
        // would break this.
        block.width = static_cast<uint8_t>(w);
        block.height = static_cast<uint8_t>(h);
        block.lumels.assign(static_cast<size_t>(w) * h * 3, 0.0f);
        ctx.totalLumels += static_cast<uint64_t>(w) * h;
        for (int c = 0; c < corners; ++c) {
            // Scales the corner to 0..1 across the polygon's extent: with u from 100 to 300, a
            // corner at 150 gets 0.25. The eight coordinate sets all start from this same pair.
            const float nu = (u[c] - p.minU) / du, nv = (v[c] - p.minV) / dv;
            Tex4& t = sc.polyTexture[p.firstCorner + c];
            t.lu = nu;
            t.lv = nv;
            auto& set = sc.polyLightmapSets[p.firstCorner + c];
            for (int s = 0; s < 8; ++s) {
                set[2 * s] = nu;
                set[2 * s + 1] = nv;
            }
        }
    }
    ctx.LightmapBlockCount = sc.polygonCount;
}

} // namespace devtools
