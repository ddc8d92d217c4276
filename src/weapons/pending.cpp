// Parts of the weapons and items that are not written yet.
#include "weapons/person_tools.h"

bool AddPersonTool(int /*personIndex*/, int /*toolId*/, int /*count*/)
{
    return false;  // no tool lists exist yet
}
