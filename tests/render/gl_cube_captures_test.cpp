// The shader-renderer cube shot through the OpenGL back end (offscreen, software renderer): the faces are
// copied from the real A8R8G8B8 frame target into the X8R8G8B8 cube.
#include "core/config.h"
#include "platform/gfx/d3dx_tex.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "gl_test_device.h"
#include "render_fixture.h"

using namespace gfx;

namespace {

// Takes cube map shots with RendererMode 1 and decodes the written files to check pixels on the
// six faces. SetUp points the renderer's globals at a 64 x 48 OpenGL device and creates the frame
// target and depth surface that go with it. The test then changes only the multisample type
// between shots. TearDown puts the globals back and releases the surfaces before the device that
// made them.
class GlCubeCaptures : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (!testing_support::MakeGlTestDevice(64, 48, m_glAdapter, m_gl))
            GTEST_SKIP() << "no OpenGL device";
        D3DDevice = m_gl.get();
        RenderTargetWidth = 64.0f;
        RenderTargetHeight = 48.0f;
        ASSERT_EQ(m_gl->CreateTexture(64, 48, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &FrameTarget, nullptr),
            GFX_OK);
        ASSERT_EQ(m_gl->CreateDepthStencilSurface(
                      64, 48, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &DepthStencilSurface, nullptr),
            GFX_OK);
        RendererMode = 1;
        CubeShotNumber = 0;
        // The file goes in before the path index is refreshed, so that the index is built with
        // sshoots already there.
        testing_support::WriteFile(m_data / "sshoots/.keep", std::string());
        os::RefreshPathIndex();
    }
    void TearDown() override
    {
        RendererMode = 0;
        PresentParams = PresentParameters();
        // GoogleTest runs TearDown even after SetUp skipped or failed part-way, so either surface
        // may still be null here.
        if (FrameTarget)
            FrameTarget->Release();
        if (DepthStencilSurface)
            DepthStencilSurface->Release();
        FrameTarget = nullptr;
        DepthStencilSurface = nullptr;
        ResetTables();
        m_gl.reset();
        m_glAdapter.reset();
        RenderFixture::TearDown();
    }
    Ref<Adapter> m_glAdapter;
    Ref<Device> m_gl;
};

} // namespace

TEST_F(GlCubeCaptures, ShaderCubeShotFacesHoldTheFrameTarget)
{
    struct Case {
        MultiSampleType multisample;
        uint32_t rgb; // of every face: the face clear, or with multisampling the grey clear of the frame target
    } cases[] = {
        { MULTISAMPLE_NONE, 0x000009u },
        { MultiSampleType(4), 0x808080u },
    };
    // Runs in step with CubeShotNumber, which SetUp zeroed: the first case reads cube000000.dds,
    // the second cube000001.dds.
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "samples " << c.multisample);
        PresentParams.multiSampleType = c.multisample;
        ASSERT_TRUE(SaveCubeMapShot());
        char name[64];
        std::snprintf(name, sizeof name, "sshoots/cube%6.6d.dds", number++);
        const std::string bytes = testing_support::ReadFile(m_data / name);
        Image file;
        ASSERT_TRUE(DecodeImageFile(bytes.data(), bytes.size(), file));
        ASSERT_EQ(file.Type(), ImageType::CubeTexture);
        ASSERT_EQ(file.Width(), 256u);
        for (uint32_t f = 0; f < 6; ++f) {
            // First, centre and last pixel of a 256 x 256 face: indices 0, 32896 and 65535.
            for (uint32_t at : { 0u, 128u * 256u + 128u, 256u * 256u - 1u }) {
                const uint8_t* p = file.Data(f, 0) + size_t(at) * 4;
                // Bytes lie as B, G, R, so 0x000009 means p[0] is 9 and the others 0; the fourth
                // byte is not compared.
                EXPECT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], c.rgb) << "face " << f << " pixel " << at;
            }
        }
    }
}
