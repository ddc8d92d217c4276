// AI object Parts not built yet.
#include "Entity/Misc/AIObjectManager.h"

AIObjectManager::AIObjectManager() {}
AIObjectManager::~AIObjectManager() {}
void AIObjectManager::Update(float) {}

#include "Entity/Misc/group_relations.h"

bool LoadGroupRelations() { return false; }
