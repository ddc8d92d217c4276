// The legacy renderer's frame: its letterbox, recoil, wheel, mirror and water-wave rules, and its steps on the
// recording device.
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/screen_fade.h"
#include "effects/console_vars.h"
#include "effects/fire_source_update.h"
#include "effects/fire_sources.h"
#include "frame_fixture.h"
#include "menu/console_vars.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "persons/hero_view.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "world/level_description.h"
#include "world/level_map.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// ---- rules ----------------------------------------------------------------------------------

TEST(LegacyFrameLetterbox, BarsLeaveASixteenByNinePicture)
{
    const struct {
        float width, height;
        int32_t bar;
    } cases[] = {
        { 1024, 768, 96 }, // (768 - 576) / 2
        { 640, 480, 60 }, { 1280, 720, 0 }, // already 16:9
        { 1920, 1000, 0 }, // wider than 16:9: no negative bars
    };
    for (const auto& c : cases)
        EXPECT_EQ(LetterboxBarHeight(c.width, c.height), c.bar) << c.width << "x" << c.height;
}

TEST(LegacyFramePitch, ADownwardTurnTakesBackTheRecoilFirst)
{
    const struct {
        float dy;
        bool invert;
        float recoil, pitch;
        float recoilAfter, pitchAfter;
    } cases[] = {
        { 0.1f, false, -0.3f, 1.0f, -0.2f, 1.0f }, // into the recoil
        { 0.5f, false, -0.3f, 1.0f, 0.0f, 1.0f }, // the recoil stops at 0; the rest is lost
        { -0.1f, false, -0.3f, 1.0f, -0.3f, 0.9f }, // upward: the pitch
        { 0.1f, false, 0.0f, 1.0f, 0.0f, 1.1f }, // no recoil: the pitch
        { 0.1f, true, -0.3f, 1.0f, -0.3f, 0.9f }, // inverted: the pitch, the other way
    };
    for (const auto& c : cases) {
        float recoil = c.recoil, pitch = c.pitch;
        ApplyPitchTurn(c.dy, c.invert, &recoil, &pitch);
        EXPECT_FLOAT_EQ(recoil, c.recoilAfter) << c.dy << " " << c.invert << " " << c.recoil;
        EXPECT_FLOAT_EQ(pitch, c.pitchAfter) << c.dy << " " << c.invert << " " << c.recoil;
    }
}

TEST(LegacyFrameWheel, CameraDistanceStaysBetween100AndTheMaximum)
{
    EXPECT_FLOAT_EQ(WheelCameraDistance(200.0f, 120, 350.0f), 224.0f);
    EXPECT_FLOAT_EQ(WheelCameraDistance(200.0f, -500, 350.0f), 100.0f); // just below 100
    EXPECT_FLOAT_EQ(WheelCameraDistance(100.0f, -1000000, 350.0f), 100.0f); // however far it is turned
    EXPECT_FLOAT_EQ(WheelCameraDistance(340.0f, 50, 350.0f), 350.0f); // at the maximum
    EXPECT_FLOAT_EQ(WheelCameraDistance(340.0f, 51, 350.0f), 350.0f); // just above
}

TEST(LegacyFrameMirror, OnlyAMirrorFacingTheEyeIsDrawn)
{
    // The plane z = 100 with the normal (0, 0, 1) and d = -100: its front faces the eyes below 100.
    const float normal[3] = { 0.0f, 0.0f, 1.0f };
    const float front[3] = { 0.0f, 0.0f, 50.0f }, behind[3] = { 0.0f, 0.0f, 150.0f }, on[3] = { 5.0f, 0.0f, 100.0f };
    EXPECT_TRUE(MirrorFacesEye(normal, -100.0f, front));
    EXPECT_FALSE(MirrorFacesEye(normal, -100.0f, behind));
    EXPECT_TRUE(MirrorFacesEye(normal, -100.0f, on));
}

TEST(LegacyFrameWater, WavePhasesAdvanceWithTheSpeedFactor)
{
    WaterWaves w;
    AdvanceWaterWaves(&w, 2.0f);
    EXPECT_FLOAT_EQ(w.phase[0], 0.224468f);
    EXPECT_FLOAT_EQ(w.phase[3], 0.186666f);
    EXPECT_FLOAT_EQ(w.block[0][0], std::cos(0.224468f) * 0.1f);
    EXPECT_FLOAT_EQ(w.block[0][1], -std::sin(0.224468f) * 0.1f);
    EXPECT_FLOAT_EQ(w.block[1][2], std::sin(0.186666f) * 0.05f);
    EXPECT_FLOAT_EQ(w.block[1][3], std::cos(0.186666f) * 0.05f);
}

// ---- the frame on the recording device --------------------------------------------------------

class LegacyFrameTest : public FrameTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        RendererMode = 0;
        FogEnabled = 0;
        WideScreen = 0;
        LevelLoader.fogColour = 0xFF405060u;
        m_savedTargets = RenderTargetsEnabled;
        RenderTargetsEnabled = 0; // straight into the back buffer unless a test says otherwise
        CreateFrameObjects(1500.0f);
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        WideScreen = 0;
        RendererMode = 1;
        RenderTargetsEnabled = m_savedTargets;
    }
    // The device objects made anew with the render-target chain on, as the game makes them at start-up.
    void UseRenderTargetChain()
    {
        RenderTargetsEnabled = 1;
        InvalidateObjects();
        device->GetRenderTarget(0, &BackBufferSurface);
        device->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
    }
    int32_t m_savedTargets = 1;
};

TEST_F(LegacyFrameTest, InGameTheFogColourIsClearedAndTheFrameIsPresented)
{
    RenderFrameLegacy();
    const auto lines = recorder->Lines();
    const long clear = Find(lines, "Clear flags " + std::to_string(StencilBits > 0 ? 7 : 3) + " colour 0xFF405060");
    const long begin = Find(lines, "BeginScene");
    const long end = Find(lines, "EndScene");
    const long present = Find(lines, "Present");
    ASSERT_GE(clear, 0);
    EXPECT_LT(clear, begin);
    EXPECT_LT(begin, end);
    EXPECT_LT(end, present);
    // A level 3,000 wide gets the far clip of 5,000; "fog" (not "fog_def") would cut it.
    EXPECT_FLOAT_EQ(ZFar, 5000.0f);
}

TEST_F(LegacyFrameTest, WideScreenLeavesTheBandBetweenTheBarsInGameOnly)
{
    WideScreen = 1;
    RenderFrameLegacy();
    gfx::Viewport vp;
    device->GetViewport(&vp);
    EXPECT_EQ(vp.y, 60u);
    EXPECT_EQ(vp.height, 360u);
    MenuState = 1;
    RenderFrameLegacy();
    device->GetViewport(&vp);
    EXPECT_EQ(vp.y, 0u);
    EXPECT_EQ(vp.height, 480u);
}

TEST_F(LegacyFrameTest, AMirrorSeenFromBehindIsNotDrawnAndWritesNoDepth)
{
    // A 200 x 200 quad in the plane z = 1000; with the normal (0, 0, -1) an eye before it (z < 1000) sees its back.
    MirrorQuad mirror;
    const float corners[4][3] = { { -100, 0, 1000 }, { -100, 200, 1000 }, { 100, 200, 1000 }, { 100, 0, 1000 } };
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 3; ++a)
            RecordSet(mirror.bytes, size_t(c * 12 + a * 4), corners[c][a]);
    const float plane[4] = { 0.0f, 0.0f, -1.0f, 1000.0f };
    for (int i = 0; i < 4; ++i)
        RecordSet(mirror.bytes, size_t(48 + i * 4), plane[i]);
    MirrorQuads = { mirror };
    RenderFrameLegacy();
    auto lines = recorder->Lines();
    EXPECT_EQ(Find(lines, "SetClipPlane"), -1);
    EXPECT_EQ(Find(lines, "DrawPrimitiveUP"), -1);
    MirrorQuads.clear();
}

TEST_F(LegacyFrameTest, AFadeIsDrawnOverTheSceneEachFrameAndEndsAtItsEndColour)
{
    // Falling by 0x40 a frame from white: 0xFF, 0xBF, 0x7F, 0x3F drawn, then black ends it.
    ScreenFade = { 0xFFFFFFFFu, 0x40404040u, 1, 2 };
    for (uint32_t want : { 0xFFFFFFFFu, 0xBFBFBFBFu, 0x7F7F7F7Fu, 0x3F3F3F3Fu }) {
        ASSERT_EQ(ScreenFade.mode, 2);
        EXPECT_EQ(ScreenFade.colour, want);
        recorder->Clear();
        RenderFrameLegacy();
        const auto lines = recorder->Lines();
        EXPECT_GE(Find(lines, "DrawPrimitiveUP"), 0);
    }
    EXPECT_EQ(ScreenFade.colour, 0u);
    EXPECT_EQ(ScreenFade.mode, 0);
    recorder->Clear();
    RenderFrameLegacy();
    EXPECT_EQ(Find(recorder->Lines(), "DrawPrimitiveUP"), -1);

    // Each channel saturates on its own; a rising fade ends with every bit set.
    EXPECT_EQ(StepScreenFadeColour(0x10FF0502u, 0x04040404u, true), 0x0CFB0100u);
    EXPECT_EQ(StepScreenFadeColour(0x10FF0502u, 0x04040404u, false), 0x14FF0906u);
    ScreenFade = { 0xFEFEFEFEu, 0x04040404u, 0, 1 };
    RenderFrameLegacy();
    EXPECT_EQ(ScreenFade.colour, 0xFFFFFFFFu);
    EXPECT_EQ(ScreenFade.mode, 0);
    ScreenFade = ScreenFadeState();
}

TEST_F(LegacyFrameTest, ALostDeviceDrawsNothing)
{
    device->SimulateDeviceLoss(1);
    recorder->Clear();
    RenderFrameLegacy();
    auto lines = recorder->Lines();
    EXPECT_EQ(Find(lines, "BeginScene"), -1);
    EXPECT_EQ(Find(lines, "Present"), -1);
    recorder->Clear();
    RenderFrameLegacy(); // reset, still nothing drawn
    lines = recorder->Lines();
    EXPECT_GE(Find(lines, "Reset 640x480"), 0);
    EXPECT_EQ(Find(lines, "Present"), -1);
    recorder->Clear();
    RenderFrameLegacy();
    EXPECT_GE(Find(recorder->Lines(), "Present"), 0);
}

TEST_F(LegacyFrameTest, RenderToTextureDrawsTheSceneIntoTheColourTextureThenComposesIt)
{
    const int32_t option = RenderTargetsEnabled;
    UseRenderTargetChain();
    ASSERT_TRUE(FrameTarget);
    struct Case {
        int32_t option;
        gfx::MultiSampleType samples;
        bool chain;
    };
    const Case cases[] = { { 1, gfx::MULTISAMPLE_NONE, true }, { 0, gfx::MULTISAMPLE_NONE, false },
        { 1, gfx::MultiSampleType(4), false } };
    WideScreen = 1;
    const std::string fogClear = "Clear flags " + std::to_string(StencilBits > 0 ? 7 : 3) + " colour 0xFF405060";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.samples));
        RenderTargetsEnabled = c.option;
        PresentParams.multiSampleType = c.samples;
        recorder->Clear();
        RenderFrameLegacy();
        const auto lines = recorder->Lines();
        const long first = Find(lines, "SetRenderTarget 0");
        long last = -1;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("SetRenderTarget 0", 0) == 0)
                last = long(i);
        const long clear = Find(lines, fogClear);
        const long present = Find(lines, "Present");
        ASSERT_GE(clear, 0);
        if (!c.chain) {
            // Straight into the back buffer: no target is switched and nothing is composed.
            EXPECT_EQ(first, -1);
            EXPECT_EQ(Find(lines, "DrawPrimitiveUP"), -1);
            continue;
        }
        // The scene (its fog clear) goes into the colour texture; the back buffer comes back before the picture
        // is composed onto it in one quad, and stays the target at the present.
        EXPECT_LT(first, clear);
        EXPECT_GT(last, clear);
        long compose = -1;
        for (long i = last; i < long(lines.size()) && compose == -1; ++i)
            if (lines[size_t(i)].rfind("DrawPrimitiveUP", 0) == 0)
                compose = i;
        EXPECT_GT(compose, last);
        EXPECT_LT(compose, present);
        gfx::Viewport vp;
        device->GetViewport(&vp);
        EXPECT_EQ(vp.y, 60u); // the letterbox band stays for the 2D layer
        gfx::Surface* current = nullptr;
        device->GetRenderTarget(0, &current);
        EXPECT_EQ(current, BackBufferSurface);
        if (current)
            current->Release();
    }
    RenderTargetsEnabled = option;
    PresentParams.multiSampleType = gfx::MULTISAMPLE_NONE;
}

// Every flame is drawn once; the one in the hero's hand once more, with the weapon view's projection, after which
// the scene's projection (its field of view less the weapon zoom) is back.
TEST_F(LegacyFrameTest, TheFlameInTheHerosHandIsDrawnAgainWithTheWeaponViewsProjection)
{
    const int32_t option = RenderTargetsEnabled;
    UseRenderTargetChain();
    CreateQuadIndexBuffers(); // made with the window in the game
    for (int i = 0; i < 2; ++i) {
        FireSource& f = FireSources[i];
        f = FireSource {};
        f.kind = 1;
        f.active = 1;
        f.visible = 1;
        f.size = 2.0f;
    }
    FireSources[2].kind = 0;
    const float zoom = ZoomAmount, fov = Fov, modelFov = ModelFieldOfView;
    ZoomAmount = 10.0f;
    Fov = 70.0f;
    ModelFieldOfView = 45.0f;
    auto perspective = [](float degrees, float zNear) {
        gfx::Matrix m;
        gfx::MatrixPerspectiveFovLH(&m, degrees * 0.017453292f, Aspect, zNear, ZFar);
        return m;
    };
    for (const int held : { -1, 1 }) {
        SCOPED_TRACE(held);
        WeaponFireSource = held;
        recorder->Clear();
        RenderFrameLegacy();
        // The flames' draws: 8 sprites (16 triangles) a record; and the draw that follows the last of them.
        const auto& draws = recorder->Draws();
        std::vector<size_t> flames;
        for (size_t i = 0; i < draws.size(); ++i)
            if (draws[i].call == "DrawIndexedPrimitive" && draws[i].primitiveCount % 16 == 0 && draws[i].stride == 12)
                flames.push_back(i);
        ASSERT_EQ(flames.size(), held < 0 ? 1u : 2u);
        EXPECT_EQ(draws[flames[0]].primitiveCount, 32u);
        const gfx::Matrix scene = perspective(60.0f, ZNear);
        const gfx::Matrix weapon = perspective(45.0f, 17.5f);
        if (held < 0)
            continue;
        EXPECT_EQ(draws[flames[1]].primitiveCount, 16u);
        ASSERT_LT(flames[1] + 1, draws.size());
        for (int k = 0; k < 16; ++k) {
            EXPECT_FLOAT_EQ(draws[flames[1]].projection[k], weapon.data()[k]) << k;
            EXPECT_FLOAT_EQ(draws[flames[1] + 1].projection[k], scene.data()[k]) << k;
        }
    }
    WeaponFireSource = -1;
    ZoomAmount = zoom;
    Fov = fov;
    ModelFieldOfView = modelFov;
    FireSources[0].kind = FireSources[1].kind = 0;
    for (gfx::IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer })
        if (*b) {
            (*b)->Release();
            *b = nullptr;
        }
    RenderTargetsEnabled = option;
}

} // namespace
