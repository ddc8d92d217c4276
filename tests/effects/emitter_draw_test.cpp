// The emitter drawing on the recording device: what one fire emitter's draw sets and writes in both passes and
// both paths, the switching off of a finished emitter, and the sprite list's batches.
#include "../render/recording_device_fixture.h"
#include "effects/frame_passes.h"
#include "emitter_draw_fixture.h"
#include "render/start_up.h"

#include <cmath>

using namespace gfx;

namespace {

class EmitterDrawTest : public RecordingDeviceTest, protected EmitterDrawSetup {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        SetUpEmitterDrawing(device.get(), 640, 480);
        m_glow = MakeTexture(4, 4);
        BumpFireTexture = m_glow.get();
    }
    void TearDown() override
    {
        BumpFireTexture = nullptr;
        m_glow = {};
        TearDownEmitterDrawing();
        RecordingDeviceTest::TearDown();
    }
    int Fire()
    {
        const float at[3] = { 0.0f, 0.0f, 200.0f };
        return RunFire(20, at);
    }
    std::vector<RecordedDraw> DrawPass(int glow)
    {
        recorder->Clear();
        DrawEmitters(glow);
        return recorder->Draws();
    }
    // The live particles of a slot in array order.
    std::vector<const SmokeParticle*> Live(int slot)
    {
        std::vector<const SmokeParticle*> out;
        const SmokeEmitter* e = GetSmokeEmitter(slot);
        for (uint32_t j = 0; j < e->drawCount; ++j)
            if (GetSmokeParticles(slot)[j].ticksLeft != 0)
                out.push_back(&GetSmokeParticles(slot)[j]);
        return out;
    }
    static EmitterCornerVertex Corner(const RecordedDraw& d, uint32_t vertex)
    {
        EmitterCornerVertex v;
        std::memcpy(&v, d.vertices.data() + size_t(vertex) * sizeof v, sizeof v);
        return v;
    }

    Ref<Texture> m_glow;
};

TEST_F(EmitterDrawTest, ShaderPathWritesOneCornerQuadPerLiveParticleWithTheEmittersBlend)
{
    const int slot = Fire();
    SmokeEmitter* e = GetSmokeEmitter(slot);
    e->fadeDistance = 0.0f;
    const std::vector<const SmokeParticle*> live = Live(slot);
    ASSERT_GT(live.size(), 3u);
    const std::vector<RecordedDraw> draws = DrawPass(0);
    ASSERT_EQ(draws.size(), 1u);
    const RecordedDraw& d = draws[0];
    EXPECT_EQ(d.stride, 36u);
    EXPECT_EQ(d.primitiveCount, 2 * live.size());
    EXPECT_EQ(d.declaration, VertexDecls[34]);
    EXPECT_EQ(d.renderStates[RS_ZWRITEENABLE], 0u);
    EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
    EXPECT_EQ(d.renderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(d.renderStates[RS_SRCBLEND], uint32_t(BLEND_SRCALPHA)); // the fire's blend type 2
    EXPECT_EQ(d.renderStates[RS_DESTBLEND], uint32_t(BLEND_INVSRCALPHA));
    EXPECT_EQ(d.renderStates[RS_COLORWRITEENABLE], 7u);
    EXPECT_EQ(d.samplerStates[0][SAMP_ADDRESSU], uint32_t(TADDRESS_CLAMP));
    EXPECT_EQ(d.textures[0], MdlTextures[e->texture].texture);
    for (size_t i = 0; i < live.size(); ++i)
        for (uint32_t k = 0; k < 4; ++k) {
            const EmitterCornerVertex v = Corner(d, uint32_t(4 * i + k));
            EXPECT_EQ(v.position[1], live[i]->position.y);
            EXPECT_EQ(v.color, ParticleColor(*live[i], true, false));
            EXPECT_EQ(v.size, live[i]->size);
            EXPECT_EQ(v.angle, live[i]->angle);
        }
    EXPECT_EQ(e->fadeDistance, 5.0f); // a fade distance of 0 is replaced at the first draw
    EXPECT_EQ(e->spawned, 0);
    // The states the other passes expect are back.
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(State(RS_BLENDOP), uint32_t(BLENDOP_ADD));
}

TEST_F(EmitterDrawTest, GlowPassTakesEmittersWritingAlphaLargerHigherWithTheGlowTexture)
{
    const int slot = Fire();
    EXPECT_TRUE(DrawPass(1).empty()); // the plain fire has no glow
    SmokeEmitter* e = GetSmokeEmitter(slot);
    e->writeAlpha = 1;
    const std::vector<const SmokeParticle*> live = Live(slot);
    std::vector<RecordedDraw> draws = DrawPass(1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].textures[0], m_glow.get());
    EXPECT_EQ(draws[0].renderStates[RS_BLENDOP], uint32_t(BLENDOP_MAX));
    EXPECT_EQ(draws[0].renderStates[RS_COLORWRITEENABLE], 15u);
    const EmitterCornerVertex v = Corner(draws[0], 0);
    EXPECT_FLOAT_EQ(v.size, live[0]->size + 10.0f);
    EXPECT_FLOAT_EQ(v.position[1], live[0]->position.y + 15.0f);
    EXPECT_EQ(v.color >> 24, 6u); // written alpha on an emitter that is not alpha-blended
    // In the main pass the same emitter writes alpha too, at its own size; glow-only emitters stay out of it.
    draws = DrawPass(0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].renderStates[RS_COLORWRITEENABLE], 15u);
    EXPECT_FLOAT_EQ(Corner(draws[0], 0).size, live[0]->size);
    e->glowOnly = 1;
    EXPECT_TRUE(DrawPass(0).empty());
    draws = DrawPass(1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(Corner(draws[0], 0).size, live[0]->size); // glow-only emitters keep their size
}

TEST_F(EmitterDrawTest, FixedFunctionPathAppendsEmittersAndScalesGlow)
{
    HalEmitters = 0;
    const float atA[3] = { 0.0f, 0.0f, 200.0f }, atB[3] = { 50.0f, 0.0f, 200.0f };
    const int a = RunFire(0, atA), b = RunFire(0, atB);
    for (int f = 0; f < 20; ++f) {
        UpdateEmitter(a);
        Simulate(b, 1);
    }
    const size_t liveA = Live(a).size(), liveB = Live(b).size();
    ASSERT_GT(liveA, 0u);
    std::vector<RecordedDraw> draws = DrawPass(0);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].stride, 16u);
    EXPECT_EQ(draws[0].primitiveCount, 2 * liveA);
    // The second emitter follows the first in the buffer.
    EXPECT_EQ(draws[1].startVertex, 4 * liveA);
    EXPECT_EQ(draws[1].primitiveCount, 2 * liveB);
    EXPECT_EQ(draws[0].stageStates[0][TSS_COLOROP], uint32_t(TOP_MODULATE2X)); // colour scale 1
    EXPECT_EQ(draws[0].stageStates[0][TSS_ALPHAOP], uint32_t(TOP_SELECTARG1));
    const SmokeParticle& p = *Live(a)[0];
    const uint32_t colour = ParticleColor(p, true, false);
    EXPECT_EQ(draws[0].VertexU32(0, 3), colour);
    // Glow: colour x 24 / 256, 20 larger, 75 higher.
    GetSmokeEmitter(a)->glowMode = 1;
    draws = DrawPass(1);
    ASSERT_EQ(draws.size(), 1u);
    const uint32_t glow = draws[0].VertexU32(0, 3);
    EXPECT_EQ(glow >> 24, colour >> 24);
    EXPECT_EQ((glow >> 16) & 255, ((colour >> 16) & 255) * 24 / 256);
    EXPECT_EQ(glow & 255, (colour & 255) * 24 / 256);
    // Corner 0 is (-s, -s) facing the camera along +z: x and y are the centre's less the size.
    EXPECT_NEAR(draws[0].VertexFloat(0, 1),
        p.position.y + 75.0f - std::cos(p.angle) * (p.size + 20.0f) - std::sin(p.angle) * (p.size + 20.0f), 1e-3f);
}

TEST_F(EmitterDrawTest, FinishedEmitterIsSwitchedOffOnceItDrawsNothing)
{
    // Particles that outlive their shrinking die by size while still counted: the frame they all go, the
    // drawing finds nothing to draw.
    const int slot = LoadEmitter("emitters/fire.emt", 0, 1);
    SmokeEmitter* e = GetSmokeEmitter(slot);
    ASSERT_NE(e, nullptr);
    e->lifeTicks = 1000;
    e->lifeTicksJitter = 0.0f;
    const float at[3] = { 0.0f, 0.0f, 200.0f };
    SetEmitterPosition(slot, at);
    SetEmitterActive(slot, 1);
    Simulate(slot, 10);
    SetEmitterRunState(slot, 1, 1);
    int frames = 0;
    bool drew = false;
    for (; frames < 300 && e->active; ++frames) {
        drew |= !DrawPass(0).empty();
        Simulate(slot, 1);
    }
    EXPECT_TRUE(drew);
    EXPECT_EQ(e->active, 0);
    EXPECT_EQ(e->finished, 0);
}

TEST_F(EmitterDrawTest, SpriteListDrawsInBatchesOfTheBufferAndEmpties)
{
    DrawSmoke = 0;
    for (int i = 0; i < 130; ++i) {
        const float at[3] = { float(i), 0.0f, 100.0f };
        AddBillboardSprite(at, 0xFF808080, 5.0f, -1);
    }
    std::vector<RecordedDraw> draws = DrawPass(0);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 256u);
    EXPECT_EQ(draws[1].primitiveCount, 4u);
    EXPECT_EQ(draws[0].stageStates[0][TSS_COLOROP], uint32_t(TOP_MODULATE4X));
    EXPECT_EQ(draws[0].renderStates[RS_SRCBLEND], uint32_t(BLEND_ONE));
    EXPECT_EQ(draws[0].renderStates[RS_DESTBLEND], uint32_t(BLEND_ONE));
    // The second batch holds sprites 128 and 129: corner 0 at x - 5.
    EXPECT_FLOAT_EQ(draws[1].VertexFloat(0, 0), 123.0f);
    EXPECT_TRUE(DrawPass(0).empty());
    // The items are reused, not added again.
    const float at[3] = { 0.0f, 0.0f, 100.0f };
    const size_t items = BillboardSprites.size();
    AddBillboardSprite(at, 0xFF808080, 5.0f, -1);
    EXPECT_EQ(BillboardSprites.size(), items);
}

} // namespace
