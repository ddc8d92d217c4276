// The renderer's state for drawing the sample map's scene on a device of the given size, the G-buffer bound as
// the frame binds it, and the release of it all. No test framework in here: the G-buffer benchmark uses it too.
#pragma once

#include "core/ClipThread.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/gbuffer.h"
#include "menu/menu_state.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <cstdint>

namespace gl_map_scene {

// The view of the map scene on a screen of the given size.
inline void UseMapSceneView(uint32_t width, uint32_t height)
{
    ScreenWidth = float(width);
    ScreenHeight = float(height);
    Aspect = float(width) / float(height);
    Fov = 70.0f;
    ZNear = 6.0f;
    ZFar = 5000.0f;
}

// The device made the program's, the settings of the shader renderer with render targets and without HDR on
// a screen of the device's size, and the frame's device objects, the deferred effects and the map's vertex
// declaration made on it.
inline void StartMapSceneDevice(gfx::Adapter* adapter, gfx::Device* device, uint32_t width, uint32_t height)
{
    // The device, with hardware vertex processing, version 3 pixel shaders and uncompressed 32-bit textures.
    D3DDevice = device;
    Direct3D = adapter;
    HardwareTnL = 1;
    PixelShaderLevel = 30;
    FormatSupport = TextureFormatSupport();
    FormatSupport.a8r8g8b8 = FormatSupport.x8r8g8b8 = 1;
    TextureCompression = 0;
    UseMapSceneView(width, height);
    // The shader renderer in game, the frame on this thread.
    RendererMode = 1;
    RenderTargetsEnabled = 1;
    HdrMode = 0;
    MenuState = 0;
    ClipThreadControl.active = 0;
    Materials.Reset();
    device->GetRenderTarget(0, &BackBufferSurface);
    device->GetDepthStencilSurface(&DepthStencilSurface);
    CreateMainObjects();
    CreateDeferredEffects();
    device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 17), &VertexDecls[17]);
}

// The frame's G-buffer step: the depth target cleared white with depth and stencil, the colour target cleared,
// and the colour, normal and depth targets bound as render targets 0 to 2.
inline void BindGBufferTargets(gfx::Device* d)
{
    d->SetDepthStencilSurface(DepthStencilSurface);
    d->SetRenderTarget(0, SceneSurfaces[kGBufferDepthSlot]);
    d->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFFFFFFFFu, 1.0f, 0);
    d->SetRenderTarget(0, SceneSurfaces[kGBufferColourSlot]);
    d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0, 1.0f, 0);
    d->SetRenderTarget(1, SceneSurfaces[kGBufferNormalSlot]);
    d->SetRenderTarget(2, SceneSurfaces[kGBufferDepthSlot]);
}

// The map of slot 0 cleared and what StartMapSceneDevice and the map's drawing made released; the device is
// the caller's to let go.
inline void ReleaseMapSceneDevice()
{
    ClearMap(&LevelMaps[0]);
    LevelMaps[0].loaded = 0;
    ReleaseAllEffects();
    ReleaseShaderTables();
    InvalidateObjects();
    ReleaseAllTextures();
    ClearTextureTables();
}

} // namespace gl_map_scene
