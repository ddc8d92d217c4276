// Pixels drawn through the OpenGL back end (offscreen, software rasteriser).

#include "gl_test_device.h"
#include "platform/gfx/device.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace gfx;

namespace {

// The member order is the memory layout that FVF_XYZRHW | FVF_TEX1 describes: four position
// floats, then one pair of texture coordinates, 24 bytes in all. The draws pass sizeof(TlVertex)
// as the stride, so a member added here needs a matching format flag.
struct TlVertex {
    float x, y, z, rhw, u, v;
};

// A pre-transformed quad from the corner (-0.5, -0.5) to (right, bottom), texture coordinates 0 to 1.
std::array<TlVertex, 4> CornerQuad(float right, float bottom)
{
    // The corners run round the quad, as a triangle fan needs: two primitives use vertices 0-1-2
    // and 0-2-3. With pixel centres on whole coordinates, a right edge of 15.5 covers columns 0 to
    // 15, so an edge at n - 0.5 gives exactly n pixels.
    return { { { -0.5f, -0.5f, 0, 1, 0, 0 }, { right, -0.5f, 0, 1, 1, 0 }, { right, bottom, 0, 1, 1, 1 },
        { -0.5f, bottom, 0, 1, 0, 1 } } };
}

// The helpers leave the states, textures and shaders they set on the device in place. A test that
// goes on drawing after one of them has to set whatever it wants different.
struct GlFixture : testing_support::GlTestDevice {
    // The target cleared to black, the corner quad up to (right, bottom) drawn over it with `texture` at stage 0
    // and every depth passing, and the target read back.
    std::vector<uint32_t> DrawTexturedCornerQuad(Texture* texture, float right, float bottom)
    {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetTexture(0, texture);
        // The quad lies at z = 0. Letting every depth pass makes the result depend on the texture
        // and the covered area alone, whatever the test left in the depth buffer.
        device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        const std::array<TlVertex, 4> quad = CornerQuad(right, bottom);
        device->BeginScene();
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex));
        device->EndScene();
        // The read-back takes whatever is bound as target 0, so a caller that rendered elsewhere
        // must bind the surface it wants to see before calling this.
        return ReadTarget();
    }
    // A pixel shader writing `colours[0..3]` to target 0 and `colours[4..7]` to target 1, set on the device.
    Ref<PixelShader> UseTwoColourShader(const float (&colours)[8])
    {
        // The caller keeps the returned reference while the shader is set and takes the shader off
        // the device with SetPixelShader(nullptr) when done.
        Ref<PixelShader> ps;
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which compiles only in
        // a void function, and this one returns a reference. MakeTexture and Counted use EXPECT
        // for the same reason.
        EXPECT_EQ(device->CreatePixelShader("uniform vec4 ps_c[224];\nout vec4 fragColor0;\nout vec4 fragColor1;\n"
                                            "void main() { fragColor0 = ps_c[0]; fragColor1 = ps_c[1]; }\n",
                      ps.put()),
            GFX_OK);
        // The count is in registers of four floats, not in floats: 2 registers from 0 load
        // colours[0..3] into ps_c[0] and colours[4..7] into ps_c[1].
        device->SetPixelShaderConstantF(0, colours, 2);
        device->SetPixelShader(ps.get());
        return ps;
    }
    // What an occlusion query counted, once it has its result.
    static uint32_t Counted(Query* q)
    {
        uint32_t samples = 0;
        Result r;
        // GFX_S_FALSE means the result is not ready yet, so the loop polls, asking for a flush
        // each time so that the pending commands get to run. Any other result ends the loop, an
        // error included, which the check after it then reports. The query must have been issued
        // with ISSUE_END before.
        while ((r = q->GetData(&samples, 4, GETDATA_FLUSH)) == GFX_S_FALSE) { }
        EXPECT_EQ(r, GFX_OK);
        return samples;
    }
    // Creates a one-level managed texture and fills it by calling texel(x, y) for each texel, row
    // 0 first. The callback is a plain function pointer, so only lambdas without captures can be
    // passed.
    Ref<Texture> MakeTexture(uint32_t w, uint32_t h, uint32_t (*texel)(uint32_t, uint32_t))
    {
        Ref<Texture> t;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.put(), nullptr), GFX_OK);
        LockedRect lr;
        t->LockRect(0, &lr, nullptr, 0);
        // Rows are stepped in bytes by the pitch the lock returned, not by w * 4, because a row
        // may be padded. The cast to uint32_t comes after the row offset is added; casting first
        // would multiply the offset by four.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = texel(x, y);
        t->UnlockRect(0);
        return t;
    }
};

// The tolerance leaves room for rounding. Half of full intensity, for example, is 127.5, which may
// end up as 0x7F or 0x80. Colours that must come through unchanged are mostly compared with
// EXPECT_EQ instead.
bool Near(uint32_t a, uint32_t b, int tolerance = 3)
{
    return testing_support::NearColor(a, b, tolerance);
}

} // namespace

// A clear without rectangles is bounded by the viewport in force when it is called, so the same
// call fills the whole target first and only a small rectangle afterwards.
TEST_F(GlFixture, ClearFillsTheViewportOnly)
{
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), GFX_OK);
    // Origin (8, 16) and size 8 x 4 give columns 8 to 15 and rows 16 to 19. The checks below take
    // the first and last pixel inside, then one step past the right, bottom and left edges.
    Viewport vp { 8, 16, 8, 4, 0.0f, 1.0f };
    device->SetViewport(&vp);
    ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF3366CC, 1.0f, 0), GFX_OK);
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 8, 16), 0xFF3366CCu); // top-left of the viewport: rows count from the top
    EXPECT_EQ(At(px, 15, 19), 0xFF3366CCu);
    EXPECT_EQ(At(px, 16, 19), 0xFF000000u);
    EXPECT_EQ(At(px, 8, 20), 0xFF000000u);
    EXPECT_EQ(At(px, 7, 16), 0xFF000000u);
}

TEST_F(GlFixture, PretransformedQuadCoversExactPixelsWithTexelCentres)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // 4x4 texture: each texel a distinct colour, so any half-texel shift shows.
    auto tex = MakeTexture(4, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 60u << 16) | (y * 60u << 8); });
    device->SetTexture(0, tex.get());
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // A quad of 8x8 pixels at (10, 20): the device's pixel centres sit on whole coordinates, so
    // the edges at -0.5 cover pixels 10..17 exactly.
    const TlVertex quad[4] = { { 9.5f, 19.5f, 0, 1, 0, 0 }, { 17.5f, 19.5f, 0, 1, 1, 0 }, { 17.5f, 27.5f, 0, 1, 1, 1 },
        { 9.5f, 27.5f, 0, 1, 0, 1 } };
    ASSERT_EQ(device->BeginScene(), GFX_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(TlVertex)), GFX_OK);
    device->EndScene();
    const auto px = ReadTarget();
    // One pixel beyond each of the four edges must still be black. A rasteriser offset of half a
    // pixel would spill into one of these or leave a covered edge pixel empty.
    EXPECT_EQ(At(px, 9, 20), 0xFF000000u);
    EXPECT_EQ(At(px, 18, 20), 0xFF000000u);
    EXPECT_EQ(At(px, 10, 19), 0xFF000000u);
    EXPECT_EQ(At(px, 10, 28), 0xFF000000u);
    // Four texels over eight pixels. Pixel 10 is sampled at u = (10 - 9.5) / 8 = 0.0625, which is
    // 0.25 texels, so texel 0. Pixel 17 is at 7.5 / 8 = 0.9375, which is 3.75, so texel 3, whose
    // red is 3 * 60 = 180 = 0xB4.
    EXPECT_TRUE(Near(At(px, 10, 20), 0xFF000000u)) << std::hex << At(px, 10, 20); // texel (0,0)
    EXPECT_TRUE(Near(At(px, 17, 20), 0xFFB40000u)) << std::hex << At(px, 17, 20); // texel (3,0)
    EXPECT_TRUE(Near(At(px, 10, 27), 0xFF00B400u)) << std::hex << At(px, 10, 27); // texel (0,3)
    EXPECT_TRUE(Near(At(px, 17, 27), 0xFFB4B400u)) << std::hex << At(px, 17, 27);
}

TEST_F(GlFixture, SpriteWithAlphaTestAndBlending)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0); // blue
    // Left half: alpha 0x40 (fails the test at 0x80); right half: alpha 0xC0 (passes, blends).
    auto tex = MakeTexture(8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0x40FF0000u : 0xC0FF0000u; });
    device->SetTexture(0, tex.get());
    // Point sampling keeps the border between the two alpha values sharp. A linear filter would
    // mix 0x40 and 0xC0 around the middle, and some pixels there would get an alpha that neither
    // half has.
    device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetRenderState(RS_ALPHATESTENABLE, 1);
    device->SetRenderState(RS_ALPHAREF, 0x80);
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    // The blend is source * a + target * (1 - a). With a = 0xC0 / 0xFF = 0.753, red becomes 255 *
    // 0.753 = 192 = 0xC0 and the blue already there 255 * 0.247 = 63 = 0x3F.
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // A white factor makes both modulate stages multiply by one, so colour and alpha reach the
    // alpha test and the blend just as the texture holds them.
    device->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFF);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // All four corners carry the same rhw of 0.5. Equal values keep the texture coordinates linear
    // across the quad, and the positions must not be scaled by it: the quad still covers pixels 0
    // to 15, as the untouched pixel at column 20 confirms.
    const TlVertex quad[4] = { { -0.5f, -0.5f, 0, 0.5f, 0, 0 }, { 15.5f, -0.5f, 0, 0.5f, 1, 0 },
        { 15.5f, 15.5f, 0, 0.5f, 1, 1 }, { -0.5f, 15.5f, 0, 0.5f, 0, 1 } };
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(TlVertex)), GFX_OK);
    device->EndScene();
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 2, 8), 0xFF0000FFu) << std::hex << At(px, 2, 8); // discarded by the alpha test
    // 0.75 red over blue: r = 0xC0, b = 0x3F.
    EXPECT_TRUE(Near(At(px, 12, 8) & 0x00FFFFFF, 0x00C0003Fu)) << std::hex << At(px, 12, 8);
    EXPECT_EQ(At(px, 20, 8), 0xFF0000FFu);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

// Three triangles over the same upper left half of the screen, of which only the first may show.
// No matrices are set, so the positions act directly as clip-space coordinates.
TEST_F(GlFixture, TransformedTrianglesCullAndDepthTestLikeTheOriginal)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    struct V {
        float x, y, z;
        uint32_t c;
    };
    // Clockwise on screen (y up in clip space): kept by the default CULL_CCW.
    const V cw[3] = { { -1, 1, 0.5f, 0xFFFF0000 }, { 1, 1, 0.5f, 0xFFFF0000 }, { -1, -1, 0.5f, 0xFFFF0000 } };
    // Counter-clockwise, nearer: culled.
    const V ccw[3] = { { -1, 1, 0.2f, 0xFF00FF00 }, { -1, -1, 0.2f, 0xFF00FF00 }, { 1, 1, 0.2f, 0xFF00FF00 } };
    // Clockwise but farther: fails the depth test.
    const V far[3] = { { -1, 1, 0.9f, 0xFF0000FF }, { 1, 1, 0.9f, 0xFF0000FF }, { -1, -1, 0.9f, 0xFF0000FF } };
    // The order matters. Red goes first so that its depth of 0.5 is in the buffer: green at 0.2
    // would then overwrite it if culling let it through, and blue at 0.9 would overwrite it if the
    // depth test did.
    device->BeginScene();
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, cw, sizeof(V));
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(V));
    device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, far, sizeof(V));
    device->EndScene();
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 4, 4), 0xFFFF0000u) << std::hex << At(px, 4, 4); // top-left corner: red
    EXPECT_EQ(At(px, 60, 60), 0xFF000000u); // bottom-right: untouched
}

TEST_F(GlFixture, RenderToTextureThenSampleIt)
{
    Ref<Texture> target;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, target.put(), nullptr),
        GFX_OK);
    Ref<Surface> level0, back;
    target->GetSurfaceLevel(0, level0.put());
    // The back buffer's surface is fetched before it is replaced, since it is needed to put it
    // back afterwards.
    device->GetRenderTarget(0, back.put());
    device->SetRenderTarget(0, level0.get());
    device->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // The texture has to leave the render target slot before it is sampled, and the helper below
    // both draws to and reads from whatever is bound there.
    device->SetRenderTarget(0, back.get());
    // The quad covers pixels 0 to 7 each way, so (3, 3) shows the green that was cleared into the
    // texture and (9, 3) the black the helper cleared the back buffer to.
    const auto px = DrawTexturedCornerQuad(target.get(), 7.5f, 7.5f);
    EXPECT_EQ(At(px, 3, 3), 0xFF00FF00u) << std::hex << At(px, 3, 3);
    EXPECT_EQ(At(px, 9, 3), 0xFF000000u);
}

// The quad up to 9.5 covers 10 x 10 pixels and every depth passes, so the query must count 100. A
// different number means either a coverage error or draws from outside the begin and end pair
// being counted.
TEST_F(GlFixture, OcclusionQueryCountsDrawnPixels)
{
    Ref<Query> q;
    ASSERT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, q.put()), GFX_OK);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    const std::array<TlVertex, 4> quad = CornerQuad(9.5f, 9.5f);
    device->BeginScene();
    q->Issue(ISSUE_BEGIN);
    device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex));
    q->Issue(ISSUE_END);
    device->EndScene();
    EXPECT_EQ(Counted(q.get()), 100u);
}

// A draw that writes no colour counts only for the depth and the occlusion query; its alpha test still decides
// which pixels those are (left half of the texture fails it), and without the test every pixel counts.
TEST_F(GlFixture, ADrawWithoutColourWritesKeepsItsAlphaTest)
{
    // Eight texels over sixteen pixels, two pixels each: the columns with alpha 0x40 land on
    // pixels 0 to 7 and those with 0xC0 on pixels 8 to 15. With the reference at 0x80 only the
    // right half passes, 8 * 16 = 128 pixels of 256.
    auto tex = MakeTexture(8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0x40FF0000u : 0xC0FF0000u; });
    Ref<Query> q;
    ASSERT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, q.put()), GFX_OK);
    device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetRenderState(RS_ALPHAREF, 0x80);
    device->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // Both rounds run on one device, so each sets again what the green quad of the round before
    // changed: texture, alpha test, colour writes and depth function. The clear puts the depth
    // back to 1.0.
    for (const bool alphaTest : { true, false }) {
        SCOPED_TRACE(alphaTest ? "alpha test" : "no alpha test");
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The colour-less pass at depth 0.2, writing the depth.
        device->SetTexture(0, tex.get());
        device->SetRenderState(RS_ALPHATESTENABLE, alphaTest ? 1 : 0);
        device->SetRenderState(RS_COLORWRITEENABLE, 0);
        device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        device->SetRenderState(RS_ZWRITEENABLE, 1);
        std::array<TlVertex, 4> quad = CornerQuad(15.5f, 15.5f);
        for (TlVertex& v : quad)
            v.z = 0.2f;
        device->BeginScene();
        q->Issue(ISSUE_BEGIN);
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex));
        // The query ends before the green quad is drawn, so the count covers the colour-less pass
        // alone.
        q->Issue(ISSUE_END);
        // A green quad behind it, drawn where that pass left the depth alone.
        device->SetTexture(0, nullptr);
        device->SetRenderState(RS_ALPHATESTENABLE, 0);
        device->SetRenderState(RS_COLORWRITEENABLE, 15);
        // Where the first pass wrote 0.2, the green quad at 0.5 fails. Where the alpha test
        // discarded the pixel, the depth is still the cleared 1.0 and green passes. The colour
        // thus shows which pixels wrote depth, apart from what the query counted.
        device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        device->SetRenderState(RS_TEXTUREFACTOR, 0xFF00FF00);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
        for (TlVertex& v : quad)
            v.z = 0.5f;
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex));
        // Back to the texture for the next round, whose first pass is set up outside the loop and
        // expects this argument.
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->EndScene();
        EXPECT_EQ(Counted(q.get()), alphaTest ? 128u : 256u);
        const auto px = ReadTarget();
        // With the test, the left half was discarded and green shows there. Without it, the first
        // pass wrote its depth over the left half as well and the pixel stays black.
        EXPECT_EQ(At(px, 3, 8), alphaTest ? 0xFF00FF00u : 0xFF000000u) << std::hex << At(px, 3, 8);
        EXPECT_EQ(At(px, 12, 8), 0xFF000000u) << std::hex << At(px, 12, 8); // the first pass's depth holds
        EXPECT_EQ(At(px, 20, 8), 0xFF000000u) << std::hex << At(px, 20, 8);
    }
}

TEST_F(GlFixture, LoaderThreadWritesTexturesTheRenderThreadDraws)
{
    // The load thread creates and fills a texture while the render thread owns OpenGL.
    Ref<Texture> tex;
    // An ASSERT that fails in here returns from the lambda only. The thread then ends, tex stays
    // null, and the test carries on to the join and the pixel check.
    std::thread loader([&] {
        Ref<Texture> t;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.put(), nullptr), GFX_OK);
        LockedRect lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), GFX_OK);
        // The sixteen texels are written as one run, which relies on a pitch of 4 * 4 = 16 bytes
        // with no padding between rows.
        for (int i = 0; i < 16; ++i)
            static_cast<uint32_t*>(lr.bits)[i] = 0xFF00FF00;
        t->UnlockRect(0);
        // Drawing is the render thread's: refused here, with a log line.
        EXPECT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0), GFXERR_INVALIDCALL);
        // The texture is handed over through a plain variable. That needs no lock, because the
        // render thread reads it only after the join, which orders this write before the read.
        tex = t;
    });
    loader.join();
    EXPECT_EQ(At(DrawTexturedCornerQuad(tex.get(), 3.5f, 3.5f), 1, 1), 0xFF00FF00u);
}

TEST_F(GlFixture, LoaderThreadFillsTexturesWhileTheRenderThreadDraws)
{
    // The load thread keeps creating, filling and refilling textures while the render thread draws the
    // ones it has finished: both run at once, as during a level load behind the loading screen.
    constexpr int kTextures = 24;
    // Guards the vector and nothing else. The render thread takes one entry out under it and draws
    // with the lock released, so the loader is not held up for the length of a frame.
    std::mutex mutex;
    std::vector<std::pair<Ref<Texture>, uint32_t>> ready; // texture and its colour
    std::atomic<bool> loaderDone { false };
    Ref<Texture> scratch;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, scratch.put(), nullptr), GFX_OK);
    std::thread loader([&] {
        for (int i = 0; i < kTextures; ++i) {
            // Red goes up and green down by 10 per texture, from (0, 255) to (230, 25), so both
            // stay within a byte. Neighbouring colours differ by 10, more than the tolerance of
            // Near, so drawing the wrong texture cannot pass the check.
            const uint32_t colour = 0xFF000000u | uint32_t(i * 10) << 16 | uint32_t(255 - i * 10) << 8 | 0x40u;
            Ref<Texture> t;
            ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.put(), nullptr), GFX_OK);
            LockedRect lr;
            ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), GFX_OK);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = colour;
            t->UnlockRect(0);
            // A texture the render thread may be drawing is written again meanwhile.
            ASSERT_EQ(scratch->LockRect(0, &lr, nullptr, 0), GFX_OK);
            static_cast<uint32_t*>(lr.bits)[0] = colour;
            scratch->UnlockRect(0);
            // The texture is published only after it has been filled and unlocked, so the render
            // thread does not see a half-written one. The lock is released at the end of the
            // iteration.
            std::lock_guard<std::mutex> lock(mutex);
            ready.emplace_back(t, colour);
        }
        // Reached only when all textures were made. If an ASSERT above ends the loader early, this
        // stays false and the check after the join reports it.
        loaderDone = true;
    });
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    const std::array<TlVertex, 4> quad = CornerQuad(15.5f, 15.5f);
    // Columns 32 to 47, well away from the corner quad, so the scratch texture's changing content
    // cannot reach the pixel at (8, 8) that is compared. What the scratch texture shows is not
    // checked, only that drawing it succeeds.
    const TlVertex side[4] = { { 31.5f, -0.5f, 0, 1, 0, 0 }, { 47.5f, -0.5f, 0, 1, 1, 0 }, { 47.5f, 15.5f, 0, 1, 1, 1 },
        { 31.5f, 15.5f, 0, 1, 0, 1 } };
    size_t drawn = 0;
    int frames = 0;
    // If the loader stops early, the number of textures drawn never reaches kTextures. The
    // deadline ends the loop in that case, and the checks below fail instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drawn < size_t(kTextures) && std::chrono::steady_clock::now() < deadline) {
        // The pair is copied out under the lock and keeps a reference of its own. A pointer into
        // the vector would not do, since the loader's emplace_back may move the elements while
        // this thread draws.
        std::pair<Ref<Texture>, uint32_t> next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The count of textures drawn is also the index of the next one, so they are drawn in
            // the order they were made, at most one per frame. If none is waiting, next stays null
            // and the frame draws only the scratch texture.
            if (drawn < ready.size())
                next = ready[drawn];
        }
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        device->SetTexture(0, scratch.get());
        EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, side, sizeof(TlVertex)), GFX_OK);
        if (next.first) {
            device->SetTexture(0, next.first.get());
            EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
        if (next.first) {
            EXPECT_TRUE(Near(At(ReadTarget(), 8, 8), next.second))
                << drawn << ": " << std::hex << At(ReadTarget(), 8, 8);
            ++drawn;
        }
    }
    // The loader uses this function's locals by reference, so it must have ended before they go
    // out of scope.
    loader.join();
    device->SetTexture(0, nullptr);
    EXPECT_TRUE(loaderDone);
    EXPECT_EQ(drawn, size_t(kTextures));
    EXPECT_GT(frames, 1);
}

// Follows a device through a loss: presenting reports it, a reset is refused as long as a texture
// from the default pool exists, and a managed texture made before the loss can be drawn afterwards
// without being filled again.
TEST_F(GlFixture, ResetAfterALossKeepsManagedTexturesAndMakesANewBackBuffer)
{
    Ref<Texture> managed = MakeTexture(2, 2, [](uint32_t, uint32_t) { return 0xFFFF0000u; });
    Ref<Texture> target;
    device->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, target.put(), nullptr);
    device->SetTexture(0, managed.get());
    device->SimulateDeviceLoss();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), GFXERR_DEVICELOST);
    PresentParameters pp;
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 16;
    pp.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    EXPECT_EQ(device->Reset(&pp), GFXERR_INVALIDCALL); // the render target is still held
    // Drops the test's reference to the default-pool texture. The same call with the same
    // parameters succeeds after this, so the texture was what stood in its way.
    target.reset();
    ASSERT_EQ(device->Reset(&pp), GFX_OK);
    // The edges match the new 32 x 16 back buffer, so the pixel checked below, (31, 15), is its
    // last one. It is red only if both the new size and the old texture content hold.
    const auto px = DrawTexturedCornerQuad(managed.get(), 31.5f, 15.5f);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(At(px, 31, 15), 0xFFFF0000u);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

TEST_F(GlFixture, TwoTargetsAPixelShaderScissorAndStretchRect)
{
    Ref<Texture> a, b;
    device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, a.put(), nullptr);
    device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, b.put(), nullptr);
    Ref<Surface> sa, sb, back;
    a->GetSurfaceLevel(0, sa.put());
    b->GetSurfaceLevel(0, sb.put());
    device->GetRenderTarget(0, back.put());
    device->SetRenderTarget(0, sa.get());
    device->SetRenderTarget(1, sb.get());
    // The targets are 16 x 16 textures and the test needs no depth, so the depth surface is taken
    // off instead of being matched to their size.
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0); // both targets
    // Red goes to target 0, which is texture a, and blue to target 1, which is b. The two copies
    // below tell from the colour whether each output reached its own texture.
    const Ref<PixelShader> ps = UseTwoColourShader({ 1, 0, 0, 1, 0, 0, 1, 1 });
    device->SetRenderState(RS_SCISSORTESTENABLE, 1);
    // Right and bottom are exclusive, so pixels 4 to 7 are drawn each way. The scissor is set
    // after the targets are bound, because binding a new target resets it.
    const Rect scissor { 4, 4, 8, 8 };
    device->SetScissorRect(&scissor);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    const std::array<TlVertex, 4> quad = CornerQuad(15.5f, 15.5f);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
    device->EndScene();
    device->SetPixelShader(nullptr);
    device->SetRenderState(RS_SCISSORTESTENABLE, 0);
    // The second target is taken off before the back buffer returns to slot 0, so the 16 x 16
    // texture is not left paired with the larger buffer.
    device->SetRenderTarget(1, nullptr);
    device->SetRenderTarget(0, back.get());
    // Target b (blue in the scissor square) stretched over the whole 64 x 64 back buffer.
    ASSERT_EQ(device->StretchRect(sb.get(), nullptr, back.get(), nullptr, TEXF_POINT), GFX_OK);
    // Each texel becomes 64 / 16 = 4 pixels. Pixel 20 is texel 5, inside the scissor square of 4
    // to 7; pixel 8 is texel 2, outside; pixel 28, used for the second copy, is texel 7, the last
    // one inside.
    auto px = ReadTarget();
    EXPECT_EQ(At(px, 20, 20), 0xFF0000FFu) << std::hex << At(px, 20, 20); // texel (5, 5)
    EXPECT_EQ(At(px, 8, 8), 0xFF000000u); // texel (2, 2): outside
    ASSERT_EQ(device->StretchRect(sa.get(), nullptr, back.get(), nullptr, TEXF_POINT), GFX_OK);
    px = ReadTarget();
    EXPECT_EQ(At(px, 28, 28), 0xFFFF0000u) << std::hex << At(px, 28, 28); // texel (7, 7) of a: red
}

// Rectangles of one size: the copy is texel for texel, converts the source's format, and neither the device's render
// states nor its scissor reach it; the next draw meets its own states again.
TEST_F(GlFixture, StretchRectOfOneSizeCopiesTexelForTexel)
{
    Ref<PixelShader> pattern, flat;
    // Each pixel its own colour: x / 16, y / 16, (x + y) / 32.
    ASSERT_EQ(device->CreatePixelShader("out vec4 fragColor0;\n"
                                        "void main() { vec2 p = floor(gl_FragCoord.xy);\n"
                                        "    fragColor0 = vec4(p.x / 16.0, p.y / 16.0, (p.x + p.y) / 32.0, 1.0); }\n",
                  pattern.put()),
        GFX_OK);
    ASSERT_EQ(device->CreatePixelShader(
                  "out vec4 fragColor0;\nvoid main() { fragColor0 = vec4(0.0, 1.0, 0.0, 1.0); }\n", flat.put()),
        GFX_OK);
    // Works out on the CPU what the pattern shader writes, as 8-bit channels. Halves are a matter
    // of rounding: x = 8 gives 0.5 * 255 = 127.5, which lround takes to 128 while the device may
    // store 127. The comparison below therefore allows a difference of 1.
    auto expected = [](int x, int y) {
        auto c = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
        return 0xFF000000u | c(float(x) / 16.0f) << 16 | c(float(y) / 16.0f) << 8 | c(float(x + y) / 32.0f);
    };
    Ref<Surface> back;
    device->GetRenderTarget(0, back.put());
    device->SetDepthStencilSurface(nullptr);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    const std::array<TlVertex, 4> quad = CornerQuad(15.5f, 15.5f);
    struct Case {
        Format source;
        Rect from, to;
    };
    // Whole surfaces first, then parts moved to another place: 8 x 6 pixels from (2, 3) to (5, 1),
    // and 7 x 4 from the right edge to the bottom left. Both rectangles of a case must be of one
    // size, or the copy would scale. The floating-point source also has to be converted to 8 bits.
    const Case cases[] = {
        { FMT_A8R8G8B8, { 0, 0, 16, 16 }, { 0, 0, 16, 16 } },
        { FMT_A8R8G8B8, { 2, 3, 10, 9 }, { 5, 1, 13, 7 } },
        { FMT_A16B16G16R16F, { 0, 0, 16, 16 }, { 0, 0, 16, 16 } },
        { FMT_A16B16G16R16F, { 9, 0, 16, 4 }, { 0, 12, 7, 16 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.from.left << "," << c.from.top);
        Ref<Texture> a, b;
        ASSERT_EQ(
            device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, c.source, POOL_DEFAULT, a.put(), nullptr), GFX_OK);
        ASSERT_EQ(
            device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, b.put(), nullptr), GFX_OK);
        Ref<Surface> sa, sb;
        a->GetSurfaceLevel(0, sa.put());
        b->GetSurfaceLevel(0, sb.put());
        device->SetRenderTarget(0, sb.get());
        // The destination gets a colour of its own, so that a copy reaching beyond its rectangle
        // shows up as a changed pixel.
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1.0f, 0);
        device->SetRenderTarget(0, sa.get());
        device->SetPixelShader(pattern.get());
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
        device->EndScene();
        // States that would spoil a drawn copy: additive blending, no colour writes, a one-pixel scissor.
        device->SetRenderTarget(0, back.get());
        device->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        device->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        device->SetRenderState(RS_COLORWRITEENABLE, 0);
        device->SetRenderState(RS_SCISSORTESTENABLE, 1);
        // Together with the colour writes being off, this means the draw below changes nothing
        // visible. It is there only to get these states into OpenGL before the copy.
        const Rect pixel { 0, 0, 1, 1 };
        device->SetScissorRect(&pixel);
        device->BeginScene(); // a draw puts the states in place
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
        device->EndScene();
        ASSERT_EQ(device->StretchRect(sa.get(), &c.from, sb.get(), &c.to, TEXF_NONE), GFX_OK);

        device->SetRenderTarget(0, sb.get());
        auto px = ReadTarget();
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom;
                // A destination pixel maps back to the source by the offset between the two
                // rectangles. In the second case pixel (5, 1) comes from (2, 3): red 2/16, green
                // 3/16 and blue 5/32 of 255 round to 32, 48 and 40, so 0xFF203028.
                const uint32_t want
                    = inside ? expected(x - c.to.left + c.from.left, y - c.to.top + c.from.top) : 0xFF102030u;
                // The counter goes up for each wrong pixel, but only the first four are printed,
                // so a copy that fails altogether does not flood the log.
                if (!testing_support::NearColor(At(px, uint32_t(x), uint32_t(y)), want, 1) && ++wrong <= 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << At(px, uint32_t(x), uint32_t(y)) << " not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);

        // The next draw: blending off, colour writes on, a one-pixel scissor again (a new target resets it).
        device->SetScissorRect(&pixel);
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        device->SetRenderState(RS_COLORWRITEENABLE, 15);
        // Flat green under a one-pixel scissor: (0, 0) must turn green while its neighbour and the
        // far corner keep what the copy left. If the copy had changed blending, colour masks or
        // scissor without the device noticing, one of the three checks below would fail.
        device->SetPixelShader(flat.get());
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
        device->EndScene();
        // With this, blending off and the colour writes back on, the next round can draw its
        // source pattern over the whole surface.
        device->SetRenderState(RS_SCISSORTESTENABLE, 0);
        const auto after = ReadTarget();
        EXPECT_EQ(At(after, 0, 0), 0xFF00FF00u);
        EXPECT_EQ(At(after, 1, 0), At(px, 1, 0));
        EXPECT_EQ(At(after, 15, 15), At(px, 15, 15));
        device->SetPixelShader(nullptr);
        // Takes the destination off the device before the round's textures and surfaces go out of
        // scope.
        device->SetRenderTarget(0, back.get());
    }
}

// Combines one directional light and linear fog in a single pixel. The normal points towards -z
// and the light travels along +z, so the light falls on the surface head-on and the diffuse term
// is the full white material times the red light.
TEST_F(GlFixture, LinearFogAndLightingOfTheFixedFunctionStages)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    struct V {
        float x, y, z, nx, ny, nz;
    };
    // A full-screen pair of triangles at eye depth 0.5 (identity transforms), facing -z.
    const V quad[4] = { { -1, 1, 0.5f, 0, 0, -1 }, { 1, 1, 0.5f, 0, 0, -1 }, { 1, -1, 0.5f, 0, 0, -1 },
        { -1, -1, 0.5f, 0, 0, -1 } };
    device->SetFVF(FVF_XYZ | FVF_NORMAL);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 1);
    Material m;
    m.diffuse = { 1, 1, 1, 1 };
    device->SetMaterial(&m);
    Light l;
    l.type = LIGHT_DIRECTIONAL;
    l.diffuse = { 1, 0, 0, 1 };
    l.direction[0] = 0, l.direction[1] = 0, l.direction[2] = 1; // shining along +z onto the -z face
    device->SetLight(0, &l);
    device->LightEnable(0, true);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device->SetRenderState(RS_FOGENABLE, 1);
    // The linear factor is (end - depth) / (end - start) = (1 - 0.5) / (1 - 0) = 0.5. Half of the
    // lit red and half of the blue fog colour give 0x80 in both channels.
    device->SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
    device->SetRenderState(RS_FOGCOLOR, 0xFF0000FF);
    // Render states are 32-bit integers, so a float is passed as its bit pattern. A plain
    // conversion would turn 1.0 into the integer 1, which read as a float is almost zero.
    device->SetRenderState(RS_FOGSTART, FloatBits(0.0f));
    device->SetRenderState(RS_FOGEND, FloatBits(1.0f));
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), GFX_OK);
    device->EndScene();
    // Lit red, half fogged towards blue.
    EXPECT_TRUE(Near(At(ReadTarget(), 32, 32), 0xFF800080u)) << std::hex << At(ReadTarget(), 32, 32);
}

TEST_F(GlFixture, DepthTextureRenderedWithoutColourSamplesAsAComparison)
{
    // The adapter has to offer D24X8 as a depth texture and refuse DF24, so code that picks a
    // shadow map format by asking ends up with the one whose sampling compares, as tested here.
    ASSERT_EQ(
        adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_D24X8), GFX_OK);
    EXPECT_NE(
        adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_DF24), GFX_OK);
    Ref<Texture> colour, depth;
    ASSERT_EQ(
        device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_NULL, POOL_DEFAULT, colour.put(), nullptr), GFX_OK);
    ASSERT_EQ(
        device->CreateTexture(16, 16, 1, USAGE_DEPTHSTENCIL, FMT_D24X8, POOL_DEFAULT, depth.put(), nullptr), GFX_OK);
    Ref<Surface> colourSurface, depthSurface, back, backDepth;
    colour->GetSurfaceLevel(0, colourSurface.put());
    depth->GetSurfaceLevel(0, depthSurface.put());
    // Both surfaces of the main target are kept, because the shadow pass replaces the colour
    // target and the depth surface and the camera pass needs the pair back.
    device->GetRenderTarget(0, back.put());
    device->GetDepthStencilSurface(backDepth.put());

    // Shadow pass: depth 0.25 over the left half of the map, 1.0 elsewhere.
    device->SetRenderTarget(0, colourSurface.get());
    device->SetDepthStencilSurface(depthSurface.get());
    device->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // Columns 0 to 7 of the 16 x 16 map. The texture coordinates play no part here, only the depth
    // counts.
    const TlVertex left[4] = { { -0.5f, -0.5f, 0.25f, 1, 0, 0 }, { 7.5f, -0.5f, 0.25f, 1, 0, 0 },
        { 7.5f, 15.5f, 0.25f, 1, 0, 0 }, { -0.5f, 15.5f, 0.25f, 1, 0, 0 } };
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, left, sizeof(TlVertex)), GFX_OK);
    device->EndScene();

    // Camera pass: compare a reference depth of 0.5 against the map; lit (1) where the map is farther.
    device->SetRenderTarget(0, back.get());
    device->SetDepthStencilSurface(backDepth.get());
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // The map is bound for sampling only after the main depth surface has replaced it as the depth
    // buffer, so it is not read and written at once.
    device->SetTexture(0, depth.get());
    // Without filtering a sample is one comparison, so the result is plain 0 or 1. A linear filter
    // could mix the two values around column 8.
    device->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    // The texture coordinate has four parts: u and v pick the texel, r is the reference depth of
    // 0.5 and q is 1, so a division by it changes nothing. FvfTexCoordSize4(0) tells the device
    // that set 0 is this long.
    struct V {
        float x, y, z, rhw, u, v, r, q;
    };
    const V quad[4] = { { -0.5f, -0.5f, 0, 1, 0, 0, 0.5f, 1 }, { 15.5f, -0.5f, 0, 1, 1, 0, 0.5f, 1 },
        { 15.5f, 15.5f, 0, 1, 1, 1, 0.5f, 1 }, { -0.5f, 15.5f, 0, 1, 0, 1, 0.5f, 1 } };
    device->SetFVF(FVF_XYZRHW | FVF_TEX1 | FvfTexCoordSize4(0));
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), GFX_OK);
    device->EndScene();
    const auto px = ReadTarget();
    // Sixteen pixels over sixteen texels, so columns match. At column 3 the map holds 0.25, nearer
    // than the reference 0.5, and the result is 0; at column 12 it holds the cleared 1.0 and the
    // result is 1.
    EXPECT_EQ(At(px, 3, 8), 0x00000000u) << std::hex << At(px, 3, 8); // occluder nearer: 0 in every channel
    EXPECT_EQ(At(px, 12, 8), 0xFFFFFFFFu) << std::hex << At(px, 12, 8); // nothing nearer: lit
}

TEST_F(GlFixture, ProgramWithNamedUniformsReplacesTheFixedStages)
{
    ProgramSource source;
    source.name = "tint";
    source.vertex = "in vec4 in_position0;\nuniform mat4 placement;\n"
                    "void main() { gl_Position = placement * vec4(in_position0.xyz, 1.0); }\n";
    source.fragment = "uniform vec4 tint[2];\nuniform float scale;\nout vec4 fragColor;\n"
                      "void main() { fragColor = (tint[0] + tint[1]) * scale; }\n";
    Ref<Program> program;
    ASSERT_EQ(device->CreateProgram(source, program.put()), GFX_OK);
    // Two vec4 elements, set in one call with the count in floats. Their sum is (0.5, 0, 0.5, 1),
    // and scaled by 2 it is (1, 0, 1, 2); the target clamps alpha to 1, which gives 0xFFFF00FF.
    const float tint[8] = { 0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f };
    program->SetFloats("tint", tint, 8);
    const float scale = 2.0f;
    program->SetFloats("scale", &scale, 1);
    // Row-vector matrix as the renderer writes it: scale x and y by 0.5 (a quad over the centre).
    const float placement[16] = { 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    program->SetFloats("placement", placement, 16);
    float back[8] = {};
    EXPECT_TRUE(program->GetFloats("tint", back, 8));
    // Float 6 is the blue of tint[1], so the read-back has to cover the second array element and
    // not just the first.
    EXPECT_FLOAT_EQ(back[6], 0.5f);

    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetProgram(program.get());
    device->SetFVF(FVF_XYZ);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    const float quad[4][3] = { { -1, 1, 0.5f }, { 1, 1, 0.5f }, { 1, -1, 0.5f }, { -1, -1, 0.5f } };
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 12), GFX_OK);
    device->EndScene();
    device->SetProgram(nullptr);
    EXPECT_TRUE(program->IsValid());
    // Halved, the quad spans -0.5 to 0.5, which is pixels 16 to 47 of 64. The centre is tinted and
    // (4, 4) keeps the clear colour; without the placement matrix it would be tinted too.
    const auto px = ReadTarget();
    EXPECT_TRUE(Near(At(px, 32, 32), 0xFFFF00FFu)) << std::hex << At(px, 32, 32);
    EXPECT_EQ(At(px, 4, 4), 0xFF000000u);

    // A program that does not compile is reported and draws nothing.
    source.fragment = "this is not GLSL";
    Ref<Program> broken;
    // Creation succeeds even though the fragment source is not valid. The failure shows when the
    // program is drawn with: the draw is refused, and IsValid is false afterwards.
    ASSERT_EQ(device->CreateProgram(source, broken.put()), GFX_OK);
    device->SetProgram(broken.get());
    EXPECT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 12), GFXERR_INVALIDCALL);
    EXPECT_FALSE(broken->IsValid());
    device->SetProgram(nullptr);
}

// An effect pass leaves its program bound; the light volumes then set no vertex and no pixel shader and must
// draw with the fixed-function stages (and be counted by an occlusion query), not with the pass's program.
TEST_F(GlFixture, SettingNoShadersAfterAProgramDrawsWithTheFixedStages)
{
    // The program shrinks positions to a hundredth and paints blue, so a draw that wrongly uses it
    // differs from the fixed stages both in the pixels it covers and in its colour.
    ProgramSource source;
    source.name = "pass";
    source.vertex = "in vec4 in_position0;\nvoid main() { gl_Position = vec4(in_position0.xy * 0.01, 0.5, 1.0); }\n";
    source.fragment = "out vec4 fragColor;\nvoid main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    Ref<Program> program;
    ASSERT_EQ(device->CreateProgram(source, program.put()), GFX_OK);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetProgram(program.get());
    struct V {
        float x, y, z;
        uint32_t c;
    };
    const V quad[4] = { { -1, 1, 0.5f, 0xFF00FF00 }, { 1, 1, 0.5f, 0xFF00FF00 }, { 1, -1, 0.5f, 0xFF00FF00 },
        { -1, -1, 0.5f, 0xFF00FF00 } };
    // Setting no vertex shader must be enough by itself to leave the program; the second round
    // sets no pixel shader as well. The program is bound again at the start of each round, since
    // the one before took it out of use.
    for (const bool vertexOnly : { true, false }) {
        device->SetProgram(program.get());
        device->SetVertexShader(nullptr);
        if (!vertexOnly)
            device->SetPixelShader(nullptr);
        Ref<Query> query;
        ASSERT_EQ(device->CreateQuery(QUERYTYPE_OCCLUSION, query.put()), GFX_OK);
        device->SetFVF(FVF_XYZ | FVF_DIFFUSE);
        device->BeginScene();
        query->Issue(ISSUE_BEGIN);
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)), GFX_OK);
        query->Issue(ISSUE_END);
        device->EndScene();
        // Nothing is cleared between the rounds, so in the second one the target is green already
        // and the colour check below cannot fail. This count is what tells the rounds apart.
        EXPECT_EQ(Counted(query.get()), 64u * 64u) << "the whole target, not the program's speck in the centre";
        const auto px = ReadTarget();
        EXPECT_EQ(At(px, 4, 4), 0xFF00FF00u) << std::hex << At(px, 4, 4);
    }
}

TEST_F(GlFixture, VertexShaderWithConstantRegistersAndFixedPixelStages)
{
    // c0..c3: the transposed matrix, as the renderer loads it for its vertex programs.
    Ref<VertexShader> vs;
    // The shader's v_color0 output takes the place of a vertex colour: the fixed pixel stages read
    // it as TA_DIFFUSE, although the vertex format has a position only.
    ASSERT_EQ(device->CreateVertexShader("in vec4 in_position0;\nuniform vec4 vs_c[256];\nout vec4 v_color0;\n"
                                         "void main() {\n"
                                         "    vec4 p = vec4(in_position0.xyz, 1.0);\n"
                                         "    gl_Position = vec4(dot(p, vs_c[0]), dot(p, vs_c[1]), dot(p, vs_c[2]), "
                                         "dot(p, vs_c[3]));\n"
                                         "    v_color0 = vs_c[4];\n}\n",
                  vs.put()),
        GFX_OK);
    // Five registers of four floats. Rows c0 to c3 are the identity apart from 0.5 in c0.w, so x
    // becomes x + 0.5; c4 is opaque green, the colour passed on.
    const float constants[20] = { 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1 };
    device->SetVertexShaderConstantF(0, constants, 5);
    device->SetVertexShader(vs.get());
    device->SetFVF(FVF_XYZ);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Left half of the screen, moved right by a quarter of the screen through c0.w.
    const float quad[4][3] = { { -1, 1, 0.5f }, { 0, 1, 0.5f }, { 0, -1, 0.5f }, { -1, -1, 0.5f } };
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 12), GFX_OK);
    device->EndScene();
    device->SetVertexShader(nullptr);
    // The quad moves from -1..0 to -0.5..0.5, which is pixels 16 to 47. Column 40 is covered only
    // if the shift was applied, and column 10 would be green without it. Column 52 lies beyond
    // either position.
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 10, 32), 0xFF000000u);
    EXPECT_EQ(At(px, 40, 32), 0xFF00FF00u) << std::hex << At(px, 40, 32);
    EXPECT_EQ(At(px, 52, 32), 0xFF000000u);
}

TEST_F(GlFixture, CubeAndVolumeTexturesSampleTheirFaces)
{
    Ref<CubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, cube.put(), nullptr), GFX_OK);
    // Indexed by face number, both when filling through CubeFace(f) and when checking through the
    // CUBEMAP_FACE constants. Each face has its own colour, so a swapped face cannot go unnoticed.
    const uint32_t faceColours[6] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF };
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect lr;
        ASSERT_EQ(cube->LockRect(CubeFace(f), 0, &lr, nullptr, 0), GFX_OK);
        for (int i = 0; i < 16; ++i)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + (i / 4) * lr.pitch)[i % 4] = faceColours[f];
        cube->UnlockRect(CubeFace(f), 0);
    }
    device->SetTexture(0, cube.get());
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1 | FvfTexCoordSize3(0));
    struct V {
        float x, y, z, rhw, s, t, r;
    };
    // Draws 4 x 4 pixels with one coordinate on all corners, so that each pixel samples the same
    // direction or point, and returns the pixel at (1, 1). Nothing is cleared in between: every
    // depth passes, so each call overwrites the last.
    auto draw = [&](float s, float t, float r) {
        const V quad[4] = { { -0.5f, -0.5f, 0, 1, s, t, r }, { 3.5f, -0.5f, 0, 1, s, t, r },
            { 3.5f, 3.5f, 0, 1, s, t, r }, { -0.5f, 3.5f, 0, 1, s, t, r } };
        device->BeginScene();
        device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V));
        device->EndScene();
        return At(ReadTarget(), 1, 1);
    };
    // A direction along one axis selects the face on that side. Positive and negative directions
    // on all three axes are used, to catch a flipped sign or exchanged axes.
    EXPECT_EQ(draw(1, 0, 0), faceColours[CUBEMAP_FACE_POSITIVE_X]);
    EXPECT_EQ(draw(0, -1, 0), faceColours[CUBEMAP_FACE_NEGATIVE_Y]);
    EXPECT_EQ(draw(0, 0, -1), faceColours[CUBEMAP_FACE_NEGATIVE_Z]);

    Ref<VolumeTexture> volume;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, volume.put(), nullptr), GFX_OK);
    LockedBox box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), GFX_OK);
    // Slices are slicePitch bytes apart and rows within a slice rowPitch bytes; i / 2 is the row
    // and i % 2 the column. Slice 0 is filled red and slice 1 blue.
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 4; ++i)
            reinterpret_cast<uint32_t*>(
                static_cast<uint8_t*>(box.bits) + z * box.slicePitch + (i / 2) * box.rowPitch)[i % 2]
                = z ? 0xFF0000FFu : 0xFFFF0000u;
    volume->UnlockBox(0);
    device->SetTexture(0, volume.get());
    // With two slices the centres lie at 0.25 and 0.75 in depth, so these coordinates hit one
    // slice each with no share of the other. The volume replaces the cube at the same stage, and
    // the vertex format stays as it was.
    EXPECT_EQ(draw(0.25f, 0.25f, 0.75f), 0xFF0000FFu); // the back slice
    EXPECT_EQ(draw(0.25f, 0.25f, 0.25f), 0xFFFF0000u);
}

TEST_F(GlFixture, StretchRectIntoACubeFaceThatIsThenSampled)
{
    Ref<CubeTexture> cube;
    ASSERT_EQ(
        device->CreateCubeTexture(8, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, cube.put(), nullptr), GFX_OK);
    Ref<Surface> back, face;
    device->GetRenderTarget(0, back.put());
    ASSERT_EQ(cube->GetCubeMapSurface(CUBEMAP_FACE_POSITIVE_Y, 0, face.put()), GFX_OK);
    // The face is made black first, so that the colour found at the end can only have come from
    // the copy.
    device->SetRenderTarget(0, face.get());
    device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderTarget(0, back.get());
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF20C040, 1.0f, 0);
    // The back buffer is scaled down to the 8 x 8 face. It holds a single colour, so the linear
    // filter has nothing to mix and the result can be compared exactly.
    ASSERT_EQ(device->StretchRect(back.get(), nullptr, face.get(), nullptr, TEXF_LINEAR), GFX_OK);
    // Wipes the source colour from the back buffer. Otherwise the last check would pass even if
    // the cube were not drawn at all.
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, cube.get());
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1 | FvfTexCoordSize3(0));
    struct V {
        float x, y, z, rhw, s, t, r;
    };
    // The direction (0, 1, 0) on all corners points at the centre of the positive Y face, the only
    // face that was given any content.
    const V quad[4] = { { -0.5f, -0.5f, 0, 1, 0, 1, 0 }, { 3.5f, -0.5f, 0, 1, 0, 1, 0 }, { 3.5f, 3.5f, 0, 1, 0, 1, 0 },
        { -0.5f, 3.5f, 0, 1, 0, 1, 0 } };
    device->BeginScene();
    device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V));
    device->EndScene();
    EXPECT_EQ(At(ReadTarget(), 1, 1), 0xFF20C040u) << std::hex << At(ReadTarget(), 1, 1);
}

// Consecutive draws from user memory are held back and drawn together: they keep their order across a texture
// change, the states each was made with (also when a state changes after the last one), and the texture contents
// they were made with (a lock draws them first).
TEST_F(GlFixture, HeldBackDrawsKeepTheirOrderStatesAndTextureContents)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    auto white = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    auto blue = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF0000FFu; });
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // Draws whole pixels from (x0, y0) up to but not including (x1, y1), moving the edges by half
    // a pixel. The vertices live on the lambda's stack, so the device must have copied them by the
    // time the call returns, even when it draws them later.
    auto draw = [&](float x0, float y0, float x1, float y1) {
        const TlVertex q[4] = { { x0 - 0.5f, y0 - 0.5f, 0, 1, 0, 0 }, { x1 - 0.5f, y0 - 0.5f, 0, 1, 1, 0 },
            { x1 - 0.5f, y1 - 0.5f, 0, 1, 1, 1 }, { x0 - 0.5f, y1 - 0.5f, 0, 1, 0, 1 } };
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, q, sizeof(TlVertex)), GFX_OK);
    };
    device->BeginScene();
    device->SetTexture(0, white.get());
    device->SetRenderState(RS_TEXTUREFACTOR, 0xFFFF0000);
    draw(0, 0, 16, 8); // A, red
    draw(16, 0, 32, 8); // B, red, joins A
    device->SetTexture(0, blue.get());
    device->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFF);
    // Covers columns 8 to 23. If B were joined to A and drawn after this one, column 20 would be
    // red; if C were drawn first, column 12 would be red as well.
    draw(8, 0, 24, 8); // C, blue over the right of A and the left of B
    device->SetTexture(0, white.get());
    device->SetRenderState(RS_TEXTUREFACTOR, 0xFF00FF00);
    draw(0, 8, 8, 16); // D, green
    device->SetRenderState(RS_TEXTUREFACTOR, 0xFFFF0000); // after D: D stays green
    LockedRect lr;
    // The lock has to push D out before the texels change. If it did not, D would sample black and
    // pixel (4, 12) would lose its green.
    ASSERT_EQ(white->LockRect(0, &lr, nullptr, 0), GFX_OK); // D reads the texture as it was
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF000000u;
    white->UnlockRect(0);
    // The factor is red now, so this pixel would be red with the old white texels. Black shows
    // that the draw took the new contents.
    draw(8, 8, 16, 16); // E, black texture
    device->EndScene();
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 4, 4) & 0xFFFFFF, 0xFF0000u) << std::hex << At(px, 4, 4);
    EXPECT_EQ(At(px, 12, 4) & 0xFFFFFF, 0x0000FFu) << std::hex << At(px, 12, 4);
    EXPECT_EQ(At(px, 20, 4) & 0xFFFFFF, 0x0000FFu) << std::hex << At(px, 20, 4);
    EXPECT_EQ(At(px, 28, 4) & 0xFFFFFF, 0xFF0000u) << std::hex << At(px, 28, 4);
    EXPECT_EQ(At(px, 4, 12) & 0xFFFFFF, 0x00FF00u) << std::hex << At(px, 4, 12);
    EXPECT_EQ(At(px, 12, 12) & 0xFFFFFF, 0x000000u) << std::hex << At(px, 12, 12);
    EXPECT_EQ(At(px, 40, 4) & 0xFFFFFF, 0x000000u);
}

TEST_F(GlFixture, VertexShaderBoolRegistersSwitchItsBranches)
{
    // Green where b[5] is on, red where it is off; b[4] (on) must not stand in for it.
    Ref<VertexShader> vs;
    ASSERT_EQ(
        device->CreateVertexShader("in vec4 in_position0;\nuniform bool vs_b[16];\nout vec4 v_color0;\n"
                                   "void main() {\n"
                                   "    gl_Position = vec4(in_position0.xyz, 1.0);\n"
                                   "    v_color0 = vs_b[5] ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
                                   "}\n",
            vs.put()),
        GFX_OK);
    device->SetVertexShader(vs.get());
    device->SetFVF(FVF_XYZ);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    const float quad[4][3] = { { -1, 1, 0.5f }, { 1, 1, 0.5f }, { 1, -1, 0.5f }, { -1, -1, 0.5f } };
    // On, off and on again without setting the shader anew, so a change of the constants alone
    // must reach the next draw in both directions.
    for (const int32_t on : { 1, 0, 1 }) {
        // Loaded from register 4: b[4] is 1 in every round and b[5] follows the loop. An offset of
        // one register would show as green in the round where red is expected.
        const int32_t bools[2] = { 1, on };
        ASSERT_EQ(device->SetVertexShaderConstantB(4, bools, 2), GFX_OK);
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, 12), GFX_OK);
        device->EndScene();
        const auto px = ReadTarget();
        EXPECT_EQ(At(px, 32, 32), on ? 0xFF00FF00u : 0xFFFF0000u) << std::hex << At(px, 32, 32);
    }
    device->SetVertexShader(nullptr);
}

// A dynamic index buffer refilled with discard between draws of one scene: each draw takes the indices it was given,
// the first one's not replaced by the second's (the refill gets fresh storage) and the second's not the stale ones.
TEST_F(GlFixture, DiscardedIndexBufferDrawsEachFillWithItsOwnIndices)
{
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    auto white = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    device->SetTexture(0, white.get());
    device->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetFVF(FVF_XYZRHW | FVF_TEX1);
    // Three quads side by side, 8 pixels wide: vertices 4q to 4q + 3.
    Ref<VertexBuffer> vb;
    ASSERT_EQ(
        device->CreateVertexBuffer(12 * sizeof(TlVertex), USAGE_WRITEONLY, 0, POOL_MANAGED, vb.put(), nullptr), GFX_OK);
    void* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer; all twelve vertices are written through the
    // pointer.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), GFX_OK);
    auto* v = static_cast<TlVertex*>(p);
    for (int q = 0; q < 3; ++q) {
        const float x0 = float(8 * q) - 0.5f, x1 = x0 + 8.0f;
        // The order is top left, top right, bottom left, bottom right, which suits the indexed
        // triangles below and not a fan.
        v[4 * q + 0] = { x0, -0.5f, 0, 1, 0, 0 };
        v[4 * q + 1] = { x1, -0.5f, 0, 1, 1, 0 };
        v[4 * q + 2] = { x0, 7.5f, 0, 1, 0, 1 };
        v[4 * q + 3] = { x1, 7.5f, 0, 1, 1, 1 };
    }
    vb->Unlock();
    Ref<IndexBuffer> ib;
    // Twelve bytes hold just the six 16-bit indices of one quad, so each refill replaces
    // everything the earlier draw used.
    ASSERT_EQ(
        device->CreateIndexBuffer(12, USAGE_WRITEONLY | USAGE_DYNAMIC, FMT_INDEX16, POOL_DEFAULT, ib.put(), nullptr),
        GFX_OK);
    device->SetStreamSource(0, vb.get(), 0, sizeof(TlVertex));
    device->SetIndices(ib.get());
    device->BeginScene();
    // Quads 0 and 2 are drawn and the middle one is left out, so the black gap at column 12 also
    // shows that no wrong index was used.
    for (const uint16_t q : { 0, 2 }) {
        ASSERT_EQ(ib->Lock(0, 12, &p, LOCK_DISCARD), GFX_OK);
        const uint16_t first = uint16_t(4 * q);
        // Triangles 0-1-2 and 2-1-3 relative to the first vertex. For quad 2 the first vertex is
        // 8, which gives 8, 9, 10 and 10, 9, 11.
        const uint16_t quad[6] = { first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2),
            uint16_t(first + 1), uint16_t(first + 3) };
        std::memcpy(p, quad, sizeof quad);
        ib->Unlock();
        ASSERT_EQ(device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 12, 0, 2), GFX_OK);
    }
    // The target is read only after both draws. If the refill had overwritten the storage the
    // first draw still needed, columns 0 to 7 would be black.
    device->EndScene();
    const auto px = ReadTarget();
    EXPECT_EQ(At(px, 4, 4) & 0xFFFFFF, 0xFFFFFFu) << "the first fill's quad";
    EXPECT_EQ(At(px, 12, 4) & 0xFFFFFF, 0x000000u) << "no quad was given there";
    EXPECT_EQ(At(px, 20, 4) & 0xFFFFFF, 0xFFFFFFu) << "the second fill's quad";
}

// A clear of the whole target is held until what comes next: a draw into frame buffers that hold the cleared target
// among others clears only that one (and the depth) before drawing; a draw elsewhere that samples it, a read-back or
// a copy of it find it cleared.
TEST_F(GlFixture, AClearOfTheWholeTargetReachesWhateverComesNext)
{
    // NotQuiteWhole: the clear leaves out the last column (the viewport one short), then as MoreTargetsDrawn.
    enum Next { MoreTargetsDrawn, NotQuiteWhole, OtherTargetSamplesIt, ReadBack, Copied };
    // Every round makes its own surfaces, so no clear held from one round can affect the next.
    for (const Next next : { MoreTargetsDrawn, NotQuiteWhole, OtherTargetSamplesIt, ReadBack, Copied }) {
        SCOPED_TRACE(int(next));
        Ref<Texture> a, b, c;
        for (Texture** t : { a.put(), b.put(), c.put() })
            ASSERT_EQ(
                device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, t, nullptr), GFX_OK);
        Ref<Surface> sa, sb, sc, depth, back, backDepth;
        a->GetSurfaceLevel(0, sa.put());
        b->GetSurfaceLevel(0, sb.put());
        c->GetSurfaceLevel(0, sc.put());
        ASSERT_EQ(
            device->CreateDepthStencilSurface(16, 16, FMT_D24S8, MULTISAMPLE_NONE, 0, false, depth.put(), nullptr),
            GFX_OK);
        device->GetRenderTarget(0, back.put());
        device->GetDepthStencilSurface(backDepth.put());
        // b white, the depth at its nearest; then a cleared red with the depth at its farthest.
        device->SetDepthStencilSurface(depth.get());
        device->SetRenderTarget(0, sb.get());
        // A depth of 0.0 lets nothing pass a less-than test. The draw further down can therefore
        // succeed only where the second clear has put the depth back to 1.0.
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFFFFFF, 0.0f, 0);
        device->SetRenderTarget(0, sa.get());
        if (next == NotQuiteWhole) {
            // Gives the column that the narrower viewport leaves out a known colour. The red clear
            // that follows reaches columns 0 to 14, and column 15 must stay black.
            device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
            const Viewport vp { 0, 0, 15, 16, 0.0f, 1.0f };
            device->SetViewport(&vp);
        }
        ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), GFX_OK);

        device->SetFVF(FVF_XYZRHW | FVF_TEX1);
        if (next == MoreTargetsDrawn || next == NotQuiteWhole) {
            // b and a together; the left half drawn at depth 0.5, which passes only where the depth was cleared.
            device->SetRenderTarget(0, sb.get());
            // The cleared texture now sits in slot 1 beside b, a different set of targets from the
            // one it was cleared in. Its red must arrive there without touching b.
            device->SetRenderTarget(1, sa.get());
            const Ref<PixelShader> ps = UseTwoColourShader({ 0, 1, 0, 1, 0, 0, 1, 1 });
            device->SetRenderState(RS_ZENABLE, 1);
            device->SetRenderState(RS_ZFUNC, CMP_LESS);
            // Columns 0 to 7 only, so the right half of both textures shows what was there before
            // the draw: white in b, and in a the red of the clear.
            std::array<TlVertex, 4> quad = CornerQuad(7.5f, 15.5f);
            for (TlVertex& v : quad)
                v.z = 0.5f;
            device->BeginScene();
            ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
            device->EndScene();
            device->SetPixelShader(nullptr);
            device->SetRenderTarget(1, nullptr);
            auto pb = ReadTarget();
            // Green needs the depth clear to have been carried out: 0.5 < 1.0 passes, while 0.5 <
            // 0.0 from the first clear would not.
            EXPECT_EQ(At(pb, 3, 8), 0xFF00FF00u) << std::hex << At(pb, 3, 8);
            EXPECT_EQ(At(pb, 12, 8), 0xFFFFFFFFu) << std::hex << At(pb, 12, 8); // b itself was not cleared
            device->SetRenderTarget(0, sa.get());
            auto pa = ReadTarget();
            EXPECT_EQ(At(pa, 3, 8), 0xFF0000FFu) << std::hex << At(pa, 3, 8);
            EXPECT_EQ(At(pa, 12, 8), 0xFFFF0000u) << std::hex << At(pa, 12, 8);
            const uint32_t lastColumn = next == NotQuiteWhole ? 0xFF000000u : 0xFFFF0000u;
            EXPECT_EQ(At(pa, 15, 8), lastColumn) << std::hex << At(pa, 15, 8);
        } else if (next == OtherTargetSamplesIt) {
            device->SetRenderTarget(0, sc.get());
            device->SetDepthStencilSurface(nullptr);
            // The depth test stays off for the two rounds after this one, which does no harm
            // because they draw no geometry.
            device->SetRenderState(RS_ZENABLE, 0);
            device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
            device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
            device->SetTexture(0, a.get());
            const std::array<TlVertex, 4> quad = CornerQuad(15.5f, 15.5f);
            device->BeginScene();
            ASSERT_EQ(device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad.data(), sizeof(TlVertex)), GFX_OK);
            device->EndScene();
            // Taken off the stage once the draw is done, so the cleared texture does not stay
            // bound when the round's references go.
            device->SetTexture(0, nullptr);
            auto pc = ReadTarget();
            EXPECT_EQ(At(pc, 8, 8), 0xFFFF0000u) << std::hex << At(pc, 8, 8);
        } else if (next == ReadBack) {
            // Nothing comes between the clear and this read, so the read-back itself has to carry
            // the held clear out. Opposite corners are checked to show that it covers the whole
            // surface.
            auto pa = ReadTarget();
            EXPECT_EQ(At(pa, 0, 0), 0xFFFF0000u) << std::hex << At(pa, 0, 0);
            EXPECT_EQ(At(pa, 15, 15), 0xFFFF0000u) << std::hex << At(pa, 15, 15);
        } else {
            // The source of the copy was cleared but not drawn to since. A copy that took its
            // stored content without the held clear would not give red.
            ASSERT_EQ(device->StretchRect(sa.get(), nullptr, sc.get(), nullptr, TEXF_POINT), GFX_OK);
            device->SetRenderTarget(0, sc.get());
            auto pc = ReadTarget();
            EXPECT_EQ(At(pc, 8, 8), 0xFFFF0000u) << std::hex << At(pc, 8, 8);
        }
        // Puts the main colour and depth surfaces back, so that the round's own are no longer
        // bound when they go out of scope and the next round saves the right pair.
        device->SetRenderTarget(0, back.get());
        device->SetDepthStencilSurface(backDepth.get());
    }
}
