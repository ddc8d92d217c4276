// Textures made by the texture services, sampled by the OpenGL back end (offscreen, software rasteriser).
#include "gl_test_device.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace gfx;

namespace {

struct GlTextureServices : testing_support::GlTestDevice {
    void SetUp() override { CreateDevice(32, 32); }

    // Draws the texture (its level `level`) over the whole target with point sampling and reads the target back.
    Image DrawAndRead(BaseTexture* texture, uint32_t level = 0)
    {
        struct TlVertex {
            float x, y, z, rhw, u, v;
        } quad[4] = { { 0, 0, 0.5f, 1, 0, 0 }, { 32, 0, 0.5f, 1, 1, 0 }, { 32, 32, 0.5f, 1, 1, 1 },
            { 0, 32, 0.5f, 1, 0, 1 } };
        device->BeginScene();
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(RS_ZENABLE, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        device->SetSamplerState(0, SAMP_MIPFILTER, level ? TEXF_POINT : TEXF_NONE);
        device->SetSamplerState(0, SAMP_MAXMIPLEVEL, level);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        device->EndScene();
        device->SetTexture(0, nullptr);
        device->SetSamplerState(0, SAMP_MAXMIPLEVEL, 0);
        Ref<Surface> target;
        device->GetRenderTarget(0, target.put());
        // Read back through a surface copy, as the save preview does.
        Image image;
        Ref<Texture> copy;
        EXPECT_EQ(device->CreateTexture(32, 32, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, copy.put(), nullptr), GFX_OK);
        Ref<Surface> copySurface;
        copy->GetSurfaceLevel(0, copySurface.put());
        EXPECT_EQ(LoadSurfaceFromSurface(copySurface.get(), nullptr, target.get(), nullptr, kFilterNone, 0), GFX_OK);
        EXPECT_TRUE(ReadTextureImage(copy.get(), image));
        return image;
    }
};

uint32_t Texel(const Image& image, uint32_t x, uint32_t y)
{
    uint32_t v;
    std::memcpy(&v, image.Data(0, 0) + (size_t(y) * image.Width() + x) * 4, 4);
    return v & 0xFFFFFF;
}

} // namespace

// Four quadrant colours survive DXT1 and DXT5 compression, the file, the upload and the draw.
TEST_F(GlTextureServices, CompressedFileTexturesDrawTheirColours)
{
    const uint32_t colours[4] = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF };
    for (ImageFormat format : { ImageFormat::DXT1, ImageFormat::DXT5, ImageFormat::R5G6B5 }) {
        SCOPED_TRACE(FormatName(format));
        Image source;
        ASSERT_TRUE(source.Create(ImageType::Texture, format, 8, 8, 1, 1));
        std::vector<Color4> px(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t c = colours[(y / 4) * 2 + x / 4];
                px[y * 8 + x] = { float(c >> 16 & 255) / 255, float(c >> 8 & 255) / 255, float(c & 255) / 255, 1 };
            }
        ASSERT_TRUE(WritePixels(format, px, 8, 8, source.Data(0, 0), source.RowPitchOf(0)));
        std::vector<uint8_t> dds;
        ASSERT_TRUE(EncodeImageFile(source, ImageFileFormat::Dds, dds));
        TextureLoad load;
        load.mipLevels = 1;
        Ref<Texture> texture;
        ASSERT_EQ(CreateTextureFromMemory(device.get(), dds.data(), dds.size(), load, nullptr, texture.put()), GFX_OK);
        const Image drawn = DrawAndRead(texture.get());
        ASSERT_FALSE(drawn.Empty());
        EXPECT_EQ(Texel(drawn, 4, 4), colours[0]);
        EXPECT_EQ(Texel(drawn, 28, 4), colours[1]);
        EXPECT_EQ(Texel(drawn, 4, 28), colours[2]);
        EXPECT_EQ(Texel(drawn, 28, 28), colours[3]);
    }
}

// Block textures written block by block: every level of an 8 x 8 texture (two rows of two blocks, then the
// part-used blocks of the 2 x 2 and 1 x 1 levels) draws each texel in the colour its block and index give, in DXT1
// (four- and three-colour blocks) and DXT5 (16-byte blocks, the colour after the alpha; its colour blocks always
// have four colours).
TEST_F(GlTextureServices, BlockTexturesDrawEachTexelOfEachLevel)
{
    // Colour endpoints (5:6:5) and the colours the four indices stand for.
    struct Block {
        uint16_t c0, c1;
        uint32_t colours[4];
    };
    const Block redBlue { 0xF800, 0x001F, { 0xFF0000, 0x0000FF, 0xAA0055, 0x5500AA } };
    const Block greenBlack { 0x07E0, 0x0000, { 0x00FF00, 0x000000, 0x00AA00, 0x005500 } };
    const Block threeColour { 0x001F, 0xF800, { 0x0000FF, 0xFF0000, 0x7F007F, 0x000000 } };
    const Block blueRed { 0x001F, 0xF800, { 0x0000FF, 0xFF0000, 0x5500AA, 0xAA0055 } }; // the same in DXT5
    // The blocks of each level, row by row.
    std::vector<const Block*> levels[4]
        = { { &redBlue, &greenBlack, &threeColour, &redBlue }, { &threeColour }, { &redBlue }, { &greenBlack } };
    // Texel (x, y) of a block takes index (x + y) % 4: rows 0 1 2 3, 1 2 3 0, ...
    const uint8_t rows[4] = { 0xE4, 0x39, 0x4E, 0x93 };
    for (Format format : { FMT_DXT1, FMT_DXT5 }) {
        SCOPED_TRACE(format == FMT_DXT1 ? "DXT1" : "DXT5");
        levels[0][2] = levels[1][0] = format == FMT_DXT1 ? &threeColour : &blueRed;
        Ref<Texture> texture;
        ASSERT_EQ(device->CreateTexture(8, 8, 4, 0, format, POOL_MANAGED, texture.put(), nullptr), GFX_OK);
        for (uint32_t level = 0; level < 4; ++level) {
            LockedRect lr;
            ASSERT_EQ(texture->LockRect(level, &lr, nullptr, 0), GFX_OK);
            const size_t blockBytes = format == FMT_DXT1 ? 8 : 16;
            for (size_t i = 0; i < levels[level].size(); ++i) {
                const Block* b = levels[level][i];
                uint8_t* out = static_cast<uint8_t*>(lr.bits) + (i / 2) * lr.pitch + (i % 2) * blockBytes;
                if (format == FMT_DXT5) {
                    const uint8_t opaque[8] = { 255, 255, 0, 0, 0, 0, 0, 0 };
                    std::memcpy(out, opaque, 8);
                    out += 8;
                }
                const uint8_t colour[8] = { uint8_t(b->c0), uint8_t(b->c0 >> 8), uint8_t(b->c1), uint8_t(b->c1 >> 8),
                    rows[0], rows[1], rows[2], rows[3] };
                std::memcpy(out, colour, 8);
            }
            texture->UnlockRect(level);
        }
        for (uint32_t level = 0; level < 4; ++level) {
            SCOPED_TRACE(level);
            const uint32_t size = 8 >> level;
            const Image drawn = DrawAndRead(texture.get(), level);
            ASSERT_FALSE(drawn.Empty());
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x) {
                    const Block& block = *levels[level][(y / 4) * 2 + x / 4];
                    EXPECT_EQ(
                        Texel(drawn, x * 32 / size + 16 / size, y * 32 / size + 16 / size), block.colours[(x + y) % 4])
                        << x << "," << y;
                }
        }
    }
}

// A file loaded into a render-target texture (filled through a system-memory copy) reads back as loaded.
TEST_F(GlTextureServices, FileIntoRenderTargetTextureReadsBack)
{
    Image source;
    ASSERT_TRUE(source.Create(ImageType::Texture, ImageFormat::X8R8G8B8, 8, 8, 1, 1));
    for (size_t i = 0; i < 64; ++i) {
        uint8_t* p = source.Data(0, 0) + i * 4;
        p[0] = uint8_t(i * 3), p[1] = 0x40, p[2] = uint8_t(255 - i), p[3] = 0xFF;
    }
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(EncodeImageFile(source, ImageFileFormat::Bmp, bmp));
    TextureLoad load;
    load.mipLevels = 1;
    load.usage = USAGE_RENDERTARGET;
    load.pool = POOL_DEFAULT;
    load.format = FMT_A8R8G8B8;
    Ref<Texture> texture;
    ASSERT_EQ(CreateTextureFromMemory(device.get(), bmp.data(), bmp.size(), load, nullptr, texture.put()), GFX_OK);
    Image back;
    ASSERT_TRUE(ReadTextureImage(texture.get(), back));
    for (uint32_t y = 0; y < 8; y += 7)
        for (uint32_t x = 0; x < 8; x += 7)
            EXPECT_EQ(Texel(back, x, y), Texel(source, x, y)) << x << "," << y;
}
