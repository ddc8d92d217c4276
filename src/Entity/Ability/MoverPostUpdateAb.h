// The post-physics movement ability (slot 4). Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CMoverPostUpdateAb : public CAbility {
public:
    CMoverPostUpdateAb();
};
