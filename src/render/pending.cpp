// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }

// Renderer operations whose owner is not built yet.
#include "render/debug_draw.h"
#include "render/debug_lines.h"

void drawVector2Point(const vector3&, const vector3&, uint32_t) { }
void AddDebugArc(const vector3&, const vector3&, const vector3&, int, const vector3&) { }
void AddDebugLine(const gfx::Vector3&, const gfx::Vector3&, uint32_t) { }

// Device objects: the scene targets are not made yet, so they have no size.
#include "render/device_objects.h"
int32_t RenderTargetWidth = 0;
int32_t RenderTargetHeight = 0;
