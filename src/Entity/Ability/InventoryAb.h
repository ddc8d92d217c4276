// The inventory ability (slot 7). Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CInventoryAb : public CAbility {
public:
    CInventoryAb();
};
