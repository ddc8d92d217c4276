// AI services that the entity manager creates and drives for each level: the animation helper, the patrol
// paths and the list of object behaviours.
#pragma once

class CEntityManager;
class CObjectBehaviorList;

// Creates the global animation helper, replacing any; deletes it.
void CreateAnimationHelper();
void DestroyAnimationHelper();
// Deletes and builds again the patrol paths from the AI objects; deletes them.
void RebuildPatrolPaths();
void DestroyPatrolPaths();
// Draws every patrol path (debug).
void DebugDrawPatrolPaths();

// A new empty list of object behaviours that knows its manager; null when it cannot be made.
CObjectBehaviorList* CreateObjectBehaviorList(CEntityManager* manager);
// Updates every object behaviour and deletes those that are done; nothing for null.
void UpdateObjectBehaviors(CObjectBehaviorList* list);
// Deletes every object behaviour and the list; nothing for null.
void DestroyObjectBehaviors(CObjectBehaviorList* list);

class CEntity;
struct TDamageDesc;
// Asks for the entity's death (killer may be null) with the damage that caused it.
void PostDeathRequest(CEntity* entity, CEntity* killer, const TDamageDesc& damage);
