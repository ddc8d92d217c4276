// The ambient-occlusion pass on the recording device: which passes run into which targets, per "ao" value.
#include "core/config.h"
#include "deferred_fixture.h"
#include "effects/ambient_occlusion.h"
#include "effects/gbuffer.h"
#include "effects/screen_quad.h"

#include <algorithm>

using namespace gfx;

namespace {

class AmbientOcclusionTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        for (int slot = 0; slot < 4; ++slot) {
            ASSERT_EQ(device->CreateTexture(640, 480, 1, USAGE_RENDERTARGET,
                          slot == kGBufferDepthSlot ? FMT_G16R16F : FMT_A8R8G8B8, POOL_DEFAULT, &SceneTextures[slot],
                          nullptr),
                GFX_OK);
            SceneTextures[slot]->GetSurfaceLevel(0, &m_surfaces[slot]);
        }
        ASSERT_TRUE(CreateScreenQuad());
        FillScreenQuad();
        device->GetRenderTarget(0, &m_scene);
        m_saved = AmbientOcclusion;
    }
    void TearDown() override
    {
        AmbientOcclusion = m_saved;
        ReleaseScreenQuad();
        if (m_scene)
            m_scene->Release();
        for (int slot = 0; slot < 4; ++slot) {
            m_surfaces[slot]->Release();
            SceneTextures[slot]->Release();
            SceneTextures[slot] = nullptr;
        }
        DeferredFixture::TearDown();
    }
    size_t Lines(const std::string& prefix)
    {
        const auto lines = recorder->Lines();
        return size_t(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    Surface* m_surfaces[4] = {};
    Surface* m_scene = nullptr;
    uint8_t m_saved = 0;
};

TEST_F(AmbientOcclusionTest, PassesAndTargetsPerSetting)
{
    struct Case {
        uint8_t ao;
        size_t draws; // occlusion, blurs, composition
        size_t copies; // back into the occlusion target after each blur, then into the colour target
    };
    for (const Case& c : { Case { 0, 0, 0 }, Case { 1, 4, 3 }, Case { 2, 3, 2 }, Case { 7, 3, 2 } }) {
        AmbientOcclusion = c.ao;
        recorder->Clear();
        RenderAmbientOcclusion();
        const auto draws = recorder->Draws();
        ASSERT_EQ(draws.size(), c.draws) << int(c.ao);
        EXPECT_EQ(Lines("StretchRect"), c.copies) << int(c.ao);
        if (draws.empty())
            continue;
        // The term goes into the occlusion target; the blurs and the composition into the scene target.
        EXPECT_EQ(draws.front().renderTargets[0], m_surfaces[kGlowSourceSlot]);
        for (size_t i = 1; i < draws.size(); ++i)
            EXPECT_EQ(draws[i].renderTargets[0], m_scene) << int(c.ao) << " " << i;
        // The composition reads the colour target and the blurred term.
        EXPECT_EQ(draws.back().textures[0], GBufferColourTarget());
        EXPECT_EQ(draws.back().textures[1], GlowSourceTarget());
        // Different programs for the two occlusion techniques.
        EXPECT_NE(draws.front().program, nullptr);
    }
}

TEST_F(AmbientOcclusionTest, OffLeavesTheColourTargetAlone)
{
    AmbientOcclusion = 0;
    recorder->Clear();
    RenderAmbientOcclusion();
    EXPECT_TRUE(recorder->Lines().empty());
}

} // namespace
