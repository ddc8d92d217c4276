// Debug lines queued for the frame (drawn by the renderer, then cleared).
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

// Queues a line from `from` to `to` (engine units) in colour 0xAARRGGBB.
void AddDebugLine(const gfx::Vector3& from, const gfx::Vector3& to, uint32_t colour);
