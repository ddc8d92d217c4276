// The sample map drawn into the G-buffer on the OpenGL device the way the frame does it (targets bound and cleared
// as the frame binds them, then the map scene): normals, depth and albedo where the geometry is, the cleared depth
// and stencil 0 where it is not.
#include "gl_map_scene_fixture.h"

#include <cmath>

using namespace gfx;

namespace {

using namespace gl_map_scene;
using GlGBuffer = GlMapSceneFixture;

TEST_F(GlGBuffer, TheSampleMapWritesNormalDepthAndAlbedoWhereItsGeometryIs)
{
    // From outside room A, level with the doorway. The map culls the faces turned away from the eye (room A's x = 0
    // wall), so the screen centre sees room B's far wall at x = 1400 through the doorway, 1900 units away, facing
    // back along -x; above and below the rooms the view sees nothing.
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ -500.0f, 150.0f, 400.0f }, { 0.0f, 150.0f, 400.0f });

    uint32_t pitch = 0;
    const auto colour = ReadTarget(kGBufferColourSlot, pitch);
    const auto normal = ReadTarget(kGBufferNormalSlot, pitch);
    const auto depth = ReadTarget(kGBufferDepthSlot, pitch);
    const uint32_t cx = kWidth / 2, cy = kHeight / 2;

    // The wall: its normal along -x (encoded 0), y and z at the middle; depth 1900 / zfar; a textured colour.
    const uint32_t n = Texel(normal, pitch, cx, cy);
    const int nx = int((n >> 16) & 0xFF), ny = int((n >> 8) & 0xFF), nz = int(n & 0xFF);
    EXPECT_LT(nx, 10) << std::hex << n;
    EXPECT_NEAR(ny, 128, 3) << std::hex << n;
    EXPECT_NEAR(nz, 128, 3) << std::hex << n;
    EXPECT_NEAR(Depth(depth, pitch, cx, cy), 1900.0f / 5000.0f, 0.002f);
    EXPECT_NE(Texel(colour, pitch, cx, cy) & 0x00FFFFFF, 0u);

    // Above the wall: nothing was drawn, so the depth keeps the clear value and the normal target stays empty.
    EXPECT_FLOAT_EQ(Depth(depth, pitch, cx, 1), 1.0f);
    EXPECT_EQ(Texel(colour, pitch, cx, 1) & 0x00FFFFFF, 0u);
}

TEST_F(GlGBuffer, StencilTwoMarksExactlyTheGeometry)
{
    SceneCullMode = CULL_NONE;
    DrawGBuffer({ -500.0f, 150.0f, 400.0f }, { 0.0f, 150.0f, 400.0f });
    // A full-screen quad where the stencil holds 2 paints the target; everywhere else it keeps its clear colour.
    Device* d = device.get();
    d->SetRenderTarget(0, SceneSurfaces[kGBufferColourSlot]);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    d->SetVertexDeclaration(nullptr);
    d->SetProgram(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_STENCILENABLE, 1);
    d->SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    d->SetRenderState(RS_STENCILREF, kStencilGeometry);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFF00FF00u);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    d->SetFVF(FVF_XYZRHW);
    const float w = float(kWidth), h = float(kHeight);
    const float quad[] = { -0.5f, -0.5f, 0.5f, 1.0f, w - 0.5f, -0.5f, 0.5f, 1.0f, -0.5f, h - 0.5f, 0.5f, 1.0f, w - 0.5f,
        h - 0.5f, 0.5f, 1.0f };
    d->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, 16);
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_ZENABLE, 1);
    d->EndScene();

    uint32_t pitch = 0;
    const auto painted = ReadTarget(kGBufferColourSlot, pitch);
    const auto depth = ReadTarget(kGBufferDepthSlot, pitch);
    uint32_t geometry = 0, empty = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool drawn = Depth(depth, pitch, x, y) < 1.0f;
            const bool green = (Texel(painted, pitch, x, y) & 0x00FFFFFF) == 0x0000FF00u;
            EXPECT_EQ(drawn, green) << x << "," << y;
            (drawn ? geometry : empty) += 1;
        }
    EXPECT_GT(geometry, kWidth * kHeight / 8);
    EXPECT_GT(empty, kWidth * kHeight / 8);
}

} // namespace
