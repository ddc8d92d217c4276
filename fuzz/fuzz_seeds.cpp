// Writes the generated seed corpora of the fuzz targets with the program's own writers:
// fuzz_<group>_seeds <folder> makes <folder>/<target>/<file> for each seed of its group's targets.
#include "fuzz_support.h"
#if FUZZ_ENGINE_SEEDS
#include "core/config.h"
#include "map_writer.h"
#include "msh_writer.h"
#include "pack_writer.h"
#endif
#include "platform/audio/encode.h"
#include "platform/gfx/dds.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#if !FUZZ_ENGINE_SEEDS
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string g_root;
int g_failures = 0;

void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || !fuzz::WriteFile(g_root + "/" + target + "/" + name, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "fuzz_seeds: cannot make %s/%s\n", target.c_str(), name.c_str());
        ++g_failures;
    }
}

#if !FUZZ_ENGINE_SEEDS
gfx::Image Pattern(gfx::ImageType type, gfx::ImageFormat format, uint32_t w, uint32_t h, uint32_t levels)
{
    gfx::Image image;
    image.Create(type, format, w, h, 1, levels);
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level) {
            const uint32_t lw = image.Width(level), lh = image.Height(level);
            std::vector<gfx::Color4> px(size_t(lw) * lh);
            for (uint32_t y = 0; y < lh; ++y)
                for (uint32_t x = 0; x < lw; ++x)
                    px[size_t(y) * lw + x] = { float(x) / lw, float(y) / lh, float(face) / 6, float((x ^ y) & 1) };
            gfx::WritePixels(format, px, lw, lh, image.Data(face, level), image.RowPitchOf(level));
        }
    return image;
}

void ImageSeeds()
{
    using gfx::ImageFormat;
    using gfx::ImageType;
    const gfx::Image rgb = Pattern(ImageType::Texture, ImageFormat::X8R8G8B8, 5, 3, 1);
    std::vector<uint8_t> bmp;
    gfx::EncodeBmp(rgb, bmp);
    Put("image", "a.bmp", bmp);
    // We write no TGA, PNG or JPG of our own: those seeds come from the image library's writer.
    const int w = 8, h = 4;
    std::vector<uint8_t> rgbaPixels(size_t(w) * h * 4);
    for (size_t i = 0; i < rgbaPixels.size(); ++i)
        rgbaPixels[i] = uint8_t(i * 37);
    auto collect = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    std::vector<uint8_t> tga, tgaRle, png, jpg;
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(collect, &tga, w, h, 4, rgbaPixels.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(collect, &tgaRle, w, h, 3, rgbaPixels.data());
    stbi_write_png_to_func(collect, &png, w, h, 4, rgbaPixels.data(), w * 4);
    stbi_write_jpg_to_func(collect, &jpg, w, h, 3, rgbaPixels.data(), 80);
    Put("image", "a.tga", tga);
    Put("image", "rle.tga", tgaRle);
    Put("image", "a.png", png);
    Put("image", "a.jpg", jpg);
    struct DdsSeed {
        const char* name;
        ImageType type;
        ImageFormat format;
        uint32_t w, h, levels;
    } dds[] = {
        { "dxt1.dds", ImageType::Texture, ImageFormat::DXT1, 8, 8, 4 },
        { "dxt5.dds", ImageType::Texture, ImageFormat::DXT5, 4, 8, 1 },
        { "argb.dds", ImageType::Texture, ImageFormat::A8R8G8B8, 3, 2, 2 },
        { "cube.dds", ImageType::CubeTexture, ImageFormat::X8R8G8B8, 2, 2, 1 },
        { "l8.dds", ImageType::Texture, ImageFormat::L8, 4, 4, 1 },
    };
    for (const DdsSeed& d : dds) {
        std::vector<uint8_t> bytes;
        gfx::EncodeDds(Pattern(d.type, d.format, d.w, d.h, d.levels), bytes);
        Put("image", d.name, bytes);
    }
}

void AudioSeeds()
{
    std::vector<int16_t> mono(800), stereo(1600);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = int16_t(8000 * std::sin(double(i) * 0.1));
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = int16_t(6000 * std::sin(double(i) * 0.07));
    Put("wav", "mono16.wav", audio::EncodeWav(mono, 1, 22050, 16));
    Put("wav", "stereo8.wav", audio::EncodeWav(stereo, 2, 11025, 8));
    Put("ogg", "mono.ogg", audio::EncodeOggVorbis(mono, 1, 22050, 0.1f));
    Put("ogg", "stereo.ogg", audio::EncodeOggVorbis(stereo, 2, 44100, 0.1f));
}

#endif

#if FUZZ_ENGINE_SEEDS
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The targets that read several kinds of file take a leading byte that picks the kind or the mode.
std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out { first };
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void ModelSeeds()
{
    const std::vector<uint8_t> box = meshgen::Write(meshgen::SampleBox());
    Put("mesh", "box_legacy", Prefixed(0, box));
    Put("mesh", "box_shader_bump", Prefixed(3, box));
    Put("mesh", "box_positions", Prefixed(4, box));
    Put("mesh", "figure", Prefixed(1, meshgen::Write(meshgen::SampleFigure())));
    Put("mesh", "rig", Prefixed(0, meshgen::Write(meshgen::SampleRig())));

    const std::string scratch = g_root + "/scratch";
    if (!mapfile::WriteSampleData(scratch)) {
        std::fprintf(stderr, "fuzz_seeds: cannot make the sample map\n");
        ++g_failures;
        return;
    }
    const std::vector<uint8_t> map = ReadAll(scratch + "/maps/sample.map");
    Put("map", "sample_legacy", Prefixed(0, map));
    Put("map", "sample_deferred", Prefixed(1, map));
    Put("map", "sample_cam", Prefixed(2, ReadAll(scratch + "/maps/sample_00.cam")));
}

void FileSystemSeeds()
{
    std::vector<pack_writer::PackSource> files { { "a.txt", std::vector<uint8_t>(16, 'a'), -1 },
        { "b.txt", std::vector<uint8_t>(200, 'b'), -1 } };
    const std::string scratch = g_root + "/scratch/packs";
    std::filesystem::create_directories(scratch);
    std::string error;
    if (!pack_writer::WritePacks(scratch, files, pack_writer::PackOptions(), &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        ++g_failures;
        return;
    }
    Put("pack", "index", Prefixed(0, ReadAll(scratch + "/Resourse.info")));
    Put("pack", "missing", Prefixed(1, { 5, 0, 0, 0, 'x', '.', 't', 'x', 't', 1, 0, 0, 0, 'y' }));
    Put("pack", "part", Prefixed(2, ReadAll(scratch + "/Resourse.pak0")));

    const auto saved = ConfigFileImage(1, 1);
    Put("config", "config.cfg", std::vector<uint8_t>(saved.begin(), saved.end()));
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = argv[1];
#if FUZZ_ENGINE_SEEDS
    ModelSeeds();
    FileSystemSeeds();
    std::error_code ec;
    std::filesystem::remove_all(g_root + "/scratch", ec);
#else
    ImageSeeds();
    AudioSeeds();
#endif
    return g_failures == 0 ? 0 : 1;
}
