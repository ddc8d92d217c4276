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

int BreakPieceBatch::spawn(Physics&) { return 0; }
bool BreakNakModel(int, int, const phys::Vec3&) { return false; }

PhysXRope::~PhysXRope() { }
PhysXRope* Physics::getRope(int) { return nullptr; }
void Physics::releaseRopes() { }

void Physics::drawCounters(float) { }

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


// Physics console commands whose owner is not built yet; each answers that it did not act.
#include "PhysX/console_vars.h"
#include "core/LogMgr.h"

namespace {
float NotAvailable(const char* name)
{
    LOG_WARNING("%s: physics is not available", name ? name : "");
    return 0.0f;
}
} // namespace

float nx_vis(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_tm(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_act(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_actHW(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_cr(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_stats(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_trace_contacts(const char* name, const std::string&)
{
    return NotAvailable(name);
}
float nx_disable_raycast(const char* name, const std::string&)
{
    return NotAvailable(name);
}
