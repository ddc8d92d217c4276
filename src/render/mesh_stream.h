// The mesh loader's shared vertex buffer for CPU-skinned meshes (only grows) and its byte size.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

extern gfx::VertexBuffer* MeshStreamBuffer;
extern uint32_t MeshStreamBufferBytes;
