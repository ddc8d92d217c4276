// Device objects that the renderer's passes share: render target sizes and shared vertex streams.
#pragma once

#include <cstdint>

namespace gfx {
class VertexBuffer;
}

// Size of the scene render targets.
extern int32_t RenderTargetWidth;
extern int32_t RenderTargetHeight;

// Shared dynamic streams of the quad draws: positions with colours (16-byte vertices) and, filled once,
// the quad corner texture coordinates (8-byte entries, corners (0,0), (0,1), (1,0), (1,1) per quad).
extern gfx::VertexBuffer* ScratchVertexBuffer;
extern gfx::VertexBuffer* QuadCornerStream;
