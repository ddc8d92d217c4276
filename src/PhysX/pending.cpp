// Physics Parts not built yet.
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Impacts.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/Physics.h"

GameDynamicBody::~GameDynamicBody() { }
void GameDynamicBody::onContactNotify(phys::Actor*, phys::ContactPair&, uint32_t) { }
void DynamicBodyTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }

LevelPhysics::LevelPhysics() { }
LevelPhysics::~LevelPhysics() { }

int BreakPieceBatch::spawn(Physics&)
{
    return 0;
}
bool BreakNakModel(int, int, const phys::Vec3&)
{
    return false;
}

PhysXRope::~PhysXRope() { }
PhysXRope* Physics::getRope(int)
{
    return nullptr;
}
void Physics::releaseRopes() { }

void Physics::drawCounters(float) { }
