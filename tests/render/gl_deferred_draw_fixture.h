// Meshes drawn through the deferred effect on a small OpenGL device and read back: the test's folder holds copies
// of the data files it names and is the current folder, the effects and the vertex declarations are made, and
// everything is released again at the end.
#pragma once

#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "gl_test_device.h"
#include "persons/camera.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

class GlDeferredDrawTest : public ::testing::Test {
protected:
    static constexpr uint32_t kClear = 0x203040u;
    static constexpr int kSize = 64;

    // Copies the named files of data/ into the test's folder, makes it current without packs, and makes the
    // device, the deferred effects and the vertex declarations with the renderer mode 1 (the test's own
    // settings, which the effects read, are set before).
    void StartDeferred(std::initializer_list<const char*> files)
    {
        namespace fs = std::filesystem;
        for (const char* file : files) {
            fs::create_directories(fs::path(data / file).parent_path());
            fs::copy_file(testing_support::RepoDataDir() + "/" + file, data / file);
        }
        cwd = std::make_unique<testing_support::ScopedCurrentDir>(data.path());
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        ASSERT_TRUE(testing_support::MakeGlTestDevice(kSize, kSize, adapter, device)) << "no OpenGL device";
        D3DDevice = device.get();
        savedMode = RendererMode;
        RendererMode = 1;
        CreateDeferredEffects();
        for (int slot : { 15, 18, 19, 30, 31 })
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]);
        for (int slot : { 2, 6 })
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Model, slot), &ModelVertexDecls[slot]);
    }
    // The camera at `eye` looking at `at` (y up) with the tests' projection and no world transform.
    static void LookAt(const gfx::Vector3& eye, const gfx::Vector3& at)
    {
        const gfx::Vector3 up { 0.0f, 1.0f, 0.0f };
        gfx::MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
        gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 0.9f, 1.0f, 1.0f, 1000.0f);
        BaseWorldMatrix = gfx::Matrix::Identity();
    }
    // Releases what StartDeferred made and what drawing loaded (the stream buffer, the model textures, the
    // effects and the shader tables) and leaves the folder.
    void ReleaseDeferred()
    {
        if (MeshStreamBuffer)
            MeshStreamBuffer->Release();
        MeshStreamBuffer = nullptr;
        MeshStreamBufferBytes = 0;
        for (MdlTexture& slot : MdlTextures) {
            if (slot.texture)
                slot.texture->Release();
            slot = MdlTexture();
        }
        MdlTextureCount = 0;
        ReleaseAllEffects();
        ReleaseShaderTables();
        RendererMode = savedMode;
        D3DDevice = nullptr;
        device.reset();
        DestroyFileSystem();
        cwd.reset();
    }

    // One scene into the back buffer cleared to kClear: `draw`, then the effect left open by it ended.
    template <typename F> void DrawScene(F draw)
    {
        device->BeginScene();
        device->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000u | kClear, 1.0f, 0);
        draw();
        if (gfx::Effect* fx = DeferredEffectSet.Slot(CurrentEffectSlot)) {
            fx->EndPass();
            fx->End();
        }
        CurrentEffectSlot = CurrentTechniqueCell = -1;
        device->SetProgram(nullptr);
        device->EndScene();
    }
    // The scene of `draw`, read back from the back buffer.
    template <typename F> std::vector<uint32_t> DrawWith(F draw)
    {
        DrawScene(draw);
        gfx::Ref<gfx::Surface> rt;
        device->GetRenderTarget(0, rt.put());
        return ReadBack(rt.get());
    }
    // A kSize x kSize target read back as 0x00RRGGBB per pixel (all 0 when it cannot be read).
    std::vector<uint32_t> ReadBack(gfx::Surface* rt)
    {
        gfx::Ref<gfx::Surface> copy;
        std::vector<uint32_t> pixels(kSize * kSize, 0);
        if (device->CreateOffscreenPlainSurface(
                kSize, kSize, gfx::FMT_A8R8G8B8, gfx::POOL_SYSTEMMEM, copy.put(), nullptr)
                != gfx::GFX_OK
            || device->GetRenderTargetData(rt, copy.get()) != gfx::GFX_OK)
            return pixels;
        gfx::LockedRect lr;
        copy->LockRect(&lr, nullptr, gfx::LOCK_READONLY);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, 4);
                pixels[size_t(y * kSize + x)] = v & 0xFFFFFFu;
            }
        copy->UnlockRect();
        return pixels;
    }

    testing_support::TempDir data;
    testing_support::ScopedUserDataDir userData;
    std::unique_ptr<testing_support::ScopedCurrentDir> cwd;
    uint8_t savedMode = 0; // the renderer mode before the test
    gfx::Ref<gfx::Adapter> adapter;
    gfx::Ref<gfx::Device> device;
};
