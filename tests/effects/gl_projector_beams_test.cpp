// A projector's beam on OpenGL: slices across the beam's axis from its start, widening and fading along it.
#include "core/app_window.h"
#include "core/file_system.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/deferred_private.h"
#include "effects/frame_effects.h"
#include "effects/light_pass.h"
#include "effects/projectors.h"
#include "effects/scene_effects_tables.h"
#include "gl_effect_folder.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"

#include <cstring>
#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

// Draws one projector beam with the real effects on a small OpenGL target and checks the summed
// light at chosen pixels. The fixture sets the camera, a white texture and the depth the pass
// reads, and the test then fills a raw projector record, builds its shaft and draws it. Much of
// this state is global, so TearDown puts back or empties what SetUp and the test changed.
constexpr uint32_t kW = 128, kH = 96;

// Copies exactly sizeof(T) bytes, so the argument's type decides how much of the record is
// written; hence the uint32_t casts at the call sites. There is no bounds check: at + sizeof(T)
// must stay within the record.
template <class T> void Put(std::vector<uint8_t>& r, size_t at, T v)
{
    std::memcpy(r.data() + at, &v, sizeof(T));
}

class GlProjectorBeamsTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        InitSceneEffects();
        m_savedFar = ZFar;
        ZFar = 1000.0f;
        // ZFar has to be set before this call, which takes it as the far distance, and the frustum
        // below is built from the resulting matrices.
        LookFrom({ 0, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, float(kW) / float(kH), ZFar);
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        SetViewFrustum(vp.data());
        LightPass.RestoreDeviceObjects();
        CreateQuadIndexBuffers();
        // A white projector texture.
        Image image;
        ASSERT_TRUE(image.Create(ImageType::Texture, ImageFormat::A8R8G8B8, 4, 4, 1, 1));
        // All bytes 0xFF make every texel opaque white, so the texture does not tint the slice
        // colours the test adds up.
        std::memset(image.Data(0, 0), 0xFF, image.DataSize(0, 0));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageFile(image, ImageFileFormat::Bmp, bytes));
        std::filesystem::create_directories(m_data.path() + "textures");
        testing_support::WriteFile(m_data.path() + "textures/white.bmp", bytes);
        // The file was written after the folder was set up, so the path index is refreshed before
        // the texture is loaded by name.
        os::RefreshPathIndex();
        m_slot = CreateMdlTexture("textures/white.bmp", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
        ASSERT_GE(m_slot, 0);
        MakeFarSceneDepth(device.get(), kW, kH);
        m_savedAllowed = LightBeamsAllowed;
        LightBeamsAllowed = 1;
    }
    void TearDown() override
    {
        LightBeamsAllowed = m_savedAllowed;
        SceneProjectors.clear();
        ReleaseAllTextures();
        for (MdlTexture& slot : MdlTextures)
            slot = MdlTexture();
        ClearTextureTables();
        MdlTextureCount = 0;
        SceneTextures[kGBufferDepthSlot]->Release();
        SceneTextures[kGBufferDepthSlot] = nullptr;
        ReleaseQuadIndexBuffers();
        ReleaseLightPassObjects();
        ReleaseAllEffects();
        ZFar = m_savedFar;
        D3DDevice = nullptr;
    }

    EffectFilesFolder m_data { "effects.psh" };
    int32_t m_slot = -1;
    float m_savedFar = 0.0f;
    uint8_t m_savedAllowed = 0;
};

int Grey(uint32_t argb)
{
    // Reads only the green byte, which stands for the whole pixel because the beam's colours have
    // equal channels: 0x00404040 gives 64.
    return int((argb >> 8) & 255);
}

TEST_F(GlProjectorBeamsTest, SlicesAddUpAlongTheBeam)
{
    // A beam from (0, 0, 100) turned to shine straight away from the camera: four slices 100 across, 50 apart,
    // from 0x40 grey at the first to black at the last.
    std::vector<uint8_t> r(680, 0);
    r[0] = r[1] = r[2] = 1;
    Put(r, 12, 100.0f);
    Put(r, 16, -90.0f); // pitch
    Put(r, 28, 30.0f);
    Put(r, 32, 300.0f);
    Put(r, 200, m_slot);
    r[257] = 3;
    Put(r, 264, 200.0f);
    Put(r, 268, 100.0f);
    Put(r, 272, 100.0f);
    // With four slices the fade takes three steps from the first colour to the last: 64, about 43,
    // about 21 and 0, which add up to 128.
    Put(r, 276, uint32_t(4));
    Put(r, 280, uint32_t(0x00404040));
    Put(r, 284, uint32_t(0));
    Put(r, 300, uint32_t(100));
    SceneProjectors.assign(1, SceneProjector());
    SceneProjectors[0].record = r;
    // Gets only an index, so the record must already be in SceneProjectors.
    BuildProjectorShaft(0);
    // The target starts black, so a pixel read back holds just what the slices added.
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    device->SetRenderState(RS_STENCILENABLE, 0);
    DrawLightBeams();
    const std::vector<uint32_t> px = ReadTarget();
    // On the axis all four add: 0x40 x (1 + 2/3 + 1/3 + 0) = 128.
    EXPECT_NEAR(Grey(At(px, kW / 2, kH / 2)), 128, 4);
    // Further out only the nearest slice (at 100, half-size 50) reaches: 0x40.
    EXPECT_NEAR(Grey(At(px, 80, kH / 2)), 64, 4);
    // Outside every slice nothing is added.
    EXPECT_EQ(At(px, 100, kH / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, 1, 1) & 0xFFFFFF, 0u);
}

} // namespace
