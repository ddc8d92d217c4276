// Application-core operations whose Part is not built yet; each answers its failure value.
#include "core/LogMgr.h"
#include "core/console_vars.h"

float PauseCommand(const std::string&)
{
    LOG_WARNING("%s", "pause: the game manager is not available");
    return 0.0f;
}
