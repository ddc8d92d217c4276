// Emitters drawn on OpenGL: the fire emitter file loaded by the game's loader, run by its owner's per-frame
// update and the simulation for a second, then drawn by DrawEmitters as the scene pass calls it, through the
// shader path's particle techniques and through the fixed-function path; and the frame's billboard sprites.
#include "effects/frame_passes.h"
#include "emitter_draw_fixture.h"
#include "gl_test_device.h"
#include "render/start_up.h"

#include <algorithm>

using namespace gfx;

namespace {

constexpr uint32_t kW = 96, kH = 72;

class GlEmitterDrawingTest : public testing_support::GlTestDevice, protected EmitterDrawSetup {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        SetUpEmitterDrawing(device.get(), kW, kH);
    }
    void TearDown() override
    {
        ReleaseDepthSpritePrograms();
        TearDownEmitterDrawing();
        D3DDevice = nullptr;
    }
    int RunFire(int frames)
    {
        const float at[3] = { 0.0f, -20.0f, 120.0f };
        return EmitterDrawSetup::RunFire(frames, at);
    }
    std::vector<uint32_t> DrawFrame()
    {
        device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        DrawEmitters(0);
        device->EndScene();
        return ReadTarget();
    }
};

struct Glow {
    uint32_t lit = 0; // pixels with any colour
    uint64_t red = 0, blue = 0;
    uint32_t top = kH, bottom = 0;
};

Glow Measure(const std::vector<uint32_t>& px)
{
    Glow g;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t c = px[size_t(y) * kW + x];
            if ((c & 0xFFFFFF) == 0)
                continue;
            ++g.lit;
            g.red += (c >> 16) & 255;
            g.blue += c & 255;
            g.top = std::min(g.top, y);
            g.bottom = std::max(g.bottom, y);
        }
    return g;
}

TEST_F(GlEmitterDrawingTest, FireFlickersWarmAroundItsPlaceOnBothPaths)
{
    const int slot = RunFire(30);
    const SmokeEmitter* e = GetSmokeEmitter(slot);
    ASSERT_NE(e, nullptr);
    ASSERT_GT(e->drawCount, 0u);
    for (uint8_t hal : { 1, 0 }) {
        HalEmitters = hal;
        const std::vector<uint32_t> px = DrawFrame();
        const Glow g = Measure(px);
        // The flames cover a patch of the screen below its middle (the emitter is 20 below the eye, 120 ahead)
        // and rise from there; they are red-yellow, not blue.
        EXPECT_GT(g.lit, 20u) << "hal_emt " << int(hal);
        EXPECT_LT(g.lit, kW * kH / 2) << "hal_emt " << int(hal);
        EXPECT_GT(g.red, 2 * g.blue + 100) << "hal_emt " << int(hal);
        EXPECT_GT(g.bottom, kH / 2) << "hal_emt " << int(hal);
        // The corners stay dark.
        for (uint32_t c : { At(px, 0, 0), At(px, kW - 1, 0), At(px, 0, kH - 1), At(px, kW - 1, kH - 1) })
            EXPECT_EQ(c & 0xFFFFFF, 0u) << "hal_emt " << int(hal);
    }
}

TEST_F(GlEmitterDrawingTest, AnEmitterOutOfViewIsNotDrawnAndRecordsWhenItLeft)
{
    const int slot = RunFire(30);
    SmokeEmitter* e = GetSmokeEmitter(slot);
    ASSERT_NE(e, nullptr);
    // Turn the camera around: the emitter's box lies behind it.
    LookAlong({ 0, 0, -1 });
    GameTime = 12.0f;
    EXPECT_EQ(Measure(DrawFrame()).lit, 0u);
    EXPECT_EQ(e->outOfView, 1);
    EXPECT_EQ(e->outOfViewSince, 12.0f);
    GameTime = 13.0f;
    DrawFrame();
    EXPECT_EQ(e->outOfViewSince, 12.0f);
}

TEST_F(GlEmitterDrawingTest, WithoutEmitterDrawingTheSpritesAreStillDrawnOnce)
{
    RunFire(30);
    DrawSmoke = 0;
    const float at[3] = { 0.0f, 0.0f, 100.0f };
    AddBillboardSprite(at, 0xFF102030, 10.0f, -1);
    const Glow first = Measure(DrawFrame());
    // Without a texture the colour alone, times four: a square of about 2 x 10 / 100 of the half-height 36; the
    // fire below it is not drawn.
    EXPECT_GT(first.lit, 25u);
    EXPECT_LT(first.lit, 100u);
    EXPECT_LT(first.bottom, 42u);
    const std::vector<uint32_t> px = DrawFrame();
    EXPECT_EQ(Measure(px).lit, 0u); // a sprite lives one frame
}

// A depth sprite on the fixed-function path fades where the scene lies just behind it and vanishes where a wall
// stands in front of it, reading the scene depth that the G-buffer holds; where the scene is far it is unchanged.
TEST_F(GlEmitterDrawingTest, ADepthSpriteFadesWhereItMeetsAWall)
{
    for (const char* name : { "vshader/depthsprite.vsh", "pshaders/depthsprite.psh" }) {
        const std::filesystem::path to = m_data.path() + name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(
            testing_support::RepoDataDir() + "/" + name, to, std::filesystem::copy_options::overwrite_existing);
    }
    os::RefreshPathIndex();
    CreateDepthSpritePrograms();
    ASSERT_NE(DepthSpriteVertexShader, nullptr);
    ASSERT_NE(DepthSpritePixelShader, nullptr);
    ASSERT_EQ(SceneDepthTexture(), SceneTextures[kGBufferDepthSlot]);

    const int slot = RunFire(30);
    SmokeEmitter* e = GetSmokeEmitter(slot);
    ASSERT_NE(e, nullptr);
    e->fadeDistance = 4.0f;
    HalEmitters = 0;
    // The scene depth of the left half of the screen (view depth / zfar, zfar 1000): the far plane, a wall 2
    // units behind the fire (at 120 ahead), or a wall 10 units in front of it.
    auto leftHalf = [&](uint8_t depthByte) {
        Ref<Surface> depth, back;
        SceneTextures[kGBufferDepthSlot]->GetSurfaceLevel(0, depth.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, depth.get());
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
        device->Clear(1, &left, CLEAR_TARGET, Color(uint32_t(depthByte) << 16), 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    };
    auto halves = [&](uint8_t depthSprite, uint8_t depthByte) {
        e->depthSprite = depthSprite;
        leftHalf(depthByte);
        const std::vector<uint32_t> px = DrawFrame();
        uint64_t sum[2] = {};
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint32_t c = At(px, x, y);
                sum[x < kW / 2 ? 0 : 1] += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255);
            }
        return std::pair<uint64_t, uint64_t>(sum[0], sum[1]);
    };
    const auto plain = halves(0, 31);
    ASSERT_GT(plain.first, 1000u);
    ASSERT_GT(plain.second, 1000u);
    const auto far = halves(1, 255);
    const auto near = halves(1, 31); // 121.6: just behind the fire
    const auto front = halves(1, 28); // 109.8: in front of it
    // With the scene far away the fade is full everywhere; the right half never changes.
    EXPECT_NEAR(double(far.first), double(plain.first), plain.first * 0.05);
    for (const auto& h : { far, near, front })
        EXPECT_NEAR(double(h.second), double(plain.second), plain.second * 0.05);
    EXPECT_LT(near.first, far.first * 3 / 4);
    EXPECT_GT(near.first, far.first / 20);
    EXPECT_EQ(front.first, 0u);
}

} // namespace
