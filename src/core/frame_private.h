// What the two renderer frames share inside src/core.
#pragma once

#include "core/stats_overlay.h"
#include "platform/gfx/device.h"

// The reset of a device that reports not-reset: the default-pool objects go, Reset, and they come back when
// it succeeded. The result of Reset, or 0.
gfx::Result ResetDevice(gfx::Device* d);
// The states the 2D layer expects.
void Set2DStates(gfx::Device* d);
// The scope, night-vision and heat overlays over the whole screen.
void DrawFullScreenOverlays(gfx::Device* d);
// The statistics overlay's text, in the small or the large game font.
void DrawOverlayText(OverlayFont font, float x, float y, uint32_t colour, const char* text);
