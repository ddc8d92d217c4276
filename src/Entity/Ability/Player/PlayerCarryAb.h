// The player's carry ability (slot 5). Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CPlayerCarryAb : public CAbility {
public:
    CPlayerCarryAb();
};

namespace phys {
class Actor;
}
// The player's carry ability drops `actor` when it holds it; true when it did.
bool PlayerCarryDropActor(const phys::Actor* actor);
