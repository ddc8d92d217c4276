// Emitters drawn on OpenGL: the fire emitter file loaded by the game's loader, run by its owner's per-frame
// update and the simulation for a second, then drawn by DrawEmitters as the scene pass calls it, through the
// shader path's particle techniques and through the fixed-function path; and the frame's billboard sprites.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/emitter_drawing.h"
#include "effects/frame_passes.h"
#include "effects/gbuffer.h"
#include "effects/smoke_emitters.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kW = 96, kH = 72;

class GlEmitterDrawingTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        for (const char* name : { "pshaders/effects.psh", "emitters/fire.emt", "textures/particles/fire.dds" }) {
            const std::filesystem::path to = m_data.path() + name;
            std::filesystem::create_directories(to.parent_path());
            std::filesystem::copy_file(testing_support::RepoDataDir() + "/" + name, to,
                std::filesystem::copy_options::overwrite_existing);
        }
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_saved = { RendererMode, HalEmitters, DrawSmoke, CalcSmoke };
        m_savedFar = ZFar;
        m_savedFrame = FrameTiming.smoothSpeedFactor;
        RendererMode = 1;
        HalEmitters = 1;
        DrawSmoke = 1;
        CalcSmoke = 1;
        ZFar = 1000.0f;
        FrameTiming.smoothSpeedFactor = 1.0f;
        InitSceneEffects();
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        // The camera at the origin looking along +z, 90 degrees vertically.
        const Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, float(kW) / float(kH), 1.0f, ZFar);
        const Matrix viewProj = ViewMatrix * ProjectionMatrix;
        SetViewFrustum(viewProj.data());
        // The device objects the drawing uses, as the device start-up makes them.
        CreateQuadIndexBuffers();
        ASSERT_EQ(device->CreateVertexBuffer(kEmitterShaderBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC, 0,
                      POOL_DEFAULT, &ParticleVertexBuffer, nullptr),
            GFX_OK);
        ASSERT_EQ(device->CreateVertexBuffer(kSpriteBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT,
                      &SpriteVertexBuffer, nullptr),
            GFX_OK);
        ASSERT_EQ(device->CreateVertexBuffer(524288, 0, 0, POOL_DEFAULT, &QuadCornerStream, nullptr), GFX_OK);
        void* data = nullptr;
        ASSERT_EQ(QuadCornerStream->Lock(0, 0, &data, 0), GFX_OK);
        static const float kCorners[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
        for (uint32_t q = 0; q < 16384; ++q)
            std::memcpy(static_cast<float*>(data) + 8 * q, kCorners, sizeof kCorners);
        QuadCornerStream->Unlock();
        for (int slot : { 14, 34 })
            ASSERT_EQ(device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]),
                GFX_OK);
        // The scene depth at the far plane everywhere: nothing in front of the particles.
        ASSERT_EQ(device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, FMT_G16R16F, POOL_DEFAULT,
                      &SceneTextures[kGBufferDepthSlot], nullptr),
            GFX_OK);
        Ref<Surface> depth, back;
        SceneTextures[kGBufferDepthSlot]->GetSurfaceLevel(0, depth.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, depth.get());
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
        ClearSmokeEmitters();
        GameSrand(1);
    }
    void TearDown() override
    {
        ClearSmokeEmitters();
        ReleaseAllTextures();
        for (VertexBuffer** b : { &ParticleVertexBuffer, &SpriteVertexBuffer, &QuadCornerStream }) {
            (*b)->Release();
            *b = nullptr;
        }
        for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
            (*b)->Release();
            *b = nullptr;
        }
        for (int slot : { 14, 34 }) {
            VertexDecls[slot]->Release();
            VertexDecls[slot] = nullptr;
        }
        SceneTextures[kGBufferDepthSlot]->Release();
        SceneTextures[kGBufferDepthSlot] = nullptr;
        ReleaseAllEffects();
        std::tie(RendererMode, HalEmitters, DrawSmoke, CalcSmoke) = m_saved;
        ZFar = m_savedFar;
        FrameTiming.smoothSpeedFactor = m_savedFrame;
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }

    // The fire emitter 120 units ahead, run by its owner for `frames` frames.
    int RunFire(int frames)
    {
        const int slot = LoadEmitter("emitters/fire.emt", 0, 1);
        EXPECT_GE(slot, 0);
        const float at[3] = { 0.0f, -20.0f, 120.0f };
        SetEmitterPosition(slot, at);
        SetEmitterActive(slot, 1);
        for (int f = 0; f < frames; ++f) {
            UpdateEmitter(slot);
            SimulateEmitters();
        }
        return slot;
    }
    std::vector<uint32_t> DrawFrame()
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        DrawEmitters(0);
        device->EndScene();
        return ReadTarget();
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::tuple<uint8_t, uint8_t, uint8_t, uint8_t> m_saved;
    float m_savedFar = 0.0f;
    float m_savedFrame = 1.0f;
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
    const Vector3 eye { 0, 0, 0 }, at { 0, 0, -1 }, up { 0, 1, 0 };
    MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
    MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    InverseViewRotation = InverseViewMatrix;
    const Matrix viewProj = ViewMatrix * ProjectionMatrix;
    SetViewFrustum(viewProj.data());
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

} // namespace
