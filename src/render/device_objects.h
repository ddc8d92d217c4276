// Sizes of the device objects (render targets) that the renderer's passes share.
#pragma once

#include <cstdint>

// Size of the scene render targets.
extern int32_t RenderTargetWidth;
extern int32_t RenderTargetHeight;
