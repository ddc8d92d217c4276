// AI parts the damage and die code call that are not built yet: no animation chooser, no challenges, no
// speech, no hero damage values.
#include "Entity/Brain/ai_services.h"

// The attached brain is not built yet: none is made.
#include "Entity/Brain/attached_brain.h"

// The bet brains are not built yet: no bet can start.
#include "Entity/Brain/bet_brains.h"

// The brain kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Brain/brain_registry.h"

// Placeholders added beside the others.
#include "Entity/Brain/spine_brain.h"
bool IsSpineBrainActive(CEntity*)
{
    return false;
}
void AimSpineAt(CEntity*, const vector3&) { }

// Placeholders added beside the others.
