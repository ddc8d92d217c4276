// The weather's pictures: lightning bolts, the rain splash sheet, the wet-surface ripple normals and the wet
// reflection cube.
//   textures/lightning/lightning_01.dds .. 03   a jagged bolt down the middle with a soft glow, alpha its light
//   textures/water/brizg/brizg.dds              eight frames side by side of a splash crown that rises and fades
//   textures/wet_normal/normal_0000.dds .. 0007 rings of ripples that spread over eight frames (tangent normals)
//   textures/wet_normal/wet_cube.dds            a grey sky above a dark ground
#include "draw.h"
#include "platform/gfx/image_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace texgen {

using gfx::Image;
using gfx::ImageFileFormat;
using gfx::ImageFormat;
using gfx::ImageType;

namespace {

// Horizontal position of bolt `seed` at height v: a random walk of eight kinks.
float BoltX(float v, uint32_t seed)
{
    const TileNoise kinks(8, seed);
    float x = 0.5f;
    for (int i = 0; i < 8; ++i) {
        const float from = i / 8.0f;
        const float step = (kinks.At((i + 0.5f) / 8.0f, 0.5f) - 0.5f) * 0.18f;
        x += step * std::clamp((v - from) * 8.0f, 0.0f, 1.0f);
    }
    return x;
}

bool SaveCube(const std::string& root, const std::string& name, uint32_t size)
{
    Image cube;
    if (!cube.Create(ImageType::CubeTexture, ImageFormat::A8R8G8B8, size, size, 1, 1))
        return false;
    for (uint32_t face = 0; face < 6; ++face) {
        // +y the sky, -y the ground, the sides a gradient between them (v downwards).
        const Canvas c = Draw(size, size, [&](float, float v) {
            const float sky = face == 2 ? 1.0f : face == 3 ? 0.0f : 1.0f - v;
            const float g = 0.15f + 0.6f * sky;
            return Color4 { g, g, g * 1.05f, 1.0f };
        });
        if (!gfx::WritePixels(ImageFormat::A8R8G8B8, c.px, size, size, cube.Data(face, 0), cube.RowPitchOf(0)))
            return false;
    }
    return Save(root, name, cube, ImageFileFormat::Dds);
}

} // namespace

bool MakeWeatherTextures(const std::string& root)
{
    bool ok = true;
    for (uint32_t b = 1; b <= 3; ++b) {
        const Canvas bolt = Draw(64, 256, [&](float u, float v) {
            const float d = std::fabs(u - BoltX(v, 900 + b)) * 64.0f;
            const float core = SmoothStep(1.5f, 0.5f, d);
            const float glow = std::exp(-d * d / 40.0f) * 0.6f;
            const float fade = SmoothStep(1.0f, 0.85f, v);
            const float a = std::min(1.0f, core + glow) * fade;
            return Color4 { 0.85f + 0.15f * core, 0.9f + 0.1f * core, 1.0f, a };
        });
        char name[64];
        std::snprintf(name, sizeof name, "textures/lightning/lightning_%02u.dds", b);
        ok = SaveCanvas(root, name, bolt, ImageFormat::A8R8G8B8, 1, ImageFileFormat::Dds) && ok;
    }
    const Canvas splash = Draw(256, 32, [](float u, float v) {
        const float frame = std::floor(u * 8.0f);
        const float t = (frame + 0.5f) / 8.0f;
        const float x = (u * 8.0f - frame - 0.5f) * 2.0f; // -1..1 across the frame
        const float y = 1.0f - v; // 0 at the bottom
        const float radius = 0.2f + 0.7f * t;
        const float crown
            = std::exp(-std::pow((std::fabs(x) - radius) * 6.0f, 2.0f)) * SmoothStep(0.6f * (1 - t) + 0.1f, 0.0f, y);
        const float a = std::min(1.0f, crown) * (1.0f - t * 0.8f);
        return Color4 { 0.85f, 0.9f, 0.95f, a };
    });
    ok = SaveCanvas(root, "textures/water/brizg/brizg.dds", splash, ImageFormat::A8R8G8B8, 1, ImageFileFormat::Dds)
        && ok;
    for (int f = 0; f < 8; ++f) {
        const float phase = f / 8.0f;
        const Canvas ripples = Draw(64, 64, [&](float u, float v) {
            // Two rings per tile spreading out; the height's slope gives the normal.
            const float centres[2][2] = { { 0.3f, 0.3f }, { 0.75f, 0.7f } };
            float dx = 0.0f, dy = 0.0f;
            for (int r = 0; r < 2; ++r) {
                const float ph = std::fmod(phase + 0.5f * r, 1.0f);
                const float cx = u - centres[r][0], cy = v - centres[r][1];
                const float d = std::max(1e-4f, std::hypot(cx, cy));
                const float wave = std::cos((d - ph * 0.4f) * 40.0f)
                    * std::exp(-std::pow((d - ph * 0.4f) * 12.0f, 2.0f)) * (1.0f - ph);
                dx += wave * cx / d;
                dy += wave * cy / d;
            }
            const float nx = -dx * 0.5f, ny = -dy * 0.5f;
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            return Color4 { nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, nz * 0.5f + 0.5f, 1.0f };
        });
        char name[64];
        std::snprintf(name, sizeof name, "textures/wet_normal/normal_%04d.dds", f);
        ok = SaveCanvas(root, name, ripples, ImageFormat::A8R8G8B8, 0, ImageFileFormat::Dds) && ok;
    }
    ok = SaveCube(root, "textures/wet_normal/wet_cube.dds", 32) && ok;
    return ok;
}

} // namespace texgen
