/*
 * Turns float canvases into texture files and supplies the noise, blending and distance functions
 * that the painters evaluate per pixel. SaveCanvas passes a canvas to MakeTexture, which packs it
 * level by level into an image, and Save then encodes that image and writes it below the root.
 * MakeVolume fills an image from slices, for callers that hand it to Save themselves. Noise draws
 * random numbers only while it is constructed, so sampling changes no state, but each construction
 * reseeds the game's sequence.
 */
#include "draw.h"

#include "core/game_rand.h"
#include "platform/gfx/image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace texgen {

using namespace gfx;

bool Save(const std::string& root, const std::string& name, const Image& image, ImageFileFormat fileFormat)
{
    // Encoding comes before any file access, so a failure here leaves an existing file untouched.
    std::vector<uint8_t> bytes;
    if (!EncodeImageFile(image, fileFormat, bytes)) {
        std::fprintf(stderr, "texgen: cannot encode %s\n", name.c_str());
        return false;
    }
    const std::filesystem::path path = std::filesystem::path(root) / name;
    std::error_code ec;
    // An error in ec is not examined: a folder that could not be made shows up as the failed fopen
    // below.
    std::filesystem::create_directories(path.parent_path(), ec);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "texgen: cannot write %s\n", path.c_str());
        if (file)
            std::fclose(file);
        return false;
    }
    // Closing flushes the buffered bytes, so a full disk may be noticed only here; its result
    // decides success.
    return std::fclose(file) == 0;
}

namespace {

// Halves a canvas with a box filter (an edge of 1 stays 1).
Canvas Halve(const Canvas& src)
{
    const uint32_t w = std::max(1u, src.width / 2), h = std::max(1u, src.height / 2);
    // An edge already at 1 gets a step of 1: 16 x 1 becomes 8 x 1, averaging two texels instead of
    // four.
    const uint32_t sx = src.width / w, sy = src.height / h;
    Canvas dst(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Colour is not weighted by alpha, so the colour of fully transparent texels still
            // shows in the smaller levels.
            Color4 sum { 0, 0, 0, 0 };
            for (uint32_t j = 0; j < sy; ++j)
                for (uint32_t i = 0; i < sx; ++i) {
                    const Color4& c = src.At(x * sx + i, y * sy + j);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += c.a;
                }
            const float n = 1.0f / float(sx * sy);
            dst.At(x, y) = { sum.r * n, sum.g * n, sum.b * n, sum.a * n };
        }
    return dst;
}

} // namespace

bool MakeTexture(const Canvas& canvas, ImageFormat format, uint32_t levels, Image& out)
{
    if (!out.Create(ImageType::Texture, format, canvas.width, canvas.height, 1, levels))
        return false;
    Canvas level = canvas;
    // Asks the image for its level count, because a requested 0 stands for the full chain. Each
    // level is halved from the previous float canvas, not from packed pixels, so rounding does not
    // build up.
    for (uint32_t l = 0; l < out.Levels(); ++l) {
        if (l > 0)
            level = Halve(level);
        if (!WritePixels(format, level.px, level.width, level.height, out.Data(0, l), out.RowPitchOf(l)))
            return false;
    }
    return true;
}

bool MakeVolume(const std::vector<Canvas>& slices, ImageFormat format, Image& out)
{
    if (slices.empty()
        || !out.Create(ImageType::VolumeTexture, format, slices[0].width, slices[0].height, uint32_t(slices.size()), 1))
        return false;
    for (size_t s = 0; s < slices.size(); ++s) {
        // The image took its size from the first slice, and the write below uses that size for
        // every slice.
        if (slices[s].width != out.Width() || slices[s].height != out.Height())
            return false;
        if (!WritePixels(format, slices[s].px, out.Width(), out.Height(), out.Data(0, 0) + s * out.SlicePitchOf(0),
                out.RowPitchOf(0)))
            return false;
    }
    return true;
}

bool SaveCanvas(const std::string& root, const std::string& name, const Canvas& canvas, ImageFormat format,
    uint32_t levels, ImageFileFormat fileFormat)
{
    Image image;
    if (!MakeTexture(canvas, format, fileFormat == ImageFileFormat::Bmp ? 1 : levels, image)) {
        std::fprintf(stderr, "texgen: cannot make %s\n", name.c_str());
        return false;
    }
    return Save(root, name, image, fileFormat);
}

// The lattice size reads m_period, which must stay declared before m_lattice so that the clamped
// value is set first.
TileNoise::TileNoise(uint32_t period, uint32_t seed)
    : m_period(std::max(1u, period))
    , m_lattice(size_t(m_period) * m_period)
{
    GameSrand(seed);
    for (float& value : m_lattice)
        value = float(GameRand()) / float(kGameRandMax);
}

float TileNoise::At(float u, float v) const
{
    const float x = u * float(m_period), y = v * float(m_period);
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const int64_t p = m_period;
    auto cell = [&](int64_t i, int64_t j) {
        // The remainder of a negative number is negative in C++, hence the second step: with p =
        // 16, -1 becomes 15, and 16 becomes 0, which joins the right edge to the left.
        i = ((i % p) + p) % p;
        j = ((j % p) + p) % p;
        return m_lattice[size_t(j * p + i)];
    };
    const int64_t i = int64_t(fx), j = int64_t(fy);
    // The eased weights have zero slope at the lattice lines, which hides creases between cells.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float top = Mix(cell(i, j), cell(i + 1, j), sx);
    const float bottom = Mix(cell(i, j + 1), cell(i + 1, j + 1), sx);
    return Mix(top, bottom, sy);
}

// Doubling keeps every period whole, so the sum tiles too: base 4 with 3 octaves gives 4, 8 and
// 16. Each layer gets its own seed.
TileFbm::TileFbm(uint32_t basePeriod, uint32_t octaves, uint32_t seed)
{
    for (uint32_t o = 0; o < octaves; ++o)
        m_layers.emplace_back(basePeriod << o, seed * 7919u + o * 104729u + 1u);
}

float TileFbm::At(float u, float v) const
{
    float sum = 0, weight = 1, total = 0;
    for (const TileNoise& layer : m_layers) {
        sum += layer.At(u, v) * weight;
        total += weight;
        weight *= 0.5f;
    }
    // Dividing by the summed weights (1.75 for three octaves) keeps the range of a single layer;
    // no layers give 0.
    return total > 0 ? sum / total : 0;
}

float Clamp01(float x)
{
    return std::min(1.0f, std::max(0.0f, x));
}

// With edge0 above edge1 the ramp falls: edges 0.95 and 0.85 give 1 up to 0.85, 0.5 at 0.9 and 0
// from 0.95. The edges must differ.
float SmoothStep(float edge0, float edge1, float x)
{
    const float t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t)
{
    return a + (b - a) * t;
}

Color4 Mix(const Color4& a, const Color4& b, float t)
{
    return { Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t) };
}

Color4 FireRamp(float t)
{
    static const Color4 kStops[] = { { 0, 0, 0, 0 }, { 0.45f, 0.03f, 0.0f, 0.35f }, { 0.95f, 0.35f, 0.02f, 0.75f },
        { 1.0f, 0.75f, 0.15f, 1 }, { 1.0f, 0.97f, 0.75f, 1 } };
    t = Clamp01(t) * 4.0f;
    // Heat 0.6 scales to 2.4, which is 0.4 of the way from stop 2 to stop 3. Heat 1 scales to 4,
    // and the limit of 3 keeps i + 1 inside the table.
    const int i = std::min(3, int(t));
    return Mix(kStops[i], kStops[i + 1], t - float(i));
}

float CircleDistance(float x, float y, float cx, float cy, float r)
{
    return std::hypot(x - cx, y - cy) - r;
}

float CapsuleDistance(float x, float y, float ax, float ay, float bx, float by, float r)
{
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // Clamping to the segment rounds the ends; a segment of zero length acts as a circle around a.
    const float t = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
    return std::hypot(px - dx * t, py - dy * t) - r;
}

float BoxDistance(float x, float y, float cx, float cy, float hw, float hh, float round)
{
    // The box is shrunk by the rounding, which is subtracted again at the end, so hw and hh remain
    // the outer half sizes. With hw 7 and round 3, a point 8 to the side of the centre gives 4 - 3
    // = 1.
    const float qx = std::fabs(x - cx) - (hw - round), qy = std::fabs(y - cy) - (hh - round);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - round;
}

float PolygonDistance(float x, float y, const std::vector<float>& xy)
{
    const size_t n = xy.size() / 2;
    float best = 1e30f;
    bool inside = false;
    // Starting j at the last point closes the outline. An empty list skips the loop and returns
    // 1e30, far outside.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float ax = xy[2 * j], ay = xy[2 * j + 1], bx = xy[2 * i], by = xy[2 * i + 1];
        best = std::min(best, CapsuleDistance(x, y, ax, ay, bx, by, 0));
        // The uneven comparison counts a vertex shared by two edges consistently and skips
        // horizontal edges, so ay - by is not zero in the division.
        if ((by > y) != (ay > y) && x < (ax - bx) * (y - by) / (ay - by) + bx)
            inside = !inside;
    }
    return inside ? -best : best;
}

} // namespace texgen
