// Entity Parts not built yet: placeholders that report failure or do nothing.
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"

CEntityManager::CEntityManager(int) {}
CEntityManager::~CEntityManager() {}
void CEntityManager::Attach(Person**) {}
void CEntityManager::Update(uint32_t) {}
int CEntityManager::GetActiveCount() { return 0; }
CEntity* CEntityManager::GetActiveEntity(int) { return nullptr; }
void CEntityManager::ReloadRpgParams() {}

void EventQueue::Dispatch() {}
EventQueue* GetEventQueue() { return nullptr; }

#include "Entity/entity_updates.h"

void PostUpdateActiveEntities(CEntityManager&) {}

// Entity-manager operations whose owner is not built yet; each answers its failure value.
#include "Entity/console_vars.h"
#include "core/LogMgr.h"

bool ReloadEntityRpgParams()
{
    LOG_WARNING("%s", "ReloadEntityRpgParams: no entity manager");
    return false;
}

// Physics callbacks of the entities.
#include "Entity/physics_handlers.h"

void GravityVolumeForceHandler(phys::Shape&, phys::Shape&, uint32_t) {}
int RagdollContactNotify(phys::Actor*, phys::Actor*, phys::ContactPair&, uint32_t) { return 0; }
