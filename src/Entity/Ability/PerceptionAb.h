// The perception ability (slot 2): what the entity sees and hears. Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CPerceptionAb : public CAbility {
public:
    CPerceptionAb();
};
