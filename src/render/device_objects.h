// Sizes of the device objects (render targets) that the renderer's passes share.
#pragma once

#include <cstdint>

namespace gfx {
class VertexBuffer;
}

// Size of the scene render targets.
extern int32_t RenderTargetWidth;
extern int32_t RenderTargetHeight;
// Screen size over render-target size.
extern float ScreenToTargetU;
extern float ScreenToTargetV;
// The lightmap baker's quad buffers (the first holds the six box quads, 480 bytes of x, y, z, u, v).
extern gfx::VertexBuffer* BakeQuadBuffers[4];
// Field of view of the weapon scope in degrees.
extern float ScopeFov;
