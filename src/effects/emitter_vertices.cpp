// The arithmetic of the emitter drawing: blends, particle colours, flipbook cells, corner vertices, quads and
// ribbons, and the pass and view selection of an emitter.
#include "core/spline_path.h"
#include "effects/emitter_drawing.h"

#include <algorithm>
#include <cmath>

using namespace gfx;

// Turns emitter and particle state into values for drawing: blend factors, packed colours,
// technique numbers, flipbook cells, corner positions and ribbon samples. No function here calls
// the device; results leave through return values and out parameters, and EmitterVisible alone
// writes to the emitter it is given. SampleRibbon takes its key colours from ParticleColor, and
// FlipbookCells packs two results of FlipbookCell into one word. The functions share no state, so
// they need no order of calls.
bool EmitterBlendFor(uint8_t blendType, EmitterBlend* out)
{
    static constexpr EmitterBlend kBlends[13] = {
        { BLEND_ONE, BLEND_ONE },
        { BLEND_INVDESTCOLOR, BLEND_ZERO },
        { BLEND_SRCALPHA, BLEND_INVSRCALPHA },
        { BLEND_DESTCOLOR, BLEND_ZERO },
        { BLEND_ONE, BLEND_INVSRCCOLOR },
        { BLEND_INVSRCALPHA, BLEND_INVSRCCOLOR },
        { BLEND_INVDESTCOLOR, BLEND_INVSRCCOLOR },
        { BLEND_INVSRCALPHA, BLEND_INVSRCCOLOR },
        { BLEND_DESTCOLOR, BLEND_SRCCOLOR },
        { BLEND_SRCALPHA, BLEND_ONE },
        { BLEND_INVSRCALPHA, BLEND_ONE },
        { BLEND_ONE, BLEND_SRCALPHA },
        { BLEND_ONE, BLEND_INVSRCALPHA },
    };
    // A type of 13 or more is refused and leaves out as it was, so the caller must check the
    // result.
    if (blendType >= std::size(kBlends) || !out)
        return false;
    *out = kBlends[blendType];
    return true;
}

// Keeps the high byte of each 16-bit channel. Each tint multiplies and divides by 256, not 255, so
// even a full tint darkens a little: 255 becomes 254, then 253. Alpha is never tinted.
uint32_t ParticleColor(const SmokeParticle& particle, bool tinted, bool alphaSix)
{
    uint32_t channel[4]; // blue, green, red, alpha
    for (int i = 0; i < 4; ++i)
        channel[i] = uint32_t(uint16_t(particle.color[i])) >> 8;
    if (tinted && particle.tint) {
        for (int i = 0; i < 3; ++i) {
            channel[i] = channel[i] * ((particle.tintColor1 >> (8 * i)) & 0xFF) / 256;
            channel[i] = channel[i] * ((particle.tintColor2 >> (8 * i)) & 0xFF) / 256;
        }
    }
    if (alphaSix)
        channel[3] = 6;
    return channel[3] << 24 | channel[2] << 16 | channel[1] << 8 | channel[0];
}

// Puts the row in the high byte and the column in the low one: frame 10 with 4 columns is row 2,
// column 2, so 0x0202. The mask keeps the result in 16 bits for packing in pairs.
uint32_t FlipbookCell(uint32_t frame, uint32_t columns)
{
    if (columns == 0)
        return 0;
    return ((frame / columns) * 256 + frame % columns) & 0xFFFF;
}

uint32_t FlipbookCells(float frame, uint32_t columns, uint32_t last, float* fraction)
{
    // A frame below 0 (or not a number) counts as frame 0.
    const float f = frame > 0.0f ? frame : 0.0f;
    if (fraction)
        *fraction = f - std::floor(f);
    const uint32_t n = uint32_t(f);
    const uint32_t m = std::min(uint32_t(f + 1.0f), last);
    return FlipbookCell(n, columns) | FlipbookCell(m, columns) << 16;
}

// Glow wins over flipbook; each base number is for draw style 2 and the one after it for the other
// styles.
int ParticleTechnique(bool glow, bool flipbook, uint8_t drawStyle)
{
    const int base = glow ? 111 : (flipbook ? 114 : 103);
    return drawStyle == 2 ? base : base + 1;
}

Vector4 ColorScaleVector(bool glow, uint8_t colorScale)
{
    if (glow)
        return { 0.05f, 0.05f, 0.05f, 0.05f };
    const float s = colorScale == 2 ? 4.0f : colorScale == 1 ? 2.0f : 1.0f;
    return { s, s, s, 1.0f };
}

// All four vertices carry the same centre position; only the corner code tells them apart, so the
// quad has no area until size and angle are applied.
void WriteCornerVertices(EmitterCornerVertex out[4], const Vector3& position, uint32_t color, float size, float angle,
    float blend, uint32_t cells)
{
    static constexpr uint32_t kCorner[4] = { 0x00000000, 0x0000FF00, 0x00FF0000, 0x00FFFF00 };
    for (int i = 0; i < 4; ++i)
        out[i] = { { position.x, position.y, position.z }, color, kCorner[i], size, angle, blend, cells };
}

// Here size is half the edge, unlike in StretchedCorners: size 10 spans 20 along each unit axis.
// The angle is in radians and turns the corners within the billboard's plane.
void BillboardCorners(const Matrix& billboard, const Vector3& position, float size, float angle, Vector3 out[4])
{
    const Vector3 side { billboard._11, billboard._12, billboard._13 };
    const Vector3 up { billboard._21, billboard._22, billboard._23 };
    const float c = std::cos(angle), s = std::sin(angle);
    static constexpr float kCorner[4][2] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } };
    for (int i = 0; i < 4; ++i) {
        const float x = kCorner[i][0] * size, y = kCorner[i][1] * size;
        out[i] = position + side * (x * c - y * s) + up * (x * s + y * c);
    }
}

// Motion longer than 1 is cut to length 1, while shorter motion shortens the quad. Size 10 gives a
// width of 10 and a length of 40 at full motion; zero motion leaves no length.
void StretchedCorners(const Vector3& position, const Vector3& motion, float size, const Vector3& side, Vector3 out[4])
{
    Vector3 m = motion;
    const float lengthSq = m.x * m.x + m.y * m.y + m.z * m.z;
    if (lengthSq > 1.0f)
        m = m * (1.0f / std::sqrt(lengthSq));
    const float half = size * 0.5f;
    const Vector3 a = m * (8.0f * half);
    const Vector3 b = side * half;
    out[0] = position + b;
    out[1] = position - b;
    out[2] = position + b + a;
    out[3] = position - b + a;
}

int SampleRibbon(const SmokeParticle* particles, uint32_t count, uint32_t lifeTicks, uint32_t maxKeys, bool tinted,
    bool alphaSix, std::vector<RibbonSprite>& out)
{
    out.clear();
    if (!particles)
        return 0;
    // The keys are, for k = 1, 2, ... below lifeTicks, the first particle with k ticks left: the particles sorted
    // by (ticks left, index), one per tick count. Sorting keeps the work bounded by the particles, not by a life
    // length from a file.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t t = particles[j].ticksLeft;
        // The test for t >= 1 comes first, so a negative count never reaches the unsigned cast.
        if (t >= 1 && uint32_t(t) < lifeTicks)
            order.emplace_back(uint32_t(t), j);
    }
    std::sort(order.begin(), order.end());
    SplinePath path;
    uint32_t keys = 0;
    // With more tick counts than maxKeys, the particles with the most ticks left are dropped.
    for (size_t i = 0; i < order.size() && keys < maxKeys; ++i) {
        if (i > 0 && order[i].first == order[i - 1].first)
            continue;
        const SmokeParticle& p = particles[order[i].second];
        const uint32_t c = ParticleColor(p, tinted, alphaSix);
        const Quaternion colour { float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
            float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f };
        // The first key's distance 0 stays 0; later keys sit at 1, 2, ...
        path.AddKey(p.position.x, p.position.y, p.position.z, &colour, p.size, p.angle, 0.01f, 0.0f, 0.1f, float(keys));
        ++keys;
    }
    if (keys < 2)
        return 0;
    path.ComputeTangents();
    const float last = path.LastDistance();
    const uint32_t samples = keys * kRibbonSamplesPerKey;
    out.reserve(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        // Twenty steps cover the unit between two keys; samples beyond the last key repeat the end
        // point.
        const float t = std::min(float(i) * 0.05f, last);
        Quaternion colour;
        float size = 0.0f, angle = 0.0f;
        const vector3 at = path.Evaluate(t, &colour, &size, &angle);
        // A curve can overshoot its keys; without the clamp a channel above 255 would spill into
        // its neighbour.
        const auto byte = [](float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
        const uint32_t argb = byte(colour.w) << 24 | byte(colour.x) << 16 | byte(colour.y) << 8 | byte(colour.z);
        out.push_back({ at, argb, size, angle });
    }
    return int(out.size());
}

// An emitter with glowMode 1 and no glowOnly is in both passes; glowMode 2 or glowOnly leaves it
// to the glow pass.
bool EmitterInPass(const SmokeEmitter& e, bool glow)
{
    if (glow)
        return e.glowOnly + e.glowMode + e.writeAlpha != 0;
    return e.glowMode != 2 && !e.glowOnly;
}

bool EmitterVisible(SmokeEmitter& e, bool inView, float gameTime)
{
    if (e.kind != 0)
        return e.ownerVisible != 0;
    if (e.alwaysVisible || inView)
        return true;
    // The time is taken only when outOfView was still 0, so it marks the start of the absence and
    // not the latest frame.
    if (!e.outOfView)
        e.outOfViewSince = gameTime;
    e.outOfView = 1;
    return false;
}
