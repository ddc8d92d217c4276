/*
 * Exercises the gfx device interface through the Recording backend, checking result codes, state
 * read back, pixels seen through locks, and the draws and call lines the recorder keeps. Each test
 * starts from a fresh 64x32 device built by the fixture, so states and draw counts never carry
 * over from one test to the next. Resources are reached by lock and unlock pairs, render targets
 * by copying them to a system-memory surface first. Later tests cover lifetime rules: device loss
 * and reset, resources outliving the device, and a second thread working on textures during draws.
 */
#include "platform/gfx/device.h"
#include "platform/gfx/recording.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace gfx;

namespace {

// The adapter is declared before the device, so member destruction releases the device first. The
// recorder is a plain pointer obtained from the device and owns nothing.
struct RecordingFixture : ::testing::Test {
    void SetUp() override
    {
        adapter = Ref<Adapter>(CreateAdapter(Backend::Recording));
        // A fatal assertion in SetUp makes gtest skip the test body, which is why the tests use
        // the device and recorder without null checks.
        ASSERT_TRUE(adapter);
        PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 32;
        // The multithreaded flag is needed by the test that creates and locks textures on a second
        // thread while this one draws.
        ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_MULTITHREADED, &pp, device.put()), GFX_OK);
        recorder = GetRecorder(device.get());
        ASSERT_NE(recorder, nullptr);
    }
    Ref<Adapter> adapter;
    Ref<Device> device;
    Recorder* recorder = nullptr;
};

uint32_t Pixel(Surface* s, int x, int y)
{
    // Expects a format of four bytes per pixel and coordinates inside the surface. Rows are
    // stepped by the reported pitch, not by width: with a pitch of 32, pixel (7, 3) lies at 3 * 32
    // + 7 * 4 = byte 124. EXPECT is used because ASSERT cannot return from a function that yields
    // a value.
    LockedRect lr;
    EXPECT_EQ(s->LockRect(&lr, nullptr, LOCK_READONLY), GFX_OK);
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
    s->UnlockRect();
    return v;
}

} // namespace

TEST_F(RecordingFixture, DefaultStatesAreTheDocumentedOnes)
{
    uint32_t v = 0;
    struct Case {
        RenderStateType state;
        uint32_t value;
    } cases[] = { { RS_ZENABLE, ZB_TRUE }, { RS_CULLMODE, CULL_CCW }, { RS_ZFUNC, CMP_LESSEQUAL },
        { RS_SRCBLEND, BLEND_ONE }, { RS_DESTBLEND, BLEND_ZERO }, { RS_ALPHAFUNC, CMP_ALWAYS }, { RS_LIGHTING, 1 },
        { RS_TEXTUREFACTOR, 0xFFFFFFFF }, { RS_COLORWRITEENABLE, 0xF }, { RS_FILLMODE, FILL_SOLID } };
    for (const Case& c : cases) {
        ASSERT_EQ(device->GetRenderState(c.state, &v), GFX_OK);
        // The state number goes into the message because a failure on this line would not
        // otherwise tell which entry of the table was wrong.
        EXPECT_EQ(v, c.value) << "state " << c.state;
    }
    device->GetTextureStageState(0, TSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(TOP_MODULATE));
    // Stage 0 modulates and stage 1 is disabled, so only one texture stage takes part until the
    // caller enables more. Each stage's coordinate index starts as its own number, sampled here
    // with stage 3.
    device->GetTextureStageState(1, TSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(TOP_DISABLE));
    device->GetTextureStageState(3, TSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    device->GetSamplerState(0, SAMP_ADDRESSU, &v);
    EXPECT_EQ(v, uint32_t(TADDRESS_WRAP));
    Viewport vp;
    device->GetViewport(&vp);
    // The viewport starts out covering the whole back buffer, whose size was chosen in SetUp.
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.height, 32u);
    EXPECT_EQ(device->SetRenderState(RenderStateType(300), 1), GFXERR_INVALIDCALL);
    // Both calls pass a null texture, so it is the index 8 that is refused, not the unbinding.
    EXPECT_EQ(device->SetTexture(8, nullptr), GFXERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(kVertexSampler0, nullptr), GFX_OK);
}

TEST_F(RecordingFixture, TextureLevelsLockAndDescribe)
{
    Ref<Texture> tex;
    // A level count of 0 asks for the full mip chain. The longer side decides its length: 64, 32,
    // 16, 8, 4, 2, 1 gives seven levels, with the shorter side held at 1 once it gets there.
    ASSERT_EQ(device->CreateTexture(64, 16, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, tex.put(), nullptr), GFX_OK);
    EXPECT_EQ(tex->GetLevelCount(), 7u);
    SurfaceDesc desc;
    // Each level halves both sides, so level 2 of 64x16 is 16x4. Valid levels run from 0 to 6,
    // which makes 7 the first one refused.
    ASSERT_EQ(tex->GetLevelDesc(2, &desc), GFX_OK);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.height, 4u);
    EXPECT_EQ(tex->GetLevelDesc(7, &desc), GFXERR_INVALIDCALL);

    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), GFX_OK);
    // The pitch is in bytes: 64 pixels of 4 bytes each.
    EXPECT_EQ(lr.pitch, 256);
    static_cast<uint32_t*>(lr.bits)[0] = 0xFF112233;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), GFXERR_INVALIDCALL); // already locked
    EXPECT_EQ(tex->UnlockRect(0), GFX_OK);
    EXPECT_EQ(tex->UnlockRect(0), GFXERR_INVALIDCALL);

    // The level surface is the same object every time and shares the texture's pixels.
    Ref<Surface> s0, s0again;
    ASSERT_EQ(tex->GetSurfaceLevel(0, s0.put()), GFX_OK);
    ASSERT_EQ(tex->GetSurfaceLevel(0, s0again.put()), GFX_OK);
    EXPECT_EQ(s0.get(), s0again.get());
    EXPECT_EQ(Pixel(s0.get(), 0, 0), 0xFF112233u);

    // The rectangle begins inside the level but reaches past its width of 64. Partial overlap is
    // refused, not clipped.
    Rect outside { 60, 0, 70, 4 };
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), GFXERR_INVALIDCALL);

    // Render targets cannot be locked.
    Ref<Texture> rt;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, rt.put(), nullptr), GFX_OK);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), GFXERR_INVALIDCALL);
    // The same request succeeded just above with the default pool, so the managed pool alone is
    // the reason for refusal.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_MANAGED, rt.put(), nullptr),
        GFXERR_INVALIDCALL);
}

TEST_F(RecordingFixture, CubeAndVolumeTexturesAndBuffers)
{
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, 0, FMT_G16R16, POOL_MANAGED, cube.put(), nullptr), GFX_OK);
    Ref<Surface> face;
    ASSERT_EQ(cube->GetCubeMapSurface(CUBEMAP_FACE_NEGATIVE_Z, 0, face.put()), GFX_OK);
    // A cube has six faces numbered from 0, so 6 is the first invalid one.
    EXPECT_EQ(cube->GetCubeMapSurface(CubeFace(6), 0, face.put()), GFXERR_INVALIDCALL);

    Ref<VolumeTexture> vol;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, vol.put(), nullptr), GFX_OK);
    LockedBox box;
    ASSERT_EQ(vol->LockBox(0, &box, nullptr, 0), GFX_OK);
    // A row is 4 texels of 4 bytes, 16 in all, and a slice is 4 such rows, 64 bytes.
    EXPECT_EQ(box.rowPitch, 16);
    EXPECT_EQ(box.slicePitch, 64);
    EXPECT_EQ(vol->UnlockBox(0), GFX_OK);

    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(96, USAGE_WRITEONLY, 0, POOL_DEFAULT, vb.put(), nullptr), GFX_OK);
    void* p = nullptr;
    // Offset 90 plus 16 bytes ends at 106 in a buffer of 96. The refused lock must also leave the
    // caller's pointer untouched.
    EXPECT_EQ(vb->Lock(90, 16, &p, 0), GFXERR_INVALIDCALL); // past the end
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(vb->Lock(0, 0, &p, LOCK_DISCARD), GFX_OK);
    EXPECT_EQ(vb->Unlock(), GFX_OK);
    EXPECT_EQ(vb->Unlock(), GFXERR_INVALIDCALL);

    Ref<IndexBuffer> ib;
    // Only the format differs from the next call: a colour format cannot describe indices.
    EXPECT_EQ(device->CreateIndexBuffer(144, 0, FMT_A8R8G8B8, POOL_MANAGED, ib.put(), nullptr), GFXERR_INVALIDCALL);
    ASSERT_EQ(device->CreateIndexBuffer(144, 0, FMT_INDEX32, POOL_MANAGED, ib.put(), nullptr), GFX_OK);
    IndexBufferDesc idesc;
    ib->GetDesc(&idesc);
    EXPECT_EQ(idesc.format, FMT_INDEX32);
    EXPECT_EQ(idesc.size, 144u);
}

TEST_F(RecordingFixture, ClearWritesTheBoundTargetAndReadsBack)
{
    Ref<Texture> rt;
    ASSERT_EQ(
        device->CreateTexture(8, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, rt.put(), nullptr), GFX_OK);
    Ref<Surface> level0, old, copy;
    rt->GetSurfaceLevel(0, level0.put());
    // The original target is kept so that it can be bound again at the end.
    device->GetRenderTarget(0, old.put());
    ASSERT_EQ(device->SetRenderTarget(0, level0.get()), GFX_OK);
    // Null is accepted for the depth surface but refused for render target 0 further down: a
    // device may run without depth, but not without its first target.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), GFX_OK);
    EXPECT_EQ(device->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), GFXERR_INVALIDCALL); // no depth surface
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0x80808080, 1.0f, 0), GFX_OK);
    // Render targets cannot be locked, so the pixels are copied to a system-memory surface of the
    // same size and format, which Pixel can lock.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, FMT_A8R8G8B8, POOL_SYSTEMMEM, copy.put(), nullptr), GFX_OK);
    ASSERT_EQ(device->GetRenderTargetData(level0.get(), copy.get()), GFX_OK);
    // This is the last pixel of the 8x4 surface, so the clear and the copy must both have reached
    // the far corner.
    EXPECT_EQ(Pixel(copy.get(), 7, 3), 0x80808080u);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), GFXERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, old.get()), GFX_OK);
}

TEST_F(RecordingFixture, DrawSnapshotsStatesAndVertices)
{
    // Each vertex is x, y, z, rhw, u, v: six floats, 24 bytes, matching both the vertex format set
    // below and the stride passed to the draws.
    const float quad[4][6]
        = { { 0, 0, 0, 0.5f, 0, 0 }, { 8, 0, 0, 0.5f, 1, 0 }, { 8, 8, 0, 0.5f, 1, 1 }, { 0, 8, 0, 0.5f, 0, 1 } };
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    device->SetRenderState(RS_ALPHATESTENABLE, 1);
    // A fan needs two vertices more than it has triangles, so 2 primitives read all 4 vertices.
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 24), GFX_OK);
    ASSERT_EQ(recorder->DrawCount(), 1u);
    const RecordedDraw d = recorder->Draws()[0];
    EXPECT_EQ(d.type, PT_TRIANGLEFAN);
    EXPECT_EQ(d.vertexCount, 4u);
    EXPECT_EQ(d.fvf, uint32_t(FVF_XYZRHW | FVF_TEX1));
    EXPECT_EQ(d.renderStates[RS_ALPHATESTENABLE], 1u);
    // The arguments are the vertex and the float within it: float 0 of vertex 2 is its x, 8, and
    // float 5 of vertex 3 is its v, 1.
    EXPECT_FLOAT_EQ(d.VertexFloat(2, 0), 8.0f);
    EXPECT_FLOAT_EQ(d.VertexFloat(3, 5), 1.0f);

    // Draw-time checks: no stream, indices out of range.
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), GFXERR_INVALIDCALL);
    // The draw declares 4 vertices, so 3 is the highest usable index and 9 must be refused.
    const uint16_t bad[3] = { 0, 1, 9 };
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 1, bad, FMT_INDEX16, quad, 24), GFXERR_INVALIDCALL);
    Ref<VertexBuffer> vb;
    device->CreateVertexBuffer(48, 0, 0, POOL_MANAGED, vb.put(), nullptr);
    // 48 bytes at a stride of 24 hold two vertices: too few for a triangle, exactly enough for one
    // line.
    device->SetStreamSource(0, vb.get(), 0, 24);
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), GFXERR_INVALIDCALL); // needs 72 bytes
    EXPECT_EQ(device->DrawPrimitive(PT_LINELIST, 0, 1), GFX_OK);
    // Refused draws leave no record: of the five attempted, only the fan and the line count.
    EXPECT_EQ(recorder->DrawCount(), 2u);
}

TEST_F(RecordingFixture, ResetNeedsEveryDefaultPoolObjectReleased)
{
    // The buffers differ only in pool, which decides whether one blocks a reset or lives through
    // it.
    Ref<VertexBuffer> defaultVb, managedVb;
    device->CreateVertexBuffer(64, 0, 0, POOL_DEFAULT, defaultVb.put(), nullptr);
    device->CreateVertexBuffer(64, 0, 0, POOL_MANAGED, managedVb.put(), nullptr);
    void* p;
    // Offset 0 with size 0 locks the whole buffer, so all 64 bytes may be written.
    managedVb->Lock(0, 0, &p, 0);
    std::memset(p, 0x5A, 64);
    managedVb->Unlock();

    // The argument matches the single poll that still answers "lost" before the device reports
    // that it can be reset. Present keeps failing in both phases.
    device->SimulateDeviceLoss(1);
    EXPECT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), GFXERR_DEVICELOST);

    PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 32;
    EXPECT_EQ(device->Reset(&pp), GFXERR_INVALIDCALL); // the default-pool buffer is still held
    Ref<Surface> back;
    device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, back.put());
    // The two blocking references are dropped one at a time, so each refusal can be traced to a
    // single holder. A refused Reset can simply be tried again.
    defaultVb.reset();
    EXPECT_EQ(device->Reset(&pp), GFXERR_INVALIDCALL); // so is the back buffer
    back.reset();
    EXPECT_EQ(device->Reset(&pp), GFX_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), GFX_OK);

    // Managed contents survive.
    ASSERT_EQ(managedVb->Lock(0, 0, &p, LOCK_READONLY), GFX_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[63], 0x5A);
    managedVb->Unlock();
}

TEST_F(RecordingFixture, QueriesAnswerAfterIssueAndFailWhileLost)
{
    // A null output pointer only asks whether the query type is supported; no object is created.
    EXPECT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, nullptr), GFX_OK);
    EXPECT_EQ(device->CreateQuery(QUERYTYPE_VCACHE, nullptr), GFXERR_NOTAVAILABLE);
    Ref<Query> q;
    ASSERT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, q.put()), GFX_OK);
    uint32_t pixels = 99;
    EXPECT_EQ(q->GetData(&pixels, 4, GETDATA_FLUSH), GFXERR_INVALIDCALL); // never issued
    // Once the begin and end pair is issued, a single flushing read gets the answer, with no
    // polling loop.
    q->Issue(ISSUE_BEGIN);
    q->Issue(ISSUE_END);
    EXPECT_EQ(q->GetData(&pixels, 4, GETDATA_FLUSH), GFX_OK);
    device->SimulateDeviceLoss();
    // The same read succeeded a moment ago, so the loss alone turns a finished query into a
    // failure.
    EXPECT_EQ(q->GetData(&pixels, 4, GETDATA_FLUSH), GFXERR_DEVICELOST);
}

TEST_F(RecordingFixture, ObjectsOutliveTheirDeviceSafely)
{
    Ref<Texture> tex;
    device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, tex.put(), nullptr);
    // The texture is still bound when the device goes, so teardown must let go of the binding
    // while the test's own reference keeps the object alive.
    device->SetTexture(0, tex.get());
    device.reset(); // the device goes first; the texture must still release cleanly
    LockedRect lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), GFX_OK);
    tex->UnlockRect(0);
    Ref<Device> none;
    // Any failure code will do; what matters is that a texture without a device does not claim to
    // have one.
    EXPECT_NE(tex->GetDevice(none.put()), GFX_OK);
}

TEST_F(RecordingFixture, ResourcesAreWrittenFromAnotherThreadWhileTheDeviceDraws)
{
    Ref<Texture> tex;
    device->CreateTexture(64, 64, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, tex.put(), nullptr);
    const float quad[4][6] = {};
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    device->SetTexture(0, tex.get());
    // The lambda captures the device and texture by reference, so the thread must be joined before
    // they go out of scope. Its textures are created and released on this thread, while the main
    // thread draws with the shared one bound.
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            Ref<Texture> t;
            device->CreateTexture(16, 16, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, t.put(), nullptr);
            LockedRect lr;
            if (tex->LockRect(0, &lr, nullptr, 0) == GFX_OK) {
                // 64 * 4 bytes is exactly the first row of the bound texture, and i stays below
                // 200, so it fits in a byte.
                std::memset(lr.bits, i, 64 * 4);
                tex->UnlockRect(0);
            }
        }
    });
    for (int i = 0; i < 200; ++i)
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 24);
    loader.join();
    EXPECT_EQ(recorder->DrawCount(), 200u);
}

TEST_F(RecordingFixture, VertexBoolRegistersKeepTheirSwitchesAndAreLogged)
{
    const int32_t set[3] = { 1, 0, 7 };
    ASSERT_EQ(device->SetVertexShaderConstantB(2, set, 3), GFX_OK);
    // The -1 filling makes any entry the getter fails to write stand out.
    int32_t got[5] = { -1, -1, -1, -1, -1 };
    ASSERT_EQ(device->GetVertexShaderConstantB(1, got, 5), GFX_OK);
    // Registers 1 to 5 are read, while only 2 to 4 were set. The 7 comes back as 1, since a switch
    // holds just on or off, and the neighbours keep their initial 0.
    EXPECT_EQ(std::vector<int32_t>(got, got + 5), (std::vector<int32_t> { 0, 1, 0, 1, 0 }));
    const auto lines = recorder->Lines();
    ASSERT_FALSE(lines.empty());
    // The line holds the first register, the count, and one digit per switch after the 7 has
    // become 1.
    EXPECT_EQ(lines.back(), "SetVertexShaderConstantB 2 3 101");
    // Past the sixteen registers, or without data: refused, nothing changed.
    EXPECT_EQ(device->SetVertexShaderConstantB(15, set, 2), GFXERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShaderConstantB(0, nullptr, 1), GFXERR_INVALIDCALL);
    EXPECT_EQ(device->GetVertexShaderConstantB(14, got, 3), GFXERR_INVALIDCALL);
    // The refused write began at this register with a 1, so a 0 here shows that the range is
    // checked before anything is stored.
    ASSERT_EQ(device->GetVertexShaderConstantB(15, got, 1), GFX_OK);
    EXPECT_EQ(got[0], 0);
}
