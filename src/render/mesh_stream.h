// The mesh loader's shared vertex buffer for CPU-skinned meshes (only grows) and its byte size.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>

extern gfx::VertexBuffer* MeshStreamBuffer;
extern uint32_t MeshStreamBufferBytes;
