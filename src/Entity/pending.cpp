// Entity-manager operations whose owner is not built yet; each answers its failure value.
#include "Entity/console_vars.h"
#include "core/LogMgr.h"

bool ReloadEntityRpgParams()
{
    LOG_WARNING("%s", "ReloadEntityRpgParams: no entity manager");
    return false;
}
