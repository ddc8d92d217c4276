// The sun: split ranges, the stencil values of the ranges and the lighting pass per range.
#include "core/ClipThread.h"
#include "core/game_main.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/screen_quad.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "render/console_vars.h"
#include "world/nak_model_table.h"

#include <cmath>

using namespace gfx;

namespace {

class SunLightTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        ReleaseLevelLights(LevelMaps[0]);
        m_savedZFar = ZFar;
        ZFar = 9000.0f;
        // A directional light shining down and along +z.
        const int32_t i = AddWorldLight(0, { 0, 5000, 0 }, { 0, 0, 0 }, 0x00fff0e0, 0, 100000, 90, 1, 0, 1, 0);
        MapLight& l = *GetWorldLight(i);
        l.bytes[worldlight::kKind] = worldlight::kDirectional;
        SetLightVec(l, worldlight::kDirection, { 0.0f, -0.8f, 0.6f });
        SunLightIndex = i;
        ASSERT_TRUE(CreateScreenQuad());
        FillScreenQuad();
    }
    void TearDown() override
    {
        ReleaseScreenQuad();
        ReleaseLevelLights(LevelMaps[0]);
        SunLightIndex = -1;
        ZFar = m_savedZFar;
        Deferred_Dir_Light.FreeCashe();
        Deferred_Dir_Light.refreshPending = 0;
        DeferredFixture::TearDown();
    }
    // (stencil reference, stencil pass operation) of the split quads, then of the lighting quads.
    void Frame(std::vector<uint32_t>& splitRefs, std::vector<uint32_t>& lightRefs)
    {
        recorder->Clear();
        Deferred_Dir_Light.Begin(1, SunLightIndex);
        Deferred_Dir_Light.Render(0);
        splitRefs.clear();
        lightRefs.clear();
        for (const RecordedDraw& d : recorder->Draws()) {
            if (d.fvf == FVF_XYZRHW) {
                EXPECT_EQ(d.renderStates[RS_STENCILPASS], uint32_t(STENCILOP_INCR));
                EXPECT_EQ(d.renderStates[RS_STENCILFUNC], uint32_t(CMP_EQUAL));
                EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 0u);
                splitRefs.push_back(d.renderStates[RS_STENCILREF]);
            } else if (d.fvf == kScreenQuadFvf) {
                EXPECT_EQ(d.renderStates[RS_STENCILENABLE], 1u);
                EXPECT_EQ(d.renderStates[RS_STENCILFUNC], uint32_t(CMP_EQUAL));
                EXPECT_EQ(d.renderStates[RS_STENCILPASS], uint32_t(STENCILOP_KEEP));
                EXPECT_EQ(d.renderStates[RS_ALPHABLENDENABLE], 0u);
                lightRefs.push_back(d.renderStates[RS_STENCILREF]);
            }
        }
    }
    float m_savedZFar = 0.0f;
};

TEST_F(SunLightTest, SplitRangesAndBiases)
{
    Deferred_Dir_Light.Begin(1, SunLightIndex);
    const float expected[4] = { 10.0f, 1500.0f, 3500.0f, 9000.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Deferred_Dir_Light.splitDistances[i], expected[i]);
    EXPECT_EQ(Deferred_Dir_Light.splitCount, 3);
    const float biases[4] = { 0.00015f, 0.0002f, 0.0005f, 0.0005f };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(Deferred_Dir_Light.depthBias[i], biases[i]);
        EXPECT_FLOAT_EQ(Deferred_Dir_Light.slopeBias[i], 2.5f);
    }
}

TEST_F(SunLightTest, RangesTakeStencilValuesTwoToFour)
{
    std::vector<uint32_t> splits, lights;
    Frame(splits, lights);
    // Two border quads raise the scene pixels behind 1500 to 3 and those behind 3500 to 4.
    EXPECT_EQ(splits, (std::vector<uint32_t> { 2, 3 }));
    EXPECT_EQ(lights, (std::vector<uint32_t> { 2, 3, 4 }));
    // Each border quad lies at the depth of its distance along the view direction.
    const auto draws = recorder->Draws();
    std::vector<float> depths;
    for (const RecordedDraw& d : draws)
        if (d.fvf == FVF_XYZRHW)
            depths.push_back(d.VertexFloat(0, 2));
    ASSERT_EQ(depths.size(), 2u);
    const float n = 1.0f, f = 10000.0f;
    for (size_t i = 0; i < 2; ++i) {
        const float z = i == 0 ? 1500.0f : 3500.0f;
        EXPECT_NEAR(depths[i], f / (f - n) - n * f / ((f - n) * z), 1e-5f);
    }
}

TEST_F(SunLightTest, PendingRefreshDrawsOneRangeForOneFrame)
{
    Deferred_Dir_Light.InitCashe();
    EXPECT_EQ(Deferred_Dir_Light.refreshPending, 1);
    std::vector<uint32_t> splits, lights;
    Frame(splits, lights);
    EXPECT_TRUE(splits.empty());
    EXPECT_EQ(lights, (std::vector<uint32_t> { 2 }));
    EXPECT_EQ(Deferred_Dir_Light.refreshPending, 0);
    EXPECT_EQ(Deferred_Dir_Light.splitCount, 3);
    Frame(splits, lights);
    EXPECT_EQ(lights, (std::vector<uint32_t> { 2, 3, 4 }));
}

// The visibility jobs of this frame are awaited exactly once by the sun pass, also when they finished before it
// (and also while a refresh is pending); then the sound update runs and the ClipThread gets the hand-over. Jobs not
// started are not awaited.
TEST_F(SunLightTest, StartedJobsAreAwaitedOnceThenTheSoundUpdateIsKicked)
{
    struct Case {
        bool started, refresh;
    } cases[] = { { true, false }, { true, true }, { false, false } };
    ClipThreadControl.active = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << c.refresh);
        Deferred_Dir_Light.refreshPending = c.refresh ? 1 : 0;
        Deferred_Dir_Light.jobsStarted = c.started ? 1 : 0;
        ClipThreadControl.doneEvent.Set(); // a finished command's answer
        ClipThreadControl.busy = false;
        ClipThreadControl.command = kClipDirLightShadows;
        Deferred_Dir_Light.soundUpdateKicked = 0; // a new frame's scene pass
        Deferred_Dir_Light.Begin(1, SunLightIndex);
        Deferred_Dir_Light.Render(0);
        EXPECT_EQ(ClipThreadControl.doneEvent.Wait(0), !c.started); // taken only when jobs were started
        EXPECT_EQ(ClipThreadControl.command, kClipHandshake); // the update itself ran on this thread
        EXPECT_TRUE(ClipThreadControl.goEvent.Wait(0));
        EXPECT_EQ(Deferred_Dir_Light.jobsStarted, 0);
        // A second sun of the same frame neither waits nor kicks the sound update again.
        Deferred_Dir_Light.Begin(1, SunLightIndex);
        Deferred_Dir_Light.Render(0);
        EXPECT_FALSE(ClipThreadControl.goEvent.Wait(0));
        ClipThreadControl.doneEvent.Wait(0); // no answer is left for the next case or test
    }
    ClipThreadControl.active = 0;
    ClipThreadControl.command = 0;
    ClipThreadControl.busy = false;
}

// Jobs that do not finish in time: the sun is skipped that frame (no draw, no new command while the worker may
// still write), and the owed answer is taken before the ClipThread gets its next command.
TEST_F(SunLightTest, JobsThatOverrunTheWaitSkipTheSunUntilTheyAreSettled)
{
    const uint32_t savedWait = SunJobsWaitMs;
    SunJobsWaitMs = 20;
    ClipThreadControl.active = 1;
    ClipThreadControl.command = kClipDirLightShadows;
    ClipThreadControl.busy = true;
    Deferred_Dir_Light.jobsStarted = 1;
    Deferred_Dir_Light.soundUpdateKicked = 0;
    recorder->Clear();
    Deferred_Dir_Light.Begin(1, SunLightIndex);
    Deferred_Dir_Light.Render(0);
    EXPECT_EQ(recorder->DrawCount(), 0u);
    EXPECT_FALSE(ClipThreadControl.goEvent.Wait(0)); // no sound update given to a busy worker
    EXPECT_EQ(ClipThreadControl.command, kClipDirLightShadows);
    EXPECT_EQ(Deferred_Dir_Light.jobsStarted, 1); // still owed

    // The worker finishes later; the next command first takes its answer.
    ClipThreadControl.busy = false;
    ClipThreadControl.doneEvent.Set();
    SettleSunVisibilityJobs();
    EXPECT_EQ(Deferred_Dir_Light.jobsStarted, 0);
    EXPECT_FALSE(ClipThreadControl.doneEvent.Wait(0));
    // With nothing owed the sun draws again.
    Deferred_Dir_Light.Begin(1, SunLightIndex);
    Deferred_Dir_Light.Render(0);
    EXPECT_GT(recorder->DrawCount(), 0u);
    EXPECT_TRUE(ClipThreadControl.goEvent.Wait(0));
    ClipThreadControl.active = 0;
    ClipThreadControl.command = 0;
    ClipThreadControl.busy = false;
    SunJobsWaitMs = savedWait;
}

// The visibility job of the near range marks the Nak models that cast into it: shown by the draw's tests, inside
// the range's light frustum, not dropped by size against distance, and settled during a level's first two frames.
TEST_F(SunLightTest, NearRangeJobMarksTheNakModelsThatCastIntoIt)
{
    struct Case {
        const char* what;
        float x, z, half, distance;
        uint8_t excluded;
        int32_t reserved, frames;
        uint8_t visible;
    } cases[] = {
        { "in the range", 0, 500, 50, 500, 0, -1, 2, 1 },
        { "small and far", 0, 500, 2, 2001, 0, -1, 2, 0 }, // 4 across: 48 <= 225 beyond 2000
        { "small and near", 0, 500, 2, 1999, 0, -1, 2, 1 },
        { "outside the frustum", 100000, 500, 50, 500, 0, -1, 2, 0 },
        { "excluded", 0, 500, 50, 500, 1, -1, 2, 0 },
        { "slot not settled, second frame", 0, 500, 50, 500, 0, 5, 1, 0 },
        { "slot not settled, later", 0, 500, 50, 500, 0, 5, 2, 1 },
    };
    NakModel* const savedModels = NakModels;
    const int savedCount = NakModelCount;
    const int32_t savedFrames = FramesSinceLevelLoad;
    NakModel record;
    NakModels = &record;
    NakModelCount = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = NakModel();
        record.active() = record.drawFlag() = record.loaded() = 1;
        record.bytes[nakoff::kVisibleState] = 1;
        record.bytes[nakoff::kExcluded] = c.excluded;
        record.setMeshIndex(-1);
        record.set<int32_t>(nakoff::kReservedSlot, c.reserved);
        record.setPosition({ c.x, 0.0f, c.z });
        record.setHalfExtent({ c.half, c.half, c.half });
        record.set(nakoff::kCameraDistance, c.distance);
        FramesSinceLevelLoad = c.frames;
        Deferred_Dir_Light.Begin(1, SunLightIndex);
        Deferred_Dir_Light.VisibilityJob(0);
        ASSERT_EQ(Deferred_Dir_Light.nakVisible.size(), 1u);
        EXPECT_EQ(Deferred_Dir_Light.nakVisible[0][0], c.visible);
    }
    NakModels = savedModels;
    NakModelCount = savedCount;
    FramesSinceLevelLoad = savedFrames;
}

TEST(SunRefreshTiles, TilesCoverTheExtentFromItsMinimum)
{
    struct Case {
        float extent;
        int tiles;
    } cases[] = { { 0.0f, 1 }, { 9999.0f, 1 }, { 10000.0f, 1 }, { 10001.0f, 2 }, { 20000.0f, 2 }, { 20001.0f, 3 },
        { -5.0f, 1 }, { std::nanf(""), 1 }, { INFINITY, 100 } };
    for (const Case& c : cases)
        EXPECT_EQ(SunRefreshTileCount(c.extent), c.tiles) << c.extent;
}

TEST_F(SunLightTest, CastersDroppedBySizeAgainstDistance)
{
    struct Case {
        float size, distance;
        bool kept;
    };
    const Case statics[] = { { 25, 1999, true }, { 25, 2000, true }, { 25, 2001, false }, { 26, 2500, true },
        { 50, 3001, false }, { 300, 9001, false }, { 301, 20000, true } };
    for (const Case& c : statics)
        EXPECT_EQ(SunStaticCasterKept(c.size, c.distance), c.kept) << c.size << " " << c.distance;
    // Nak models by the squared length of their box diagonal: 15 units across (225) at 2500 casts nothing.
    const Case naks[] = { { 225, 2500, false }, { 226, 2500, true }, { 225, 2000, true }, { 90000, 9001, false },
        { 90001, 9001, true } };
    for (const Case& c : naks)
        EXPECT_EQ(SunNakCasterKept(c.size, c.distance), c.kept) << c.size << " " << c.distance;
}

} // namespace
