// Renderer Parts not built yet.
#include "render/static_models.h"
#include "render/video.h"

void UpdateStaticModelsVisibility() {}
bool IsVideoPlaying() { return false; }

// Renderer operations whose owner is not built yet.
#include "core/LogMgr.h"
#include "render/console_vars.h"

void ReloadFx() { LOG_WARNING("%s", "ReloadFx: the effect table is not available"); }

// Renderer operations whose owner is not built yet.
#include "render/debug_draw.h"
#include "render/debug_lines.h"

void drawVector2Point(const vector3&, const vector3&, uint32_t) { }
void AddDebugArc(const vector3&, const vector3&, const vector3&, int, const vector3&) { }
void AddDebugLine(const gfx::Vector3&, const gfx::Vector3&, uint32_t) { }
