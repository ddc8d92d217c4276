// Placeholders for entity pieces built alongside; removed as they land.
#include "Entity/CEntityManager.h"

// The entities' saved-game part is not built yet: nothing is written or read.
bool CEntityManager::Save(std::ostream&)
{
    return false;
}
bool CEntityManager::Load(std::istream&)
{
    return false;
}
