// Weapon Parts not built yet.
#include "weapons/ItemBelt.h"

void ItemBelt::updateInput() {}
void ItemBelt::updateFov() {}
void ItemBelt::updateCloseCombat() {}
ItemBelt* GetItemBelt() { return nullptr; }
void ReleaseItemBelt() {}
