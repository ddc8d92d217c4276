// The ambient-occlusion pass on the recording device: which passes run into which targets, per "ao" value.
#include "core/config.h"
#include "deferred_fixture.h"
#include "effects/ambient_occlusion.h"
#include "effects/gbuffer.h"
#include "effects/screen_quad.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "world/map_visibility.h"

#include <algorithm>

using namespace gfx;

namespace {

// Runs RenderAmbientOcclusion against a recording device and checks the draws, copies and states
// it leaves in the record. The fixture supplies what the pass reads from globals: four 640 x 480
// scene textures, the screen quad and the bound scene target. A test then sets AmbientOcclusion,
// clears the recorder so that set-up calls are not counted, renders, and reads the record. Targets
// are told apart by surface pointer, which is why the fixture holds on to each one.
class AmbientOcclusionTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        for (int slot = 0; slot < 4; ++slot) {
            // The depth slot gets two 16-bit float channels, the other three plain 8-bit colour.
            ASSERT_EQ(device->CreateTexture(640, 480, 1, USAGE_RENDERTARGET,
                          slot == kGBufferDepthSlot ? FMT_G16R16F : FMT_A8R8G8B8, POOL_DEFAULT, &SceneTextures[slot],
                          nullptr),
                GFX_OK);
            SceneTextures[slot]->GetSurfaceLevel(0, &m_surfaces[slot]);
        }
        ASSERT_TRUE(CreateScreenQuad());
        FillScreenQuad();
        // Taken before any pass runs, so it is the target the frame was using. The call hands out
        // a reference, which TearDown gives back.
        device->GetRenderTarget(0, &m_scene);
        m_saved = AmbientOcclusion;
    }
    void TearDown() override
    {
        // The setting is a global shared with other tests, so the value found in SetUp is put
        // back.
        AmbientOcclusion = m_saved;
        ReleaseScreenQuad();
        if (m_scene)
            m_scene->Release();
        for (int slot = 0; slot < 4; ++slot) {
            m_surfaces[slot]->Release();
            SceneTextures[slot]->Release();
            // Cleared so that a later test does not find a pointer to a released texture. All of
            // this comes before the base class's TearDown, since the textures were made on its
            // device.
            SceneTextures[slot] = nullptr;
        }
        DeferredFixture::TearDown();
    }
    size_t Lines(const std::string& prefix)
    {
        const auto lines = recorder->Lines();
        // rfind with start position 0 can match at the beginning of the line only, which makes it
        // a prefix test.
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
        size_t copies; // without a blur scratch target: back into the occlusion target after each blur
    };
    // Setting 1 draws the term, two blurs and the composition, with a copy after each blur.
    // Setting 2 has a single blur, so three draws and one copy. 7 stands for values past the known
    // ones, which behave like 2.
    for (const Case& c : { Case { 0, 0, 0 }, Case { 1, 4, 2 }, Case { 2, 3, 1 }, Case { 7, 3, 1 } }) {
        AmbientOcclusion = c.ao;
        recorder->Clear();
        RenderAmbientOcclusion();
        const auto draws = recorder->Draws();
        ASSERT_EQ(draws.size(), c.draws) << int(c.ao);
        EXPECT_EQ(Lines("StretchRect"), c.copies) << int(c.ao);
        if (draws.empty())
            continue;
        // The term goes into the occlusion target, the blurs into the scene target, the composition into the
        // colour target: the blurred term read, multiplied onto what the target holds.
        EXPECT_EQ(draws.front().renderTargets[0], m_surfaces[kGlowSourceSlot]);
        // The draws between the first and the last are the blurs: 1 and 2 for setting 1, just 1
        // for the others.
        for (size_t i = 1; i + 1 < draws.size(); ++i)
            EXPECT_EQ(draws[i].renderTargets[0], m_scene) << int(c.ao) << " " << i;
        const auto& compose = draws.back();
        EXPECT_EQ(compose.renderTargets[0], m_surfaces[kGBufferColourSlot]);
        EXPECT_EQ(compose.textures[0], GlowSourceTarget());
        EXPECT_EQ(compose.renderStates[RS_ALPHABLENDENABLE], 1u);
        // Source times destination plus zero: a term of 0.5 over a colour of 0.8 leaves 0.4.
        EXPECT_EQ(compose.renderStates[RS_SRCBLEND], uint32_t(BLEND_DESTCOLOR));
        EXPECT_EQ(compose.renderStates[RS_DESTBLEND], uint32_t(BLEND_ZERO));
        EXPECT_EQ(Sampler(0, SAMP_ADDRESSU), uint32_t(TADDRESS_WRAP));
        // Starts at 1 so that a query which wrote nothing could not pass for blending switched
        // off.
        uint32_t blend = 1;
        device->GetRenderState(RS_ALPHABLENDENABLE, &blend);
        EXPECT_EQ(blend, 0u);
        // Different programs for the two occlusion techniques.
        EXPECT_NE(draws.front().program, nullptr);
    }
}

TEST_F(AmbientOcclusionTest, TheTwoBlursGoThroughTheScratchTargetAndBack)
{
    // Having this texture and its surface in the global tables is what makes the pass blur through
    // it instead of copying back.
    ASSERT_EQ(device->CreateTexture(
                  640, 480, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &SceneTextures[kAoBlurTarget], nullptr),
        GFX_OK);
    SceneTextures[kAoBlurTarget]->GetSurfaceLevel(0, &SceneSurfaces[kAoBlurTarget]);
    AmbientOcclusion = 1;
    recorder->Clear();
    RenderAmbientOcclusion();
    const auto draws = recorder->Draws();
    Surface* term = m_surfaces[kGlowSourceSlot];
    Surface* scratch = SceneSurfaces[kAoBlurTarget];
    ASSERT_EQ(draws.size(), 4u);
    // occlusion into the term's target, the horizontal blur from it into the scratch target, the vertical one back,
    // the composition into the colour target; nothing is copied.
    const Surface* targets[4] = { term, scratch, term, m_surfaces[kGBufferColourSlot] };
    // Each blur reads the texture the draw before it wrote, and the second ends in the term's own
    // target, so the composition reads the same texture as it does without a scratch target.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(draws[i].renderTargets[0], targets[i]) << i;
    EXPECT_EQ(draws[1].textures[0], GlowSourceTarget());
    EXPECT_EQ(draws[2].textures[0], SceneTextures[kAoBlurTarget]);
    // The same setting needs two copies when there is no scratch target.
    EXPECT_EQ(Lines("StretchRect"), 0u);
    // The frame goes on in the scene target.
    Surface* current = nullptr;
    device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, m_scene);
    if (current)
        current->Release();
    // TearDown covers slots 0 to 3 only, so the scratch target is released here. The entries are
    // cleared because a leftover one would switch later tests to this path.
    SceneSurfaces[kAoBlurTarget]->Release();
    SceneSurfaces[kAoBlurTarget] = nullptr;
    SceneTextures[kAoBlurTarget]->Release();
    SceneTextures[kAoBlurTarget] = nullptr;
}

TEST_F(AmbientOcclusionTest, ParametersFormatsAndSamplersOfThePasses)
{
    // A slanted view from a point off the origin fills the matrix with uneven values, so swapped
    // rows or columns cannot cancel out in the comparison below.
    const Vector3 eye { 120.0f, 40.0f, -300.0f }, at { 500.0f, 10.0f, 200.0f }, up { 0.0f, 1.0f, 0.0f };
    MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
    // The position is a global apart from the matrix and has to be set to the same point by hand.
    ViewPosition[0] = eye.x;
    ViewPosition[1] = eye.y;
    ViewPosition[2] = eye.z;
    const float savedZFar = ZFar;
    ZFar = 3500.0f;
    Effect* post = PostProcessEffectSet.Slot(0);
    ASSERT_NE(post, nullptr);
    // Reads a parameter back from the post-processing effect after the pass; the effect keeps the
    // last value set.
    auto vec = [&](const char* name) {
        Vector4 v;
        EXPECT_TRUE(post->GetVector(post->GetParameterByName(name), v)) << name;
        return v;
    };
    // The program of the first draw for each setting, stored at ao - 1 and compared after the
    // loop.
    const void* programs[2] = {};
    for (uint8_t ao : { uint8_t(1), uint8_t(2) }) {
        SCOPED_TRACE(int(ao));
        AmbientOcclusion = ao;
        recorder->Clear();
        RenderAmbientOcclusion();
        const auto draws = recorder->Draws();
        ASSERT_GE(draws.size(), 3u);
        programs[ao - 1] = draws.front().program;
        // The term reads the pre-transformed quad with three coordinate sets, the blurs and the composition
        // with one; point sampling, clamped, on stages 0 to 2.
        EXPECT_EQ(draws.front().fvf, 0x40304u);
        EXPECT_EQ(draws.front().stride, 44u);
        EXPECT_EQ(draws.front().type, PT_TRIANGLEFAN);
        // A fan of two triangles is one four-cornered quad.
        EXPECT_EQ(draws.front().primitiveCount, 2u);
        for (size_t i = 1; i < draws.size(); ++i)
            EXPECT_EQ(draws[i].fvf, uint32_t(FVF_XYZRHW | FVF_TEX1)) << i;
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(draws.front().samplerStates[s][SAMP_MAGFILTER], uint32_t(TEXF_POINT)) << s;
            EXPECT_EQ(draws.front().samplerStates[s][SAMP_MIPFILTER], uint32_t(TEXF_NONE)) << s;
            EXPECT_EQ(draws.back().samplerStates[s][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP)) << s;
        }
        EXPECT_EQ(draws.front().textures[1], GBufferNormalTarget());
        EXPECT_EQ(draws.front().textures[2], GBufferDepthTarget());
        // The quad must be neither rejected by the depth buffer nor leave its own depth there.
        EXPECT_EQ(draws.front().renderStates[RS_ZFUNC], uint32_t(CMP_ALWAYS));
        EXPECT_EQ(draws.front().renderStates[RS_ZWRITEENABLE], 0u);
        EXPECT_EQ(draws.front().renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
        EXPECT_EQ(draws.front().renderStates[RS_ALPHABLENDENABLE], 0u);
        // Wrap again afterwards.
        for (uint32_t s = 0; s < 3; ++s)
            EXPECT_EQ(Sampler(s, SAMP_ADDRESSV), uint32_t(TADDRESS_WRAP)) << s;

        const Vector4 size = vec("TexSizeUV");
        // x and y are a quarter of the target's size, 640 / 4 and 480 / 4; z and w are half a
        // texel in each direction.
        EXPECT_FLOAT_EQ(size.x, 160.0f);
        EXPECT_FLOAT_EQ(size.y, 120.0f);
        EXPECT_FLOAT_EQ(size.z, 0.5f / 640.0f);
        EXPECT_FLOAT_EQ(size.w, 0.5f / 480.0f);
        const Vector4 e = vec("EyeVector");
        EXPECT_FLOAT_EQ(e.x, eye.x);
        EXPECT_FLOAT_EQ(e.y, eye.y);
        EXPECT_FLOAT_EQ(e.z, eye.z);
        float zfar = 0.0f;
        EXPECT_TRUE(post->GetFloat(post->GetParameterByName("zfar"), zfar));
        EXPECT_FLOAT_EQ(zfar, 3500.0f);
        // view x projection x the texture-space matrix, its third column replaced by its fourth (z = w).
        const Matrix t(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
        const Matrix full = ViewMatrix * ProjectionMatrix * t;
        Matrix proj;
        EXPECT_TRUE(post->GetMatrix(post->GetParameterByName("proj"), proj));
        for (int r = 0; r < 4; ++r) {
            for (int c : { 0, 1, 3 })
                EXPECT_NEAR(proj.m[r][c], full.m[r][c], 1e-4f) << r << c;
            EXPECT_NEAR(proj.m[r][2], full.m[r][3], 1e-4f) << r;
        }
        // The two settings feed their blurs through different parameters: a whole texel's size for
        // 1, a blur size of 4 for 2.
        if (ao == 1) {
            const Vector4 texel = vec("texel_size");
            EXPECT_FLOAT_EQ(texel.x, 1.0f / 640.0f);
            EXPECT_FLOAT_EQ(texel.y, 1.0f / 480.0f);
        } else {
            float blur = 0.0f;
            EXPECT_TRUE(post->GetFloat(post->GetParameterByName("BlurSize"), blur));
            EXPECT_FLOAT_EQ(blur, 4.0f);
        }
    }
    // "ao" 1 and 2 use different occlusion techniques.
    EXPECT_NE(programs[0], programs[1]);
    ZFar = savedZFar;
}

TEST_F(AmbientOcclusionTest, OffLeavesTheColourTargetAlone)
{
    AmbientOcclusion = 0;
    recorder->Clear();
    RenderAmbientOcclusion();
    // Stricter than counting draws: with the setting at 0 the pass may not leave a single line in
    // the record, state changes included.
    EXPECT_TRUE(recorder->Lines().empty());
}

} // namespace
