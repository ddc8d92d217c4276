// The sample map read into map slot 0 on the OpenGL device, with the deferred effects and the device objects the
// frame makes, and the frame's G-buffer step from a camera: the targets bound and cleared as the frame binds them,
// then the map scene. Shared by the OpenGL tests of what the map scene draws.
#pragma once

#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "effects/console_vars.h"
#include "effects/gbuffer.h"
#include "gl_map_scene_device.h"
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

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace gl_map_scene {

using namespace gfx;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 72;

inline float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FF;
    if (exponent == 0)
        return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : (sign ? -INFINITY : INFINITY);
    const uint32_t bits = sign | uint32_t(exponent - 15 + 127) << 23 | mantissa << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class GlMapSceneFixture : public ::testing::Test {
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
        TextureQuality = 0;
        CurrentMapPass = 0;
        ClipVolumeFirstPlane = 1;
        FrameTiming.speedFactor = 1.0f;
        CurrentMapSlot = 0;
        StartMapSceneDevice(adapter.get(), device.get(), kWidth, kHeight);
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        ASSERT_TRUE(LoadMap(&LevelMaps[0], "maps/sample.map", kMapLoadGame));
        LoadMapTextures(&LevelMaps[0]);
    }
    void TearDown() override
    {
        ReleaseMapSceneDevice();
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

    // The frame's targets step and scene set-up: depth target cleared white with depth and stencil, the colour,
    // normal and depth targets bound as render targets 0 to 2, then the map scene from this camera.
    void DrawGBuffer(const Vector3& eye, const Vector3& at, const Vector3& up = { 0.0f, 1.0f, 0.0f })
    {
        Device* d = device.get();
        BindGBufferTargets(d);
        MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        d->SetTransform(TS_VIEW, &ViewMatrix.m[0][0]);
        CameraPosition[0] = eye.x, CameraPosition[1] = eye.y, CameraPosition[2] = eye.z;
        d->BeginScene();
        RenderMapScene(&LevelMaps[0]);
        d->SetRenderTarget(1, nullptr);
        d->SetRenderTarget(2, nullptr);
        d->EndScene();
    }

    // Level 0 of a scene target as raw bytes, row 0 at the top; `pitch` receives the row length.
    std::vector<uint8_t> ReadTarget(int slot, uint32_t& pitch)
    {
        Ref<Surface> copy;
        SurfaceDesc desc;
        SceneSurfaces[slot]->GetDesc(&desc);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(
                      desc.width, desc.height, desc.format, POOL_SYSTEMMEM, copy.put(), nullptr),
            GFX_OK);
        EXPECT_EQ(device->GetRenderTargetData(SceneSurfaces[slot], copy.get()), GFX_OK);
        LockedRect lr;
        copy->LockRect(&lr, nullptr, LOCK_READONLY);
        const uint32_t bytesPerPixel = 4;
        pitch = desc.width * bytesPerPixel;
        std::vector<uint8_t> out(size_t(pitch) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&out[size_t(y) * pitch], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, pitch);
        copy->UnlockRect();
        return out;
    }
    static uint32_t Texel(const std::vector<uint8_t>& bytes, uint32_t pitch, uint32_t x, uint32_t y)
    {
        uint32_t v;
        std::memcpy(&v, &bytes[size_t(y) * pitch + x * 4], 4);
        return v;
    }
    static float Depth(const std::vector<uint8_t>& bytes, uint32_t pitch, uint32_t x, uint32_t y)
    {
        uint16_t h;
        std::memcpy(&h, &bytes[size_t(y) * pitch + x * 4], 2);
        return HalfToFloat(h);
    }

    testing_support::ScopedUserDataDir m_userData;
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    Ref<Adapter> adapter;
    Ref<Device> device;
};

} // namespace gl_map_scene
