// The post-effect chain on OpenGL: each effect drawn over a small picture of three colour blocks and compared with
// the picture the test computes for it; effects stack in their order and older shader levels keep only the inverse.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/console_vars.h"
#include "effects/frame_passes.h"
#include "effects/gbuffer.h"
#include "effects/post_effect_chain.h"
#include "effects/post_effects.h"
#include "gl_test_device.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/hero_frame.h"
#include "platform/os/paths.h"
#include "postprocess_folder.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/level_description.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

using namespace gfx;

namespace {

// The device's target, the scene textures and the computed pictures share this size, so one texel
// answers to one pixel and the references can be compared index by index.
constexpr uint32_t kW = 32, kH = 32;

using Rgb = std::array<float, 3>;
using Picture = std::vector<Rgb>;

// Alpha is dropped, and ExpectPicture puts back a full one when it packs the expected colour. The
// background 0xFF214283 becomes 33, 66 and 131, each divided by 255.
Rgb FromArgb(uint32_t c)
{
    return { float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f };
}

float Clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

// The weights add up to 1, so a grey keeps its value. The block colour 193, 162, 95 gives about
// 164 of 255, or 0.64.
float Luma(const Rgb& c)
{
    return c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
}

// The input: a background, a block in the middle and a bright stripe on the left.
constexpr uint32_t kBackground = 0xFF214283, kBlock = 0xFFC1A25F, kStripe = 0xFF12E40A;
// Right and bottom are exclusive: the block covers columns and rows 8 to 23. The same rectangles
// serve the computed picture and the clears in SetUp, so moving one moves both.
const Rect kBlockRect { 8, 8, 24, 24 };
const Rect kStripeRect { 0, 0, 4, int32_t(kH) };

Picture InputPicture()
{
    Picture p(kW * kH, FromArgb(kBackground));
    for (int32_t y = 0; y < int32_t(kH); ++y)
        for (int32_t x = 0; x < int32_t(kW); ++x) {
            if (x >= kBlockRect.left && x < kBlockRect.right && y >= kBlockRect.top && y < kBlockRect.bottom)
                p[size_t(y) * kW + size_t(x)] = FromArgb(kBlock);
            if (x < kStripeRect.right)
                p[size_t(y) * kW + size_t(x)] = FromArgb(kStripe);
        }
    return p;
}

// Point sampling with clamped addressing at texture coordinates (u, v).
Rgb Sample(const Picture& p, float u, float v)
{
    // Coordinates outside the picture repeat its edge: u = 1 gives index 32, clamped to 31, and a
    // slightly negative u gives -1, clamped to 0.
    const int x = std::clamp(int(std::floor(u * float(kW))), 0, int(kW) - 1);
    const int y = std::clamp(int(std::floor(v * float(kH))), 0, int(kH) - 1);
    return p[size_t(y) * kW + size_t(x)];
}
Rgb Pixel(const Picture& p, int x, int y)
{
    // The half texel aims at the texel's centre, away from the borders where rounding could pick a
    // neighbour. x may be -1 or 32; Sample then returns the edge texel, which the neighbourhood
    // references rely on.
    return Sample(p, (float(x) + 0.5f) / float(kW), (float(y) + 0.5f) / float(kH));
}

Picture Map(const Picture& in, const std::function<Rgb(const Picture&, int, int)>& f)
{
    // Results go into a second picture, so a function that reads neighbours still sees the
    // unchanged input at pixels already worked out.
    Picture out(in.size());
    for (int y = 0; y < int(kH); ++y)
        for (int x = 0; x < int(kW); ++x)
            out[size_t(y) * kW + size_t(x)] = f(in, x, y);
    return out;
}

Picture PerPixel(const Picture& in, const std::function<Rgb(const Rgb&)>& f)
{
    return Map(in, [&](const Picture& p, int x, int y) { return f(Pixel(p, x, y)); });
}

// A test switches effects on through the globals or the enable functions, then calls
// ExpectPicture, which runs the chain and compares the result with a computed picture. Fresh
// separates cases within one test, because requests, switches and the painted scene last until
// TearDown.
class GlPostEffectsTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        m_cwd = EnterPostprocessFolder(m_data);
        // The values are saved before the lines below replace them. Their order has to match the
        // std::tie in TearDown, since all five are floats and a swap would compile unnoticed.
        m_saved = { ScreenWidth, ScreenHeight, RenderTargetWidth, RenderTargetHeight, ZFar };
        m_savedPs = PixelShaderLevel;
        m_savedMenu = MenuState;
        MenuState = 0;
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        ZFar = 10000.0f;
        PixelShaderLevel = 20;
        InitPostProcessEffect();
        ASSERT_NE(PostProcessEffectSet.Slot(0), nullptr);
        // Each number is the program's index in PixelShaders. The table is filled again by every
        // SetUp, because TearDown releases all its entries.
        const std::pair<int, const char*> programs[] = { { 57, "BWdeath.psh" }, { 58, "inverse.psh" },
            { 59, "colordec.psh" }, { 60, "edgedetect.psh" }, { 61, "radial_blur.psh" }, { 62, "monochrome.psh" },
            { 63, "color_filter.psh" }, { 64, "monochrome2.psh" }, { 65, "sharpen.psh" }, { 79, "overlay.psh" } };
        for (const auto& [slot, name] : programs) {
            const std::string text = testing_support::ReadFile(testing_support::RepoDataDir() + "/pshaders/" + name);
            ASSERT_EQ(device->CreatePixelShader(text.c_str(), &PixelShaders[slot]), GFX_OK) << name;
        }
        // The screen quad of the device objects.
        ASSERT_EQ(device->CreateVertexBuffer(96, USAGE_WRITEONLY, 0, POOL_DEFAULT, &ScreenQuadTL, nullptr), GFX_OK);
        void* data = nullptr;
        ASSERT_EQ(ScreenQuadTL->Lock(0, 0, &data, 0), GFX_OK);
        const float W = float(kW), H = float(kH);
        // Each of the four vertices has six floats: x, y, z, a fourth coordinate, u and v, 96
        // bytes in all. Positions run from -0.5 to 31.5 while u and v run from 0 to 1, so at
        // position x the coordinate u is (x + 0.5) / 32, a texel centre.
        const float quad[24] = { -0.5f, H - 0.5f, 0.5f, 0.5f, 0, 1, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0, W - 0.5f, -0.5f,
            0.5f, 0.5f, 1, 0, W - 0.5f, H - 0.5f, 0.5f, 0.5f, 1, 1 };
        std::memcpy(data, quad, sizeof quad);
        ScreenQuadTL->Unlock();

        Target(kGBufferColourSlot, FMT_A8R8G8B8);
        // The whole target is cleared first, then the block and the stripe, in the order
        // InputPicture writes them. The references hold only while both build the same picture.
        Paint(kGBufferColourSlot, kBackground, nullptr);
        Paint(kGBufferColourSlot, kBlock, &kBlockRect);
        Paint(kGBufferColourSlot, kStripe, &kStripeRect);
        PostEffectChain = PostEffectChainState {};
        PostEffectRequests.clear();
    }
    void TearDown() override
    {
        PostEffectChain = PostEffectChainState {};
        PostEffectRequests.clear();
        Overlay = NightVision = ColorCorrect = Dof = HdrEnabled = GreyScreen = 0;
        HdrMode = 0;
        // These are the textures made by MdlTexture alone. One that the chain loaded by itself is
        // not in this list and has to be released by the test.
        for (int slot : m_mdlSlots) {
            MdlTextures[slot].texture->Release();
            MdlTextures[slot].texture = nullptr;
        }
        m_mdlSlots.clear();
        InterfaceTextures[5] = -1;
        LevelLoader.colorCorrectTexture.clear();
        LevelLoader.colorCorrectOn = 0;
        // The loop variable refers to the table entry itself, so setting it to null clears the
        // slot and the next SetUp starts from an empty table.
        for (PixelShader*& s : PixelShaders)
            if (s) {
                s->Release();
                s = nullptr;
            }
        if (ScreenQuadTL) {
            ScreenQuadTL->Release();
            ScreenQuadTL = nullptr;
        }
        for (Texture*& t : SceneTextures)
            if (t) {
                t->Release();
                t = nullptr;
            }
        ReleaseAllEffects();
        std::tie(ScreenWidth, ScreenHeight, RenderTargetWidth, RenderTargetHeight, ZFar) = m_saved;
        PixelShaderLevel = m_savedPs;
        MenuState = m_savedMenu;
        DestroyFileSystem();
        m_cwd.reset();
        D3DDevice = nullptr;
    }
    // Everything made again: a new device, picture and chain.
    void Fresh()
    {
        // TearDown runs first, so it restores the saved globals before SetUp saves them again; the
        // other order would save the test's own values as the originals. Globals the fixture does
        // not handle, such as ViewMatrix or MenuMBlur, keep what the test gave them.
        TearDown();
        SetUp();
    }
    // The slot must be empty: the new texture's pointer replaces whatever is there without
    // releasing it. TearDown releases it with the other scene textures.
    void Target(int slot, Format format)
    {
        ASSERT_EQ(
            device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &SceneTextures[slot], nullptr),
            GFX_OK);
    }
    void Paint(int slot, Color colour, const Rect* rect)
    {
        // A clear works on the bound target, so the scene texture takes the back buffer's place
        // for a moment and the back buffer is bound again afterwards. Without a rectangle the
        // count is 0 and the whole surface is cleared.
        Ref<Surface> s, back;
        SceneTextures[slot]->GetSurfaceLevel(0, s.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        device->Clear(rect ? 1 : 0, rect, CLEAR_TARGET, colour, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    }
    // A model texture of the given size whose texel (x, y) is f(x, y) (ARGB), in a free model-texture slot.
    int32_t MdlTexture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& f)
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr), GFX_OK);
        LockedRect lr;
        t->LockRect(0, &lr, nullptr, 0);
        // Rows are found through the pitch, since a locked row may be longer than w * 4 bytes.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = f(x, y);
        t->UnlockRect(0);
        // Slots are handed out from the end of the table downwards: the first texture gets the
        // last slot, the second the one before it. The count comes from m_mdlSlots, so the slot
        // must be added to that list before the next call.
        const int32_t slot = kMdlTextureSlots - 1 - int32_t(m_mdlSlots.size());
        MdlTextures[slot].texture = t;
        m_mdlSlots.push_back(slot);
        return slot;
    }
    // Runs the chain and checks the back buffer and the scene picture against the expected one.
    void ExpectPicture(const Picture& expected, int tolerance = 2, int allowedMisses = 0, bool drawn = true)
    {
        // Every call runs the chain once more, so state that moves with each run, such as the fade
        // progress, has advanced when this returns.
        PostEffectChain.Render();
        for (bool scene : { false, true }) {
            // With `drawn` false the chain is expected to draw nothing, so the back buffer does
            // not hold the picture and the scene texture alone is compared.
            if (!scene && !drawn)
                continue;
            std::vector<uint32_t> px;
            if (scene) {
                // ReadTarget takes no surface, so the scene texture is bound as render target 0
                // for the read and the back buffer is bound again right after it.
                Ref<Surface> s, back;
                GBufferColourTarget()->GetSurfaceLevel(0, s.put());
                device->GetRenderTarget(0, back.put());
                device->SetRenderTarget(0, s.get());
                px = ReadTarget();
                device->SetRenderTarget(0, back.get());
            } else {
                px = ReadTarget();
            }
            int misses = 0;
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) {
                    const Rgb& e = expected[size_t(y) * kW + x];
                    const uint32_t want = 0xFF000000u | uint32_t(std::lround(Clamp01(e[0]) * 255.0f)) << 16
                        | uint32_t(std::lround(Clamp01(e[1]) * 255.0f)) << 8
                        | uint32_t(std::lround(Clamp01(e[2]) * 255.0f));
                    const uint32_t got = At(px, x, y);
                    if (!testing_support::NearColor(got, want, tolerance)) {
                        // The count starts anew for the frame and for the scene. Misses up to the
                        // allowance are passed over; the first one beyond it is reported and ends
                        // the check, so a wrong picture gives one message instead of a thousand.
                        if (++misses <= allowedMisses)
                            continue;
                        ADD_FAILURE() << (scene ? "scene" : "frame") << " pixel (" << x << ", " << y << "): got 0x"
                                      << std::hex << got << ", want 0x" << want;
                        return;
                    }
                }
        }
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::tuple<float, float, float, float, float> m_saved;
    int32_t m_savedPs = 0;
    int32_t m_savedMenu = 0;
    std::vector<int32_t> m_mdlSlots;
};

TEST_F(GlPostEffectsTest, EachColourEffectMatchesItsReference)
{
    const Picture in = InputPicture();
    struct Case {
        const char* name;
        std::function<void()> request;
        Picture expected;
    };
    // The expected pictures are computed while this table is built, but the requests are stored as
    // functions. They have to run after Fresh, which clears all requests and switches.
    const Case cases[] = {
        { "inverse", [] { enableInverseFx(true); },
            PerPixel(in,
                [](const Rgb& c) {
                    return Rgb { 1 - c[0], 1 - c[1], 1 - c[2] };
                }) },
        { "colour decrement to 64 levels", [] { enableColorDecrementFx(true, 64); },
            PerPixel(in,
                [](const Rgb& c) {
                    // 64 levels leave steps of 4: red 33 becomes 32 and blue 131 becomes 128.
                    // Rounding to a whole byte comes first because the stripe's green, 228, could
                    // otherwise come back as 227.99 and fall a full step to 224.
                    Rgb o;
                    for (int k = 0; k < 3; ++k)
                        o[k] = std::floor(std::round(c[k] * 255.0f) / 4.0f) * 4.0f / 255.0f;
                    return o;
                }) },
        { "monochrome with weights", [] { enableMonochromeFx(true, 1.0f, 2.0f, 1.0f); },
            PerPixel(in,
                [](const Rgb& c) {
                    // The weights 1, 2, 1 are divided by their sum, so the brightness stays in
                    // range. For the background this is (33 + 132 + 131) / 4 = 74.
                    const float g = (c[0] + 2 * c[1] + c[2]) / 4.0f;
                    return Rgb { g, g, g };
                }) },
        { "second monochrome at one half", [] { enableMonochrome2Fx(true, 0.5f); },
            PerPixel(in,
                [](const Rgb& c) {
                    const float g = Luma(c);
                    return Rgb { (c[0] + g) / 2, (c[1] + g) / 2, (c[2] + g) / 2 };
                }) },
        { "colour filter", [] { enableColorFilterFx(true, 1.0f, 0.5f, 0.25f); },
            PerPixel(in,
                [](const Rgb& c) {
                    return Rgb { c[0], c[1] * 0.5f, c[2] * 0.25f };
                }) },
        { "colour overlay",
            [] {
                Overlay = 1;
                OverlayR = 1.0f;
                OverlayG = 0.0f;
                OverlayB = 0.5f;
                OverlayV = 0.25f;
            },
            PerPixel(in,
                [](const Rgb& c) {
                    // A blend a quarter of the way towards the overlay colour (1, 0, 0.5): three
                    // quarters of the picture plus 0.25, 0 and 0.125.
                    return Rgb { c[0] * 0.75f + 0.25f, c[1] * 0.75f, c[2] * 0.75f + 0.125f };
                }) },
        { "edge detection", [] { enableEdgeDetectFx(true); },
            Map(in,
                [](const Picture& p, int x, int y) {
                    Rgb o;
                    for (int k = 0; k < 3; ++k) {
                        // Flat areas give 0, and so does the picture's border, where the missing
                        // neighbour repeats the edge. A block pixel beside the background gives
                        // 193 - 33 = 160 in red; at the block's corner two neighbours differ and
                        // 320 is clamped to 255.
                        const float around = Pixel(p, x, y + 1)[k] + Pixel(p, x + 1, y)[k] + Pixel(p, x, y - 1)[k]
                            + Pixel(p, x - 1, y)[k];
                        o[k] = Clamp01(std::fabs(4 * Pixel(p, x, y)[k] - around));
                    }
                    return o;
                }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.request();
        ExpectPicture(c.expected);
    }
}

TEST_F(GlPostEffectsTest, SharpenRadialBlurAndTheFadesMatchTheirReferences)
{
    const Picture in = InputPicture();
    {
        SCOPED_TRACE("sharpen");
        PostEffectRequests["Sharpen"] = 1.0f;
        ExpectPicture(Map(in, [](const Picture& p, int x, int y) {
            Rgb o;
            for (int k = 0; k < 3; ++k) {
                // Three neighbours are averaged: the left one and the two diagonal ones on the
                // right. On a flat area the average equals the pixel and 2c - c leaves it
                // unchanged, so only edges differ from the input.
                const float around
                    = (Pixel(p, x - 1, y)[k] + Pixel(p, x + 1, y + 1)[k] + Pixel(p, x + 1, y - 1)[k]) / 3;
                o[k] = Clamp01(2 * Pixel(p, x, y)[k] - around);
            }
            return o;
        }));
    }
    {
        SCOPED_TRACE("radial blur");
        Fresh();
        enableRadialBlurFx(true, -0.3f);
        // Sixteen copies scaled about the centre by 1 - 0.3 k / 15, k = 0..15.
        const Picture expected = Map(in, [](const Picture& p, int x, int y) {
            // The quad's coordinates carry half a texel more than the pixel centre.
            const float u = (float(x) + 1.0f) / float(kW) - 0.5f, v = (float(y) + 1.0f) / float(kH) - 0.5f;
            // The offset is taken from the centre, because each copy shrinks towards it. Pixel
            // (15, 15) has offset 0, so its sixteen samples all read the same texel.
            Rgb sum {};
            for (int k = 0; k < 16; ++k) {
                // k = 0 is the picture itself and k = 15 is scaled by 0.7. At the right edge u
                // goes from 0.5 to 0.35, so the last sample reads column 27.
                const float s = 1.0f - 0.3f * float(k) / 15.0f;
                const Rgb c = Sample(p, u * s + 0.5f, v * s + 0.5f);
                // One sample weighs a sixteenth. The largest step between two of the colours is
                // 193 - 18 = 175 in red, so a single sample that lands across an edge moves a
                // channel by about 10.9, just within the tolerance of 11 used below.
                for (int i = 0; i < 3; ++i)
                    sum[i] += c[i] / 16.0f;
            }
            return sum;
        });
        // Samples that fall on a block edge may round to either side: one sample of sixteen off.
        ExpectPicture(expected, 11, int(kW * kH / 10));
    }
    struct Fade {
        const char* name;
        std::function<void()> start;
        float progress;
        std::function<Rgb(const Rgb&)> f;
    };
    const Fade fades[] = {
        { "through darkness", [] { startFromBlack2Normal(0.1f); }, 0.25f,
            [](const Rgb& c) {
                return Rgb { c[0] * 0.25f, c[1] * 0.25f, c[2] * 0.25f };
            } },
        { "through white", [] { startFromWhite2Normal(0.1f); }, 0.5f,
            [](const Rgb& c) {
                // Values above 1 are left as they are here, since ExpectPicture clamps them: the
                // block's red, 0.76 + 0.5, is compared as full red.
                return Rgb { c[0] + 0.5f, c[1] + 0.5f, c[2] + 0.5f };
            } },
        { "towards red", [] { startLerpWithColor(0xFFFF0000u, 0, 0.1f); }, 0.5f,
            [](const Rgb& c) {
                return Rgb { (c[0] + 1) / 2, c[1] / 2, c[2] / 2 };
            } },
    };
    for (const Fade& f : fades) {
        SCOPED_TRACE(f.name);
        Fresh();
        f.start();
        // The progress is set after the start call and replaces the value the fade begins with, so
        // one run shows the chosen point of the fade.
        PostEffectChain.fadeProgress = f.progress;
        ExpectPicture(PerPixel(in, f.f));
    }
    // The level-start fade begins black.
    Fresh();
    // The run draws with the progress it finds and only then adds the step: the first picture is
    // fully black, and the progress reads 0.1 afterwards.
    startFromBlack2Normal(0.1f);
    ExpectPicture(PerPixel(in, [](const Rgb&) { return Rgb {}; }));
    EXPECT_NEAR(PostEffectChain.fadeProgress, 0.1f, 1e-6f);
}

TEST_F(GlPostEffectsTest, DepthOfFieldNightVisionAndColourCorrectionMatchTheirReferences)
{
    const Picture in = InputPicture();
    {
        SCOPED_TRACE("depth of field");
        // Left half near (0.05 of zfar), right half far (the sky, 1).
        Target(kGBufferDepthSlot, FMT_G16R16F);
        Paint(kGBufferDepthSlot, 0x00FF0000, nullptr);
        const Rect left { 0, 0, int32_t(kW / 2), int32_t(kH) };
        // The depth is read from the red channel: 0xFF paints 1 and 0x0D paints 13 / 255, about
        // 0.051.
        Paint(kGBufferDepthSlot, 0x000D0000, &left);
        Dof = HdrEnabled = 1;
        HdrMode = 1;
        // DOF_PARAM (0.1, 0.5, 0.8, 2): sharp before 0.1, a 3 x 3 blur two pixels apart weighted by
        // (depth - 0.1) / 1.9 x 0.8.
        const Picture expected = Map(in, [](const Picture& p, int x, int y) {
            const float depth = x < int(kW / 2) ? 13.0f / 255.0f : 1.0f;
            // On the left the depth lies below 0.1, the amount clamps to 0 and the picture stays
            // sharp. On the right it is 0.9 / 1.9 * 0.8, about 0.38 of the way to the blur.
            const float amount = Clamp01((depth - 0.1f) / 1.9f) * 0.8f;
            Rgb blur {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int k = 0; k < 3; ++k)
                        blur[k] += Pixel(p, x + 2 * dx, y + 2 * dy)[k] / 9.0f;
            const Rgb c = Pixel(p, x, y);
            return Rgb { c[0] + (blur[0] - c[0]) * amount, c[1] + (blur[1] - c[1]) * amount,
                c[2] + (blur[2] - c[2]) * amount };
        });
        ExpectPicture(expected, 3);
        Dof = HdrEnabled = 0;
        HdrMode = 0;
    }
    {
        SCOPED_TRACE("night vision");
        Fresh();
        // Noise of half strength everywhere; the mask open on the top half only.
        PostEffectChain.nightTexture = MdlTexture(kW, kH, [](uint32_t, uint32_t) { return 0xFF808080u; });
        InterfaceTextures[5] = MdlTexture(kW, kH, [](uint32_t, uint32_t y) { return y < kH / 2 ? ~0u : 0xFF000000u; });
        PostEffectRequests["NightVis"] = 1.0f;
        const Picture expected = Map(in, [](const Picture& p, int x, int y) {
            // The doubled luma is clamped before the noise factor is applied, so the block, with a
            // luma of 0.64, reaches 0.8 + 0.2 * 0.5, about 0.9, and never more. Below the middle
            // row the mask makes everything black.
            const float light = Clamp01(Luma(Pixel(p, x, y)) * 2.0f) * (0.8f + 0.2f * 128.0f / 255.0f)
                * (y < int(kH / 2) ? 1.0f : 0.0f);
            return Rgb { light * 0.3f, light, light * 0.3f };
        });
        ExpectPicture(expected, 3);
        EXPECT_TRUE(IsNightVisionActive());
    }
    {
        SCOPED_TRACE("colour correction");
        Fresh();
        // A ramp that halves red, keeps green and turns blue around.
        PostEffectChain.colorCorrectionTexture
            = MdlTexture(256, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | (x / 2) << 16 | x << 8 | (255 - x); });
        LevelLoader.colorCorrectOn = 1;
        // The chain's own name is set to the level's, so the ramp placed in the slot above counts
        // as the texture of that file.
        LevelLoader.colorCorrectTexture = PostEffectChain.colorCorrectionName = "textures/cc/level.dds";
        ColorCorrect = 1;
        ExpectPicture(PerPixel(in, [](const Rgb& c) {
            // The ramp stores x / 2 as a whole number, so the reference has to round down as well:
            // red 33 gives 16, not 16.5.
            const float r = std::round(c[0] * 255.0f);
            return Rgb { std::floor(r / 2.0f) / 255.0f, c[1], 1.0f - c[2] };
        }));
    }
}

// A 24-bit BMP of 256 x 1 whose texel x is f(x) (RGB).
void WriteRamp(const std::string& path, const std::function<uint32_t(uint32_t)>& f)
{
    // 54 bytes of headers and 256 texels of 3 bytes. The single row is 768 bytes, already a
    // multiple of 4, so it needs no padding.
    std::vector<uint8_t> b(54 + 768, 0);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    u32(2, uint32_t(b.size()));
    u32(10, 54);
    u32(14, 40);
    u32(18, 256);
    u32(22, 1);
    b[26] = 1;
    b[28] = 24;
    u32(34, 768);
    for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t c = f(x);
        // BMP stores blue first, so the lowest byte of the RGB value goes in front. Swapping the
        // order would exchange the red and blue curves of the ramp.
        b[54 + 3 * x] = uint8_t(c);
        b[55 + 3 * x] = uint8_t(c >> 8);
        b[56 + 3 * x] = uint8_t(c >> 16);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(b.data(), 1, b.size(), file);
    std::fclose(file);
}

TEST_F(GlPostEffectsTest, TheLevelsColourCorrectionFileReachesItsPassAndAMissingOneIsLeftOut)
{
    const Picture in = InputPicture();
    WriteRamp(m_data.path() + "textures/cc/level.bmp", [](uint32_t x) { return (255 - x) << 16 | x << 8 | x; });
    // The ramp was written after SetUp had entered the folder, so the path index is rebuilt before
    // the chain looks for the file.
    os::RefreshPathIndex();
    LevelLoader.colorCorrectOn = 1;
    LevelLoader.colorCorrectTexture = "textures/cc/level.bmp";
    ColorCorrect = 1;
    ExpectPicture(PerPixel(in, [](const Rgb& c) { return Rgb { 1.0f - c[0], c[1], c[2] }; }));
    const int32_t slot = PostEffectChain.colorCorrectionTexture;
    ASSERT_NE(slot, -1);
    // The chain loaded this texture, so TearDown does not know its slot. It has to go before
    // Fresh, which resets the chain and with it the only record of the slot.
    ReleaseMdlTexture(slot);

    // A level naming a file that is not there: logged once, drawn without correction.
    Fresh();
    LevelLoader.colorCorrectOn = 1;
    LevelLoader.colorCorrectTexture = "textures/cc/missing.bmp";
    ColorCorrect = 1;
    ExpectPicture(in, 2, 0, false);
    // The failed load leaves the slot at -1 but keeps the name, which tells a file already tried
    // from a new one.
    EXPECT_EQ(PostEffectChain.colorCorrectionTexture, -1);
    EXPECT_EQ(PostEffectChain.colorCorrectionName, "textures/cc/missing.bmp");
}

TEST_F(GlPostEffectsTest, EffectsStackInOrderAndOldShaderLevelsKeepOnlyTheInverse)
{
    const Picture in = InputPicture();
    enableInverseFx(true);
    enableColorFilterFx(true, 0.5f, 1.0f, 1.0f);
    // The order shows in red: inverting first gives (1 - c) * 0.5, for the background 111 of 255.
    // Filtering first would give 1 - c * 0.5, about 238.
    ExpectPicture(PerPixel(in, [](const Rgb& c) { return Rgb { (1 - c[0]) * 0.5f, 1 - c[1], 1 - c[2] }; }));

    Fresh();
    PixelShaderLevel = 14;
    enableInverseFx(true);
    enableColorFilterFx(true, 0.5f, 1.0f, 1.0f);
    startFromBlack2Normal(0.1f);
    ExpectPicture(PerPixel(in, [](const Rgb& c) { return Rgb { 1 - c[0], 1 - c[1], 1 - c[2] }; }));
    // The fade was started but its pass did not run at this shader level, so the progress has not
    // moved from 0.
    EXPECT_EQ(PostEffectChain.fadeProgress, 0.0f);

    // Nothing asked: nothing drawn, the picture stays.
    Fresh();
    ExpectPicture(in, 2, 0, false);
}

TEST_F(GlPostEffectsTest, TheGreyScreenTurnsTheScenePictureGreyOnlyInPlay)
{
    const Picture in = InputPicture();
    GreyScreen = 1;
    MenuState = 1;
    DrawScreenFilterPass();
    // No chain effect is requested, so the run inside ExpectPicture adds nothing and the scene
    // shows what DrawScreenFilterPass alone did.
    ExpectPicture(in, 2, 0, false);
    MenuState = 0;
    DrawScreenFilterPass();
    ExpectPicture(PerPixel(in, [](const Rgb& c) {
        const float g = Luma(c);
        return Rgb { g, g, g };
    }));
}

// The camera motion blur smears the picture along the screen motion of the camera's turn since the last run;
// a camera that has not turned, the first run after the level start and the quality switch off leave it as it is.
TEST_F(GlPostEffectsTest, CameraMotionBlurSmearsOnlyWhatTheTurnMoves)
{
    const Picture in = InputPicture();
    // The fixture neither makes nor releases this declaration, so the test must do both, and again
    // around Fresh, which replaces the device it belongs to.
    ASSERT_EQ(device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 21), &VertexDecls[21]), GFX_OK);
    Target(kGBufferDepthSlot, FMT_G16R16F);
    Paint(kGBufferDepthSlot, 0x00400000, nullptr); // a quarter of zfar everywhere
    const uint8_t savedMode = RendererMode, savedMenu = MenuMBlur;
    const Matrix savedView = ViewMatrix, savedProjection = ProjectionMatrix, savedWorld = BaseWorldMatrix;
    RendererMode = 1;
    MenuMBlur = 1;
    HdrEnabled = 1;
    HdrMode = 1;
    BaseWorldMatrix = Matrix::Identity();
    CameraViewDirection[0] = 0.0f, CameraViewDirection[1] = 0.0f, CameraViewDirection[2] = 1.0f;
    // A field of view of 90 degrees with aspect 1 makes the screen position equal to the tangent
    // of the angle. A turn of atan(0.25) therefore moves the centre by 0.25 of 16 pixels.
    MatrixPerspectiveFovLH(&ProjectionMatrix, 1.5707964f, 1.0f, 1.0f, ZFar);
    ViewMatrix = Matrix::Identity();
    // A turn of atan(0.25) moves the middle of the screen by a quarter of its half width: 4 pixels.
    Matrix turned;
    MatrixRotationY(&turned, std::atan(0.25f));
    // Reads the scene picture without running the chain, unlike ExpectPicture; another run would
    // take the turned view as the previous one.
    auto scene = [&] {
        Ref<Surface> s, back;
        GBufferColourTarget()->GetSurfaceLevel(0, s.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, s.get());
        std::vector<uint32_t> px = ReadTarget();
        device->SetRenderTarget(0, back.get());
        return px;
    };
    auto want = [&](int x, int y) {
        const Rgb& e = in[size_t(y) * kW + size_t(x)];
        return 0xFF000000u | uint32_t(std::lround(e[0] * 255.0f)) << 16 | uint32_t(std::lround(e[1] * 255.0f)) << 8
            | uint32_t(std::lround(e[2] * 255.0f));
    };
    {
        SCOPED_TRACE("first run and no turn");
        ExpectPicture(in, 2, 0, false);
        // The first run has no earlier view to compare with, so it only records the current one.
        // The turn below is measured against this record.
        EXPECT_EQ(PostEffectChain.previousValid, 1);
        // A view that has not turned is not drawn over: the frame keeps what it held.
        ASSERT_EQ(device->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030u, 1.0f, 0), GFX_OK);
        ExpectPicture(in, 2, 0, false);
        const std::vector<uint32_t> frame = ReadTarget();
        EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xFF102030u), std::ptrdiff_t(frame.size()));
    }
    {
        SCOPED_TRACE("a turn");
        ViewMatrix = turned;
        // The chain is run directly because no exact picture is computed for the smear; the checks
        // below count the changed pixels of the middle row instead.
        PostEffectChain.Render();
        const std::vector<uint32_t> px = scene();
        const int row = int(kH / 2);
        int changed = 0;
        for (int x = 0; x < int(kW); ++x)
            changed += testing_support::NearColor(At(px, uint32_t(x), uint32_t(row)), want(x, row), 3) ? 0 : 1;
        // The block's and the stripe's edges smear over the few pixels moved (more towards the sides, where the
        // perspective stretches the turn); the middles of the block and the stripe stay.
        EXPECT_GE(changed, 6) << "changed " << changed;
        // The upper bound rejects a blur that touches the whole row: at most 20 of the 32 pixels
        // may change.
        EXPECT_LE(changed, 20) << "changed " << changed;
        for (int x : { 1, 16, 18 })
            EXPECT_TRUE(testing_support::NearColor(At(px, uint32_t(x), uint32_t(row)), want(x, row), 3)) << x;
    }
    {
        SCOPED_TRACE("switched off by the quality settings");
        VertexDecls[21]->Release();
        VertexDecls[21] = nullptr;
        Fresh();
        ASSERT_EQ(
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 21), &VertexDecls[21]), GFX_OK);
        Target(kGBufferDepthSlot, FMT_G16R16F);
        Paint(kGBufferDepthSlot, 0x00400000, nullptr);
        // TearDown inside Fresh has cleared the HDR switches, so they are set again. RendererMode
        // and the projection are outside the fixture and still hold, which leaves MenuMBlur as the
        // setting that stops the blur.
        HdrEnabled = 1;
        HdrMode = 1;
        MenuMBlur = 0;
        // Fresh does not touch the view, which is still the turned one. It goes back to identity
        // so that the next two runs again see a turn between them.
        ViewMatrix = Matrix::Identity();
        ExpectPicture(in, 2, 0, false);
        ViewMatrix = turned;
        ExpectPicture(in, 2, 0, false);
    }
    VertexDecls[21]->Release();
    VertexDecls[21] = nullptr;
    RendererMode = savedMode;
    MenuMBlur = savedMenu;
    ViewMatrix = savedView;
    ProjectionMatrix = savedProjection;
    BaseWorldMatrix = savedWorld;
}

// A technique pass turns the depth test and culling off for its screen quad; the frame's next draws (the next
// frame's G-buffer among them) find them as the frame left them before the chain.
TEST_F(GlPostEffectsTest, TheChainLeavesTheFramesDepthTestAndCullingAsItFoundThem)
{
    Target(kGBufferDepthSlot, FMT_G16R16F);
    // Everything is painted as far away, so the blur reaches the whole picture and the frame is
    // sure to change, which the check that the pass ran depends on.
    Paint(kGBufferDepthSlot, 0x00FF0000, nullptr);
    Dof = HdrEnabled = 1;
    HdrMode = 1;
    const std::pair<RenderStateType, uint32_t> frame[] = { { RS_ZENABLE, ZB_TRUE }, { RS_ZWRITEENABLE, 1 },
        { RS_ZFUNC, CMP_LESSEQUAL }, { RS_CULLMODE, CULL_CCW }, { RS_ALPHABLENDENABLE, 1 } };
    for (const auto& [state, value] : frame)
        device->SetRenderState(state, value);
    const std::vector<uint32_t> before = ReadTarget();
    PostEffectChain.Render();
    EXPECT_NE(ReadTarget(), before) << "the depth-of-field pass ran";
    for (const auto& [state, value] : frame) {
        // The start value matches none of the expected states, so a read that writes nothing
        // cannot pass as correct.
        uint32_t now = ~0u;
        device->GetRenderState(state, &now);
        EXPECT_EQ(now, value) << "render state " << int(state);
    }
}

} // namespace
