// The map file: header, the cell grid with the polygons cell by cell, then the lightmap pages and the
// record sections; and the placement file of the dynamic objects. Little-endian, field by field.
#include "core/LogMgr.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devtools {

namespace {

// Sequential writer whose failure sticks: after the first short write, later calls do nothing and
// ok() stays false. Callers can therefore write a long run of fields and test once at the end. It
// borrows the FILE and does not close it.
class Out {
public:
    explicit Out(FILE* f)
        : m_file(f)
    { }
    // Writes as many bytes as the argument's type has, in memory order. The casts at the call
    // sites are thus part of the file format, and dropping one can shift everything after it.
    template <class T> void Put(const T& v) { Bytes(&v, sizeof(T)); }
    void Vec(const Vector3& v)
    {
        Put(v.x);
        Put(v.y);
        Put(v.z);
    }
    void Bytes(const void* data, size_t size)
    {
        if (m_ok && size && std::fwrite(data, 1, size, m_file) != size)
            m_ok = false;
    }
    bool ok() const { return m_ok; }

private:
    FILE* m_file;
    bool m_ok = true;
};

// Cells along one axis. Up to an extent of 5000 the count grows linearly, beyond that with the
// square. For an extent of 10000 and a scale of 0.001 the factor is 2, which gives 2 * 10000 *
// 0.001 = 20 cells; an extent of 4000 gives 4, below the lower limit of 10.
int GridCount(float extent, float scale)
{
    float factor = extent * 0.0002f;
    if (factor < 1)
        factor = 1;
    return ClampCells(factor * extent * scale, 10, 32);
}

} // namespace

bool GenerateOctree(MapBuildContext& ctx, FILE* map)
{
    MapBuildScene& sc = *ctx.scene;
    const float* box = sc.box;
    const int nx = GridCount(box[3] - box[0], 0.0005f);
    const int ny = GridCount(box[4] - box[1], 0.001f);
    // The same extent-to-count rule applies on this axis as on x.
    const int nz = GridCount(box[5] - box[2], 0.0005f);
    // Fills PolyCellIndex, which the bucketing below reads, so it has to come first and with the
    // same cell counts.
    PlacePolygonsInGrid(ctx, nx, ny, nz, "Generate Octree");
    const int cells = nx * ny * nz;
    std::vector<std::vector<uint32_t>> cellPolys(static_cast<size_t>(cells));
    // Walking the polygons in index order keeps each cell's list ascending. A polygon with index
    // -1 enters no list and is not written.
    for (uint32_t i = 0; i < sc.polygonCount; ++i)
        if (ctx.PolyCellIndex[i] >= 0)
            cellPolys[static_cast<size_t>(ctx.PolyCellIndex[i])].push_back(i);
    // The number of non-empty cells precedes the cells in the file, so it is counted in a pass of
    // its own. That pass also checks the corner limit, so a refusal comes before this section has
    // written a byte.
    uint32_t nonEmpty = 0;
    for (const auto& c : cellPolys) {
        size_t corners = 0;
        for (uint32_t pi : c)
            corners += static_cast<size_t>(CornerCount(sc.polygons[pi]));
        // The first-corner field is 16 bits: a cell with more corners could not address them.
        if (corners > 65536) {
            LOG_ERROR("Map build: a grid cell holds %zu polygon corners; at most 65536 fit the map format", corners);
            return false;
        }
        nonEmpty += c.empty() ? 0 : 1;
    }
    Out out(map);
    out.Put(nonEmpty);
    out.Vec(Vector3(box[0], box[1], box[2]));
    out.Vec(Vector3(box[3], box[4], box[5]));
    for (const auto& c : cellPolys) {
        if (c.empty())
            continue;
        uint32_t corners = 0;
        // The bounds start inverted so that the first corner replaces them. They enclose the whole
        // polygons of the cell and can reach past the grid cell itself, since a polygon is placed
        // by one of its corners.
        Vector3 mn(1e7f, 1e7f, 1e7f), mx(-1e7f, -1e7f, -1e7f);
        for (uint32_t pi : c) {
            const BuildPolygon& p = sc.polygons[pi];
            for (int k = 0; k < CornerCount(p); ++k) {
                const Vector3& v = sc.polyPositions[p.firstCorner + k];
                mn = Vector3(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
                mx = Vector3(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
            }
            corners += static_cast<uint32_t>(CornerCount(p));
        }
        out.Put(static_cast<uint32_t>(c.size()));
        out.Put(corners);
        out.Vec(mn);
        out.Vec(mx);
        uint32_t first = 0;
        for (uint32_t pi : c) {
            const BuildPolygon& p = sc.polygons[pi];
            const int n = CornerCount(p);
            // Index of the polygon's first corner within this cell, not within the scene: a quad
            // followed by two triangles gets 0, 4 and 7. The mask loses nothing, because a cell of
            // 65536 corners has its last polygon starting below that number.
            out.Put(static_cast<uint16_t>(first & 0xFFFF));
            out.Put(p.flags);
            out.Put(p.material);
            out.Put(static_cast<uint16_t>(p.lightmap));
            // Used slots are counted first because the count precedes them. Empty ones are
            // skipped, so the slot number itself is not stored: with slots 0 and 3 in use, the
            // count is 2 and the coordinates come from set entries 0, 1 and then 6, 7.
            uint8_t slots = 0;
            for (const LayerSlot& s : p.layers)
                slots += s.light != kNoLayer ? 1 : 0;
            out.Put(slots);
            for (int s = 0; s < 8; ++s) {
                const LayerSlot& slot = p.layers[s];
                if (slot.light == kNoLayer)
                    continue;
                out.Put(static_cast<uint16_t>(slot.lightmap));
                out.Put(slot.light);
                for (int k = 0; k < n; ++k) {
                    const auto& set = sc.polyLightmapSets[p.firstCorner + k];
                    out.Put(set[2 * s]);
                    out.Put(set[2 * s + 1]);
                }
            }
            out.Vec(p.faceNormal);
            // A smooth polygon carries four normals even when it is a triangle, so the size of
            // this part depends on the flag alone.
            if (p.flags & kFlagSmooth) {
                for (int k = 0; k < 4; ++k)
                    out.Vec(p.cornerNormals[k]);
            }
            first += static_cast<uint32_t>(n);
        }
        // Positions, and then texture coordinates, must follow the same polygon and corner order
        // as the loop above, or the first-corner indices would point at the wrong corners.
        for (uint32_t pi : c) {
            const BuildPolygon& p = sc.polygons[pi];
            for (int k = 0; k < CornerCount(p); ++k)
                out.Vec(sc.polyPositions[p.firstCorner + k]);
        }
        for (uint32_t pi : c) {
            const BuildPolygon& p = sc.polygons[pi];
            for (int k = 0; k < CornerCount(p); ++k) {
                const Tex4& t = sc.polyTexture[p.firstCorner + k];
                out.Put(t.u);
                out.Put(t.v);
                out.Put(t.lu);
                out.Put(t.lv);
            }
        }
    }
    return out.ok();
}

bool WriteMapFile(MapBuildContext& ctx, FILE* map, BuildLog& log)
{
    Out out(map);
    const bool ao = ctx.settings.BuildAmbientOcclusion != 0;
    out.Put(static_cast<uint32_t>(ao ? 768 : 512));
    char tag[16] = {};
    std::snprintf(tag, sizeof(tag), "%s", ao ? "Zandar AO Map" : "Zandar Hdr Map");
    out.Bytes(tag, sizeof(tag));
    // Checked here because GenerateOctree writes through its own Out, which knows nothing of an
    // earlier failure. Both use the same FILE, so its output continues at this position.
    if (!out.ok())
        return false;
    SetToolStatus("Create Octree");
    if (!GenerateOctree(ctx, map))
        return false;

    out.Put(ctx.pageCount);
    for (uint32_t i = 0; i < ctx.pageCount; ++i) {
        const LightmapPage& p = ctx.LightmapPages[i];
        out.Put(p.size);
        out.Put(p.size);
        const size_t texels = static_cast<size_t>(p.size) * p.size;
        // The ambient-occlusion build stores one byte of 255 per texel in place of three floats. A
        // page of size 512 then takes 262,144 bytes instead of 3,145,728.
        if (ao) {
            const std::vector<uint8_t> full(texels, 255);
            out.Bytes(full.data(), full.size());
        } else {
            out.Bytes(p.lumels.data(), texels * 3 * sizeof(float));
        }
    }
    out.Put(ctx.BuildMaterialCount);
    out.Put(kMapMaterialSize);
    uint8_t record[kMapMaterialSize]; // the largest record
    for (uint32_t i = 0; i < ctx.BuildMaterialCount; ++i) {
        ctx.BuildMaterialTable[i].Write(record);
        out.Bytes(record, kMapMaterialSize);
    }
    // The count must use the same test as the writing loop below, since it goes out before the
    // records.
    uint32_t fires = 0;
    for (const FireSlot& f : ctx.fires)
        fires += f.active ? 1 : 0;
    log.Write("Num Fires:%u\n", fires);
    out.Put(fires);
    out.Put(kFireRecordSize);
    for (const FireSlot& f : ctx.fires) {
        if (!f.active)
            continue;
        f.Write(record);
        out.Bytes(record, kFireRecordSize);
    }
    out.Put(ctx.MapAmbient);
    // Disabled lights are left out, so a light's place in the file can differ from its index in
    // MapLightTable.
    uint32_t lights = 0;
    for (uint32_t i = 0; i < ctx.lightCount; ++i)
        lights += ctx.MapLightTable[i].enabled ? 1 : 0;
    out.Put(lights);
    out.Put(kMapLightSize);
    for (uint32_t i = 0; i < ctx.lightCount; ++i) {
        if (!ctx.MapLightTable[i].enabled)
            continue;
        ctx.MapLightTable[i].Write(record);
        out.Bytes(record, kMapLightSize);
    }
    out.Bytes(ctx.ReflectionTextureName, sizeof(ctx.ReflectionTextureName));
    // Portals and mirrors share one record layout; each table writes its count and record size
    // even when it is empty.
    for (const auto* table : { &ctx.portals, &ctx.mirrors }) {
        out.Put(static_cast<uint32_t>(table->size()));
        out.Put(kPortalRecordSize);
        for (const OcclusionPortal& p : *table) {
            p.Write(record);
            out.Bytes(record, kPortalRecordSize);
        }
    }
    out.Put(ctx.volumetricCount);
    out.Put(kVolumetricRecordSize);
    for (uint32_t i = 0; i < ctx.volumetricCount; ++i) {
        ctx.VolumetricSources[i].Write(record);
        out.Bytes(record, kVolumetricRecordSize);
    }
    out.Put(static_cast<uint32_t>(ctx.staticMeshes.size()));
    out.Put(kStaticMeshRecordSize);
    for (StaticMeshInstance& m : ctx.staticMeshes) {
        m.Write(record);
        out.Bytes(record, kStaticMeshRecordSize);
        // The colour block has no length of its own and must match the vertexCount in the record.
        // Missing colours become 0 and surplus ones are cut.
        std::vector<uint32_t> colors = m.colors;
        colors.resize(m.vertexCount, 0);
        out.Bytes(colors.data(), colors.size() * 4);
        // Swapping with an empty vector frees the memory, which clear() need not do. The colours
        // are gone afterwards, so a second call on this context would write zeros for them.
        std::vector<uint32_t>().swap(m.colors);
    }
    for (StaticMeshInstance& m : ctx.staticMeshes) {
        uint32_t k = 0;
        // Layers count up to the first id of -1: ids 5, 2, -1, 7 give 2, and the fourth is not
        // written. Testing k first keeps the index within the eight entries.
        while (k < 8 && m.layerIds[k] != -1)
            ++k;
        out.Put(k);
        for (uint32_t i = 0; i < k; ++i) {
            std::vector<uint32_t> colors = m.layerColors[i];
            colors.resize(m.vertexCount, 0);
            out.Bytes(colors.data(), colors.size() * 4);
        }
    }
    return out.ok();
}

bool WritePlacementFile(const MapBuildContext& ctx, FILE* file)
{
    Out out(file);
    // Count and record size come first, so an empty list still yields a file of these two values.
    out.Put(static_cast<uint32_t>(ctx.placements.size()));
    out.Put(kNakPlacementSize);
    uint8_t record[kNakPlacementSize];
    for (const NakPlacement& p : ctx.placements) {
        p.Write(record);
        out.Bytes(record, kNakPlacementSize);
    }
    return out.ok();
}

} // namespace devtools
