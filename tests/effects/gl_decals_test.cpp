// A decal on the sample map drawn on the OpenGL device the way the frame does it: the map scene with the decal
// batches into the G-buffer, seen from above room A's floor. The decal darkens the floor where it lies and
// nowhere else.
#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/decals.h"
#include "effects/gbuffer.h"
#include "effects/render_passes.h"
#include "effects/scene_effects.h"
#include "gl_test_device.h"
#include "menu/menu_state.h"
#include "menu/user_data_dir.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <cstring>
#include <filesystem>
#include <memory>

using namespace gfx;

namespace {

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 72;

class GlDecals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        const std::string repo = testing_support::RepoDataDir();
        for (const char* name :
            { "pshaders/deffered.psh", "maps/sample.map", "textures/eff/gray.bmp", "textures/samples/checker.bmp",
                "textures/samples/spot_argb.dds", "txt/materialnum.txt", "txt/total.txt", "textures/decals/decals.dds",
                "textures/decals/decals_norm.dds", "textures/decals/decals_parallax.dds" }) {
            const std::string bytes = testing_support::ReadFile(repo + "/" + name);
            ASSERT_FALSE(bytes.empty()) << name;
            testing_support::WriteFile(m_data / name, bytes);
        }
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        ASSERT_TRUE(testing_support::MakeGlTestDevice(kWidth, kHeight, adapter, device));
        D3DDevice = device.get();
        Direct3D = adapter.get();
        FormatSupport = TextureFormatSupport();
        FormatSupport.a8r8g8b8 = FormatSupport.x8r8g8b8 = 1;
        HardwareTnL = 1;
        RendererMode = 1;
        RenderTargetsEnabled = 1;
        HdrMode = 0;
        TextureCompression = 0;
        TextureQuality = 0;
        PixelShaderLevel = 30;
        ScreenWidth = float(kWidth);
        ScreenHeight = float(kHeight);
        Fov = 70.0f;
        Aspect = float(kWidth) / float(kHeight);
        ZNear = 6.0f;
        ZFar = 5000.0f;
        MenuState = 0;
        CurrentMapPass = 0;
        ClipVolumeFirstPlane = 1;
        ClipThreadControl.active = 0;
        FrameTiming.speedFactor = 1.0f;
        CurrentMapSlot = 0;
        GameTime = 10.0f;
        Materials.Reset();
        device->GetRenderTarget(0, &BackBufferSurface);
        device->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        CreateQuadIndexBuffers();
        CreateDeferredEffects();
        device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 17), &VertexDecls[17]);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        ASSERT_TRUE(LoadMap(&LevelMaps[0], "maps/sample.map", kMapLoadGame));
        LoadMapTextures(&LevelMaps[0]);
        ClearDecals();
        InitDecalTypes();
    }
    void TearDown() override
    {
        ClearDecals();
        ReleaseDecalBatches();
        ClearMap(&LevelMaps[0]);
        LevelMaps[0].loaded = 0;
        ReleaseAllEffects();
        ReleaseShaderTables();
        InvalidateObjects();
        ReleaseAllTextures();
        ClearTextureTables();
        Materials.Reset();
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        SceneCullMode = CULL_CW;
        D3DDevice = nullptr;
        Direct3D = nullptr;
        device.reset();
        adapter.reset();
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    // The frame's G-buffer step from this camera; returns the colour target, row 0 at the top.
    std::vector<uint32_t> DrawColour(const Vector3& eye, const Vector3& at)
    {
        Device* d = device.get();
        d->SetDepthStencilSurface(DepthStencilSurface);
        d->SetRenderTarget(0, SceneSurfaces[kGBufferDepthSlot]);
        d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFFFFFFFFu, 1.0f, 0);
        d->SetRenderTarget(0, SceneSurfaces[kGBufferColourSlot]);
        d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        d->SetRenderTarget(1, SceneSurfaces[kGBufferNormalSlot]);
        d->SetRenderTarget(2, SceneSurfaces[kGBufferDepthSlot]);
        const Vector3 up { 0.0f, 0.0f, 1.0f };
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
        CameraPosition[0] = eye.x, CameraPosition[1] = eye.y, CameraPosition[2] = eye.z;
        d->BeginScene();
        RenderMapScene(&LevelMaps[0]);
        d->SetRenderTarget(1, nullptr);
        d->SetRenderTarget(2, nullptr);
        d->EndScene();

        Ref<Surface> copy;
        SurfaceDesc desc;
        SceneSurfaces[kGBufferColourSlot]->GetDesc(&desc);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(
                      desc.width, desc.height, desc.format, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(SceneSurfaces[kGBufferColourSlot], copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        std::vector<uint32_t> out(size_t(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&out[size_t(y) * desc.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, desc.width * 4);
        copy->UnlockRect();
        return out;
    }
    static int Brightness(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }

    testing_support::ScopedUserDataDir m_userData;
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    Ref<Adapter> adapter;
    Ref<Device> device;
};

TEST_F(GlDecals, ABulletMarkDarkensTheFloorWhereItLies)
{
    SceneCullMode = CULL_NONE;
    // Straight down onto room A's floor at (300, 0, 300), from 200 above.
    const Vector3 eye { 300.0f, 200.0f, 300.0f }, at { 300.0f, 0.0f, 300.0f };
    const std::vector<uint32_t> before = DrawColour(eye, at);
    ASSERT_NE(Brightness(before[(kHeight / 2) * kWidth + kWidth / 2]), 0) << "the floor is drawn";

    // The sample script's decal: kind 0, type 0, size 30 (a square of 90 across) on the floor.
    Vector3 point { 300.0f, 1.0f, 300.0f };
    const Vector3 down { 0.0f, -1.0f, 0.0f };
    CreateDecal(&point, &down, 30.0f, 0, 0, 1, 1);
    ASSERT_EQ(DecalCount.load(), 1u);
    ASSERT_GT(DecalPool[0].vertexCount.load(), 0u);
    const std::vector<uint32_t> after = DrawColour(eye, at);

    // The mark's dark hole at the centre; the floor well outside its square is as before. At 200 units with a
    // 70 degree view the square spans about a third of the screen's height.
    const size_t centre = (kHeight / 2) * kWidth + kWidth / 2;
    EXPECT_LT(Brightness(after[centre]), Brightness(before[centre]) - 60)
        << std::hex << before[centre] << " " << after[centre];
    int changedOutside = 0, darkenedInside = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int dx = int(x) - int(kWidth / 2), dy = int(y) - int(kHeight / 2);
            const size_t i = size_t(y) * kWidth + x;
            const bool changed = before[i] != after[i];
            if (std::abs(dx) > 20 || std::abs(dy) > 20)
                changedOutside += changed;
            else if (Brightness(after[i]) < Brightness(before[i]))
                ++darkenedInside;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(darkenedInside, 10);
}

} // namespace
