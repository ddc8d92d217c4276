// Renderer operations whose owner is not built yet.
#include "core/LogMgr.h"
#include "render/console_vars.h"

void ReloadFx()
{
    LOG_WARNING("%s", "ReloadFx: the effect table is not available");
}
