/*
 * Checks which textures, buffers and queries CreateMainObjects leaves in the global pointers for
 * different option values, with their sizes, formats and first contents. The fixture sets the
 * options and makes the few objects that exist before that call: the query box buffers and the
 * back-buffer and depth surfaces. The tests then create, inspect and release through those
 * globals. One test takes the whole path of a lost device: loss, InvalidateObjects, Reset,
 * RestoreObjects. Releasing has to come before Reset, which is refused while default-pool objects
 * remain.
 */
#include "core/config.h"
#include "effects/console_vars.h"
#include "recording_device_fixture.h"
#include "render/device_objects.h"
#include "render/texture_tables.h"

using namespace gfx;

class DeviceObjectsTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        // The base goes first because the calls below already use the inherited device.
        RecordingDeviceTest::SetUp();
        // 1366 is not a multiple of 8 while 768 is, so the sizes checked later show where rounding
        // takes place.
        ScreenWidth = 1366;
        ScreenHeight = 768;
        RenderTargetsEnabled = 1;
        RendererMode = 1;
        HdrMode = 1;
        HdrEnabled = 1;
        HalEmitters = 1;
        OcclusionQueries = 1;
        DepthTexD24X8 = 1;
        DepthTexDF24 = 0;
        // Set before the box vertex buffer is made, because its creation below takes this usage.
        VertexBufferUsage = USAGE_WRITEONLY | USAGE_DYNAMIC;
        VertexBufferLockFlags = LOCK_DISCARD;
        AdapterFormat = FMT_X8R8G8B8;
        RenderTargetTextures.clear();
        // 144 bytes hold 72 indices of 16 bits. The managed pool lets this buffer live through a
        // device reset, so InvalidateObjects leaves it alone and TearDown releases it.
        ASSERT_EQ(
            device->CreateIndexBuffer(144, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &QueryBoxIndexBuffer, nullptr),
            GFX_OK);
        // Eight corners of three floats: 8 x 12 = 96 bytes. Being in the default pool, it must be
        // released before a reset.
        ASSERT_EQ(
            device->CreateVertexBuffer(96, VertexBufferUsage, FVF_XYZ, POOL_DEFAULT, &QueryBoxVertexBuffer, nullptr),
            GFX_OK);
        // Both getters hand out a reference, which InvalidateObjects later gives back.
        device->GetRenderTarget(0, &BackBufferSurface);
        device->GetDepthStencilSurface(&DepthStencilSurface);
        // What device start-up counts for the objects it makes.
        VertexBufferObjectCount = 1;
        // The two surfaces counted next are the back buffer and the depth surface fetched above. A
        // wrong start here would keep the counters from reaching 0 after InvalidateObjects.
        TextureObjectCount = 0;
        SurfaceObjectCount = 2;
    }
    void TearDown() override
    {
        // Runs while the device still exists. A test that has already invalidated loses nothing,
        // since a second call releases nothing twice.
        InvalidateObjects();
        if (QueryBoxIndexBuffer)
            QueryBoxIndexBuffer->Release();
        // The pointer is a global and outlives this fixture, so it must not keep pointing at the
        // released buffer.
        QueryBoxIndexBuffer = nullptr;
        RecordingDeviceTest::TearDown();
    }
    // A null texture is recorded as a failure and yields a default description, so the test goes
    // on instead of crashing.
    static SurfaceDesc Desc(Texture* t)
    {
        SurfaceDesc d;
        EXPECT_NE(t, nullptr);
        if (t)
            t->GetLevelDesc(0, &d);
        return d;
    }
    static uint32_t Size(VertexBuffer* vb)
    {
        VertexBufferDesc d;
        EXPECT_NE(vb, nullptr);
        if (vb)
            vb->GetDesc(&d);
        return d.size;
    }
    // First pixel of a render-target texture, read back through the device.
    uint32_t FirstTexel(Texture* t)
    {
        // A default-pool render target is not locked directly: its top level is copied to a
        // system-memory surface of the same size and format, and that copy is read.
        Ref<Surface> level, copy;
        t->GetSurfaceLevel(0, level.put());
        const SurfaceDesc d = Desc(t);
        device->CreateOffscreenPlainSurface(d.width, d.height, d.format, POOL_SYSTEMMEM, copy.put(), nullptr);
        EXPECT_EQ(device->GetRenderTargetData(level.get(), copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        // The first four bytes come back as raw bits. For an R32F target they are the bits of a
        // float, which the caller has to copy into one.
        uint32_t v;
        std::memcpy(&v, lr.bits, 4);
        copy->UnlockRect();
        return v;
    }
};

TEST_F(DeviceObjectsTest, ShaderRendererWithHdrMakesEveryTargetAtItsSize)
{
    CreateMainObjects();
    EXPECT_FLOAT_EQ(RenderTargetWidth, 1366);
    EXPECT_FLOAT_EQ(ScreenToTargetU, 1);
    // 1366 is rounded down to a multiple of 8: 170 x 8 = 1360. 768 = 96 x 8 stays as it is.
    EXPECT_EQ(BloomWidth, 1360u);
    EXPECT_EQ(BloomHeight, 768u);
    // A quarter of the bloom size plus 2 texels: 1360 / 4 + 2 = 342 and 768 / 4 + 2 = 194.
    EXPECT_EQ(Desc(GlowQuarterA).width, 342u);
    EXPECT_EQ(Desc(GlowQuarterA).height, 194u);
    // An eighth, with nothing added: 1360 / 8 = 170.
    EXPECT_EQ(Desc(GlowEighth).width, 170u);
    EXPECT_EQ(Desc(SceneTargetB).format, FMT_G16R16F);
    EXPECT_EQ(Desc(SceneTargetA).usage, uint32_t(USAGE_RENDERTARGET));
    EXPECT_EQ(Desc(HdrSceneTarget).format, FMT_A16B16G16R16F);
    EXPECT_NE(SceneSurfaces[kSceneTargetD], nullptr);
    // D24X8 depth textures: a memoryless colour target and a sampled depth texture.
    EXPECT_EQ(Desc(ShadowColorTarget).format, FMT_NULL);
    EXPECT_EQ(Desc(ShadowDepthTarget).format, FMT_D24X8);
    EXPECT_EQ(Desc(ShadowDepthTarget).width, ShadowMapSize);
    SurfaceDesc cube;
    CubeShadowLookup[7]->GetLevelDesc(0, &cube);
    EXPECT_EQ(cube.width, 64u);
    CubeShadowLookup[0]->GetLevelDesc(0, &cube);
    EXPECT_EQ(cube.width, 512u);
    CubeShadowFaceData[3]->GetLevelDesc(0, &cube);
    EXPECT_EQ(cube.width, 1u);
    EXPECT_EQ(Desc(LuminanceChain[3]).width, 64u);
    EXPECT_EQ(Desc(LuminanceTargets[2]).format, FMT_R32F);
    EXPECT_EQ(LuminanceTargets[3], nullptr);
    EXPECT_NE(FrameTarget, nullptr);

    // Cleared targets: the scene targets to 0, the luminance targets to 0x80808080.
    EXPECT_EQ(FirstTexel(SceneTargetA), 0u);
    float lum;
    const uint32_t bits = FirstTexel(LuminanceTargets[0]);
    std::memcpy(&lum, &bits, 4);
    // Each channel of the clear colour is 0x80 = 128, which a float target stores as 128 / 255,
    // about 0.502.
    EXPECT_NEAR(lum, 128.0f / 255.0f, 1e-3);

    // This size belongs to HalEmitters = 1; with 0 the buffer has 524,288 bytes, as the restore
    // test shows.
    EXPECT_EQ(Size(ParticleVertexBuffer), 2359296u);
    EXPECT_EQ(Size(QuadCornerStream), 524288u);
    EXPECT_EQ(Size(BakeQuadBuffers[3]), 80u);
    // The pre-transformed screen quad and the corner streams.
    void* p;
    ScreenQuadTL->Lock(0, 0, &p, LOCK_READONLY);
    const float* q = static_cast<float*>(p);
    // Pre-transformed corners lie half a pixel up and left, so that texel centres meet pixel
    // centres: 768 - 0.5 = 767.5 and 1366 - 0.5 = 1365.5.
    EXPECT_FLOAT_EQ(q[0], -0.5f);
    EXPECT_FLOAT_EQ(q[1], 767.5f);
    EXPECT_FLOAT_EQ(q[12], 1365.5f);
    EXPECT_FLOAT_EQ(q[17], 0.0f);
    ScreenQuadTL->Unlock();
    InsetCornerStream->Lock(0, 0, &p, LOCK_READONLY);
    const float* inset = static_cast<float*>(p);
    // Eight floats make 32 bytes, so group 249 is the last one inside the first 250 x 32 = 8,000
    // bytes. Its value is 127 / 128.
    EXPECT_FLOAT_EQ(inset[249 * 8 + 0], 0.9921875f);
    EXPECT_FLOAT_EQ(inset[249 * 8 + 7], 0.9921875f);
    EXPECT_FLOAT_EQ(inset[250 * 8], 0.0f); // 8,000 of 8,192 bytes written
    InsetCornerStream->Unlock();
    // Occlusion: a query and the box indices.
    EXPECT_NE(OcclusionQuery, nullptr);
    EXPECT_EQ(OcclusionQueries, 1);
    QueryBoxIndexBuffer->Lock(0, 0, &p, LOCK_READONLY);
    const uint16_t* idx = static_cast<uint16_t*>(p);
    // A box has 12 triangles and so 36 indices; entry 35 is the last.
    EXPECT_EQ(idx[3], 3);
    EXPECT_EQ(idx[35], 2);
    QueryBoxIndexBuffer->Unlock();
}

// Builds three option sets in turn. InvalidateObjects between them empties the globals, so that a
// null pointer speaks for the current set and not for the one before.
TEST_F(DeviceObjectsTest, WhatExistsDependsOnTheOptions)
{
    // No render targets: buffers, corner streams and the query only; the target size stays.
    RenderTargetWidth = 123;
    RenderTargetsEnabled = 0;
    CreateMainObjects();
    // 123 matches no size the options would give, so finding it again proves that the width was
    // not written.
    EXPECT_FLOAT_EQ(RenderTargetWidth, 123);
    EXPECT_NE(QuadCornerStream, nullptr);
    EXPECT_NE(OcclusionQuery, nullptr);
    EXPECT_EQ(SceneTargetA, nullptr);
    EXPECT_EQ(FrameTarget, nullptr);
    EXPECT_EQ(ShadowColorTarget, nullptr);
    EXPECT_EQ(CubeShadowLookup[0], nullptr);
    InvalidateObjects();

    // Legacy renderer with HDR: the frame target and the luminance targets only.
    RenderTargetsEnabled = 1;
    RendererMode = 0;
    CreateMainObjects();
    EXPECT_EQ(SceneTargetA, nullptr);
    EXPECT_EQ(ShadowColorTarget, nullptr);
    EXPECT_EQ(GlowQuarterA, nullptr);
    EXPECT_EQ(CubeShadowLookup[0], nullptr);
    EXPECT_NE(FrameTarget, nullptr);
    // The luminance targets hang on the HDR options and not on RendererMode, unlike the glow and
    // scene targets above.
    EXPECT_NE(LuminanceTargets[0], nullptr);
    InvalidateObjects();

    // Neither depth-texture capability: R32F shadow colour and a separate depth surface.
    RendererMode = 1;
    // DepthTexDF24 is already 0 from SetUp, so clearing this one leaves no depth format that can
    // be sampled. Depth then goes into a colour texture, and the depth buffer is a plain surface.
    DepthTexD24X8 = 0;
    // HdrMode stays 1, so this switch alone is enough to leave the HDR targets out.
    HdrEnabled = 0;
    CreateMainObjects();
    EXPECT_EQ(Desc(ShadowColorTarget).format, FMT_R32F);
    EXPECT_EQ(ShadowDepthTarget, nullptr);
    ASSERT_NE(ShadowDepthSurface, nullptr);
    SurfaceDesc depth;
    ShadowDepthSurface->GetDesc(&depth);
    EXPECT_EQ(depth.format, FMT_D24X8);
    EXPECT_EQ(HdrSceneTarget, nullptr); // "hdr" off
    EXPECT_EQ(LuminanceTargets[0], nullptr);
}

TEST_F(DeviceObjectsTest, InvalidateReleasesEverythingSoTheDeviceCanResetAndRestoreRebuilds)
{
    CreateMainObjects();
    // After the loss the device reports that it is ready for Reset, but it accepts one only when
    // the default-pool objects are gone.
    device->SimulateDeviceLoss();
    ASSERT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);
    InvalidateObjects();
    for (Texture* t : SceneTextures)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(FrameTarget, nullptr);
    EXPECT_EQ(BackBufferSurface, nullptr);
    EXPECT_EQ(OcclusionQuery, nullptr);
    EXPECT_EQ(QueryBoxVertexBuffer, nullptr);
    // Zero in all three counters means that each counted creation was matched by a release,
    // including the three objects SetUp counted by hand.
    EXPECT_EQ(VertexBufferObjectCount, 0);
    EXPECT_EQ(TextureObjectCount, 0);
    EXPECT_EQ(SurfaceObjectCount, 0);
    InvalidateObjects(); // nothing is released twice
    EXPECT_EQ(TextureObjectCount, 0);
    PresentParameters pp;
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    ASSERT_EQ(device->Reset(&pp), GFX_OK); // refused if any default-pool object were left

    HalEmitters = 0; // takes effect with the re-creation
    RestoreObjects();
    EXPECT_EQ(Size(ParticleVertexBuffer), 524288u);
    EXPECT_NE(SceneTargetA, nullptr);
    // The surfaces held before the reset were released, so RestoreObjects has to fetch both anew.
    // It also rebuilds the box vertex buffer, checked below.
    EXPECT_NE(BackBufferSurface, nullptr);
    EXPECT_NE(DepthStencilSurface, nullptr);
    EXPECT_EQ(Size(QueryBoxVertexBuffer), 96u);
    // Point mip filtering and clamping are not Direct3D 9's default sampler states, so these
    // values show that RestoreObjects sets them.
    EXPECT_EQ(Sampler(3, SAMP_MIPFILTER), uint32_t(TEXF_POINT));
    EXPECT_EQ(Sampler(1, SAMP_ADDRESSU), uint32_t(TADDRESS_CLAMP));
    EXPECT_EQ(Sampler(1, SAMP_MIPFILTER), uint32_t(TEXF_NONE));
    // The managed box indices survived the reset.
    void* p;
    QueryBoxIndexBuffer->Lock(0, 0, &p, LOCK_READONLY);
    EXPECT_EQ(static_cast<uint16_t*>(p)[4], 1);
    QueryBoxIndexBuffer->Unlock();

    // A second round trip works the same way.
    device->SimulateDeviceLoss();
    // This Reset succeeds only if InvalidateObjects also finds and releases all that
    // RestoreObjects made.
    InvalidateObjects();
    EXPECT_EQ(device->Reset(&pp), GFX_OK);
    RestoreObjects();
}

TEST_F(DeviceObjectsTest, ClearAndFillKeepTheCallersTargets)
{
    Ref<Texture> target;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, target.put(), nullptr), GFX_OK);
    ClearRenderTexture(target.get(), 0xFF112233);
    EXPECT_EQ(FirstTexel(target.get()), 0xFF112233u);
    // The helpers have to bind the texture in order to clear it; finding the back buffer and depth
    // surface bound shows that they were put back.
    Ref<Surface> rt, ds;
    device->GetRenderTarget(0, rt.put());
    device->GetDepthStencilSurface(ds.put());
    EXPECT_EQ(rt.get(), BackBufferSurface);
    EXPECT_EQ(ds.get(), DepthStencilSurface);

    // Emptied first, so that a line in the recorder could only come from the two null calls.
    recorder->Clear();
    FillRenderTexture(nullptr, 1, 1, 1, 1); // reported, no state touched
    ClearRenderTexture(nullptr, 0);
    EXPECT_TRUE(recorder->Lines().empty());

    // The colour travels in pixel shader constant 0. Four different values would show up swapped
    // components: c0[1] must be the second one, 0.5.
    FillRenderTexture(target.get(), 0.25f, 0.5f, 0.75f, 1.0f);
    float c0[4];
    device->GetPixelShaderConstantF(0, c0, 1);
    EXPECT_FLOAT_EQ(c0[1], 0.5f);
    // Depth testing, depth writing and the pixel shader must be back to normal here, or the next
    // draw of the caller would inherit the fill's state.
    EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
    Ref<PixelShader> ps;
    device->GetPixelShader(ps.put());
    EXPECT_EQ(ps.get(), nullptr);
    Ref<Surface> after;
    device->GetRenderTarget(0, after.put());
    EXPECT_EQ(after.get(), BackBufferSurface);
}
