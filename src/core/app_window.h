// The application window and the one graphics device of the program, with what start-up learnt
// about the hardware. Filled by InitApp on the main thread; read everywhere afterwards.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <utility>
#include <vector>

extern gfx::Adapter* Direct3D;
extern gfx::Device* D3DDevice;
extern gfx::PresentParameters PresentParams;
extern gfx::Caps DeviceCaps;
extern uint32_t MaxAnisotropy;
extern uint32_t MaxSimultaneousTextures;
// Distinct full-screen modes of at least 1024 x 768, as (height, width).
extern std::vector<std::pair<uint32_t, uint32_t>> DisplayModes;
// Back-buffer format of the device (A8R8G8B8 reported as X8R8G8B8); used in all format checks.
extern gfx::Format AdapterFormat;
extern uint8_t DepthTexD24X8;
extern uint8_t DepthTexDF24;

// Texture formats the device can sample (DXT ones also 0 while texture compression is off).
struct TextureFormatSupport {
    uint8_t dxt1 = 0, dxt3 = 0, dxt5 = 0;
    uint8_t a8r8g8b8 = 0, x8r8g8b8 = 0, r8g8b8 = 0, r5g6b5 = 0, x1r5g5b5 = 0;
    uint8_t a16b16g16r16 = 0, a16b16g16r16f = 0, p8 = 0;
};
extern TextureFormatSupport FormatSupport;

extern int32_t HardwareTnL;
extern uint32_t VertexBufferUsage;
extern uint32_t VertexBufferLockFlags;
extern int32_t ColorBits;
extern int32_t StencilBits;

extern gfx::IndexBuffer* QueryBoxIndexBuffer;
extern gfx::VertexBuffer* QueryBoxVertexBuffer;
// The device's shared 32-bit quad index buffers: quad k is vertices 4k..4k+3, as the triangles
// (4k, 4k+1, 4k+2), (4k+1, 4k+2, 4k+3) in QuadIndexBuffer and (4k, 4k+1, 4k+2), (4k+2, 4k+3, 4k) in
// DecalQuadIndexBuffer. Made at device start-up by CreateQuadIndexBuffers.
extern gfx::IndexBuffer* QuadIndexBuffer;
extern gfx::IndexBuffer* DecalQuadIndexBuffer;
void CreateQuadIndexBuffers();
extern gfx::Surface* ScrShootSurface;
extern gfx::GammaRamp GammaRamp;
extern gfx::Matrix ShadowTexMatrix;
extern gfx::Viewport ShadowViewport;
