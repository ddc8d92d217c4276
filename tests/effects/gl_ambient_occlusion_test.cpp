// Ambient occlusion on OpenGL: a floor seen from above with a raised block on its left, grey albedo. The pass
// darkens the albedo of the floor beside the block's foot and leaves flat floor, the block's top and the sky
// as they were.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/ambient_occlusion.h"
#include "effects/gbuffer.h"
#include "effects/screen_quad.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "postprocess_folder.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

using namespace gfx;

namespace {

constexpr uint32_t kW = 128, kH = 96;

class GlAmbientOcclusionTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        m_cwd = EnterPostprocessFolder(m_data);
        InitPostProcessEffect();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        m_savedZFar = ZFar;
        m_savedAo = AmbientOcclusion;
        ZFar = 1000.0f;
        const Vector3 eye { 0, 0, 0 }, at { 0, -1, 0 }, up { 0, 0, 1 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, float(kW) / float(kH), 1.0f, ZFar);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
        ASSERT_TRUE(CreateScreenQuad());
        FillScreenQuad();
    }
    void TearDown() override
    {
        ReleaseScreenQuad();
        for (Texture*& t : SceneTextures)
            if (t) {
                t->Release();
                t = nullptr;
            }
        ReleaseAllEffects();
        ZFar = m_savedZFar;
        AmbientOcclusion = m_savedAo;
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }
    // A render-target texture of the G-buffer, cleared to `clear`, then `rect` of it to `inside`.
    void Target(int slot, Format format, Color clear, const Rect* rect = nullptr, Color inside = 0)
    {
        ASSERT_EQ(
            device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &SceneTextures[slot], nullptr),
            GFX_OK);
        Ref<Surface> s, back;
        SceneTextures[slot]->GetSurfaceLevel(0, s.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        device->Clear(0, nullptr, CLEAR_TARGET, clear, 1.0f, 0);
        if (rect)
            device->Clear(1, rect, CLEAR_TARGET, inside, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    }
    std::vector<uint32_t> ReadSlot(int slot)
    {
        Ref<Surface> s, back;
        SceneTextures[slot]->GetSurfaceLevel(0, s.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        std::vector<uint32_t> px = ReadTarget();
        device->SetRenderTarget(0, back.get());
        return px;
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    float m_savedZFar = 0.0f;
    uint8_t m_savedAo = 0;
};

int Grey(uint32_t argb)
{
    return int((argb >> 8) & 255);
}

TEST_F(GlAmbientOcclusionTest, TheFootOfAStepDarkensFlatGroundAndSkyStay)
{
    // "ao" 1 blurs through the scratch target when there is one, else through the scene target: the same picture.
    struct Case {
        uint8_t ao;
        bool scratch;
    };
    std::vector<uint32_t> throughScene;
    for (const Case c : { Case { 1, false }, Case { 1, true }, Case { 2, false } }) {
        const uint8_t ao = c.ao;
        SCOPED_TRACE(int(ao) * 10 + int(c.scratch));
        AmbientOcclusion = ao;
        // Each channel of the albedo differs, and its alpha (the glow) is not full.
        Target(kGBufferColourSlot, FMT_A8R8G8B8, 0x40C08040);
        Target(kGBufferNormalSlot, FMT_A8R8G8B8, 0xFF80FF80);
        // Rows 0-23 sky (depth 1), the rest floor 251 units away; on the left a block whose top is 16 units
        // nearer.
        const Rect floor { 0, 24, int32_t(kW), int32_t(kH) };
        Target(kGBufferDepthSlot, FMT_G16R16F, 0x00FF0000, &floor, 0x00400000);
        Ref<Surface> depth;
        SceneTextures[kGBufferDepthSlot]->GetSurfaceLevel(0, depth.put());
        Ref<Surface> back;
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, depth.get());
        const Rect block { 0, 24, int32_t(kW / 2), int32_t(kH) };
        device->Clear(1, &block, CLEAR_TARGET, 0x003C0000, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
        Target(kGlowSourceSlot, FMT_A8R8G8B8, 0);
        if (c.scratch) {
            Target(kAoBlurTarget, FMT_A8R8G8B8, 0);
            SceneTextures[kAoBlurTarget]->GetSurfaceLevel(0, &SceneSurfaces[kAoBlurTarget]);
        }

        RenderAmbientOcclusion();
        const std::vector<uint32_t> px = ReadSlot(kGBufferColourSlot);
        const std::vector<uint32_t> term = ReadSlot(kGlowSourceSlot);
        if (SceneSurfaces[kAoBlurTarget]) {
            SceneSurfaces[kAoBlurTarget]->Release();
            SceneSurfaces[kAoBlurTarget] = nullptr;
        }
        if (ao == 1 && !c.scratch)
            throughScene = px;
        if (c.scratch) {
            ASSERT_EQ(px.size(), throughScene.size());
            int most = 0;
            for (size_t i = 0; i < px.size(); ++i)
                most = std::max(most, std::abs(Grey(px[i]) - Grey(throughScene[i])));
            EXPECT_LE(most, 1);
        }
        // Flat floor far from the block, the block's top and the sky keep the albedo.
        EXPECT_NEAR(Grey(At(px, 110, 60)), 0x80, 2);
        EXPECT_NEAR(Grey(At(px, 20, 60)), 0x80, 2);
        EXPECT_NEAR(Grey(At(px, 100, 8)), 0x80, 2);
        // The floor at the block's foot is darker, most of all right beside it.
        const int foot = Grey(At(px, kW / 2 + 1, 60));
        EXPECT_LT(foot, 0x80 - 12);
        EXPECT_LE(foot, Grey(At(px, kW / 2 + 6, 60)));
        // Every pixel's albedo is each channel times the blurred term; its alpha (the glow) is kept.
        ASSERT_EQ(term.size(), px.size());
        int worst = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const int t = int((term[i] >> 16) & 255);
            for (int shift : { 16, 8, 0 }) {
                const int albedo = int((0x40C08040u >> shift) & 255);
                worst = std::max(worst, std::abs(int((px[i] >> shift) & 255) - (albedo * t + 127) / 255));
            }
            ASSERT_EQ(px[i] >> 24, 0x40u) << i;
        }
        EXPECT_LE(worst, 1);
        for (Texture*& t : SceneTextures)
            if (t) {
                t->Release();
                t = nullptr;
            }
    }
}

} // namespace
