// Screenshots and texture files through the OpenGL back end (offscreen, software renderer).
#include <cstring>

#include "platform/gfx/d3dx_tex.h"
#include "render/captures.h"
#include "render_fixture.h"

using namespace gfx;

namespace {

class GlCaptures : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        m_glAdapter = Ref<Adapter>(CreateAdapter(Backend::OpenGL));
        if (!m_glAdapter)
            GTEST_SKIP() << "no OpenGL back end";
        PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 48;
        if (Failed(m_glAdapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, m_gl.put())))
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
    // A pre-transformed quad over the right half, in one colour.
    const ScreenVertex quad[4] = {{32, 0, 0.5f, 1, 0xFFE0C010u},
                                  {64, 0, 0.5f, 1, 0xFFE0C010u},
                                  {64, 48, 0.5f, 1, 0xFFE0C010u},
                                  {32, 48, 0.5f, 1, 0xFFE0C010u}};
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
    EXPECT_TRUE(near(60, 44, 0xFFE0C010u));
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
