#include "Entity/Misc/group_relations.h"

// The animation helper, the patrol paths and the object behaviours are not built yet.
#include "Entity/Misc/ai_services.h"

CObjectBehaviorList* CreateObjectBehaviorList(CEntityManager*)
{
    return nullptr;
}
void UpdateObjectBehaviors(CObjectBehaviorList*) { }
void DestroyObjectBehaviors(CObjectBehaviorList*) { }

// The person AI helpers are not built yet: no aim is kept.
#include "Entity/Misc/person_aim.h"
#include "core/math_helpers.h"

// The object behaviours are not built yet: no handler hears of a drawn Nak model.
#include "world/nak_models.h"

void NotifyObjectBehaviors(int) { }

// The AI's movement questions are not built yet: nothing is found in the way, no step is allowed or started.
#include "Entity/Misc/person_moves.h"

// Death requests are not built yet: nobody dies of them.
#include "Entity/Misc/ai_services.h"

// The AI orders of the level's scripted sequences are not built yet: nothing starts; a move that never
// started counts as ended.
#include "Entity/Misc/person_orders.h"

bool PersStartMoveToBase(int32_t, int32_t, float, uint8_t, float, float)
{
    return false;
}
int32_t PersCheckBaseReached(int32_t, int32_t)
{
    return 1;
}
void PersSwapSlots(int32_t, int32_t) { }

// Cover-attack points and turret object behaviours are not built yet.
#include "Entity/Misc/script_ai_objects.h"

SpecAIObject* FindCoverAttackPoint(CEntity*, const vector3&)
{
    return nullptr;
}
bool AddTurretObjectBehavior(CObjectBehaviorList*, uint32_t, const std::string&, const std::string&)
{
    return false;
}

// Missiles are not built yet: a launcher launches nothing.
#include "Entity/Misc/missile_launch.h"

bool LaunchMissile(CObjectBehaviorList*, CEntity*, const vector3&, const XmlNode*, const gfx::Matrix&)
{
    return false;
}
