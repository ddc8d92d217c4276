// Textures made by the texture services, sampled by the OpenGL back end (offscreen, software rasteriser).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_test_device.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_file.h"

using namespace gfx;

namespace {

struct GlTextureServices : testing_support::GlTestDevice {
    void SetUp() override { CreateDevice(32, 32); }

    // Draws the texture over the whole target with point sampling and reads the target back.
    Image DrawAndRead(BaseTexture* texture)
    {
        struct TlVertex {
            float x, y, z, rhw, u, v;
        } quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {32, 0, 0.5f, 1, 1, 0}, {32, 32, 0.5f, 1, 1, 1}, {0, 32, 0.5f, 1, 0, 1}};
        device->BeginScene();
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(RS_ZENABLE, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
        device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
        device->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        device->EndScene();
        device->SetTexture(0, nullptr);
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

}  // namespace

// Four quadrant colours survive DXT1 and DXT5 compression, the file, the upload and the draw.
TEST_F(GlTextureServices, CompressedFileTexturesDrawTheirColours)
{
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (ImageFormat format : {ImageFormat::DXT1, ImageFormat::DXT5, ImageFormat::R5G6B5}) {
        SCOPED_TRACE(FormatName(format));
        Image source;
        ASSERT_TRUE(source.Create(ImageType::Texture, format, 8, 8, 1, 1));
        std::vector<Color4> px(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t c = colours[(y / 4) * 2 + x / 4];
                px[y * 8 + x] = {float(c >> 16 & 255) / 255, float(c >> 8 & 255) / 255, float(c & 255) / 255, 1};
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
