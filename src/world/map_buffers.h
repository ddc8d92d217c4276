// The level map's device buffers that a device reset re-creates.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>

// Index buffers of a map slot: count entries, each with its recorded byte size and 32-bit flag.
struct MapIndexBuffers {
    gfx::IndexBuffer** buffers = nullptr;
    const uint32_t* byteSizes = nullptr;
    const uint8_t* is32Bit = nullptr;
    uint32_t count = 0;
};
// The main map (slot 0) or the environment map (slot 1); false when the slot is not loaded or empty.
bool GetMapIndexBuffers(int slot, MapIndexBuffers* out);

// XYZ positions of the map; its byte size as the map loader recorded it.
extern gfx::VertexBuffer* MapPositionBuffer;
extern uint32_t MapPositionBufferBytes;
