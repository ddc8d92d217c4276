// The legacy renderer's water offsets pass.
#include "effects/legacy_passes.h"

#include "core/app_window.h"
#include "effects/water_passes.h"
#include "effects/water_surfaces.h"
#include "platform/gfx/device.h"
#include "render/device_objects.h"

using namespace gfx;

bool LegacyWaterOffsetsReady = false;

namespace {

bool SetTargetLevel0(Device* d, Texture* texture)
{
    Surface* surface = nullptr;
    if (!texture || Failed(texture->GetSurfaceLevel(0, &surface)) || !surface)
        return false;
    d->SetRenderTarget(0, surface);
    surface->Release();
    return true;
}

} // namespace

void LegacyWaterPass()
{
    Device* d = D3DDevice;
    LegacyWaterOffsetsReady = false;
    if (!d || !LegacyWaterTarget || !FrameTarget || WaterSurfaces.empty())
        return;
    // Switching targets resets the viewport: the letterbox band is kept.
    Viewport band {};
    d->GetViewport(&band);
    if (!SetTargetLevel0(d, LegacyWaterTarget))
        return;
    d->SetViewport(&band);
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
    d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    DrawWaterSurfacesEBM();
    SetTargetLevel0(d, FrameTarget);
    d->SetViewport(&band);
    LegacyWaterOffsetsReady = true;
}
