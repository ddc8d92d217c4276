// The texture generator makes every texture that the start-up and the level start's beams load, in a form the
// texture loaders take with the loaders' own level and format arguments.
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// One row of the table: a path below the generator's output folder and the level and format
// arguments passed to the loader. The last field is set only for a volume texture, which takes a
// different path through the test.
struct StartupTexture {
    const char* file;
    uint32_t levels; // 0: the full chain
    Format format; // FMT_UNKNOWN: the file's
    bool volume = false;
};

// The paths are opened exactly as spelt here, so on a case-sensitive file system the generator has
// to write the same upper and lower case.
const StartupTexture kStartupTextures[] = {
    { "textures/trasser.bmp", 0, FMT_DXT3 },
    { "textures/eff/laser.bmp", 0, FMT_DXT5 },
    { "textures/eff/laser_noise.bmp", 0, FMT_DXT5 },
    { "textures/eff/laser_shoot.bmp", 0, FMT_DXT5 },
    { "textures/eff/galo.bmp", 0, FMT_DXT5 },
    { "textures/glaz.bmp", 0, FMT_UNKNOWN },
    { "textures/fire00.dds", 0, FMT_UNKNOWN },
    { "textures/fire01.bmp", 0, FMT_DXT3 },
    { "textures/fire02.bmp", 0, FMT_DXT3 },
    { "textures/fire03.bmp", 0, FMT_DXT3 },
    { "textures/eff/fire_01.bmp", 0, FMT_DXT3 },
    { "textures/eff/radial_blur_mask.bmp", 1, FMT_R5G6B5 },
    { "textures/glow1.dds", 1, FMT_UNKNOWN },
    { "textures/rain.dds", 1, FMT_UNKNOWN },
    { "textures/snow.dds", 1, FMT_UNKNOWN },
    { "textures/eff/sky1.bmp", 8, FMT_DXT1 },
    { "textures/eff/bwnoise.bmp", 8, FMT_DXT1 },
    { "textures/materials.dds", 1, FMT_UNKNOWN, true },
    { "textures/lmaps/map01.bmp", 0, FMT_A8R8G8B8 },
    { "textures/lmaps/light01.dds", 0, FMT_A8R8G8B8 },
    { "textures/lmaps/map0.bmp", 3, FMT_DXT3 },
    { "textures/lmaps/map1.bmp", 3, FMT_DXT3 },
    { "textures/lmaps/map10.bmp", 2, FMT_A8R8G8B8 },
    { "textures/lmaps/map22.bmp", 1, FMT_DXT3 },
    { "textures/sun.bmp", 0, FMT_A8R8G8B8 },
    { "textures/moon.bmp", 0, FMT_A8R8G8B8 },
    { "textures/burn_map.bmp", 0, FMT_DXT1 },
    { "textures/burn_colors.bmp", 0, FMT_A8R8G8B8 },
    { "textures/decals/all.dds", 0, FMT_UNKNOWN },
    { "textures/eff/fired.dds", 0, FMT_UNKNOWN },
    { "textures/eff/night_vis_mask.dds", 0, FMT_UNKNOWN },
    { "textures/Interface/CURSORS/cursor_base.dds", 1, FMT_UNKNOWN },
    { "textures/Interface/CURSORS/cross_01.dds", 1, FMT_UNKNOWN },
    { "textures/Interface/vuzare.dds", 1, FMT_UNKNOWN },
    { "textures/Interface/CURSORS/icon_take.dds", 1, FMT_UNKNOWN },
    { "textures/Interface/CURSORS/icon_stranglehold.dds", 1, FMT_UNKNOWN },
    { "textures/Interface/CURSORS/icon_use.dds", 1, FMT_UNKNOWN },
};

// n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 64 & 63 is 0, but 48 &
// 47 is 32. Zero would pass that test too, hence the lower bound.
bool PowerOfTwo(uint32_t n)
{
    return n >= 1 && n <= 1024 && (n & (n - 1)) == 0;
}

// Largest spread of any channel over the first slice of level 0: 0 for a flat image.
float Spread(const Image& image)
{
    // Pixels that cannot be read count as flat, so the caller's minimum spread fails for them as
    // well.
    std::vector<Color4> px;
    if (!ReadPixels(image.Format(), image.Data(0, 0), image.RowPitchOf(0), image.Width(), image.Height(), px))
        return 0;
    float spread = 0;
    // Each channel is measured on its own, since comparing across channels would give a plain red
    // image a spread of 1. An image with red from 0.1 to 0.5 and the other channels constant gives
    // 0.4.
    for (float Color4::*channel : { &Color4::r, &Color4::g, &Color4::b, &Color4::a }) {
        const auto [lo, hi] = std::minmax_element(
            px.begin(), px.end(), [&](const Color4& a, const Color4& b) { return a.*channel < b.*channel; });
        spread = std::max(spread, (*hi).*channel - (*lo).*channel);
    }
    return spread;
}

// Runs the generator as a separate program into a temporary folder, then takes each row through
// two stages: the file is decoded directly to check its size and content, and the same bytes go
// through the texture loader with the row's arguments. A failed ASSERT ends the whole test, while
// a failed EXPECT lets the remaining rows run.
TEST(Texgen, MakesEveryStartupTextureInALoadableDrawnForm)
{
    testing_support::TempDir out;
    ASSERT_EQ(std::system((std::string(TEXGEN_EXECUTABLE) + " " + out.path() + " >/dev/null").c_str()), 0);

    Ref<Adapter> adapter(CreateAdapter(Backend::Recording));
    PresentParameters pp;
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 32;
    Ref<Device> device;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
    std::vector<std::string> errors;
    // Messages are gathered over the whole table and checked once after the loop, so a loader that
    // reports an error yet returns GFX_OK still fails the test.
    SetImageErrorSink([&](const std::string& s) { errors.push_back(s); });

    for (const StartupTexture& t : kStartupTextures) {
        SCOPED_TRACE(t.file);
        const std::string bytes = testing_support::ReadFile(out / t.file);
        // ReadFile returns an empty string for a missing file, so this catches both a texture that
        // was not made and one of zero length.
        ASSERT_FALSE(bytes.empty());
        Image image;
        ImageInfo info;
        ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), image, &info));
        EXPECT_TRUE(PowerOfTwo(info.width) && PowerOfTwo(info.height)) << info.width << " x " << info.height;
        // For the volume texture this looks at the first slice only.
        EXPECT_GT(Spread(image), 0.2f); // something is drawn

        TextureLoad load;
        load.mipLevels = t.levels;
        load.format = t.format;
        if (t.volume) {
            EXPECT_EQ(info.type, ImageType::VolumeTexture);
            VolumeTexture* volume = nullptr;
            ASSERT_EQ(CreateVolumeTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, nullptr, &volume),
                GFX_OK);
            Ref<VolumeTexture> held(volume);
            VolumeDesc desc;
            ASSERT_EQ(volume->GetLevelDesc(0, &desc), GFX_OK);
            EXPECT_TRUE(PowerOfTwo(desc.depth) && desc.depth > 1) << desc.depth;
            // The checks below are for flat textures; a volume is done once its depth is known to
            // be a power of two above 1.
            continue;
        }
        EXPECT_EQ(info.type, ImageType::Texture);
        Texture* texture = nullptr;
        ASSERT_EQ(CreateTextureFromMemory(device.get(), bytes.data(), bytes.size(), load, nullptr, &texture), GFX_OK);
        Ref<Texture> held(texture);
        SurfaceDesc desc;
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), GFX_OK);
        EXPECT_EQ(desc.width, info.width);
        EXPECT_EQ(desc.height, info.height);
        // FMT_UNKNOWN leaves the choice to the file, so there is no fixed format to compare with.
        if (t.format != FMT_UNKNOWN) {
            EXPECT_EQ(desc.format, t.format);
        }
        // A chain cannot be longer than the image allows: where the full chain has 7 levels, a
        // request for 8 expects 7, a request for 3 expects 3 and 0 expects all 7.
        const uint32_t full = FullMipCount(info.width, info.height);
        EXPECT_EQ(texture->GetLevelCount(), t.levels == 0 ? full : std::min(t.levels, full));
    }
    SetImageErrorSink(nullptr);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
