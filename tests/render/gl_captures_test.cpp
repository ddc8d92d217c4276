// Screenshots and texture files through the OpenGL back end (offscreen, software renderer).
#include <cstring>

#include "platform/gfx/d3dx_tex.h"
#include "render/captures.h"
#include "gl_test_device.h"
#include "render_fixture.h"

using namespace gfx;

namespace {

class GlCaptures : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (!testing_support::MakeGlTestDevice(64, 48, m_glAdapter, m_gl))
            GTEST_SKIP() << "no OpenGL device";
        D3DDevice = m_gl.get();
        ScreenshotNumber = 0;
    }
    void TearDown() override
    {
        ResetTables();
        m_gl.reset();
        m_glAdapter.reset();
        RenderFixture::TearDown();
    }
    Ref<Adapter> m_glAdapter;
    Ref<Device> m_gl;
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

}  // namespace

TEST_F(GlCaptures, ScreenshotMatchesWhatWasDrawn)
{
    ASSERT_EQ(m_gl->BeginScene(), GFX_OK);
    ASSERT_EQ(m_gl->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0), GFX_OK);
    // A pre-transformed quad over the top right quarter, in one colour: a flip of rows or columns moves it.
    const ScreenVertex quad[4] = {{32, 0, 0.5f, 1, 0xFFE0C010u},
                                  {64, 0, 0.5f, 1, 0xFFE0C010u},
                                  {64, 24, 0.5f, 1, 0xFFE0C010u},
                                  {32, 24, 0.5f, 1, 0xFFE0C010u}};
    m_gl->SetRenderState(RS_ZENABLE, 0);
    m_gl->SetRenderState(RS_LIGHTING, 0);
    m_gl->SetTexture(0, nullptr);
    m_gl->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    m_gl->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    m_gl->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(m_gl->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), GFX_OK);
    ASSERT_EQ(m_gl->EndScene(), GFX_OK);

    ASSERT_TRUE(TakeScreenshot());
    const std::string bytes = testing_support::ReadFile(GetUserDataDir() + "sshoots/shot000000.bmp");
    Image image;
    ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), image));
    ASSERT_EQ(image.Width(), 64u);
    ASSERT_EQ(image.Height(), 48u);
    auto near = [&](uint32_t x, uint32_t y, uint32_t argb) {
        const uint8_t* p = image.Data(0, 0) + (size_t(y) * 64 + x) * 4;
        return std::abs(int(p[0]) - int(argb & 255)) <= 2 && std::abs(int(p[1]) - int((argb >> 8) & 255)) <= 2 &&
               std::abs(int(p[2]) - int((argb >> 16) & 255)) <= 2;
    };
    EXPECT_TRUE(near(5, 5, 0xFF203040u));     // cleared, top left
    EXPECT_TRUE(near(10, 40, 0xFF203040u));   // cleared, bottom left
    EXPECT_TRUE(near(50, 5, 0xFFE0C010u));    // quad, top right: rows are not flipped
    EXPECT_TRUE(near(60, 20, 0xFFE0C010u));
    EXPECT_TRUE(near(50, 40, 0xFF203040u));   // cleared, bottom right

    // The file read by the BMP layout itself, not by our decoder: header, then rows of 3 or 4 bytes per
    // pixel (B, G, R), each row padded to 4 bytes, bottom row first unless the height is negative.
    ASSERT_GE(bytes.size(), 54u);
    ASSERT_EQ(bytes.substr(0, 2), "BM");
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const uint32_t dataOffset = u32(10);
    const int32_t width = int32_t(u32(18)), height = int32_t(u32(22));
    const uint32_t bitsPerPixel = uint8_t(bytes[28]) | uint32_t(uint8_t(bytes[29])) << 8;
    ASSERT_EQ(width, 64);
    ASSERT_EQ(std::abs(height), 48);
    ASSERT_TRUE(bitsPerPixel == 24 || bitsPerPixel == 32) << bitsPerPixel;
    const size_t rowBytes = (size_t(width) * bitsPerPixel / 8 + 3) & ~size_t(3);
    ASSERT_GE(bytes.size(), dataOffset + rowBytes * 48);
    auto raw = [&](int x, int y, uint32_t argb) {  // y counted from the top of the picture
        const int row = height > 0 ? 47 - y : y;
        const size_t at = dataOffset + size_t(row) * rowBytes + size_t(x) * (bitsPerPixel / 8);
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(uint8_t(bytes[at + c])) - int((argb >> (8 * c)) & 255)) > 2)
                return false;
        return true;
    };
    EXPECT_TRUE(raw(5, 5, 0xFF203040u));
    EXPECT_TRUE(raw(50, 5, 0xFFE0C010u));
    EXPECT_TRUE(raw(60, 20, 0xFFE0C010u));
    EXPECT_TRUE(raw(50, 40, 0xFF203040u));
    EXPECT_TRUE(raw(10, 40, 0xFF203040u));
}

TEST_F(GlCaptures, DdsRoundTripsThroughSaveAndLoad)
{
    for (ImageFormat format : {ImageFormat::A8R8G8B8, ImageFormat::DXT1, ImageFormat::DXT5}) {
        SCOPED_TRACE(FormatName(format));
        Image image = Solid(16, 16, 0x80FF8000, format, 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageFile(image, ImageFileFormat::Dds, bytes));
        TextureLoad load;
        load.format = FMT_FROM_FILE;
        load.mipLevels = kTexFromFile;
        Ref<Texture> texture;
        ASSERT_EQ(CreateTextureFromMemory(m_gl.get(), bytes.data(), bytes.size(), load, nullptr, texture.put()), GFX_OK);
        m_gl->SetTexture(0, texture.get());  // bound (and uploaded at the next draw) before it is saved
        std::vector<uint8_t> saved;
        ASSERT_EQ(SaveTextureToMemory(saved, ImageFileFormat::Dds, texture.get()), GFX_OK);
        EXPECT_EQ(saved, bytes);
        m_gl->SetTexture(0, nullptr);
    }
}
