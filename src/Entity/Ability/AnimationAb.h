// The animation ability (slot 1): plays the mapped clips of the entity's person. Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CAnimationAb : public CAbility {
public:
    CAnimationAb();
};
