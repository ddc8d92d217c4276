// Writes the sample and built-in textures of the data tree (made by code, never committed as files):
//   textures/eff/gray.bmp            neutral grey that detail textures fade to
//   textures/mip_map0..2.dds         mip-level debug textures (2048, 1024, 512), one colour per level
//   textures/samples/*.dds, *.bmp    small samples in DXT1, DXT5, A8R8G8B8 and BMP
//   textures/damage/Damage_splat_1..7.dds  the hero's screen damage splats
//   textures/water/*, textures/volna/*  the water surfaces' textures (water_textures.cpp)
//   textures/vorntex_01/tech/*, textures/ambient_occlusion.bmp  the level build's radiosity textures
//   and the textures loaded at start-up (startup_textures.cpp)
// Usage: texgen <data folder>
#include "draw.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace gfx;
using texgen::Save;

namespace {

// Fills every face, level and slice from a colour function of (x, y, level) in 0..1 coordinates.
template <typename F> bool Paint(Image& image, F colour)
{
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level) {
            const uint32_t w = image.Width(level), h = image.Height(level);
            std::vector<Color4> px(size_t(w) * h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    px[size_t(y) * w + x] = colour((x + 0.5f) / w, (y + 0.5f) / h, level);
            if (!WritePixels(image.Format(), px, w, h, image.Data(face, level), image.RowPitchOf(level)))
                return false;
        }
    return true;
}

bool MakeImage(Image& image, ImageFormat format, uint32_t size, uint32_t levels)
{
    return image.Create(ImageType::Texture, format, size, size, 1, levels);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: texgen <data folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = true;

    Image gray;
    ok &= MakeImage(gray, ImageFormat::X8R8G8B8, 256, 1) && Paint(gray, [](float, float, uint32_t) {
        return Color4 { 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1 };
    }) && Save(root, "textures/eff/gray.bmp", gray, ImageFileFormat::Bmp);

    // Mip debug: level colours from red through yellow, green, cyan, blue, magenta, white, grey.
    static const Color4 kLevelColours[] = { { 1, 0, 0, 1 }, { 1, 1, 0, 1 }, { 0, 1, 0, 1 }, { 0, 1, 1, 1 },
        { 0, 0, 1, 1 }, { 1, 0, 1, 1 }, { 1, 1, 1, 1 }, { 0.5f, 0.5f, 0.5f, 1 } };
    const uint32_t mipSizes[] = { 2048, 1024, 512 };
    for (int i = 0; i < 3; ++i) {
        Image mip;
        ok &= MakeImage(mip, ImageFormat::DXT1, mipSizes[i], 0)
            && Paint(mip, [](float, float, uint32_t level) { return kLevelColours[level % 8]; })
            && Save(root, "textures/mip_map" + std::to_string(i) + ".dds", mip, ImageFileFormat::Dds);
    }

    auto checker = [](float u, float v, uint32_t) {
        const bool dark = (int(u * 8) + int(v * 8)) % 2;
        return dark ? Color4 { 0.15f, 0.2f, 0.3f, 1 } : Color4 { 0.9f, 0.85f, 0.7f, 1 };
    };
    Image sample;
    ok &= MakeImage(sample, ImageFormat::DXT1, 128, 0) && Paint(sample, checker)
        && Save(root, "textures/samples/checker_dxt1.dds", sample, ImageFileFormat::Dds);
    ok &= MakeImage(sample, ImageFormat::X8R8G8B8, 64, 1) && Paint(sample, checker)
        && Save(root, "textures/samples/checker.bmp", sample, ImageFileFormat::Bmp);
    // The sample level's grass: green blades, opaque, lighter towards their tips (v runs down from the tip), and
    // the dark soil of the patch they grow on.
    ok &= MakeImage(sample, ImageFormat::A8R8G8B8, 32, 0) && Paint(sample, [](float, float v, uint32_t) {
        return Color4 { 0.15f, 0.75f - 0.35f * v, 0.1f, 1.0f };
    }) && Save(root, "textures/samples/grass.dds", sample, ImageFileFormat::Dds);
    ok &= MakeImage(sample, ImageFormat::X8R8G8B8, 32, 1) && Paint(sample, [](float, float, uint32_t) {
        return Color4 { 0.35f, 0.25f, 0.15f, 1.0f };
    }) && Save(root, "textures/samples/soil.bmp", sample, ImageFileFormat::Bmp);
    // A soft round spot: colour fades outwards, alpha with it.
    auto spot = [](float u, float v, uint32_t) {
        const float d = std::min(1.0f, 2.0f * std::hypot(u - 0.5f, v - 0.5f));
        return Color4 { 1.0f, 0.8f - 0.5f * d, 0.3f, 1.0f - d };
    };
    ok &= MakeImage(sample, ImageFormat::DXT5, 64, 0) && Paint(sample, spot)
        && Save(root, "textures/samples/spot_dxt5.dds", sample, ImageFileFormat::Dds);
    ok &= MakeImage(sample, ImageFormat::A8R8G8B8, 32, 0) && Paint(sample, spot)
        && Save(root, "textures/samples/spot_argb.dds", sample, ImageFileFormat::Dds);
    // The hero's damage splats: light blotches whose alpha gathers towards the screen edges; the drawing tints
    // them red (green in night vision). Each picture has its own noise.
    for (int i = 1; i <= 7; ++i) {
        const texgen::TileFbm noise(4, 4, uint32_t(700 + i));
        const float cx = 0.5f + 0.3f * std::cos(i * 2.1f), cy = 0.5f + 0.3f * std::sin(i * 2.1f);
        const texgen::Canvas splat = texgen::Draw(128, 128, [&](float u, float v) {
            const float edge = std::min(1.0f, 2.0f * std::hypot(u - cx, v - cy));
            const float a = texgen::SmoothStep(0.45f, 0.6f, noise.At(u, v) * 0.6f + edge * 0.55f);
            return Color4 { 1.0f, 0.9f, 0.9f, a };
        });
        ok &= texgen::SaveCanvas(root, "textures/damage/Damage_splat_" + std::to_string(i) + ".dds", splat,
            ImageFormat::A8R8G8B8, 0, ImageFileFormat::Dds);
    }
    ok = texgen::MakeStartupTextures(root) && ok;
    ok = texgen::MakeDecalKindTextures(root) && ok;
    ok = texgen::MakeWaterTextures(root) && ok;
    ok = texgen::MakeWeatherTextures(root) && ok;
    ok = texgen::MakeRadiosityTextures(root) && ok;
    return ok ? 0 : 1;
}
