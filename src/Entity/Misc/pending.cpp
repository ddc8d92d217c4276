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

// The choosers of the calm, search and dying actions are not built yet: no entry is found.
#include "Entity/Misc/AnimationHelper/SoldierAH.h"

CAnimationMappingEntry* SoldierAH::StayAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::ToStayAnimation(CEntity*, const std::string&)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::PoisonAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::SearchAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::NothingFoundAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::SufferAnimation(CEntity*, const std::string&, bool)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::DieAnimation(CEntity*, const std::string&)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::AsphyxiateStartAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::AsphyxiateEndAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::CriticalDamageLyingAnimation(CEntity*, const std::string&)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::CriticalDamageStandUpAnimation(CEntity*, const std::string&)
{
    return nullptr;
}

// The fighting animation choices and the sector chooser are not built yet: no entry is found, no sector
// holds a target.
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"

CAnimationMappingEntry* SoldierAH::ReloadAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::BlockAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::FoundCorpseAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::FearActionAnimation(CEntity*)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::HideInAnimation(CEntity*, const std::string&)
{
    return nullptr;
}
CAnimationMappingEntry* SoldierAH::HideOutAnimation(CEntity*, const std::string&)
{
    return nullptr;
}
SectorAI* SoldierAH::CreateHideAttackSectors(CEntity*, const std::string&)
{
    auto* sectors = new SectorAI();
    sectors->reload = false;
    return sectors; // empty
}
void SectorAI::Load(CEntity* entity)
{
    owner = entity;
    sectors.clear();
}
void SectorAI::AddSector(XmlNode*) { }
CAnimationMappingEntry* SectorAI::Choose(CEntity*, float, float, float)
{
    return nullptr;
}
void SectorAI::DebugDraw() { }

// Cover points are not built yet: none has a yaw.
#include "Entity/Misc/cover_points.h"

float GetCoverPointYaw(const SpecAIObject*)
{
    return 0.0f;
}
