// Physics Parts not built yet.
#include "PhysX/Explosions.h"
#include "PhysX/Physics.h"

Physics::Physics() {}
Physics::~Physics() {}
void Physics::update(float) {}
void Physics::simulate(float) {}
void Physics::fetchResults() {}
void Physics::updateControllers() {}
void Physics::drawCounters(float) {}

CExplosionManager* CExplosionManager::get() { return nullptr; }
void CExplosionManager::release() {}
void CExplosionManager::update(float) {}
