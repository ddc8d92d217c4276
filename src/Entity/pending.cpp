// Entity Parts not built yet: placeholders that report failure or do nothing.

// Physics callbacks of the entities.
#include "Entity/physics_handlers.h"

int RagdollContactNotify(phys::Actor*, phys::Actor*, phys::ContactPair&, uint32_t)
{
    return 0;
}
