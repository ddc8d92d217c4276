// The legacy renderer's composite on OpenGL: the plain pool writes its faint wave offsets only where it lies, and
// the composite moves the picture by them there and nowhere else; the bright parts of the picture glare around
// themselves, dimmer ones do not; without pixel programs the picture stays as drawn.
#include "core/app_window.h"
#include "core/config.h"
#include "effects/legacy_passes.h"
#include "effects/level_start.h"
#include "effects/render_passes.h"
#include "effects/water_passes.h"
#include "effects/water_surfaces.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "render/captures.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"
#include "world/level_map.h"
#include "world/pvolumes.h"

#include <cstring>

using namespace gfx;

namespace {

// Divides evenly by 8 and 16, so the glare targets below come out at exactly 12 and 6 pixels a
// side.
constexpr uint32_t kW = 96, kH = 96;
constexpr int kWaveSlot = kMdlTextureSlots - 1;

// Sets up by hand the globals the legacy passes read: camera, targets, two pixel programs, one
// pool. The tests then repaint FrameTarget if they need another picture and call DrawFrame (water
// offsets, then composite) or DrawGlare (glare, then composite); both return the back buffer for
// comparison with a copy of FrameTarget read beforehand.
class GlLegacyCompositeTest : public testing_support::GlTestDevice {
protected:
    void SetUp() override
    {
        CreateDevice(kW, kH);
        D3DDevice = device.get();
        // Taken before the overwrites below. TearDown unpacks the tuple by position, so both lists
        // must keep the same order.
        m_saved = { ScreenWidth, ScreenHeight, RenderTargetWidth, RenderTargetHeight, ZFar };
        m_savedMode = RendererMode;
        m_savedPs = ::PixelShaderVersion;
        ScreenWidth = RenderTargetWidth = float(kW);
        ScreenHeight = RenderTargetHeight = float(kH);
        ZFar = 1000.0f;
        RendererMode = 0;
        ::PixelShaderVersion = 30;
        ClipVolumeFirstPlane = 1;
        // TearDown releases these same two slots by number; a slot added here must be added there
        // too.
        for (const auto& [slot, name] : { std::pair { 66, "ebm_scr.psh" }, std::pair { 76, "water_ebm.psh" } }) {
            const std::string text = testing_support::ReadFile(testing_support::RepoDataDir() + "/pshaders/" + name);
            ASSERT_EQ(device->CreatePixelShader(text.c_str(), &PixelShaders[slot]), GFX_OK) << name;
        }
        // The camera 300 above the origin looking straight down, 90 degrees.
        const Vector3 eye { 0, 300, 0 }, at { 0, 0, 0 }, up { 0, 0, 1 };
        // The view runs along -y, so up cannot be the y axis; z serves instead. At 90 degrees half
        // the screen spans as many units as the distance: 280 units for 48 pixels at the pool's
        // surface.
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, 1.0f, 1.0f, ZFar);
        BaseWorldMatrix = Matrix::Identity();
        const Matrix vp = ViewMatrix * ProjectionMatrix;
        ViewCullFrustum.SetFromMatrix(&vp.m[0][0]);

        // The targets are held by plain global pointers, so nothing frees them but the loop in
        // TearDown.
        ASSERT_EQ(
            device->CreateTexture(kW, kH, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &FrameTarget, nullptr),
            GFX_OK);
        ASSERT_EQ(device->CreateTexture(
                      kW, kH, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &LegacyWaterTarget, nullptr),
            GFX_OK);
        // Large, small, large, small: 12, 6, 12, 6 pixels. The order goes with the index in
        // LegacyGlareTargets.
        const uint32_t glareSizes[kLegacyGlareTargets] = { kW / 8, kW / 16, kW / 8, kW / 16 };
        for (int i = 0; i < kLegacyGlareTargets; ++i)
            ASSERT_EQ(device->CreateTexture(glareSizes[i], glareSizes[i], 1, USAGE_RENDERTARGET, FMT_A8R8G8B8,
                          POOL_DEFAULT, &LegacyGlareTargets[i], nullptr),
                GFX_OK);
        PaintStripes();
        // One white wave frame.
        MdlTexture& wave = MdlTextures[kWaveSlot];
        // Every texel is white, so the offset the pool writes does not depend on where the wave is
        // sampled.
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &wave.texture, nullptr), GFX_OK);
        LockedRect r;
        ASSERT_EQ(wave.texture->LockRect(0, &r, nullptr, 0), GFX_OK);
        // The pitch counts bytes and may exceed the 16 that four texels take, so the row is found
        // in bytes before the cast.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = 0xFFFFFFFFu;
        wave.texture->UnlockRect(0);
        wave.frameCount = 1;
        wave.loaded = true;

        // The volumes must be built before the water surfaces are made from them, and the count is
        // checked before entry 0 is touched.
        PVolumes = { PlainPool() };
        BuildPVolumes();
        InitWaterSurface();
        ASSERT_EQ(WaterSurfaceCount, 1);
        WaterSurfaces[0].flipBookB = kWaveSlot;
    }
    void TearDown() override
    {
        ReleaseWaterSurfaces();
        ReleaseWaterPassObjects();
        PVolumes.clear();
        ViewCullFrustum = CullFrustum();
        MdlTexture& wave = MdlTextures[kWaveSlot];
        // A failed ASSERT ends SetUp early, so a pointer may still be null here; each one is
        // tested before its release.
        if (wave.texture)
            wave.texture->Release();
        // Clears the pointer together with the frame count and loaded flag, so that no later test
        // finds an entry marked loaded whose texture is gone.
        wave = MdlTexture {};
        for (Texture** t : { &FrameTarget, &LegacyWaterTarget, &LegacyGlareTargets[0], &LegacyGlareTargets[1],
                 &LegacyGlareTargets[2], &LegacyGlareTargets[3] })
            if (*t) {
                (*t)->Release();
                *t = nullptr;
            }
        for (int slot : { 66, 76 })
            if (PixelShaders[slot]) {
                PixelShaders[slot]->Release();
                PixelShaders[slot] = nullptr;
            }
        // The flags are globals too: left set by a test that stopped before its composite, they
        // would announce results in targets that have just been released.
        LegacyWaterOffsetsReady = LegacyGlareReady = false;
        std::tie(ScreenWidth, ScreenHeight, RenderTargetWidth, RenderTargetHeight, ZFar) = m_saved;
        RendererMode = m_savedMode;
        ::PixelShaderVersion = m_savedPs;
        D3DDevice = nullptr;
    }

    // A plain pool 100 x 100 around the origin, its surface at height 20.
    static PVolume PlainPool()
    {
        // Fills a raw record at its byte offsets and leaves the rest zero, then has
        // PVolumeFromRecord read it. With centre 0 and half height 20 the top lies at y = 20, 280
        // below the camera.
        uint8_t r[kPVolumeRecordSize] = {};
        r[1] = 1;
        const float centre[3] = { 0, 0, 0 }, half[3] = { 50, 20, 50 };
        const int32_t type = 5;
        const uint32_t colour = 0xFF0000FF, grid = 4;
        std::memcpy(r + 4, centre, 12);
        std::memcpy(r + 16, half, 12);
        std::memcpy(r + 40, &type, 4);
        std::memcpy(r + 420, &colour, 4);
        std::memcpy(r + 604, &grid, 4);
        return PVolumeFromRecord(r, kPVolumeRecordSize);
    }

    // The picture: columns of two pixels, black and white by turns.
    void PaintStripes()
    {
        Ref<Surface> surface, back;
        ASSERT_EQ(FrameTarget->GetSurfaceLevel(0, surface.put()), GFX_OK);
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, surface.get());
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // White at x = 0 and 1, black at 2 and 3, and so on. The period is four pixels, so a
        // sideways shift of one pixel already changes half of them, while a purely vertical one
        // would not show.
        for (uint32_t x = 0; x < kW; x += 4) {
            const Rect column { int32_t(x), 0, int32_t(x + 2), int32_t(kH) };
            // Clearing a rectangle paints it without shaders or blend states, so the picture does
            // not depend on what earlier passes left set.
            device->Clear(1, &column, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        }
        device->SetRenderTarget(0, back.get());
    }

    // The picture: black with a square of the colour, 8 pixels wide, in the middle.
    void PaintSquare(uint32_t colour)
    {
        Ref<Surface> surface, back;
        ASSERT_EQ(FrameTarget->GetSurfaceLevel(0, surface.put()), GFX_OK);
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, surface.get());
        device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // The right and bottom edges are exclusive: pixels 44 to 51 are painted.
        const Rect square { int32_t(kW / 2 - 4), int32_t(kH / 2 - 4), int32_t(kW / 2 + 4), int32_t(kH / 2 + 4) };
        device->Clear(1, &square, CLEAR_TARGET, colour, 1.0f, 0);
        device->SetRenderTarget(0, back.get());
    }

    // The glare passes of the frame, then the composite onto the back buffer.
    std::vector<uint32_t> DrawGlare()
    {
        // Held so that the composite goes to the back buffer whatever targets the glare passes
        // leave bound.
        Ref<Surface> back, depth;
        device->GetRenderTarget(0, back.put());
        device->GetDepthStencilSurface(depth.put());
        LegacyGlareSourcePass();
        LegacyGlarePass();
        device->SetRenderTarget(0, back.get());
        device->SetDepthStencilSurface(depth.get());
        RenderWorld();
        return ReadTarget();
    }

    // ReadTarget reads what is bound, so the texture is bound for the moment and the former target
    // put back. The textures passed here have the back buffer's size, so their pixels can be
    // compared by the same coordinates.
    std::vector<uint32_t> ReadTexture(Texture* texture)
    {
        Ref<Surface> surface, back;
        texture->GetSurfaceLevel(0, surface.put());
        device->GetRenderTarget(0, back.put());
        device->SetRenderTarget(0, surface.get());
        std::vector<uint32_t> px = ReadTarget();
        device->SetRenderTarget(0, back.get());
        return px;
    }

    // The frame's water pass into the offsets, then the composite onto the back buffer.
    std::vector<uint32_t> DrawFrame(std::vector<uint32_t>* offsets)
    {
        Ref<Surface> back, scene;
        device->GetRenderTarget(0, back.put());
        FrameTarget->GetSurfaceLevel(0, scene.put());
        device->SetRenderTarget(0, scene.get());
        // Only depth and stencil are cleared: the painted picture in the bound target must
        // survive, and the far depth lets nothing hide the pool.
        device->Clear(0, nullptr, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
        device->SetRenderState(RS_STENCILENABLE, 0);
        LegacyWaterPass();
        if (offsets)
            *offsets = ReadTexture(LegacyWaterTarget);
        device->SetRenderTarget(0, back.get());
        RenderWorld();
        return ReadTarget();
    }

    // Screen width and height, render target width and height, ZFar, in that order.
    std::tuple<float, float, float, float, float> m_saved;
    uint8_t m_savedMode = 0;
    int32_t m_savedPs = 0;
};

TEST_F(GlLegacyCompositeTest, ThePoolMovesThePictureOnlyWhereItLies)
{
    const std::vector<uint32_t> picture = ReadTexture(FrameTarget);
    std::vector<uint32_t> offsets;
    const std::vector<uint32_t> shown = DrawFrame(&offsets);
    ASSERT_FALSE(LegacyWaterOffsetsReady) << "the composite took the offsets";

    // The white frame, blended to 5%: about 13 in red and green, in the middle only.
    const uint32_t middle = At(offsets, kW / 2, kH / 2);
    // 255 x 0.05 = 12.75; the tolerance leaves room for rounding and filtering.
    EXPECT_NEAR(double((middle >> 16) & 255), 13.0, 3.0) << std::hex << middle;
    EXPECT_NEAR(double((middle >> 8) & 255), 13.0, 3.0) << std::hex << middle;
    // The pool reaches about 48 x 50 / 280 = 8.6 pixels from the middle, columns 39 to 57, so both
    // points lie well outside it.
    EXPECT_EQ(At(offsets, 2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(offsets, kW - 3, kH / 2) & 0xFFFFFF, 0u);

    // Seen from 280 above, the pool covers the middle 17 pixels or so: there the stripes are moved, outside they
    // are as drawn.
    int movedInside = 0;
    // Twelve pixels square, 42 to 53, keeping clear of the pool's edge.
    for (uint32_t y = kH / 2 - 6; y < kH / 2 + 6; ++y)
        for (uint32_t x = kW / 2 - 6; x < kW / 2 + 6; ++x)
            movedInside += (At(shown, x, y) & 0xFFFFFF) != (At(picture, x, y) & 0xFFFFFF);
    // Out of 144 pixels; a shift of one whole pixel would change 72.
    EXPECT_GT(movedInside, 40);
    // Each of these columns borders one of the other colour, so a stray shift towards it would
    // show.
    for (uint32_t y = 0; y < kH; y += 5)
        for (uint32_t x : { 1u, 10u, kW - 10, kW - 2 })
            ASSERT_EQ(At(shown, x, y) & 0xFFFFFF, At(picture, x, y) & 0xFFFFFF) << x << "," << y;
}

// The white square would glare, and its edges lie within the pool's area, so either effect would
// alter the picture if it ran.
TEST_F(GlLegacyCompositeTest, WithoutPixelProgramsThePictureIsShownAsDrawn)
{
    PaintSquare(0xFFFFFFFFu);
    const std::vector<uint32_t> picture = ReadTexture(FrameTarget);
    ::PixelShaderVersion = 11;
    // The glare passes are called directly because DrawGlare would composite at once; this way a
    // single composite follows both the glare and the water pass.
    Ref<Surface> back, depth;
    device->GetRenderTarget(0, back.put());
    device->GetDepthStencilSurface(depth.put());
    LegacyGlareSourcePass();
    LegacyGlarePass();
    device->SetRenderTarget(0, back.get());
    device->SetDepthStencilSurface(depth.get());
    const std::vector<uint32_t> shown = DrawFrame(nullptr);
    for (uint32_t y = 0; y < kH; y += 3)
        for (uint32_t x = 0; x < kW; ++x)
            ASSERT_EQ(At(shown, x, y) & 0xFFFFFF, At(picture, x, y) & 0xFFFFFF) << x << "," << y;
}

// The squares are white or grey, so one channel is enough to measure brightness.
uint32_t Red(uint32_t argb)
{
    return (argb >> 16) & 255;
}

TEST_F(GlLegacyCompositeTest, BrightPartsGlareAroundThemselvesAndDimOnesDoNot)
{
    PaintSquare(0xFFFFFFFFu);
    std::vector<uint32_t> shown = DrawGlare();
    ASSERT_FALSE(LegacyGlareReady) << "the composite took the glare";
    // Beside the square the glare lights the black, fading with the distance; the square stays white.
    const uint32_t beside = Red(At(shown, kW / 2 + 6, kH / 2));
    // Column 54 is the third pixel past the square's last one, 51.
    EXPECT_GT(beside, 20u);
    EXPECT_GT(Red(At(shown, kW / 2, kH / 2 + 6)), 20u);
    EXPECT_EQ(Red(At(shown, kW / 2, kH / 2)), 255u);
    // The far corner must stay under a quarter of the near glare: with 40 beside the square, at
    // most 9 here.
    EXPECT_LT(Red(At(shown, 2, 2)) * 4, beside);
    EXPECT_LT(Red(At(shown, 2, kH / 2)) * 4, beside);

    // A square darker than a half has nothing to glare with: the picture is shown as drawn.
    PaintSquare(0xFF707070u);
    // 0x70 is 112, below half of 255. The picture was repainted, so the reference is read anew.
    const std::vector<uint32_t> picture = ReadTexture(FrameTarget);
    shown = DrawGlare();
    // Covers 38 to 57, the square and six pixels around it, which takes in the places where the
    // white square's glare was measured.
    for (uint32_t y = kH / 2 - 10; y < kH / 2 + 10; ++y)
        for (uint32_t x = kW / 2 - 10; x < kW / 2 + 10; ++x)
            ASSERT_EQ(At(shown, x, y) & 0xFFFFFF, At(picture, x, y) & 0xFFFFFF) << x << "," << y;
}

} // namespace
