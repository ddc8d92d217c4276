// The object behaviours are not built yet.
#include "Entity/Misc/ai_services.h"

CObjectBehaviorList* CreateObjectBehaviorList(CEntityManager*)
{
    return nullptr;
}
void UpdateObjectBehaviors(CObjectBehaviorList*) { }
void DestroyObjectBehaviors(CObjectBehaviorList*) { }

// No mine traps exist yet.
#include "Entity/Misc/AIObjectManager.h"
void AIMineTrapsActorRemoved(const phys::Actor*) { }

// The object behaviours are not built yet: no handler hears of a drawn Nak model.
#include "world/nak_models.h"

void NotifyObjectBehaviors(int) { }

// Death requests are not built yet: nobody dies of them.
#include "Entity/Misc/ai_services.h"

void PostDeathRequest(CEntity*, CEntity*, const TDamageDesc&) { }

// The speaker brain is not built yet: it keeps no list of playing sources.
#include "Entity/Misc/speaker_sources.h"

void AddSpeakerPlayingSource(CBrain*, SoundSource*) { }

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

// Mine traps are not built yet: no mine is made.
#include "Entity/Misc/AIObjectManager.h"
bool CreateMineTrap(const float*, void*, uint32_t, int32_t)
{
    return false;
}
