// Physics Parts not built yet.
#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Impacts.h"
#include "PhysX/LevelPhysics.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/Physics.h"

void GameDynamicBody::onContactNotify(phys::Actor*, phys::ContactPair&, uint32_t) { }
void DynamicBodyTriggerHandler(phys::Shape&, phys::Shape&, uint32_t) { }
// Mesh drawing at an actor pose: nothing is drawn yet.
void DrawMeshAtPose(int, const float*, const phys::Mat34&, const float*) { }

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

// The level physics build: nothing is built yet.
void Physics::createLevelPhysics(const char*) { }
void Physics::createType17Volumes() { }
void Physics::createType19And4Volumes() { }
void Physics::createType21Volumes() { }
void Physics::createWaterVolumes() { }
void Physics::createLadderVolumes() { }
void Physics::createGravityVolumes() { }
void Physics::createDamageZoneVolumes() { }
void Physics::createStaticMeshActors() { }
void Physics::createVehicles() { }

// The bone-bound shapes of Nak bodies come with the break-up work: nothing is re-posed yet.
#include "world/nak_models.h"

void UpdateNakBoneShapes(int) { }
