// The water textures: the wave normal map of the shader-drawn water, the height-map frames of the level water
// texture (turned into normal maps when loaded) and the frames of the screen wave sequence.
#include "draw.h"
#include "platform/gfx/image_file.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace texgen {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Height of crossing, tileable swells at phase t (0..1 over the sequence), 0..1.
float SwellHeight(float u, float v, float t)
{
    const float a = std::sin(kTwoPi * (2.0f * u + t)) * 0.5f;
    const float b = std::sin(kTwoPi * (3.0f * v - t)) * 0.3f;
    const float c = std::sin(kTwoPi * (u + 2.0f * v + 2.0f * t)) * 0.2f;
    return 0.5f + 0.5f * (a + b + c);
}

} // namespace

bool MakeWaterTextures(const std::string& root)
{
    constexpr auto kDds = gfx::ImageFileFormat::Dds;
    bool ok = true;
    // The wave normal map (asked for as "textures/WATER/new/waves.dds"; names are looked up without regard to case):
    // x and the texture's v in red and green, up in blue, all mapped from -1..1.
    const TileFbm ripples(8, 4, 4242);
    const float step = 1.0f / 256.0f;
    const Canvas waves = Draw(256, 256, [&](float u, float v) {
        const float h = SwellHeight(u, v, 0.0f) * 0.7f + ripples.At(u, v) * 0.3f;
        const float du = (SwellHeight(u + step, v, 0.0f) * 0.7f + ripples.At(u + step, v) * 0.3f - h) / step;
        const float dv = (SwellHeight(u, v + step, 0.0f) * 0.7f + ripples.At(u, v + step) * 0.3f - h) / step;
        const float nx = -du * 0.02f, ny = -dv * 0.02f, nz = 1.0f;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        return Color4 { nx / len * 0.5f + 0.5f, ny / len * 0.5f + 0.5f, nz / len * 0.5f + 0.5f, 1.0f };
    });
    ok &= SaveCanvas(root, "textures/water/new/waves.dds", waves, gfx::ImageFormat::A8R8G8B8, 3, kDds);
    // Four height-map frames of the level water texture, one swell period over the sequence.
    for (int frame = 0; frame < 4; ++frame) {
        const float t = float(frame) / 4.0f;
        const Canvas height = Draw(128, 128, [&](float u, float v) {
            const float h = SwellHeight(u, v, t);
            return Color4 { h, h, h, 0.6f };
        });
        char name[64];
        std::snprintf(name, sizeof name, "textures/water/water%03d.dds", frame);
        ok &= SaveCanvas(root, name, height, gfx::ImageFormat::A8R8G8B8, 3, kDds);
    }
    // The screen wave sequence: one frame of soft swells.
    const Canvas volna = Draw(64, 64, [](float u, float v) {
        const float h = SwellHeight(u, v, 0.0f);
        return Color4 { h, h, h, 1.0f };
    });
    ok &= SaveCanvas(
        root, "textures/volna/volna0000.bmp", volna, gfx::ImageFormat::X8R8G8B8, 1, gfx::ImageFileFormat::Bmp);
    return ok;
}

} // namespace texgen
