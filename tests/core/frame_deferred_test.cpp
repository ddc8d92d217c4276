// The shader renderer's frame: its far-clip, sky, mouse and pointer rules, and its steps on the
// recording device.
#include "LUA/cursors.h"
#include "core/ClipThread.h"
#include "core/config.h"
#include "core/frame_rules.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/render_frames.h"
#include "effects/console_vars.h"
#include "frame_fixture.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "scoped_frame_clock.h"
#include "world/level_map.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- rules ----------------------------------------------------------------------------------

TEST(FrameFarClip, SkyAndMainViewFollowTheLevelExtent)
{
    struct Case {
        float extent;
        int32_t viewDistance;
        float sky;
        float main;
    };
    const Case cases[] = {
        { 3000.0f, 0, 5000.0f, 5000.0f },
        { 4999.0f, 0, 5000.0f, 5000.0f },
        { 5000.0f, 0, 5000.0f, 5000.0f },
        { 5001.0f, 0, 10000.0f, 10000.0f },
        { 7000.0f, 0, 10000.0f, 10000.0f },
        { 10000.0f, 0, 10000.0f, 10000.0f },
        { 12000.0f, 0, 12000.0f, 12000.0f },
        { 12000.0f, 2, 12000.0f, 6000.0f },
        { 12000.0f, 1, 12000.0f, 8000.0f },
        { 8000.0f, 2, 10000.0f, 5000.0f }, // half is below the floor of 5,000
        { 30000.0f, 0, 30000.0f, 30000.0f },
        { 30001.0f, 0, 30000.0f, 30000.0f },
        { 40000.0f, 0, 30000.0f, 30000.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extent);
        EXPECT_FLOAT_EQ(SkyViewFarClip(c.extent, false, -1.0f), c.sky);
        EXPECT_FLOAT_EQ(MainViewFarClip(c.extent, c.viewDistance, 0.0f, false, -1.0f), c.main);
    }
}

TEST(FrameFarClip, ZClipAndFogOverrideTheExtent)
{
    EXPECT_FLOAT_EQ(MainViewFarClip(20000.0f, 0, 7000.0f, false, -1.0f), 7000.0f);
    // Fog: the main view keeps 1,000 beyond the fog end, the sky view stops at it.
    EXPECT_FLOAT_EQ(MainViewFarClip(20000.0f, 0, 0.0f, true, 8000.0f), 9000.0f);
    EXPECT_FLOAT_EQ(SkyViewFarClip(20000.0f, true, 8000.0f), 8000.0f);
    // No fog end, fog off, or a fog end beyond the clip: unchanged.
    EXPECT_FLOAT_EQ(MainViewFarClip(20000.0f, 0, 0.0f, true, -1.0f), 20000.0f);
    EXPECT_FLOAT_EQ(MainViewFarClip(20000.0f, 0, 0.0f, false, 8000.0f), 20000.0f);
    EXPECT_FLOAT_EQ(MainViewFarClip(3000.0f, 0, 0.0f, true, 8000.0f), 5000.0f);
    // Around the limit: a fog end equal to the clip keeps it, one just below takes over.
    EXPECT_FLOAT_EQ(MainViewFarClip(12000.0f, 0, 0.0f, true, 12000.0f), 12000.0f);
    EXPECT_FLOAT_EQ(MainViewFarClip(12000.0f, 0, 0.0f, true, 11999.0f), 12999.0f);
}

TEST(FrameSkyColour, AlphaFollowsThePitchOverTheWeatherColour)
{
    struct Case {
        float y;
        int32_t weather;
        uint32_t colour;
    };
    const Case cases[] = {
        { 0.0f, 0, 0xA5FFFFFFu }, // 0.65 x 255 = 165.75
        { 1.0f, 0, 0x26FFFFFFu }, // 0.15 x 255 = 38.25
        { -1.0f, 0, 0x26FFFFFFu },
        { -0.5f, 0, 0x66FFFFFFu },
        { 0.0f, 1, 0xA5C0C0C0u },
        { 0.0f, 2, 0xA5C0C0C0u },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkyColour(c.y, c.weather), c.colour) << c.y << " weather " << c.weather;
}

TEST(FrameMouseLook, ZoomSlowsAndTheLockStopsTurning)
{
    const MouseTurn plain = ComputeMouseTurn(10, -4, 0.005f, false, 35.0f, 70.0f, false);
    EXPECT_FLOAT_EQ(plain.dx, 0.05f);
    EXPECT_FLOAT_EQ(plain.dy, -0.02f);
    const MouseTurn zoomed = ComputeMouseTurn(10, -4, 0.005f, true, 35.0f, 70.0f, false);
    EXPECT_FLOAT_EQ(zoomed.dx, 0.025f);
    EXPECT_FLOAT_EQ(zoomed.dy, -0.01f);
    const MouseTurn locked = ComputeMouseTurn(10, -4, 0.005f, false, 0.0f, 70.0f, true);
    EXPECT_EQ(locked.dx, 0.0f);
    EXPECT_EQ(locked.dy, 0.0f);
    const MouseTurn still = ComputeMouseTurn(0, 0, 0.005f, false, 0.0f, 70.0f, false);
    EXPECT_EQ(still.dx, 0.0f);
    EXPECT_EQ(still.dy, 0.0f);
}

TEST(FramePointer, MovesAndStaysOnTheScreen)
{
    struct Case {
        int32_t start[2];
        int32_t delta[2];
        int32_t end[2];
    };
    const Case cases[] = {
        { { 10, 10 }, { 0, 0 }, { 10, 10 } },
        { { 10, 10 }, { 5, -3 }, { 15, 7 } },
        { { 630, 470 }, { 9, 9 }, { 639, 479 } },
        { { 630, 470 }, { 10, 10 }, { 640, 480 } }, // at the edge: kept
        { { 630, 470 }, { 11, 11 }, { 639, 479 } }, // past it: width - 1
        { { 5, 5 }, { -5, -6 }, { 0, 0 } },
        { { 5, 5 }, { INT32_MAX, INT32_MIN }, { 639, 0 } },
    };
    for (const Case& c : cases) {
        int32_t p[2] = { c.start[0], c.start[1] };
        MovePointer(p, c.delta[0], c.delta[1], 640.0f, 480.0f);
        EXPECT_EQ(p[0], c.end[0]);
        EXPECT_EQ(p[1], c.end[1]);
    }
}

// ---- the frame on the recording device --------------------------------------------------------

class DeferredFrameTest : public FrameTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        RenderTargetsEnabled = 1;
        RendererMode = 1;
        HdrMode = 0;
        FogDef = 0;
        CreateFrameObjects(3500.0f);
    }
    std::vector<std::string> Lines() const { return recorder->Lines(); }
};

TEST_F(DeferredFrameTest, InGameTheStepsRunInOrder)
{
    ActiveCursorSlot = 3;
    EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
    const auto lines = Lines();
    const long clear = Find(lines, "Clear flags 7 colour 0xFFFFFFFF z 1.000000 stencil 0");
    const long begin = Find(lines, "BeginScene");
    const long gbuffer = Find(lines, "SetRenderTarget 1 ", begin < 0 ? 0 : size_t(begin));
    const long end = Find(lines, "EndScene");
    const long present = Find(lines, "Present");
    ASSERT_GE(clear, 0);
    EXPECT_LT(clear, begin);
    EXPECT_LT(begin, gbuffer);
    EXPECT_LT(gbuffer, end);
    EXPECT_LT(end, present);
    EXPECT_NE(lines[gbuffer].find("none"), 0u); // a G-buffer surface, not an unset
    // A level 7,000 wide: 10,000, not 7,000.
    EXPECT_FLOAT_EQ(ZFar, 10000.0f);
    // Slot 1 is the crosshair again for the next frame.
    EXPECT_EQ(ActiveCursorSlot, 1);
    // The frame ends on the back buffer with its colour channels writable (the back buffer is opened to all four
    // channels before the world pass; the weapons' pass in it leaves red, green and blue).
    gfx::Surface* rt0 = nullptr;
    device->GetRenderTarget(0, &rt0);
    EXPECT_EQ(rt0, BackBufferSurface);
    if (rt0)
        rt0->Release();
    EXPECT_EQ(State(gfx::RS_COLORWRITEENABLE) & 7u, 7u);
}

// In game with the ClipThread, the frame takes the answer to the command the scene pass gave it (the sound update)
// before the present, even when the worker has already answered; a signal left over would answer the next frame's
// wait for the game tick. In a menu nothing is awaited.
TEST_F(DeferredFrameTest, InGameTheClipThreadsAnswerIsTakenBeforePresent)
{
    ClipThreadControlBlock& clip = ClipThreadControl;
    std::atomic<bool> stop { false };
    std::atomic<int> answered { 0 };
    // A worker that answers every kick at once.
    std::thread worker([&] {
        while (!stop) {
            if (!clip.goEvent.Wait(50))
                continue;
            if (stop)
                break;
            clip.busy = false;
            ++answered;
            clip.doneEvent.Set();
        }
    });
    clip.active = 1;
    for (const int32_t menu : { 0, 1 }) {
        SCOPED_TRACE(menu);
        MenuState = menu;
        answered = 0;
        recorder->Clear();
        EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
        EXPECT_GE(Find(Lines(), "Present"), 0);
        EXPECT_EQ(answered.load(), menu == 0 ? 1 : 0);
        EXPECT_FALSE(clip.doneEvent.Wait(0)) << "an answer was left for a later wait";
    }
    stop = true;
    clip.goEvent.Set();
    worker.join();
    clip.active = 0;
    clip.command = 0;
    clip.busy = false;
    MenuState = 0;
}

TEST_F(DeferredFrameTest, FarClipFollowsTheViewDistanceAndFog)
{
    LevelMaps[0].boxMin[0] = -6000.0f;
    LevelMaps[0].boxMax[0] = 6000.0f;
    ViewDistance = 2;
    RenderFrameDeferredResult();
    EXPECT_FLOAT_EQ(ZFar, 6000.0f);
    ViewDistance = 0;
    FogDef = 1;
    FogEnd = 8000.0f;
    RenderFrameDeferredResult();
    EXPECT_FLOAT_EQ(ZFar, 9000.0f);
    FogDef = 0;
    FogEnd = -1.0f;
}

// The frame itself writes the step factors that the persons, the camera and the effects read: 30 / the rate
// it is presented at, in a menu and in game alike, whatever they were before.
TEST_F(DeferredFrameTest, FrameWritesTheStepFactorsOfItsRate)
{
    const ScopedFrameClock clock;
    for (const int32_t menu : { 1, 0 }) {
        for (const float fps : { 30.0f, 144.0f }) {
            SCOPED_TRACE(testing::Message() << fps << " fps, menu " << menu);
            MenuState = menu;
            FrameTiming = FrameTimingState();
            FrameUnits = AnimFrameUnits = 1.7f;
            ASSERT_TRUE(ForceFrameRate(fps));
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
            EXPECT_FLOAT_EQ(FrameUnits, 30.0f / fps);
            EXPECT_FLOAT_EQ(AnimFrameUnits, 30.0f / fps);
            EXPECT_FLOAT_EQ(getFrameTime(), 1.0f / fps);
        }
    }
    MenuState = 0;
}

TEST_F(DeferredFrameTest, InAMenuTheSceneIsNotSetUpButTheFrameIsPresented)
{
    MenuState = 1;
    ZFar = 1234.0f;
    EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
    const auto lines = Lines();
    EXPECT_GE(Find(lines, "BeginScene"), 0);
    EXPECT_GE(Find(lines, "Present"), 0);
    EXPECT_FLOAT_EQ(ZFar, 1234.0f); // no camera set-up in a menu
    // The G-buffer clear of the targets step, then the back buffer's: the menu's pictures are partly transparent
    // and must not show what earlier frames left there. No clear of a video frame.
    long clears = 0;
    for (const auto& l : lines)
        clears += l.rfind("Clear", 0) == 0;
    EXPECT_EQ(clears, 2);
    const long backBuffer = Find(lines, "Clear flags 3 colour 0xFF000000");
    ASSERT_GE(backBuffer, 0);
    EXPECT_LT(Find(lines, "BeginScene"), backBuffer);
    EXPECT_LT(backBuffer, Find(lines, "EndScene"));
}

TEST_F(DeferredFrameTest, LostDeviceSkipsTheFrameAndNotResetIsResetThenDrawn)
{
    device->SimulateDeviceLoss(1);
    recorder->Clear();
    // Lost: nothing drawn, nothing presented, success.
    EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
    auto lines = Lines();
    EXPECT_EQ(Find(lines, "BeginScene"), -1);
    EXPECT_EQ(Find(lines, "Clear"), -1);
    EXPECT_EQ(Find(lines, "Present"), -1);
    // Not reset: the objects go, Reset, they come back; still nothing drawn in this frame.
    recorder->Clear();
    EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
    lines = Lines();
    EXPECT_GE(Find(lines, "Reset 640x480"), 0);
    EXPECT_EQ(Find(lines, "BeginScene"), -1);
    EXPECT_EQ(Find(lines, "Present"), -1);
    EXPECT_NE(SceneTargetA, nullptr);
    // The next frame draws normally.
    recorder->Clear();
    EXPECT_EQ(RenderFrameDeferredResult(), gfx::GFX_OK);
    lines = Lines();
    EXPECT_GE(Find(lines, "BeginScene"), 0);
    EXPECT_GE(Find(lines, "Present"), 0);
}

} // namespace
