// What the emitter drawing needs around it, on whichever device a test installs: the scene effect, the quad index
// buffers, the emitter, sprite and corner-coordinate buffers, the two vertex declarations and a scene depth at the
// far plane; the fire emitter file and its texture in a data folder of its own; the camera at the origin looking
// along +z (90 degrees vertically) with its culling frustum.
#pragma once

#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "deferred_fixture.h"
#include "effects/console_vars.h"
#include "effects/emitter_drawing.h"
#include "effects/gbuffer.h"
#include "effects/smoke_emitters.h"
#include "persons/camera.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "test_support.h"
#include "world/culling.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

class EmitterDrawSetup {
protected:
    void SetUpEmitterDrawing(gfx::Device* device, uint32_t width, uint32_t height)
    {
        using namespace gfx;
        for (const char* name : { "pshaders/effects.psh", "emitters/fire.emt", "textures/particles/fire.dds" }) {
            const std::filesystem::path to = m_data.path() + name;
            std::filesystem::create_directories(to.parent_path());
            std::filesystem::copy_file(
                testing_support::RepoDataDir() + "/" + name, to, std::filesystem::copy_options::overwrite_existing);
        }
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_saved = { RendererMode, HalEmitters, DrawSmoke, CalcSmoke };
        m_savedFar = ZFar;
        m_savedFrame = FrameTiming.smoothSpeedFactor;
        RendererMode = 1;
        HalEmitters = 1;
        DrawSmoke = 1;
        CalcSmoke = 1;
        ZFar = 1000.0f;
        FrameTiming.smoothSpeedFactor = 1.0f;
        InitSceneEffects();
        ScreenWidth = RenderTargetWidth = float(width);
        ScreenHeight = RenderTargetHeight = float(height);
        LookAlong({ 0, 0, 1 });
        CreateQuadIndexBuffers();
        ASSERT_EQ(device->CreateVertexBuffer(kEmitterShaderBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC, 0,
                      POOL_DEFAULT, &ParticleVertexBuffer, nullptr),
            GFX_OK);
        ASSERT_EQ(device->CreateVertexBuffer(kSpriteBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT,
                      &SpriteVertexBuffer, nullptr),
            GFX_OK);
        ASSERT_EQ(device->CreateVertexBuffer(524288, 0, 0, POOL_DEFAULT, &QuadCornerStream, nullptr), GFX_OK);
        void* data = nullptr;
        ASSERT_EQ(QuadCornerStream->Lock(0, 0, &data, 0), GFX_OK);
        static const float kCorners[8] = { 0, 0, 0, 1, 1, 0, 1, 1 };
        for (uint32_t q = 0; q < 16384; ++q)
            std::memcpy(static_cast<float*>(data) + 8 * q, kCorners, sizeof kCorners);
        QuadCornerStream->Unlock();
        for (int slot : { 14, 34 })
            ASSERT_EQ(
                device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]),
                GFX_OK);
        // The scene depth at the far plane everywhere: nothing in front of the particles.
        MakeFarSceneDepth(device, width, height);
        ClearSmokeEmitters();
        GameSrand(1);
    }
    void TearDownEmitterDrawing()
    {
        ClearSmokeEmitters();
        ReleaseAllTextures();
        for (gfx::VertexBuffer** b : { &ParticleVertexBuffer, &SpriteVertexBuffer, &QuadCornerStream })
            if (*b) {
                (*b)->Release();
                *b = nullptr;
            }
        for (gfx::IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer })
            if (*b) {
                (*b)->Release();
                *b = nullptr;
            }
        for (int slot : { 14, 34 })
            if (VertexDecls[slot]) {
                VertexDecls[slot]->Release();
                VertexDecls[slot] = nullptr;
            }
        if (SceneTextures[kGBufferDepthSlot])
            SceneTextures[kGBufferDepthSlot]->Release();
        SceneTextures[kGBufferDepthSlot] = nullptr;
        ReleaseAllEffects();
        std::tie(RendererMode, HalEmitters, DrawSmoke, CalcSmoke) = m_saved;
        ZFar = m_savedFar;
        FrameTiming.smoothSpeedFactor = m_savedFrame;
        DestroyFileSystem();
        m_cwd.reset();
    }

    // The camera at the origin looking along a direction, with the culling frustum the scene pass sets.
    void LookAlong(const gfx::Vector3& direction)
    {
        const gfx::Vector3 eye { 0, 0, 0 }, up { 0, 1, 0 };
        gfx::MatrixLookAtLH(&ViewMatrix, &eye, &direction, &up);
        gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
        InverseViewRotation = InverseViewMatrix;
        gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, ScreenWidth / ScreenHeight, 1.0f, ZFar);
        const gfx::Matrix viewProj = ViewMatrix * ProjectionMatrix;
        SetViewFrustum(viewProj.data());
    }

    // The fire emitter at a point, run by its owner's update and the simulation for `frames` frames.
    int RunFire(int frames, const float* at)
    {
        const int slot = LoadEmitter("emitters/fire.emt", 0, 1);
        EXPECT_GE(slot, 0);
        SetEmitterPosition(slot, at);
        SetEmitterActive(slot, 1);
        Simulate(slot, frames);
        return slot;
    }
    void Simulate(int slot, int frames)
    {
        for (int f = 0; f < frames; ++f) {
            UpdateEmitter(slot);
            SimulateEmitters();
        }
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::tuple<uint8_t, uint8_t, uint8_t, uint8_t> m_saved;
    float m_savedFar = 0.0f;
    float m_savedFrame = 1.0f;
};
