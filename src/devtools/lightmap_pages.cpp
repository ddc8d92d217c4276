// Packing the lightmap blocks into 512 x 512 pages (first fit), remapping the polygons' lightmap
// coordinates onto their pages, and the lightmap summary of the build log.
#include "core/LogMgr.h"
#include "core/string_utils.h"
#include "devtools/map_compiler.h"

#include <algorithm>
#include <cmath>

namespace devtools {

namespace {

// In this mode every own lightmap is uniformly white, so one block can serve all polygons. Both
// settings are needed; ambient occlusion alone is packed in the normal way.
bool QuickAoBuild(const MapBuildContext& ctx)
{
    return ctx.settings.BuildAmbientOcclusion && ctx.settings.NoRadiosityPass;
}

// Maps 0..1 to the inside of a block's one-lumel border and then to the page. With w = 10, x = 20
// and a 512 page, 0 becomes 21/512 and 1 becomes 29/512, the inner 8 lumels. This must match the
// width - 2 used when the lumels were sampled.
float Remap(float u, int w, int x)
{
    const float s = static_cast<float>(kLightmapPageSize);
    return ((u - 0.5f) * (1.0f - 2.0f / w) + 0.5f) * w / s + x / s;
}

} // namespace

// Tells whether a rectangle lies within the page and covers no taken lumel. Outside the quick
// build the page must already have its occupancy map.
bool LightmapAreaFree(const MapBuildContext& ctx, int page, int column, int row, int width, int height)
{
    if (column < 0 || row < 0 || column + width > kLightmapPageSize || row + height > kLightmapPageSize)
        return false;
    // The quick ambient-occlusion build lays blocks one after another without looking at the occupancy;
    // the bounds test above stays, so no block runs past the page.
    if (QuickAoBuild(ctx))
        return true;
    const LightmapPage& p = ctx.LightmapPages[static_cast<size_t>(page)];
    for (int y = row; y < row + height; ++y) {
        const uint8_t* occ = &p.occupancy[static_cast<size_t>(y) * kLightmapPageSize + column];
        for (int x = 0; x < width; ++x) {
            if (occ[x])
                return false;
        }
    }
    return true;
}

// Takes the first place that fits, page by page, row by row and left to right, and copies the
// block there. On success the place is already marked as taken, so the caller must use it; false
// means that no page has room.
bool FindLightmapPlace(MapBuildContext& ctx, uint32_t block, uint32_t& pageCount, int& page, int& column, int& row)
{
    const LightmapBlock& b = ctx.packingTable[block];
    const int w = b.width, h = b.height;
    if (ctx.LightmapPages.size() < kMaxLightmapPages)
        ctx.LightmapPages.resize(kMaxLightmapPages);
    for (int pi = 0; pi < kMaxLightmapPages; ++pi) {
        LightmapPage& p = ctx.LightmapPages[static_cast<size_t>(pi)];
        if (p.usedLumels >= static_cast<uint32_t>(kLightmapPageLumels))
            continue;
        // A page gets its memory only when the search reaches it. Pages are opened in ascending
        // order, so pageCount is also the number of the next unopened one.
        if (p.lumels.empty()) {
            p.lumels.assign(static_cast<size_t>(kLightmapPageLumels) * 3, 0.0f);
            p.occupancy.assign(kLightmapPageLumels, 0);
            p.rowHints.assign(kLightmapPageSize, 0);
            p.size = kLightmapPageSize;
            p.placedBlocks = 0;
            ++pageCount;
        }
        for (int y = 0; y < kLightmapPageSize; ++y) {
            // A row's hint is the first column that may still be free; everything to its left is
            // known to be taken. A hint at the page size means that the row is full.
            if (p.rowHints[static_cast<size_t>(y)] >= kLightmapPageSize)
                continue;
            for (int x = p.rowHints[static_cast<size_t>(y)]; x < kLightmapPageSize; ++x) {
                if (!LightmapAreaFree(ctx, pi, x, y, w, h)) {
                    // The hint moves only over lumels that are really taken. If the block is
                    // merely too large for the spot, the hint stays, because a smaller block may
                    // still fit there.
                    if (x == p.rowHints[static_cast<size_t>(y)]
                        && p.occupancy[static_cast<size_t>(y) * kLightmapPageSize + x])
                        ++p.rowHints[static_cast<size_t>(y)];
                    continue;
                }
                p.usedLumels += static_cast<uint32_t>(w * h);
                // Only the top row's hint jumps past the new block. The other rows it covers catch
                // up through the step above when they are searched.
                if (x == p.rowHints[static_cast<size_t>(y)])
                    p.rowHints[static_cast<size_t>(y)] = static_cast<uint16_t>(x + w);
                page = pi;
                column = x;
                row = y;
                for (int j = 0; j < h; ++j) {
                    const size_t at = static_cast<size_t>(y + j) * kLightmapPageSize + x;
                    // Copied row by row, since rows of the block lie w lumels apart but rows of
                    // the page lie a whole page width apart.
                    std::copy_n(&b.lumels[3 * static_cast<size_t>(j) * w], 3 * w, &p.lumels[3 * at]);
                    std::fill_n(&p.occupancy[at], w, 1);
                }
                return true;
            }
        }
    }
    return false;
}

// Places one block and moves everything that uses it onto the page. Returns the page number, or -1
// when no page has room; pagesExhausted also keeps the error from being logged twice.
int PlaceLightmapBlock(MapBuildContext& ctx, uint32_t block, uint32_t& pageCount)
{
    int page = 0, x = 0, y = 0;
    if (!FindLightmapPlace(ctx, block, pageCount, page, x, y)) {
        // All pages full: there is no place for the lightmap, so the build is stopped.
        if (!ctx.pagesExhausted)
            LOG_ERROR("Map build: all %d lightmap pages are full; block %u finds no place", kMaxLightmapPages, block);
        ctx.pagesExhausted = true;
        return -1;
    }
    MapBuildScene& sc = *ctx.scene;
    const LightmapBlock& b = ctx.packingTable[block];
    const bool quick = QuickAoBuild(ctx);
    auto remap = [&](uint32_t pi) {
        BuildPolygon& p = sc.polygons[pi];
        const int corners = CornerCount(p);
        // Once placed, p.lightmap holds a page number instead of a block number. The placed mark
        // keeps a polygon on page 3 from being taken for a user of block 3 and remapped a second
        // time. In the quick build the first block placed takes in every polygon.
        if (p.placed[0] == 0 && (quick || p.lightmap == block)) {
            p.placed[0] = 1;
            p.lightmap = static_cast<uint32_t>(page);
            for (int c = 0; c < corners; ++c) {
                Tex4& t = sc.polyTexture[p.firstCorner + c];
                t.lu = Remap(t.lu, b.width, x);
                t.lv = Remap(t.lv, b.height, y);
            }
        }
        if (quick)
            return;
        for (int s = 0; s < 8; ++s) {
            LayerSlot& slot = p.layers[s];
            // The same rule holds for layers, with marks 1 to 8; mark 0 belongs to the own
            // lightmap.
            if (slot.lightmap != block || p.placed[1 + s] != 0)
                continue;
            p.placed[1 + s] = 1;
            slot.lightmap = static_cast<uint32_t>(page);
            for (int c = 0; c < corners; ++c) {
                auto& set = sc.polyLightmapSets[p.firstCorner + c];
                // Each corner keeps one coordinate pair per layer slot, so moving one layer leaves
                // the others untouched.
                set[2 * s] = Remap(set[2 * s], b.width, x);
                set[2 * s + 1] = Remap(set[2 * s + 1], b.height, y);
            }
        }
    };
    // The users of a block are looked up in the merge's index rather than by walking every polygon for
    // every block; each polygon is remapped the same way.
    if (!quick && block < ctx.blockUsers.size()) {
        for (uint32_t pi : ctx.blockUsers[block])
            remap(pi);
    } else {
        for (uint32_t pi = 0; pi < sc.polygonCount; ++pi)
            remap(pi);
    }
    ++ctx.LightmapPages[static_cast<size_t>(page)].placedBlocks;
    return page;
}

// Returns false as soon as a block finds no page. By then some polygons already carry page
// numbers, so the result must not be used.
bool PackLightmaps(MapBuildContext& ctx, BuildLog& log)
{
    MapBuildScene& sc = *ctx.scene;
    // Reassign: every block moves to the packing table at the same index.
    ctx.packingTable.assign(ctx.LightmapBlocks.size(), LightmapBlock {});
    ctx.packingCount = 0;
    for (uint32_t b = 0; b < ctx.LightmapBlockCount; ++b) {
        LightmapBlock& to = ctx.packingTable[ctx.packingCount++];
        to.width = ctx.LightmapBlocks[b].width;
        to.height = ctx.LightmapBlocks[b].height;
        to.lumels = std::move(ctx.LightmapBlocks[b].lumels);
    }
    // Every block keeps its index, so the polygons' block numbers stand as they are.
    if (!QuickAoBuild(ctx))
        SetToolStatus("Reassign Light maps:%u Mallocs:%d", ctx.LightmapBlockCount, AlignedAllocCount());

    // Counted in lumels; the log line multiplies by 4, 3 and 2 bytes for the three colour depths.
    uint64_t s = 0;
    for (uint32_t b = 0; b < ctx.packingCount; ++b)
        s += static_cast<uint64_t>(ctx.packingTable[b].width) * ctx.packingTable[b].height;
    log.Write("*************************************\n");
    log.Write("Summary Lightmap size:%d 32bpp:%d 24 bpp:%d 16bpp:%d\n", static_cast<int>(s), static_cast<int>(4 * s),
        static_cast<int>(3 * s), static_cast<int>(2 * s));
    log.Write("All Lmaps:%u After compress:%u\n", sc.polygonCount, ctx.packingCount);

    // This index must be built before anything is placed, while the polygons still hold block
    // numbers.
    ctx.blockUsers.assign(ctx.packingCount, {});
    for (uint32_t pi = 0; pi < sc.polygonCount; ++pi) {
        const BuildPolygon& p = sc.polygons[pi];
        if (p.lightmap < ctx.packingCount)
            ctx.blockUsers[p.lightmap].push_back(pi);
        for (const LayerSlot& slot : p.layers) {
            // Polygons are added in ascending order, so looking at the last entry is enough to
            // avoid duplicates: a polygon that uses block 3 in two slots is listed once.
            if (slot.lightmap < ctx.packingCount
                && (ctx.blockUsers[slot.lightmap].empty() || ctx.blockUsers[slot.lightmap].back() != pi))
                ctx.blockUsers[slot.lightmap].push_back(pi);
        }
    }
    ctx.LightmapPages.assign(kMaxLightmapPages, LightmapPage {});
    ctx.pageCount = 0;
    ctx.pagesExhausted = false;
    // During packing, usable only marks polygons that have already been visited.
    for (BuildPolygon& p : sc.polygons)
        p.usable = 0;
    for (uint32_t b = 0; b < ctx.packingCount; ++b)
        ctx.packingTable[b].placed = 0;
    int used = 0;
    for (uint32_t m = 0; m < ctx.BuildMaterialCount; ++m)
        used += ctx.BuildMaterialTable[m].used ? 1 : 0;
    // Places a block on first use. True also covers the cases with nothing to do, a number past
    // the table or a block already placed; false means only that the pages are full.
    auto place = [&](uint32_t block) {
        if (block >= ctx.packingCount)
            return true;
        LightmapBlock& b = ctx.packingTable[block];
        if (b.placed)
            return true;
        if (PlaceLightmapBlock(ctx, block, ctx.pageCount) < 0)
            return false;
        b.placed = 1;
        // The lumels now live in the page, so the copy is freed at once to keep the memory peak
        // down. The placed mark set just before ensures that the emptied block is not copied
        // again.
        std::vector<float>().swap(b.lumels);
        return true;
    };
    // Going material by material places the blocks of one material one after another, so they tend
    // to end up on the same pages.
    for (uint32_t m = 0; m < ctx.BuildMaterialCount; ++m) {
        SetToolStatus("Merge Light maps: Mallocs:%d\n Materials:%u Used:%d Work:%u", AlignedAllocCount(),
            ctx.BuildMaterialCount, used, m);
        for (uint32_t pi = 0; pi < sc.polygonCount; ++pi) {
            BuildPolygon& p = sc.polygons[pi];
            if (p.usable || p.material != m)
                continue;
            p.usable = 1;
            // Blocks of a polygon are numbered before packing; copies keep the number until placed.
            const uint32_t own = p.placed[0] ? kNoBlock : p.lightmap;
            // A polygon that was remapped as a user of an earlier block holds a page number by
            // now; it counts as kNoBlock so that this number is not placed as a block.
            if (own != kNoBlock && !place(own))
                return false;
            for (int s = 0; s < 8; ++s) {
                const LayerSlot& slot = p.layers[s];
                if (slot.lightmap == kNoBlock || p.placed[1 + s])
                    continue;
                if (!place(slot.lightmap))
                    return false;
            }
        }
    }
    log.Write("Слитых карт:%u\n", ctx.pageCount);
    // Pages are opened without gaps, so the first pageCount entries are exactly the ones in use.
    for (uint32_t i = 0; i < ctx.pageCount; ++i) {
        const LightmapPage& p = ctx.LightmapPages[i];
        log.Write("карта:%u размер:%d  количество mip-карт:%u занято:%u свободно:%d\n", i, p.size, p.placedBlocks,
            p.usedLumels, kLightmapPageLumels - static_cast<int>(p.usedLumels));
    }
    // The same split as in the progress display: whole minutes first, then hours out of the
    // minutes.
    const double t = ctx.lightingSeconds;
    const int mm = static_cast<int>(std::floor(t / 60));
    const int hours = static_cast<int>(std::floor(mm / 60.0));
    log.Write("Время расчета света:%d часов %d минут %f секунд\n", hours, mm - 60 * hours, t - 60.0 * mm);
    return true;
}

} // namespace devtools
