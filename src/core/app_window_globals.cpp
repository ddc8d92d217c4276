/*
 * Gives the device, window and hardware globals their storage and the values they hold until
 * start-up fills them in. Pointers begin null and the capability flags and limits begin at zero,
 * so earlier readers find no device and no optional features.
 */
#include "core/app_window.h"

gfx::Adapter* Direct3D = nullptr;
gfx::Device* D3DDevice = nullptr;
gfx::PresentParameters PresentParams;
gfx::Caps DeviceCaps;
uint32_t MaxAnisotropy = 0;
uint32_t MaxSimultaneousTextures = 0;
std::vector<std::pair<uint32_t, uint32_t>> DisplayModes;
gfx::Format AdapterFormat = gfx::FMT_X8R8G8B8;
uint8_t DepthTexD24X8 = 0;
uint8_t DepthTexDF24 = 0;
TextureFormatSupport FormatSupport;
int32_t HardwareTnL = 0;
uint32_t VertexBufferUsage = 8;
uint32_t VertexBufferLockFlags = 0;
int32_t ColorBits = 32;
int32_t StencilBits = 8;
gfx::IndexBuffer* QueryBoxIndexBuffer = nullptr;
gfx::VertexBuffer* QueryBoxVertexBuffer = nullptr;
gfx::IndexBuffer* QuadIndexBuffer = nullptr;
gfx::IndexBuffer* DecalQuadIndexBuffer = nullptr;
gfx::Surface* ScrShootSurface = nullptr;
gfx::GammaRamp GammaRamp;
gfx::Matrix ShadowTexMatrix;
gfx::Viewport ShadowViewport;
