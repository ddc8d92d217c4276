// The scene pass's light loops on the recording device: the order of the passes of a world light and of a
// frame light, and the stencil values each pass writes and tests.
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/deferred_lighting.h"
#include "effects/frame_lights.h"
#include "effects/light_pass.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "platform/gfx/mesh_shapes.h"
#include "render/shader_tables.h"
#include "world/map_visibility.h"

using namespace gfx;

namespace {

class SceneLightsTest : public DeferredFixture {
protected:
    void SetUp() override
    {
        DeferredFixture::SetUp();
        ASSERT_EQ(CreateSphereMesh(device.get(), 1.0f, 16, 16, &UnitSphereMesh), GFX_OK);
        UpdateViewClipVolume();
        ClearDynamicLights();
        ReleaseLevelLights(LevelMaps[0]);
        LightPass.RestoreDeviceObjects();
        LightDisableDist = 5000.0f;
        ShadowsEnabled = 0;
    }
    void TearDown() override
    {
        ReleaseLightPassObjects();
        if (UnitSphereMesh)
            UnitSphereMesh->Release();
        UnitSphereMesh = nullptr;
        ReleaseLevelLights(LevelMaps[0]);
        ClearDynamicLights();
        DeferredFixture::TearDown();
    }
    // One row per draw: what was drawn (volume or quad) and the stencil test it drew under.
    struct Pass {
        char what; // 'v' a light volume (colour writes off), 'q' the full-screen quad
        uint32_t stencil, func, ref, blend;
        bool operator==(const Pass&) const = default;
    };
    std::vector<Pass> Passes()
    {
        std::vector<Pass> out;
        for (const RecordedDraw& d : recorder->Draws()) {
            const bool quad = d.fvf == 0x40304;
            if (!quad && d.renderStates[RS_COLORWRITEENABLE] != 0)
                continue; // not a pass of the light loops
            const uint32_t stencil = d.renderStates[RS_STENCILENABLE];
            out.push_back({ quad ? 'q' : 'v', stencil, stencil ? d.renderStates[RS_STENCILFUNC] : 0,
                stencil ? d.renderStates[RS_STENCILREF] : 0, d.renderStates[RS_ALPHABLENDENABLE] });
        }
        return out;
    }
};

TEST_F(SceneLightsTest, WorldThenFrameLightsShareTheStencilFromEight)
{
    // A world point light lit first (it adds the ambient over every pixel of geometry, its query volume drawn
    // with the stencil off), then a frame point light drawn through its two volume passes into the values
    // after 8, then added where the stencil holds the second.
    const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 100, 90, 0, 0, 1, 0);
    MapLight& world = *GetWorldLight(w);
    world.bytes[worldlight::kFrameVisible] = 1;
    SetLightFloat(world, worldlight::kViewDistance, 900.0f);
    AddDynamicLight({ 0, 0, 1500 }, 100.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    LightPass.stencilCounter = 77; // whatever the last frame left
    SceneAmbient ambient;
    ambient.colour = { 0.1f, 0.1f, 0.1f, 1.0f };
    recorder->Clear();
    DrawWorldLights(0, ambient);
    EXPECT_FALSE(ambient.pending);
    DrawFrameLights(0, ambient);
    const std::vector<Pass> expected = {
        { 'v', 0, 0, 0, 0 }, // the world light's occlusion query
        { 'q', 1, CMP_NOTEQUAL, 0, 0 }, // first lighting pass: every pixel but the empty ones, no blending
        { 'v', 1, CMP_ALWAYS, 9, 1 }, // the frame light's far side
        { 'v', 1, CMP_EQUAL, 9, 1 }, // its near side, counting up where the far side marked
        { 'q', 1, CMP_EQUAL, 10, 1 }, // added inside its volume
    };
    const std::vector<Pass> passes = Passes();
    ASSERT_EQ(passes.size(), expected.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].what, expected[i].what) << i;
        EXPECT_EQ(passes[i].stencil, expected[i].stencil) << i;
        EXPECT_EQ(passes[i].func, expected[i].func) << i;
        EXPECT_EQ(passes[i].ref, expected[i].ref) << i;
        EXPECT_EQ(passes[i].blend, expected[i].blend) << i;
    }
    EXPECT_EQ(world.bytes[worldlight::kQueryIssued], 1);
    EXPECT_EQ(DynamicLights[0].beam, 1);
}

TEST_F(SceneLightsTest, FewVisiblePixelsOrTooFarSkipTheLight)
{
    // A world light whose last query saw 9 pixels is not lit (its stencil volume still draws and queries
    // again); with 10 it is. A frame light beyond "light_disable_dist" gets its beam byte but no pass.
    struct Case {
        uint32_t pixels;
        size_t quads;
    };
    for (const Case& c : { Case { 9, 0 }, Case { 10, 1 } }) {
        ReleaseLevelLights(LevelMaps[0]);
        const int32_t w = AddWorldLight(0, { 0, 0, 1000 }, { 0, 0, 0 }, 0x00ffffff, 0, 100, 90, 0, 0, 1, 0);
        MapLight& l = *GetWorldLight(w);
        l.bytes[worldlight::kFrameVisible] = 1;
        l.bytes[worldlight::kQueryReady] = 1;
        LightSet<uint32_t>(l, worldlight::kQueryResult, c.pixels);
        SetLightFloat(l, worldlight::kViewDistance, 900.0f);
        SceneAmbient ambient;
        recorder->Clear();
        DrawWorldLights(0, ambient);
        EXPECT_EQ(QuadDraws().size(), c.quads) << c.pixels;
        EXPECT_EQ(ambient.pending, c.quads == 0) << c.pixels;
    }
    AddDynamicLight({ 0, 0, 6000 }, 100.0f, 0x00ffffff, 0, 0.0f, nullptr, -1, 0.0f);
    CommitDynamicLights();
    SceneAmbient ambient;
    recorder->Clear();
    DrawFrameLights(0, ambient);
    EXPECT_EQ(QuadDraws().size(), 0u);
    EXPECT_EQ(DynamicLights[0].beam, 1);
    EXPECT_TRUE(ambient.pending);
}

} // namespace
