// Renderer Parts not built yet.
#include "render/debug_lines.h"

void AddDebugLine(const gfx::Vector3&, const gfx::Vector3&, uint32_t) {}
