// The recording device with the lighting effects loaded from the repository's effect files, a 640 x 480
// screen and a camera at the origin looking along +z.
#pragma once

#include "../render/recording_device_fixture.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/gbuffer.h"
#include "effects/light_pass.h"
#include "persons/camera.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/os/paths.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "test_support.h"
#include "world/map_visibility.h"

#include <filesystem>
#include <memory>

// Releases what the light pass's RestoreDeviceObjects made, its slice buffer included (the game keeps that
// managed buffer for the whole run).
inline void ReleaseLightPassObjects()
{
    LightPass.ReleaseDeviceObjects();
    if (LightPass.sliceBuffer)
        LightPass.sliceBuffer->Release();
    LightPass.sliceBuffer = nullptr;
}

// Makes the G-buffer's depth target at that size and fills it with the far plane (nothing in front of anything),
// leaving render target 0 as it was.
inline void MakeFarSceneDepth(gfx::Device* device, uint32_t width, uint32_t height)
{
    using namespace gfx;
    ASSERT_EQ(device->CreateTexture(width, height, 1, USAGE_RENDERTARGET, FMT_G16R16F, POOL_DEFAULT,
                  &SceneTextures[kGBufferDepthSlot], nullptr),
        GFX_OK);
    Ref<Surface> depth, back;
    SceneTextures[kGBufferDepthSlot]->GetSurfaceLevel(0, depth.put());
    device->GetRenderTarget(0, back.put());
    device->SetRenderTarget(0, depth.get());
    device->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->SetRenderTarget(0, back.get());
}

class DeferredFixture : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        std::filesystem::create_directories(m_data.path() + "pshaders");
        for (const char* name : { "deffered.psh", "postprocess.psh", "effects.psh" })
            std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/" + name,
                m_data.path() + "pshaders/" + name, std::filesystem::copy_options::overwrite_existing);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_savedMode = RendererMode;
        RendererMode = 1;
        CreateDeferredEffects();
        InitPostProcessEffect();
        ScreenWidth = RenderTargetWidth = 640.0f;
        ScreenHeight = RenderTargetHeight = 480.0f;
        const gfx::Vector3 eye { 0, 0, 0 }, at { 0, 0, 1 }, up { 0, 1, 0 };
        gfx::MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, 640.0f / 480.0f, 1.0f, 10000.0f);
        ViewPosition[0] = ViewPosition[1] = ViewPosition[2] = 0.0f;
    }
    void TearDown() override
    {
        ReleaseAllEffects();
        RendererMode = m_savedMode;
        DestroyFileSystem();
        m_cwd.reset();
        RecordingDeviceTest::TearDown();
    }
    // Draws since the last Clear of the recorder that read the full-screen quad's vertex format.
    std::vector<gfx::RecordedDraw> QuadDraws()
    {
        std::vector<gfx::RecordedDraw> out;
        for (const gfx::RecordedDraw& d : recorder->Draws())
            if (d.fvf == 0x40304)
                out.push_back(d);
        return out;
    }

    testing_support::TempDir m_data;
    uint8_t m_savedMode = 0;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};
