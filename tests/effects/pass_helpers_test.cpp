// The screen and effect pass helpers: the Gaussian weight, texture rectangles, the quad buffer's vertices, the
// full-screen quad on the recording device and the screen rectangle of a cube.
#include "../render/recording_device_fixture.h"
#include "core/config.h"
#include "effects/pass_helpers.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/map_scene.h"

#include <array>
#include <cmath>
#include <cstring>

using namespace gfx;

namespace {

TEST(GaussianWeight, NormalDensityInTwoDimensions)
{
    struct Case {
        float x, y, rho, weight;
    };
    const Case cases[] = {
        { 0, 0, 1, 0.39894228f }, // 1 / sqrt(2 pi)
        { 1, 0, 1, 0.24197072f }, // e^-0.5 / sqrt(2 pi)
        { 1, 1, 1, 0.14676266f }, // e^-1 / sqrt(2 pi)
        { 0, 0, 2, 0.19947114f }, { 3, 4, 2, 0.00876415f }, // e^-25/8 / sqrt(8 pi)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GaussianWeight(c.x, c.y, c.rho), c.weight, 1e-6f) << c.x << " " << c.y << " " << c.rho;
    EXPECT_FLOAT_EQ(GaussianWeight(2, -1, 1.5f), GaussianWeight(-1, 2, 1.5f));
}

TEST(QuadBuffer, ClipSpaceCornersWithHalfTexelOffsets)
{
    QuadBufferVertex v[4];
    BuildQuadBufferVertices(200, 100, 0.75f, 0.5f, v);
    const float expected[4][5] = { { -1, -1, 0, 0.0025f, 0.505f }, { -1, 1, 0, 0.0025f, 0.005f },
        { 1, 1, 0, 0.7525f, 0.005f }, { 1, -1, 0, 0.7525f, 0.505f } };
    for (int i = 0; i < 4; ++i) {
        const float got[5] = { v[i].x, v[i].y, v[i].z, v[i].u, v[i].v };
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(got[k], expected[i][k], 1e-6f) << i << " " << k;
    }
}

TEST(ScreenRect, CubesInFrontClampedAndAroundTheCamera)
{
    // The camera at the origin looking along +z, 90 degrees, square 200 x 200 screen, near plane 1.
    Matrix view, projection;
    const Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
    MatrixLookAtLH(&view, &eye, &at, &up);
    MatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 1.0f, 1000.0f);
    const Matrix vp = view * projection;
    struct Case {
        Vector3 centre;
        float half;
        TextureRect rect;
    };
    const Case cases[] = {
        // Corners at depth 90 and 110: x, y of +-10 project to 100 +- 100 x 10 / 90 (and / 110).
        { { 0, 0, 100 }, 10, { 89, 89, 111, 111 } },
        // Off to the right: clamped to the screen's edge.
        { { 100, 0, 100 }, 10, { 182, 89, 200, 111 } },
        // The camera inside the cube: the whole screen.
        { { 0, 0, 0 }, 50, { 0, 0, 200, 200 } },
        // Wholly behind the camera: a light there may still reach what is in view, so the whole screen.
        { { 0, 0, -100 }, 10, { 0, 0, 200, 200 } },
        // In front of the camera but with corners nearer than the near plane: the whole screen.
        { { 0, 0, 10.5f }, 10, { 0, 0, 200, 200 } },
    };
    for (const Case& c : cases) {
        const TextureRect r = ProjectBoxToScreenRect(vp, 200, 200, 1.0f, c.centre, c.half);
        EXPECT_EQ((std::array<int32_t, 4> { r.left, r.top, r.right, r.bottom }),
            (std::array<int32_t, 4> { c.rect.left, c.rect.top, c.rect.right, c.rect.bottom }))
            << c.centre.x << " " << c.centre.z;
    }
}

class PassHelpersDrawTest : public RecordingDeviceTest { };

TEST_F(PassHelpersDrawTest, MapRectCoordsMapsSourceAndDestinationRectangles)
{
    Ref<Texture> src = MakeTexture(64, 64), dst = MakeTexture(128, 32);
    struct Case {
        bool srcRect, dstRect;
        TexCoordRect coords;
    };
    const TextureRect sr { 0, 0, 32, 32 }, dr { 32, 8, 96, 24 };
    const Case cases[] = {
        { false, false, { 0, 0, 1, 1 } },
        { true, false, { 0, 0, 0.5f, 0.5f } },
        { false, true, { -0.25f, -0.25f, 1.25f, 1.25f } },
        { true, true, { -0.25f, -0.25f, 0.75f, 0.75f } },
    };
    for (const Case& c : cases) {
        TexCoordRect out { 9, 9, 9, 9 };
        MapRectCoords(src.get(), c.srcRect ? &sr : nullptr, dst.get(), c.dstRect ? &dr : nullptr, &out);
        EXPECT_FLOAT_EQ(out.left, c.coords.left);
        EXPECT_FLOAT_EQ(out.top, c.coords.top);
        EXPECT_FLOAT_EQ(out.right, c.coords.right);
        EXPECT_FLOAT_EQ(out.bottom, c.coords.bottom);
    }
    // A missing texture or output changes nothing.
    TexCoordRect out { 9, 9, 9, 9 };
    MapRectCoords(nullptr, &sr, dst.get(), nullptr, &out);
    EXPECT_EQ(out.left, 9.0f);
    MapRectCoords(src.get(), &sr, dst.get(), nullptr, nullptr);

    TextureRect level { 1, 1, 1, 1 };
    GetLevelRect(dst.get(), &level);
    EXPECT_EQ((std::array<int32_t, 4> { level.left, level.top, level.right, level.bottom }),
        (std::array<int32_t, 4> { 0, 0, 128, 32 }));
    TextureRect untouched { 5, 5, 5, 5 };
    GetLevelRect(nullptr, &untouched);
    EXPECT_EQ(untouched.right, 5);
}

TEST_F(PassHelpersDrawTest, FullScreenQuadCoversTheTargetAndLeavesDepthTestingOn)
{
    Ref<Texture> target;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, target.put(), nullptr),
        GFX_OK);
    Ref<Surface> surface;
    target->GetSurfaceLevel(0, surface.put());
    device->SetRenderTarget(0, surface.get());
    recorder->Clear();
    DrawFullScreenQuad(0, 0, 1, 1);
    const RecordedDraw d = LastDraw();
    EXPECT_EQ(d.call, "DrawPrimitiveUP");
    EXPECT_EQ(d.type, PT_TRIANGLESTRIP);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.stride, 24u);
    EXPECT_EQ(d.renderStates[RS_ZFUNC], uint32_t(CMP_ALWAYS));
    EXPECT_EQ(d.renderStates[RS_ZWRITEENABLE], 0u);
    EXPECT_EQ(d.renderStates[RS_CULLMODE], uint32_t(CULL_NONE));
    const float corners[4][4]
        = { { -0.5f, -0.5f, 0, 0 }, { 255.5f, -0.5f, 1, 0 }, { -0.5f, 255.5f, 0, 1 }, { 255.5f, 255.5f, 1, 1 } };
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.VertexFloat(i, 0), corners[i][0]);
        EXPECT_EQ(d.VertexFloat(i, 1), corners[i][1]);
        EXPECT_EQ(d.VertexFloat(i, 4), corners[i][2]);
        EXPECT_EQ(d.VertexFloat(i, 5), corners[i][3]);
    }
    EXPECT_EQ(State(RS_ZFUNC), uint32_t(CMP_LESSEQUAL));
    EXPECT_EQ(State(RS_ZWRITEENABLE), 1u);
}

TEST_F(PassHelpersDrawTest, QuadBufferIsMadeAndFilledForTheTargetSize)
{
    const float savedU = ScreenToTargetU, savedV = ScreenToTargetV;
    ScreenToTargetU = 1.0f;
    ScreenToTargetV = 1.0f;
    VertexBuffer* buffer = nullptr;
    CreateQuadBuffer(device.get(), &buffer, 640.0f, 480.0f);
    ASSERT_NE(buffer, nullptr);
    VertexBufferDesc desc;
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.size, 80u);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), GFX_OK);
    QuadBufferVertex v[4];
    std::memcpy(v, data, sizeof v);
    buffer->Unlock();
    buffer->Release();
    EXPECT_EQ(v[0].x, -1.0f);
    EXPECT_EQ(v[2].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].u, 1.0f + 0.5f / 640.0f);
    EXPECT_FLOAT_EQ(v[0].v, 1.0f + 0.5f / 480.0f);
    ScreenToTargetU = savedU;
    ScreenToTargetV = savedV;
}

} // namespace
