// The sample map drawn into the G-buffer on the OpenGL device the way the frame does it (targets bound and cleared
// as the frame binds them, then the map scene): normals, depth and albedo where the geometry is, the cleared depth
// and stencil 0 where it is not.
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/emitter_drawing.h"
#include "effects/frame_passes.h"
#include "effects/smoke_emitters.h"
#include "gl_map_scene_fixture.h"

#include <cmath>
#include <cstring>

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

// A fire in room B, run by the map scene's own emitter update and simulation frame after frame, is drawn over the
// scene with the G-buffer's depth: in front of the far wall it shows, behind it the wall hides it although its box
// is in view.
TEST_F(GlGBuffer, FireInTheSampleMapShowsInFrontOfTheWallAndNotBehindIt)
{
    const std::string repo = testing_support::RepoDataDir();
    for (const char* name : { "pshaders/effects.psh", "emitters/fire.emt", "textures/particles/fire.dds" }) {
        const std::string bytes = testing_support::ReadFile(repo + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        testing_support::WriteFile(m_data / name, bytes);
    }
    os::RefreshPathIndex();
    const uint8_t savedHal = HalEmitters;
    HalEmitters = 1;
    InitSceneEffects();
    CreateQuadIndexBuffers();
    for (int slot : { 14, 34 })
        ASSERT_EQ(device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]),
            GFX_OK);
    GameSrand(1);
    ClearSmokeEmitters();
    // A narrow view so that the flames, 1500 and 2200 units away, cover a few pixels.
    Fov = 20.0f;
    SceneCullMode = CULL_NONE;
    const Vector3 eye { -500.0f, 150.0f, 400.0f }, at { 0.0f, 150.0f, 400.0f };
    int slots[2] = { -1, -1 };
    const float places[2][3] = { { 1000.0f, 130.0f, 400.0f }, { 1700.0f, 130.0f, 400.0f } };
    for (int i = 0; i < 2; ++i) {
        slots[i] = LoadEmitter("emitters/fire.emt", 0, 1);
        SmokeEmitter* e = GetSmokeEmitter(slots[i]);
        ASSERT_NE(e, nullptr);
        e->size = 60.0f;
        e->sizeJitter = 0.0f;
        SetEmitterPosition(slots[i], places[i]);
        SetEmitterActive(slots[i], 1);
        UpdateEmitter(slots[i]); // the owner places its box
    }
    const auto litPixels = [&](int drawn) {
        for (int i = 0; i < 2; ++i)
            SetEmitterActive(slots[i], i == drawn ? 1 : 0);
        for (int f = 0; f < 15; ++f)
            DrawGBuffer(eye, at);
        // The camera's inverse view and billboard rotation, as the frame derives them from the view.
        MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        InverseViewRotation._41 = InverseViewRotation._42 = InverseViewRotation._43 = 0.0f;
        Device* d = device.get();
        d->SetRenderTarget(0, BackBufferSurface);
        d->SetDepthStencilSurface(DepthStencilSurface);
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        d->BeginScene();
        DrawEmitters(0);
        d->EndScene();
        Ref<Surface> copy;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(kWidth, kHeight, FMT_A8R8G8B8, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(BackBufferSurface, copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        uint32_t lit = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t c;
                std::memcpy(&c, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
                lit += (c & 0x00FFFFFF) != 0 ? 1 : 0;
            }
        copy->UnlockRect();
        return lit;
    };
    EXPECT_GT(litPixels(0), 15u);
    EXPECT_GT(GetSmokeEmitter(slots[0])->drawCount, 0u);
    EXPECT_EQ(litPixels(1), 0u);
    EXPECT_GT(GetSmokeEmitter(slots[1])->drawCount, 0u);
    EXPECT_EQ(GetSmokeEmitter(slots[1])->outOfView, 0); // in view, hidden by the wall alone
    ClearSmokeEmitters();
    for (IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
        (*b)->Release();
        *b = nullptr;
    }
    HalEmitters = savedHal;
}

} // namespace
