// Weapon and item Parts not built yet.
#include "weapons/ItemBelt.h"
#include "weapons/person_tools.h"

bool AddPersonTool(int /*personIndex*/, int /*toolId*/, int /*count*/)
{
    return false;  // no tool lists exist yet
}

void ItemBelt::updateInput() {}
void ItemBelt::updateFov() {}
void ItemBelt::updateCloseCombat() {}
ItemBelt* GetItemBelt() { return nullptr; }
void ReleaseItemBelt() {}
