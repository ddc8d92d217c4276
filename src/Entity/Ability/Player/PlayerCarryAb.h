// The player's carry ability (slot 5). Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CPlayerCarryAb : public CAbility {
public:
    CPlayerCarryAb();
};
