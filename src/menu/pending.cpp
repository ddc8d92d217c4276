// Menu operations whose owner is not built yet; each answers its failure value.
#include "menu/console_vars.h"

bool SelectNextObjective()
{
    return false;
}
bool SelectPrevObjective()
{
    return false;
}
