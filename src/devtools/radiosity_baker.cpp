/*
 * Runs the indirect-light bake over a built map file and writes the result back into that file.
 * RadiosityBaker is the driver: it loads the map into slot 0, reads the lightmap pages, works out
 * each polygon's block, then runs its passes. In a pass BlockSampler fills a scratch block from
 * rendered views, SmoothBlock evens it out and the result is merged into the pages;
 * BakeStaticMeshes does the same per vertex. WritePages stores the pass, and UploadPage hands the
 * new light to the views of the next one. The RadiosityLit variables, RadiosityPass and
 * RadiosityStaticPass tell the drawing code what is being lit, so they must be set before a view
 * is rendered.
 */
#include "core/LogMgr.h"
#include "core/config.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "devtools/radiosity.h"
#include "devtools/tool_settings.h"
#include "effects/console_vars.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "world/console_vars.h"
#include "world/level_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace devtools {

// Counts on across calls: RadiosityBaker raises it after each finished pass and does not set it
// back to 1.
int32_t RadiosityPass = 1;
int32_t RadiositySecondPass = 0;
int32_t RadiosityLitObject = -1, RadiosityLitPolygon = -1;
gfx::Vector3 RadiosityLitCorners[4];
uint32_t RadiosityLitCornerCount = 0;
uint8_t RadiosityStaticPass = 0;

namespace {

// Appends one line to the build log, which the build made; nothing when it cannot be opened.
void BakeLog(const std::string& path, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Opens and closes the log for each line, so what was logged last is already handed over when a
// long bake is stopped.
void BakeLog(const std::string& path, const char* fmt, ...)
{
    // Mode "r+b" opens an existing file without emptying it and does not create one. Writing would
    // begin at the start of the file, hence the seek to the end.
    FILE* f = os::OpenFile(path, "r+b");
    if (!f)
        return;
    std::fseek(f, 0, SEEK_END);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fclose(f);
}

// Seconds on a clock that never runs backwards. Its origin is arbitrary, so only differences
// between two calls mean anything.
double NowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Hms {
    int h, m;
    float s;
};
// Splits seconds for the status text, the minutes being what is left after the whole hours. For
// 3725 s: m = 62, h = 1, minutes = |60 - 62| = 2, seconds = 3725 - 3720 = 5.
Hms ToHms(double t)
{
    const int m = int(std::floor(t / 60.0));
    const int h = int(std::floor(m / 60.0));
    return { h, std::abs(60 * h - m), float(t - 60.0 * m) };
}

// A page of lumels (blue, green, red).
struct Page {
    // Side of the square page in lumels; lumels holds size * size * 3 floats.
    int size = 0;
    std::vector<float> lumels;
};

// The pages of the loaded map's lightmap section, in the section's own lumel format.
bool ReadPages(const std::string& mapPath, uint32_t count, std::vector<Page>& pages)
{
    // Reads at FirstLightmapOffset in the format given by MapVersion, so both must already
    // describe this map; RadiosityBaker calls it after LoadMap. On false the pages may be partly
    // filled and are not to be used.
    FILE* f = os::OpenFile(mapPath, "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, long(FirstLightmapOffset), SEEK_SET) == 0;
    // From version 768 a lumel is one brightness byte, before that three floats. WritePages makes
    // the same choice, so both sides have to change together.
    const bool bytes = MapVersion >= 768;
    pages.assign(count, {});
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint16_t wh[2] = {};
        // The size is checked before memory is taken for it: a page must be square and no larger
        // than kMaxLightmapTexels. A damaged header thus ends the read instead of asking for a
        // huge buffer.
        ok = std::fread(wh, 2, 2, f) == 2 && wh[0] == wh[1] && uint32_t(wh[0]) * wh[1] <= kMaxLightmapTexels;
        if (!ok)
            break;
        Page& p = pages[i];
        p.size = wh[0];
        const size_t n = size_t(p.size) * p.size;
        p.lumels.assign(n * 3, 0.0f);
        if (bytes) {
            std::vector<uint8_t> b(n);
            ok = std::fread(b.data(), 1, n, f) == n;
            // One byte carries no hue, so the three channels get the same value: 51 becomes 0.2 in
            // each.
            for (size_t k = 0; k < n; ++k)
                p.lumels[k * 3] = p.lumels[k * 3 + 1] = p.lumels[k * 3 + 2] = b[k] / 255.0f;
        } else {
            ok = std::fread(p.lumels.data(), 12, n, f) == n;
        }
    }
    std::fclose(f);
    return ok;
}

// The top byte of every colour becomes its brightness (blue, green, red being the low three bytes).
uint32_t WithBrightness(uint32_t c)
{
    // The three weights add up to 1, so the brightness fits in a byte. For 0xFF8040: 0.06 * 64 +
    // 0.67 * 128 + 0.27 * 255 = 158.45, cut to 158, which gives 0x9EFF8040. The old top byte is
    // ignored, so applying it again after each pass changes nothing more.
    const float b = float(c & 0xFF), g = float((c >> 8) & 0xFF), r = float((c >> 16) & 0xFF);
    return (c & 0xFFFFFFu) | uint32_t(0.06f * b + 0.67f * g + 0.27f * r) << 24;
}

uint32_t SaturatingAdd(uint32_t x, uint32_t y)
{
    // Each byte is added on its own and held at 255, so no carry reaches the next channel: 0xF0 +
    // 0x20 gives 0xFF rather than 0x10 with a carry.
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= std::min<uint32_t>(255, ((x >> s) & 0xFF) + ((y >> s) & 0xFF)) << s;
    return out;
}

// Overwrites the lightmap section and the mesh colours inside the existing file. Page sizes and
// colour counts must be those that were read, or the data behind them would be overwritten. The
// vertex colour buffers are then given the gathered light alone, while the file gets the summed
// colours.
bool WritePages(const std::string& mapPath, const std::vector<Page>& pages, LevelMap* slot,
    const std::vector<std::vector<uint32_t>>& gatheredColours, const std::string& log)
{
    FILE* f = os::OpenFile(mapPath, "r+b");
    if (!f)
        return false;
    bool ok = std::fseek(f, long(FirstLightmapOffset), SEEK_SET) == 0;
    const bool bytes = MapVersion >= 768;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        const Page& p = pages[i];
        SetToolStatus("Write Lightmaps:%d", int(i));
        const uint16_t wh[2] = { uint16_t(p.size), uint16_t(p.size) };
        ok = std::fwrite(wh, 2, 2, f) == 2;
        const size_t n = size_t(p.size) * p.size;
        if (bytes) {
            std::vector<uint8_t> b(n);
            for (size_t k = 0; k < n; ++k) {
                const float* c = &p.lumels[k * 3];
                // Lumels are stored blue, green, red, so c[1] is green. Blue 0.2, green 0.5 and
                // red 1.0 give 0.012 + 0.335 + 0.27 = 0.617, stored as 157. The minimum keeps
                // bright lumels from wrapping round in the byte.
                b[k] = uint8_t(255.0f * std::min(1.0f, 0.67f * c[1] + 0.27f * c[2] + 0.06f * c[0]));
            }
            ok = ok && std::fwrite(b.data(), 1, n, f) == n;
        } else {
            ok = ok && std::fwrite(p.lumels.data(), 12, n, f) == n;
        }
    }
    BakeLog(log, "Write static mesh colors\n");
    for (size_t i = 0; i < slot->staticMeshes.size(); ++i) {
        ::StaticMeshInstance& s = slot->staticMeshes[i];
        // After a failed write the remaining meshes are only stepped over, so nothing more goes
        // into the file or the colour buffers.
        if (!ok || s.baseColours.empty())
            continue;
        for (uint32_t& c : s.baseColours)
            c = WithBrightness(c);
        ok = std::fseek(f, long(s.colourFileOffset), SEEK_SET) == 0
            && std::fwrite(s.baseColours.data(), 4, s.baseColours.size(), f) == s.baseColours.size();
        void* bits = nullptr;
        // Empty for an instance that BakeStaticMeshes passed over. The size test below then leaves
        // its colour buffer as it was.
        const std::vector<uint32_t>& gathered = gatheredColours[i];
        if (s.colourBuffer && gathered.size() == s.baseColours.size()
            && s.colourBuffer->Lock(0, uint32_t(gathered.size() * 4), &bits, 0) == gfx::GFX_OK) {
            std::memcpy(bits, gathered.data(), gathered.size() * 4);
            s.colourBuffer->Unlock();
        }
    }
    // The file is closed first, whatever ok says. Closing flushes buffered data, so a full disk
    // may show only here and has to count as a failure.
    return std::fclose(f) == 0 && ok;
}

// Uploads the page into the map's lightmap texture, in the texture's format.
void UploadPage(gfx::Texture* tex, const Page& p)
{
    // A texture that is missing, smaller than the page or cannot be locked is left alone. In a
    // larger one only the top left size x size part is written.
    if (!tex)
        return;
    gfx::SurfaceDesc d;
    gfx::LockedRect lr;
    if (tex->GetLevelDesc(0, &d) != gfx::GFX_OK || int(d.width) < p.size || int(d.height) < p.size
        || tex->LockRect(0, &lr, nullptr, 0) != gfx::GFX_OK)
        return;
    for (int y = 0; y < p.size; ++y) {
        // Rows are stepped by the pitch, which may be larger than the width times the pixel size.
        uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
        for (int x = 0; x < p.size; ++x) {
            const float* c = &p.lumels[(size_t(y) * p.size + x) * 3];
            if (d.format == gfx::FMT_A16B16G16R16) {
                // In this format red lies in the lowest 16 bits, so the stored order blue, green,
                // red is turned round. A channel of 0.5 becomes 32767.
                const uint16_t px[4] = { uint16_t(65535 * c[2]), uint16_t(65535 * c[1]), uint16_t(65535 * c[0]), 0 };
                std::memcpy(row + x * 8, px, 8);
            } else if (d.format == gfx::FMT_A8) {
                row[x] = uint8_t(255.0f * std::min(1.0f, 0.67f * c[1] + 0.27f * c[2] + 0.06f * c[0]));
            } else {
                // Other formats are written as 32-bit pixels with blue in the low byte and the top
                // byte 0.
                const uint32_t px = (uint32_t(255 * c[2]) << 16) | (uint32_t(255 * c[1]) << 8) | uint32_t(255 * c[0]);
                std::memcpy(row + x * 4, &px, 4);
            }
        }
    }
    tex->UnlockRect(0);
}

// A polygon's lightmap rectangle as the bake recomputes it from the loaded geometry.
struct PolygonRect {
    // Which two coordinates span the projection: 1 is x and y, 2 is x and z, 4 is z and y, as in
    // Project. The value 0 means that the object has no bake faces and makes the polygon invalid.
    int axis = 0;
    float cornerU = 0, cornerV = 0; // lightmap coordinates of the block's corner
    float minU = 0, minV = 0, maxU = 0, maxV = 0;
    int width = 0, height = 0;
    // Set only when the axis is known, the corner coordinates are usable and the block is not
    // empty. The bake skips the polygon otherwise.
    bool valid = false;
};

// For axis 4 u is z and v is y. PlanePoint undoes this mapping, so the two must agree.
void Project(int axis, const float* p, float& u, float& v, bool& ok)
{
    ok = true;
    switch (axis) {
    case 1:
        u = p[0], v = p[1];
        break;
    case 2:
        u = p[0], v = p[2];
        break;
    case 4:
        u = p[2], v = p[1];
        break;
    default:
        u = v = 0;
        ok = false;
    }
}

// 0xFFC00000 is a NaN, which compares unequal even to itself, so its bits are compared. Infinities
// count as missing too.
bool IsMissingCoordinate(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits == 0xFFC00000u || !std::isfinite(f);
}

// Finds the polygon's bounding rectangle in its projection plane and the lightmap coordinates that
// belong to its low corner. The smallest u and the smallest v may come from different vertices, so
// cornerU and cornerV are followed separately. The lumel count is added to total even for an
// unusable polygon, because the passes count it as done as well.
PolygonRect PreparePolygon(const MapObject& obj, uint32_t o, uint32_t j, const std::string& log, uint64_t& total)
{
    const MapPolygon& poly = obj.polygons[j];
    PolygonRect r;
    // The records of bakeFaces are 56 bytes apart, one for each polygon, and the first byte of a
    // record is the axis.
    r.axis = obj.bakeFaces.empty() ? 0 : obj.bakeFaces[size_t(j) * 56];
    const uint32_t corners = poly.CornerCount();
    float pu[4] = {}, pv[4] = {};
    bool axisOk = true;
    for (uint32_t c = 0; c < corners; ++c) {
        bool ok = true;
        Project(r.axis, obj.vertices[poly.firstVertex + c].position, pu[c], pv[c], ok);
        if (!ok) {
            BakeLog(log, "wrong pplane index:%d poly:%d\n", int(o), int(j));
            axisOk = false;
        }
    }
    const MapVertex& v0 = obj.vertices[poly.firstVertex];
    r.cornerU = v0.lightmapUv[0];
    r.cornerV = v0.lightmapUv[1];
    bool coordsOk = !IsMissingCoordinate(r.cornerU) && !IsMissingCoordinate(r.cornerV);
    if (!coordsOk)
        BakeLog(log, "wrong tu/tv index:%d poly:%d\n", int(o), int(j));
    r.minU = r.maxU = pu[0];
    r.minV = r.maxV = pv[0];
    for (uint32_t c = 1; c < corners; ++c) {
        const MapVertex& v = obj.vertices[poly.firstVertex + c];
        // With a strict comparison the first of several equal corners gives the coordinate. For u
        // values 10, 4, 4 the second vertex supplies cornerU.
        if (pu[c] < r.minU) {
            r.minU = pu[c];
            r.cornerU = v.lightmapUv[0];
        }
        if (pv[c] < r.minV) {
            r.minV = pv[c];
            r.cornerV = v.lightmapUv[1];
        }
        r.maxU = std::max(r.maxU, pu[c]);
        r.maxV = std::max(r.maxV, pv[c]);
    }
    float du = r.maxU - r.minU, dv = r.maxV - r.minV;
    // An extent of zero is replaced by a tiny one, so that LightmapSize is not handed an empty
    // rectangle.
    if (du == 0.0f)
        du = 0.0001f;
    if (dv == 0.0f)
        dv = 0.0001f;
    // The block size is worked out again rather than read from the map. LightmapQuality must
    // therefore have the value the map was built with, or the blocks no longer fit their places in
    // the pages.
    LightmapSize(du, dv, poly.flags, LightmapQuality, r.width, r.height);
    total += uint64_t(r.width) * r.height;
    // Tested again because a later vertex may have supplied the corner coordinates.
    coordsOk = coordsOk && !IsMissingCoordinate(r.cornerU) && !IsMissingCoordinate(r.cornerV);
    r.valid = axisOk && coordsOk && r.width > 0 && r.height > 0;
    return r;
}

// The point of the polygon's plane at (u, v) of its projection plane.
gfx::Vector3 PlanePoint(const MapPolygon& p, int axis, float u, float v)
{
    // Solves n.p + d = 0 for the coordinate that the projection dropped. With normal (0, 1, 0), d
    // = -5 and axis 2, y = -(0 + 0 - 5) / 1 = 5. A zero normal component gives 0 instead of a
    // division by zero.
    const float* n = p.normal;
    const float d = p.planeD;
    switch (axis) {
    case 1:
        return { u, v, n[2] != 0.0f ? -(n[0] * u + n[1] * v + d) / n[2] : 0.0f };
    case 2:
        return { u, n[1] != 0.0f ? -(n[0] * u + n[2] * v + d) / n[1] : 0.0f, v };
    default:
        return { n[0] != 0.0f ? -(n[1] * v + n[2] * u + d) / n[0] : 0.0f, v, u };
    }
}

// Largest block in lumels. The scratch and smoothing buffers are made for this size, and
// RadiosityBaker leaves out polygons that would need more.
constexpr int kScratch = 256 * 256;

// Fills one polygon's block in scratch. The points p0, p1 and p2 are the plane points at (min u,
// min v), (max u, min v) and (min u, max v), and lumel (a, b) lies at index a + b * W, three
// floats each. The buffer is shared by successive polygons, so Sample has to write the whole
// block.
struct BlockSampler {
    const MapObject* obj;
    const MapPolygon* poly;
    const PolygonRect* rect;
    gfx::Vector3 p0, p1, p2;
    std::vector<float>& scratch;

    void Render(int a, int b)
    {
        const int W = rect->width, H = rect->height;
        // Views start from the middle of a lumel: for W = 4 the fractions run 0.125, 0.375, 0.625,
        // 0.875.
        const float fa = (a + 0.5f) / W, fb = (b + 0.5f) / H;
        gfx::Vector3 pos { p0.x + (p1.x - p0.x) * fa + (p2.x - p0.x) * fb,
            p0.y + (p1.y - p0.y) * fa + (p2.y - p0.y) * fb, p0.z + (p1.z - p0.z) * fa + (p2.z - p0.z) * fb };
        gfx::Vector3 n { poly->normal[0], poly->normal[1], poly->normal[2] };
        if (poly->flags & kPolyCornerNormals) {
            const float* N[4]
                = { poly->cornerNormals[0], poly->cornerNormals[1], poly->cornerNormals[2], poly->cornerNormals[3] };
            const float* C[4];
            for (uint32_t c = 0; c < poly->CornerCount(); ++c)
                C[c] = obj->vertices[poly->firstVertex + c].position;
            const float sp[3] = { pos.x, pos.y, pos.z };
            HitWeights w;
            int i0 = 0, i1 = 1, i2 = 2;
            // A quad is split into corners (0, 1, 2) and (1, 2, 3), and the second half is tried
            // first. The block is a bounding rectangle, so a lumel can lie outside both halves; it
            // then uses the weights of the first triangle although the test fails, which extends
            // the normals past the edge.
            if ((poly->flags & kPolyQuad) && PointInTriangleWeights(sp, C[1], C[2], C[3], rect->axis, w)) {
                i0 = 1, i1 = 2, i2 = 3;
            } else {
                PointInTriangleWeights(sp, C[0], C[1], C[2], rect->axis, w);
            }
            // The blend is not of unit length; RenderTexelView normalises it.
            n = { N[i0][0] + w.second * (N[i1][0] - N[i0][0]) + w.third * (N[i2][0] - N[i0][0]),
                N[i0][1] + w.second * (N[i1][1] - N[i0][1]) + w.third * (N[i2][1] - N[i0][1]),
                N[i0][2] + w.second * (N[i1][2] - N[i0][2]) + w.third * (N[i2][2] - N[i0][2]) };
        }
        RenderTexelView(pos, n);
        // Reads the view just drawn, so it must follow RenderTexelView directly.
        ReadBackViewColour(&scratch[size_t(a + b * W) * 3]);
    }

    // The lumel (a, b) as the mean of two known neighbours when all three channels are alike, else rendered.
    void Refine(int a, int b, int a0, int b0, int a1, int b1, float t)
    {
        // Both neighbours must already be in scratch; the loop order in Sample sees to that. With
        // t = 0.25, channels 0.4 and 0.2 have the ratio 0.5 and are averaged to 0.3, while 0.4 and
        // 0.05 have 0.125 and cause a real view.
        const int W = rect->width;
        const float* x = &scratch[size_t(a0 + b0 * W) * 3];
        const float* y = &scratch[size_t(a1 + b1 * W) * 3];
        if (ChannelRatio(x[2], y[2]) > t && ChannelRatio(x[1], y[1]) > t && ChannelRatio(x[0], y[0]) > t) {
            float* out = &scratch[size_t(a + b * W) * 3];
            for (int c = 0; c < 3; ++c)
                out[c] = (x[c] + y[c]) * 0.5f;
        } else {
            Render(a, b);
        }
    }

    // Renders a coarse grid and fills the gaps by Refine, which saves views where the light
    // changes little. A 4 x 4 block has the grid lumels 0 and 2 in both directions plus the last
    // column and row rendered, which leaves five lumels to refine. A block one lumel wide is
    // rendered in full.
    void Sample()
    {
        const int W = rect->width, H = rect->height;
        int s = W < 2 ? 1 : 2;
        for (int a = 0; a < W; a += s)
            for (int b = 0; b < H; b += s)
                Render(a, b);
        if (s == 2) {
            // The last column and row are rendered outright, so that a gap next to the far edge
            // has a known neighbour on both sides even when the size is even.
            for (int b = 0; b < H; ++b)
                Render(W - 1, b);
            for (int a = 0; a < W; ++a)
                Render(a, H - 1);
        }
        while (s >= 2) {
            const float t = std::pow(0.5f, float(s));
            const int h = s / 2;
            for (int a = h; a < W - 1; a += s)
                for (int b = 0; b < H - 1; b += s)
                    Refine(a, b, a - h, b, a + h, b, t);
            for (int a = 0; a < W - 1; a += s)
                for (int b = h; b < H - 1; b += s)
                    Refine(a, b, a, b - h, a, b + h, t);
            // Lumels odd in both directions come last: the neighbours above and below them were
            // filled by the first of these loops or belong to the last row.
            for (int a = h; a < W - 1; a += s)
                for (int b = h; b < H - 1; b += s)
                    Refine(a, b, a, b - h, a, b + h, t);
            s = h;
        }
    }
};

// Every lumel of the W x H block becomes the mean of the 3 x 3 lumels around it (edges clamped).
void SmoothBlock(const std::vector<float>& in, std::vector<float>& out, int W, int H)
{
    // Input and output must be different buffers, since a lumel's neighbours are needed in their
    // unsmoothed state. Clamping repeats edge lumels: in a block larger than one lumel each way,
    // the corner lumel counts four times in its own mean.
    for (int b = 0; b < H; ++b)
        for (int a = 0; a < W; ++a) {
            float sum[3] = {};
            for (int db = -1; db <= 1; ++db)
                for (int da = -1; da <= 1; ++da) {
                    const int x = std::clamp(a + da, 0, W - 1), y = std::clamp(b + db, 0, H - 1);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += in[size_t(x + y * W) * 3 + c];
                }
            for (int c = 0; c < 3; ++c)
                out[size_t(a + b * W) * 3 + c] = sum[c] / 9.0f;
        }
}

// Every vertex of every static mesh instance whose mesh matches its colours looks at the level along its normal;
// the gathered colour (kept for the colour buffer) is added to the vertex colour, or replaces it in the
// ambient-occlusion build.
void BakeStaticMeshes(LevelMap* slot, const std::string& log, int visited, const Hms& el, const Hms& rem,
    std::vector<std::vector<uint32_t>>& gatheredColours)
{
    // One entry for each instance, left empty for those skipped below, so that WritePages can use
    // the same index.
    gatheredColours.assign(slot->staticMeshes.size(), {});
    BakeLog(log, "Static radiosity start\n");
    // Tells DrawRadiosityScene that no polygon is being lit. Without it the last polygon of the
    // lumel loop and its neighbours would be missing from the meshes' views.
    RadiosityStaticPass = 1;
    std::vector<gfx::Vector3> positions, normals;
    for (uint32_t i = 0; i < slot->staticMeshes.size(); ++i) {
        ::StaticMeshInstance& s = slot->staticMeshes[i];
        SetToolStatus("Radiosity Static Mesh Pass:%d\nПрошло времени\n%d:%d:%2.0f\nОсталось времени\n%d:%d:%2.0f\n"
                      "Total poly:%d Obj:%d Poly:%d\n Fps:%f",
            RadiosityPass, el.h, el.m, el.s, rem.h, rem.m, rem.s, int(slot->staticMeshes.size()), int(i), visited,
            RadiosityFrameRate);
        const Mesh* mesh = s.meshIndex == -1 ? nullptr : GetMesh(s.meshIndex);
        // Colours and vertices are paired by index, so an instance whose counts differ cannot be
        // baked.
        if (!mesh || !mesh->loaded || mesh->vertexCount != s.baseColours.size() || mesh->vertexCount == 0)
            continue;
        float placement[16];
        s.Placement(placement);
        MeshWorldVertices(*mesh, gfx::Matrix(placement), positions, normals);
        std::vector<uint32_t>& gathered = gatheredColours[i];
        gathered.assign(mesh->vertexCount, 0);
        for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
            RenderTexelView(positions[k], normals[k]);
            const uint32_t c = ReadBackViewColour(nullptr);
            // The gathered light is kept apart from the sum. The colour buffer changes only in
            // WritePages, so an instance that has one looks the same in all views of a pass,
            // whatever the order of the meshes.
            gathered[k] = c;
            s.baseColours[k] = BuildAmbientOcclusion ? c : SaturatingAdd(s.baseColours[k], c);
        }
    }
    RadiosityStaticPass = 0;
}

} // namespace

int RadiositySkySet(const std::string& mapPath)
{
    // The first "." of the file's name, not of a folder's.
    const size_t slash = mapPath.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = mapPath.find('.', start);
    // The dot needs two characters of the file name before it, which also keeps the index from
    // reaching into the folder part. In "maps/e1_d.map" the dot is at 9, '_' at 7 and 'd' at 8, so
    // the result is 0.
    if (dot == std::string::npos || dot < start + 2 || mapPath[dot - 2] != '_')
        return 2;
    const char c = mapPath[dot - 1];
    return (c == 'd' || c == 'D') ? 0 : (c == 'n' || c == 'N') ? 1 : 2;
}

// CreateRadiosityResources must have succeeded beforehand. The bake works in map slot 0 and
// replaces what is loaded there. Each pass is stored in the file as it ends, so a failure in a
// later pass comes after the earlier ones have been written.
void RadiosityBaker(const std::string& buildPath)
{
    const std::string log = buildPath;
    const std::string mapPath = ReplaceExtension(buildPath, ".map");
    if (!RadiosityResourcesReady()) {
        LOG_WARNING("RadiosityBaker(%s): no radiosity views on this device; the map keeps its direct lighting",
            buildPath.c_str());
        return;
    }
    // Taking the larger of the two gives at least one pass, even for a count of 0 or less.
    const int32_t passCount = std::max(RadiosityPassCount, RadiosityPass);
    // The views are drawn by the fixed-function renderer without the frame's effects.
    RendererMode = 0;
    HdrEnabled = 0;
    ParallaxEnabled = 0;
    LodEnabled = 0;
    TextureCompression = 1;
    TextureQuality = 2;
    BakeLog(log, "Prepare Radiosity Render\n");
    SetToolStatus("Prepare Radiosity Render");
    LoadRadiosityTextures(mapPath);

    BakeLog(log, "Load map start\n");
    LevelMap* slot = &LevelMaps[0];
    CurrentMapSlot = 0;
    ClearMap(slot);
    PrepareRadiosityStaticModels(); // nothing of an earlier map stays in the views
    os::RefreshPathIndex(); // the build has just written the map
    const bool loaded = LoadMap(slot, mapPath.c_str(), kMapLoadTools);
    BakeLog(log, "Load map end\n");
    std::vector<Page> pages;
    // The pages are read only after a successful load, because their number comes from the slot.
    if (!loaded || !ReadPages(mapPath, slot->lightmapCount, pages)) {
        BakeLog(log, "Radiosity: the map %s cannot be read back\n", mapPath.c_str());
        if (loaded)
            LOG_ERROR("RadiosityBaker: the lightmaps of %s cannot be read back; the map keeps its direct lighting",
                mapPath.c_str());
        else
            LOG_WARNING("RadiosityBaker: the game's loader cannot read %s (it reads only below the folder the program "
                        "starts in); the map keeps its direct lighting",
                mapPath.c_str());
        return;
    }
    BakeLog(log, "LoadTextures start\n");
    LoadMapTextures(slot);
    BakeLog(log, "LoadTextures end\n");
    // The slot now holds the new map, so the model list, emptied above, is built from it.
    PrepareRadiosityStaticModels();

    // Polygon preparation.
    std::vector<std::vector<PolygonRect>> rects(slot->objects.size());
    uint64_t totalLumels = 0;
    for (uint32_t o = 0; o < slot->objects.size(); ++o) {
        const MapObject& obj = slot->objects[o];
        // Unusable polygons get an entry as well, which keeps rects[o][j] in step with
        // polygons[j].
        for (uint32_t j = 0; j < obj.polygonCount; ++j)
            rects[o].push_back(PreparePolygon(obj, o, j, log, totalLumels));
    }

    // Starts as the direct lighting and carries the sum of light from pass to pass.
    std::vector<Page> accumulation = pages;
    std::vector<float> scratch(size_t(kScratch) * 3), smooth(size_t(kScratch) * 3);
    const double t0 = NowSeconds();
    const bool ao = BuildAmbientOcclusion != 0;
    std::vector<std::vector<uint32_t>> gatheredColours;
    for (;;) {
        BakeLog(log, "Radiosity Pass:%d Start\n", RadiosityPass);
        const double tp = NowSeconds();
        uint64_t done = 0;
        int visited = 0;
        Hms lastElapsed {}, lastRemaining {};
        for (uint32_t o = 0; o < slot->objects.size(); ++o) {
            const MapObject& obj = slot->objects[o];
            for (uint32_t j = 0; j < obj.polygonCount; ++j) {
                const MapPolygon& poly = obj.polygons[j];
                const PolygonRect& r = rects[o][j];
                RadiosityLitObject = int32_t(o);
                RadiosityLitPolygon = int32_t(j);
                // Counted before the polygon is rendered and also for skipped ones, so that done
                // reaches totalLumels at the end of the pass.
                done += uint64_t(r.width) * r.height;
                const double now = NowSeconds();
                const Hms el = ToHms(now - t0);
                // Time left in this pass at the mean speed so far: with 250 of 1000 lumels done in
                // 10 s, 750 * 10 / 250 = 30 s. While only empty blocks have been met, done is 0
                // and the division is avoided.
                const Hms rem = ToHms(done ? double(totalLumels - done) * (now - tp) / double(done) : 0.0);
                lastElapsed = el;
                lastRemaining = rem;
                const int S = poly.lightmap < pages.size() ? pages[poly.lightmap].size : 0;
                // First lumel of the block in the page. The conversion is made only for valid
                // rectangles, as turning a NaN into an int is undefined.
                int U = r.valid ? int(std::floor(r.cornerU * S)) : 0, V = r.valid ? int(std::floor(r.cornerV * S)) : 0;
                SetToolStatus("Radiosity Render Pass:%d\nПрошло времени\n%d:%d:%2.0f\nОсталось времени\n%d:%d:%2.0f\n"
                              "Total poly:%d Obj:%d Poly:%d\n Fps:%f UV:%d %d\nSize:%dx%d Lmap:%d Flags:%d color:%X",
                    RadiosityPass, el.h, el.m, el.s, rem.h, rem.m, rem.s, int(MapTotalPolygons), int(o), visited,
                    RadiosityFrameRate, U, V, r.width, r.height, int(poly.lightmap), int(poly.flags), 0u);
                ++visited;
                // Self-lit and ambient polygons keep their lumels; so does one whose lightmap cannot be placed.
                if ((poly.flags & 0x200) || (poly.flags & 0x2000) || !r.valid || S == 0
                    || r.width * r.height > kScratch)
                    continue;
                // SharesEdgeWithLit compares against these corners, so they are set before the
                // first view of the polygon.
                RadiosityLitCornerCount = poly.CornerCount();
                for (uint32_t c = 0; c < RadiosityLitCornerCount; ++c) {
                    const float* p = obj.vertices[poly.firstVertex + c].position;
                    RadiosityLitCorners[c] = { p[0], p[1], p[2] };
                }
                BlockSampler sampler { &obj, &poly, &r, PlanePoint(poly, r.axis, r.minU, r.minV),
                    PlanePoint(poly, r.axis, r.maxU, r.minV), PlanePoint(poly, r.axis, r.minU, r.maxV), scratch };
                sampler.Sample();
                SmoothBlock(scratch, smooth, r.width, r.height);
                // The block is laid down one lumel before its computed corner, except at the page
                // edge: 0.25 * 256 = 64 becomes 63, and 0 stays 0.
                if (U > 0)
                    --U;
                if (V > 0)
                    --V;
                if (U >= S) {
                    BakeLog(log, "Error lm U out of range size:%d U:%d index:%d Poly:%d\n", S, U, int(o), int(j));
                    U = S - 1;
                }
                if (V >= S) {
                    BakeLog(log, "Error lm V out of range size:%d V:%d index:%d Poly:%d\n", S, V, int(o), int(j));
                    V = S - 1;
                }
                Page& acc = accumulation[poly.lightmap];
                Page& page = pages[poly.lightmap];
                // The block is clipped to the page.
                for (int b = 0; b < r.height && V + b < S; ++b)
                    for (int a = 0; a < r.width && U + a < S; ++a) {
                        const size_t k = size_t(U + a) + size_t(V + b) * S;
                        for (int c = 0; c < 3; ++c) {
                            float& dst = acc.lumels[k * 3 + c];
                            const float add = smooth[size_t(a + b * r.width) * 3 + c];
                            // Light adds up over the passes and stops at full brightness. Openness
                            // is no sum, so the ambient-occlusion build overwrites instead.
                            dst = std::min(1.0f, ao ? add : dst + add);
                            page.lumels[k * 3 + c] = dst;
                        }
                    }
            }
        }

        BakeStaticMeshes(slot, log, visited, lastElapsed, lastRemaining, gatheredColours);
        BakeLog(log, "Write lightmaps\n");
        if (!WritePages(mapPath, pages, slot, gatheredColours, log)) {
            BakeLog(log, "Radiosity: writing the lightmaps of %s failed\n", mapPath.c_str());
            LOG_ERROR("RadiosityBaker: writing the lightmaps of %s failed", mapPath.c_str());
            return;
        }
        BakeLog(log, "Radiosity Pass:%d End\n", RadiosityPass);
        const char* preset = AmbientPresetIndex >= 0 && size_t(AmbientPresetIndex) < AmbientPresets.size()
            ? AmbientPresets[size_t(AmbientPresetIndex)].name.c_str()
            : "";
        BakeLog(log, "Fov:%f Distanse:%f Portals:%d Ambient Preset: %s\n", RadiosityFov, RadiosityDistance,
            int(PortalsEnabled), preset);
        // p is the pass just finished. With passCount 2, p = 1 goes on to another pass and p = 2
        // ends the loop, the counter then standing at 3.
        const int32_t p = RadiosityPass++;
        if (p >= passCount)
            break;
        SetToolStatus("Reload Lightmaps");
        // The lightmap textures are replaced only between passes, so all views of one pass see the
        // polygons lit by the pass before, whatever the order of the polygons.
        for (size_t i = 0; i < pages.size() && i < slot->lightmaps.size(); ++i)
            UploadPage(slot->lightmaps[i], pages[i]);
    }
}

} // namespace devtools
