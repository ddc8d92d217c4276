// Parts of the persons that are not written yet; each answers its failure value.
#include "persons/console_vars.h"
#include "persons/person_table.h"

int MainHeroIndex = -1;

bool StartTimedEffect(int)
{
    return false;  // no timed hero effects exist yet
}
