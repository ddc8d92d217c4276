// AI parts the damage and die code call that are not built yet: no animation chooser, no challenges, no
// speech, no hero damage values.
#include "Entity/Brain/ai_services.h"

// The attached brain is not built yet: none is made.
#include "Entity/Brain/attached_brain.h"

CBrain* CreateAttachedBrain(uint32_t, const std::string&, const vector3&, const vector3&)
{
    return nullptr;
}

// The bet brains are not built yet: no bet can start.
#include "Entity/Brain/bet_brains.h"

// The brain kinds whose classes are not built yet: their keys create nothing.
#include "Entity/Brain/brain_registry.h"

CBrain* CreateSufferBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateRobotBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateAttachedBrainFromDescription(XmlNode*)
{
    return nullptr;
}
CBrain* CreateMarkerBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSpineBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateLightBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateHeadBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateTeethBrain(XmlNode*)
{
    return nullptr;
}
CBrain* CreateSlotBrain(XmlNode*)
{
    return nullptr;
}

// Placeholders added beside the others.
#include "Entity/Brain/spine_brain.h"
bool IsSpineBrainActive(CEntity*)
{
    return false;
}
void AimSpineAt(CEntity*, const vector3&) { }

// Placeholders added beside the others.
#include "Entity/Brain/slot_damage.h"
void SlotBrainOnDamage(CBrain*, CDamageEvent*, TSufferDesc*) { }
