// The sun: split ranges, the stencil values of the ranges and the lighting pass per range.
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/screen_quad.h"
#include "effects/sun_light.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "render/console_vars.h"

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
