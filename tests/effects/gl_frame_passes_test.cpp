// The scene pass's late stages on the OpenGL device: the sample map's glass pane drawn translucent by the late
// world pass, and the HDR chain's eye adaptation following a scene that turns bright.
#include "core/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/hdr_chain.h"
#include "gl_map_scene_fixture.h"

#include <vector>

using namespace gfx;

namespace {

using namespace gl_map_scene;
using GlLateWorldPass = GlMapSceneFixture;

uint32_t Sum(uint32_t argb)
{
    return ((argb >> 16) & 255) + ((argb >> 8) & 255) + (argb & 255);
}

TEST_F(GlLateWorldPass, TheGlassPaneIsDrawnOverTheFrameAndLetsItShowThrough)
{
    // In room A, 200 in front of the pane (x 450..650, y 20..200 at z = 500), looking at it along -z: it fills
    // the middle of the screen, the room's far wall lies behind it.
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ 550.0f, 110.0f, 700.0f }, { 550.0f, 110.0f, 500.0f });
    Device* d = device.get();
    d->SetRenderTarget(0, SceneSurfaces[kGlowSourceSlot]);
    d->SetDepthStencilSurface(DepthStencilSurface);
    std::vector<uint32_t> over[2];
    const uint32_t backgrounds[2] = { 0xFF000000u, 0xFFFFFFFFu };
    for (int i = 0; i < 2; ++i) {
        d->Clear(0, nullptr, CLEAR_TARGET, backgrounds[i], 1.0f, 0);
        d->BeginScene();
        DrawLateWorldPass();
        d->EndScene();
        uint32_t pitch = 0;
        const auto bytes = ReadTarget(kGlowSourceSlot, pitch);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                over[i].push_back(Texel(bytes, pitch, x, y) & 0xFFFFFF);
    }
    // A quarter of the way across the pane from its middle its texture is half transparent (the sample's soft
    // spot): the pane's colour covers the black frame, and the white frame shows through it.
    const uint32_t onPane = (kHeight / 2) * kWidth + kWidth / 2 + 12;
    EXPECT_GT(Sum(over[0][onPane]), 30u);
    EXPECT_LT(Sum(over[1][onPane]), 3u * 255u);
    EXPECT_GT(Sum(over[1][onPane]), Sum(over[0][onPane]) + 60u);
    // The opaque walls and floor are not drawn again: the frame's corners keep their colour.
    for (uint32_t corner : { 0u, kWidth - 1, (kHeight - 1) * kWidth })
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(over[i][corner], backgrounds[i] & 0xFFFFFF) << corner;
}

class GlEyeAdaptation : public GlMapSceneFixture {
protected:
    void SetUp() override
    {
        GlMapSceneFixture::SetUp();
        testing_support::WriteFile(m_data / "pshaders/hdr.psh",
            testing_support::ReadFile(testing_support::RepoDataDir() + "/pshaders/hdr.psh"));
        InvalidateObjects();
        device->GetRenderTarget(0, &BackBufferSurface);
        device->GetDepthStencilSurface(&DepthStencilSurface);
        HdrMode = 1;
        HdrEnabled = 1;
        EyeHdr = 1;
        HdrMin = 0.01f;
        HdrUp = 1.0f;
        CreateMainObjects();
        InitHdrEffect();
        ASSERT_NE(HdrEffectSet.Slot(0), nullptr);
        ASSERT_NE(HdrSceneTarget, nullptr);
        ASSERT_NE(LuminanceTargets[0], nullptr);
    }
    void TearDown() override
    {
        HdrEffectSet.ReleaseAll();
        HdrMode = 0;
        GlMapSceneFixture::TearDown();
    }
    // Fills the HDR scene with one grey level.
    void Scene(uint32_t argb, const Rect* part = nullptr)
    {
        Ref<Surface> s;
        HdrSceneTarget->GetSurfaceLevel(0, s.put());
        device->SetRenderTarget(0, s.get());
        device->Clear(part ? 1 : 0, part, CLEAR_TARGET, argb, 1.0f, 0);
    }
    // One frame of the chain; the exposure target's value afterwards.
    float Frame()
    {
        device->BeginScene();
        HdrLuminancePass();
        device->EndScene();
        Ref<Surface> copy;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(1, 1, FMT_R32F, POOL_SYSTEMMEM, copy.put(), nullptr), GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(LuminanceSurfaces[0], copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        float v = 0.0f;
        std::memcpy(&v, lr.bits, 4);
        copy->UnlockRect();
        return v;
    }
};

TEST_F(GlEyeAdaptation, TheAdaptedLuminanceMovesTowardsABrightSceneOverFrames)
{
    FrameTiming.speedFactor = 1.0f;
    Scene(0xFF202020u); // about 0.125
    float dark = 0.0f;
    for (int i = 0; i < 120; ++i)
        dark = Frame();
    EXPECT_NEAR(dark, 0.125f, 0.02f);
    Scene(0xFFFFFFFFu); // 1.0
    float last = dark;
    std::vector<float> steps;
    for (int i = 0; i < 6; ++i) {
        const float now = Frame();
        EXPECT_GT(now, last) << "frame " << i;
        steps.push_back(now - last);
        last = now;
    }
    // It follows step by step, not at once, and each step is smaller than the one before.
    EXPECT_LT(last, 0.9f);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LT(steps[i], steps[i - 1] + 1e-5f);
    for (int i = 0; i < 200; ++i)
        last = Frame();
    EXPECT_NEAR(last, 1.0f, 0.05f);
}

TEST_F(GlEyeAdaptation, NoAdaptationWhileTheMenuIsOpenOrTheSwitchIsOff)
{
    Scene(0xFF202020u);
    const float before = Frame();
    Scene(0xFFFFFFFFu);
    MenuState = 1;
    EXPECT_FLOAT_EQ(Frame(), before);
    MenuState = 0;
    EyeHdr = 0;
    EXPECT_FLOAT_EQ(Frame(), before);
    EyeHdr = 1;
    EXPECT_GT(Frame(), before);
}

// Where nothing is drawn (a black sky, the void past the map) the scene is black: the measure leaves those pixels
// out, so that a lit room under a black sky is exposed as that room alone, not lifted by the key over the floor.
TEST_F(GlEyeAdaptation, PixelsShowingNothingDoNotDragTheMeasureDown)
{
    FrameTiming.speedFactor = 1.0f;
    const Rect lower { 0, int32_t(ScreenHeight / 2), int32_t(ScreenWidth), int32_t(ScreenHeight) };
    const struct {
        const char* what;
        uint32_t room; // the lower half; the upper half is black
        float adapted;
    } cases[] = {
        { "a lit room under a black sky", 0xFF202020u, 0.125f },
        { "a bright room under a black sky", 0xFFFFFFFFu, 1.0f },
        { "nothing shown at all", 0xFF000000u, 0.01f }, // the floor, HDR_MIN
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene(0xFF000000u);
        Scene(c.room, &lower);
        float adapted = 0.0f;
        for (int i = 0; i < 200; ++i)
            adapted = Frame();
        EXPECT_NEAR(adapted, c.adapted, c.adapted * 0.15f);
    }
}

} // namespace
