// The ragdoll switch ability (slot 6). Not built yet.
#pragma once

#include "Entity/CAbility.h"

class CRagdollAb : public CAbility {
public:
    CRagdollAb();
};
