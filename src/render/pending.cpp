// Renderer operations whose owner is not built yet.
#include "render/debug_draw.h"
#include "render/debug_lines.h"

void drawVector2Point(const vector3&, const vector3&, uint32_t) { }
void AddDebugArc(const vector3&, const vector3&, const vector3&, int, const vector3&) { }
void AddDebugLine(const gfx::Vector3&, const gfx::Vector3&, uint32_t) { }
