#include "Entity/Misc/group_relations.h"

bool LoadGroupRelations()
{
    return false;
}

// The animation helper, the patrol paths and the object behaviours are not built yet.
#include "Entity/Misc/ai_services.h"

void CreateAnimationHelper() { }
void DestroyAnimationHelper() { }

CObjectBehaviorList* CreateObjectBehaviorList(CEntityManager*)
{
    return nullptr;
}
void UpdateObjectBehaviors(CObjectBehaviorList*) { }
void DestroyObjectBehaviors(CObjectBehaviorList*) { }

// No mine traps exist yet.
#include "Entity/Misc/AIObjectManager.h"
void AIMineTrapsActorRemoved(const phys::Actor*) { }

// The person AI helpers are not built yet: no aim is kept.
#include "Entity/Misc/person_aim.h"

int TraceAimRay(int, float)
{
    return 0; // no aim traces yet: nothing is near
}

void PersUpdateAim(int) { }
#include "core/math_helpers.h"
vector3 PersGetAimDir(int)
{
    return vector3(); // no aim is kept
}
void PersWorsenRelation(int, int) { }

// The object behaviours are not built yet: no handler hears of a drawn Nak model.
#include "world/nak_models.h"

void NotifyObjectBehaviors(int) { }

// The AI's movement questions are not built yet: nothing is found in the way, no step is allowed or started.
#include "Entity/Misc/person_moves.h"

bool PersIsMoveBlocked(const vector3&, float, int, int, int)
{
    return false;
}
bool PersCanMove(const vector3&, float, int)
{
    return false;
}
bool PersStrafe(int)
{
    return false;
}
bool PersStepBack(int)
{
    return false;
}

// Death requests are not built yet: nobody dies of them.
#include "Entity/Misc/ai_services.h"

void PostDeathRequest(CEntity*, CEntity*, const TDamageDesc&) { }

// The speaker brain is not built yet: it keeps no list of playing sources.
#include "Entity/Misc/speaker_sources.h"

void AddSpeakerPlayingSource(CBrain*, SoundSource*) { }

// The AI orders of the level's scripted sequences are not built yet: nothing starts; a move that never
// started counts as ended.
#include "Entity/Misc/person_orders.h"

int32_t PersGetActivity(int32_t)
{
    return 0;
}
bool PersStrafeA(int32_t)
{
    return false;
}
bool PersStepForward(int32_t, int32_t)
{
    return false;
}
bool PersStartMoveToBase(int32_t, int32_t, float, uint8_t, float, float)
{
    return false;
}
int32_t PersCheckBaseReached(int32_t, int32_t)
{
    return 1;
}
void PersSetGroupRelation(int32_t, int32_t, int32_t) { }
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

// The suffer-frame chooser is not built yet: no hit pose is chosen.
#include "Entity/Misc/AnimationHelper/SoldierAH.h"

CAnimationMappingEntry* SoldierAH::SufferFrameAnimation(CEntity*, bool)
{
    return nullptr;
}
