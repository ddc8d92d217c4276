// The map scene pass on the recording device: the order of its states, the projection it builds and its
// hand-over to the ClipThread.
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "persons/hero_zoom_input.h"
#include "platform/gfx/recording.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render_fixture.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class MapSceneTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        slot = std::make_unique<LevelMap>();
        slot->objects.resize(1);
        slot->objectCount = 1;
        CurrentMapPass = 0;
        ClipVolumeFirstPlane = 1;
        ClipThreadControl.active = 0;
        Fov = 60.0f;
        Aspect = 4.0f / 3.0f;
        ZNear = 5.0f;
        ZFar = 10000.0f;
        TriggerFov = 0.0f;
        ZoomAmount = 0.0f;
        CaptureActive = 0;
    }
    void TearDown() override
    {
        ClipThreadControl.active = 0;
        CurrentMapPass = 0;
        ClipVolumeFirstPlane = 1;
        ZoomAmount = 0.0f;
        slot.reset();
        RenderFixture::TearDown();
    }
    std::vector<std::string> StateLines() const
    {
        std::vector<std::string> out;
        for (const std::string& l : gfx::GetRecorder(m_device.get())->Lines())
            if (l.rfind("SetRenderState", 0) == 0 || l.rfind("SetTransform", 0) == 0
                || l.rfind("SetTextureStageState", 0) == 0)
                out.push_back(l);
        return out;
    }
    float ProjectionFovDegrees() const
    {
        gfx::Matrix p;
        m_device->GetTransform(gfx::TS_PROJECTION, &p.m[0][0]);
        return 2.0f * std::atan(1.0f / p.m[1][1]) * 57.29578f;
    }
    std::unique_ptr<LevelMap> slot;
};

bool IsSubsequence(const std::vector<std::string>& all, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& l : all)
        if (at < wanted.size() && l == wanted[at])
            ++at;
    return at == wanted.size();
}

} // namespace

TEST_F(MapSceneTest, AnEmptySlotChangesNothing)
{
    slot->objectCount = 0;
    ClipThreadControl.active = 1;
    ClipThreadControl.command = 77;
    PointedObject = 5;
    gfx::GetRecorder(m_device.get())->Clear();
    RenderMapScene(slot.get());
    RenderMapScene(nullptr);
    EXPECT_TRUE(gfx::GetRecorder(m_device.get())->Lines().empty());
    EXPECT_EQ(ClipThreadControl.command, 77);
    EXPECT_FALSE(ClipThreadControl.goEvent.Wait(0));
    EXPECT_EQ(PointedObject, 5);
}

TEST_F(MapSceneTest, StatesFollowThePassOrder)
{
    RendererMode = 1;
    SceneCullMode = gfx::CULL_CCW;
    PointedObject = 3;
    gfx::GetRecorder(m_device.get())->Clear();
    RenderMapScene(slot.get());
    const std::vector<std::string> wanted = {
        "SetRenderState 168 7", // colour writes red, green, blue
        "SetTransform 3", // projection
        "SetTransform 256", // world = base world
        "SetRenderState 22 3", // scene cull mode before the culling
        "SetRenderState 14 1", // depth writes on
        "SetRenderState 23 4", // less-or-equal
        "SetRenderState 27 0", // no blending
        "SetRenderState 15 0", // no alpha test
        "SetRenderState 168 15", // all four channels for the map geometry
        "SetRenderState 22 3", // scene cull mode again
        "SetTransform 256", // after the game's draw queues
        "SetTextureStageState 1 1 5", // stage 1 modulate-2x before the hero's view
        "SetRenderState 52 0", // stencil off
        "SetRenderState 168 7", // closing states
        "SetRenderState 15 0",
        "SetRenderState 27 0",
        "SetRenderState 14 1",
    };
    EXPECT_TRUE(IsSubsequence(StateLines(), wanted));
    EXPECT_EQ(StateLines().back(), "SetRenderState 14 1");
    EXPECT_EQ(PointedObject, -1);
    // The shader renderer clears render targets 1 to 3.
    const auto lines = gfx::GetRecorder(m_device.get())->Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SetRenderTarget 3 none"), lines.end());
    RendererMode = 0;
}

TEST_F(MapSceneTest, ProjectionTakesTriggerFovAndTheZoomOnlyInTheMainMap)
{
    struct Case {
        float triggerFov, zoom;
        int32_t pass;
        int32_t capture;
        float expected;
    } cases[] = {
        { 0, 0, 0, 0, 60 }, { 0, 20, 0, 0, 40 }, { 90, 20, 0, 0, 70 }, { 90, 20, 1, 0, 90 }, // sky view: no zoom
        { 0, 0, 0, 1, 33 }, // a capture keeps its own projection
    };
    for (const Case& c : cases) {
        TriggerFov = c.triggerFov;
        ZoomAmount = c.zoom;
        CurrentMapPass = c.pass;
        CaptureActive = c.capture;
        if (c.capture) {
            gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 33.0f * 0.017453292f, 1.0f, 1.0f, 100.0f);
        }
        RenderMapScene(slot.get());
        EXPECT_NEAR(ProjectionFovDegrees(), c.expected, 0.01f) << c.triggerFov << " " << c.zoom << " " << c.pass;
    }
    CaptureActive = 0;
    TriggerFov = 0;
}

TEST_F(MapSceneTest, OnlyTheMainViewHandsTheTickToTheClipThread)
{
    ClipThreadControl.active = 1;
    struct Case {
        int32_t pass, firstPlane;
        bool kicks;
    } cases[] = { { 0, 1, true }, { 0, 0, false }, { 1, 0, false }, { 1, 1, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass * 10 + c.firstPlane);
        CurrentMapPass = c.pass;
        ClipVolumeFirstPlane = c.firstPlane;
        ClipThreadControl.command = 99;
        if (c.kicks) {
            // The worker's two answers, as it gives them after command 0.
            ClipThreadControl.staticModelsReadyEvent.Set();
            ClipThreadControl.doneEvent.Set();
        }
        RenderMapScene(slot.get());
        EXPECT_EQ(ClipThreadControl.goEvent.Wait(0), c.kicks);
        EXPECT_EQ(ClipThreadControl.command, c.kicks ? 0 : 99);
        // Each wait consumed exactly one signal.
        EXPECT_FALSE(ClipThreadControl.staticModelsReadyEvent.Wait(0));
        EXPECT_FALSE(ClipThreadControl.doneEvent.Wait(0));
    }
}

namespace {

struct ZoomFixture : ::testing::Test {
    void SetUp() override
    {
        ZoomAmount = 0.0f;
        ZoomActive = 0;
        ZoomStartTime = 0.0f;
        ZoomDelay = 0.0f;
        FireKeyBlocked = 0;
        hero.inputAllowed = true;
        hero.canZoom = true;
    }
    void TearDown() override
    {
        ZoomAmount = 0.0f;
        ZoomActive = 0;
    }
    // One frame with the key held; the edge only on the press frame, the latch while held.
    void Frame(bool held, bool edge, float time) { StepHeroZoom(hero, held, edge, held, 60.0f, 1.0f, time); }
    HeroZoomInput hero;
};

} // namespace

TEST_F(ZoomFixture, KeyZoomGrowsToTwentyDegreesAndTheNextPressDropsIt)
{
    Frame(true, true, 1.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 5.0f);
    EXPECT_EQ(ZoomActive, 1);
    for (int i = 0; i < 20; ++i)
        Frame(true, false, 1.0f + 0.01f * float(i));
    EXPECT_FLOAT_EQ(ZoomAmount, 40.0f); // fov 60: stops at a field of view of 20
    Frame(false, false, 1.5f); // let go: the zoom stays
    EXPECT_FLOAT_EQ(ZoomAmount, 40.0f);
    Frame(true, true, 2.0f); // the next press drops it at once
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    EXPECT_EQ(ZoomActive, 0);
    Frame(true, false, 2.05f); // held on: stays off
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    Frame(false, false, 2.06f);
    Frame(true, true, 2.09f); // within 0.1 s of the drop: no zoom yet
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    Frame(false, false, 2.2f);
    Frame(true, true, 2.21f);
    EXPECT_FLOAT_EQ(ZoomAmount, 5.0f);
}

TEST_F(ZoomFixture, AimZoomStopsAtFortyDegreesAndDecaysToExactlyZero)
{
    hero.animationBank = 128;
    for (int i = 0; i < 20; ++i)
        Frame(false, false, 1.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 20.0f);
    hero.animationBank = 0;
    ViewDirty = 0;
    Frame(false, false, 1.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 17.5f);
    EXPECT_EQ(ViewDirty, 1);
    for (int i = 0; i < 10; ++i)
        Frame(false, false, 1.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    // A swallowed key, a blocked fire key or an animation bank keep the key zoom from starting.
    hero.swallow = true;
    Frame(true, true, 5.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    hero.swallow = false;
    FireKeyBlocked = 1;
    Frame(true, true, 5.0f);
    EXPECT_FLOAT_EQ(ZoomAmount, 0.0f);
    FireKeyBlocked = 0;
}
