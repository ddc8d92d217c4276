/*
 * Builds, steps and tears down the game's one physics world. The constructor makes the controller
 * manager, then the SDK and scene through init, then the materials, the level physics and one body
 * row and vehicle per Nak model, and only then registers itself as current. A step is simulate
 * followed by fetchResults, which are tied together by m_stepRunning; update runs per frame on top
 * of that and breaks, moves and drives the game's objects. The scene pointer is the shared state:
 * it stays null when creation fails, so the methods that use it test it first. Teardown runs from
 * the objects inside the scene outwards to the scene, the SDK and the cooking library.
 */
#include "PhysX/Physics.h"

#include "Entity/Ability/mover_world.h"
#include "Entity/physics_handlers.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/script_vehicles.h"
#include "PhysX/Fluid.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Impacts.h"
#include "PhysX/LevelPhysics.h"
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/game_main.h"
#include "persons/person_ragdoll.h"
#include "platform/physics/fluid.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cstdlib>

const char kPhysicsSceneName[] = "GameScene";
uint8_t RagdollImpulseBlocked = 0;

Physics* Physics::s_current = nullptr;

namespace {

constexpr int kPersonSlots = 160;
// Pieces spawned per frame beyond which the remaining batches wait for the next frame.
constexpr int kPiecesPerFrame = 10;

// Manager log lines: level 1 with the manager's source position.
#define PHYSICS_LOG(text) LogWrite(1, text, __FILE__, __LINE__)

} // namespace

// ---- ControllerManagerAllocator ----

void* ControllerManagerAllocator::malloc(size_t size)
{
    return std::malloc(size);
}
void* ControllerManagerAllocator::mallocDebug(size_t size, const char*, int)
{
    // The file name and line are dropped, so a block from here is an ordinary heap block that
    // realloc and free below can take.
    return std::malloc(size);
}
void* ControllerManagerAllocator::realloc(void* memory, size_t size)
{
    return std::realloc(memory, size);
}
void ControllerManagerAllocator::free(void* memory)
{
    std::free(memory);
}

// ---- Construction and release ----

Physics::Physics()
    : m_contactReport(*this)
{
    m_controllerAllocator = new ControllerManagerAllocator();
    m_controllerManager = phys::CreateControllerManager(m_controllerAllocator);
    // Both reports are cleared before init, because init registers the group handlers in them.
    m_contactReport.clear();
    m_triggerReport.clear();
    PHYSICS_LOG("Creating Physics");
    init();
    // Index 0 is the fallback: without a scene, or for a material that cannot be found, the entry
    // stays at the scene's default material.
    std::fill(std::begin(m_materialIndex), std::end(m_materialIndex), uint16_t(0));
    createMaterials();
    m_levelPhysic = new LevelPhysics();
    // A negative count is raised to 0, since its cast to size_t would otherwise ask for an
    // enormous table.
    const int naks = std::max(NakModelCount, 0);
    NakBodyRows.assign(size_t(naks), NakBodyRow {});
    Vehicles.assign(size_t(naks), Vehicle {});
    // Set last, so current() does not hand out this manager while it is still being built.
    s_current = this;
}

Physics::~Physics()
{
    PHYSICS_LOG("Destroying Physics");
    // Runs before the tables are cleared, because it also resets TheMoverWorld, whose bodyRowActor
    // callback reads NakBodyRows.
    release();
    PHYSICS_LOG("DEL_ARRAY(NakBodyRows)");
    NakBodyRows.clear();
    PHYSICS_LOG("DEL_ARRAY(Vehicles)");
    Vehicles.clear();
    PHYSICS_LOG("Destroying Physics End");
    m_breakPieceBatches.clear();
    // m_testFluids is destroyed after this body ends, so a TestFluid that points to one of its
    // fluids is nulled here and does not dangle. A fluid that this manager does not own is left
    // alone.
    if (std::find_if(m_testFluids.begin(), m_testFluids.end(), [](const auto& f) { return f.get() == TestFluid; })
        != m_testFluids.end())
        TestFluid = nullptr;
    // release has already purged the controllers. The allocator goes after the manager that was
    // created with it, so memory can still be returned through it.
    phys::ReleaseControllerManager(m_controllerManager);
    m_controllerManager = nullptr;
    delete m_controllerAllocator;
    m_controllerAllocator = nullptr;
    // If a newer manager has registered itself in the meantime, its registration survives the end
    // of this one.
    if (s_current == this)
        s_current = nullptr;
}

void Physics::createSDK()
{
    PHYSICS_LOG("Creating PhysX SDK");
    // A repeated call closes the earlier SDK and its cooking library first. init opens cooking
    // again after this method returns.
    if (m_physSDK) {
        m_physSDK->release();
        m_physSDK = nullptr;
        phys::CloseCooking();
    }
    phys::SdkDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    m_physSDK = phys::CreatePhysicsSdk(phys::kSdkVersion, &m_errorStream, desc, nullptr);
    if (!m_physSDK) {
        LogWrite(4, "Don't create PhysX SDK", __FILE__, __LINE__);
        return;
    }
    m_physSDK->setParameter(phys::Parameter::TriggerTriggerCallback, 1);
    m_physSDK->setParameter(phys::Parameter::ContinuousCd, 1);
    m_physSDK->setParameter(phys::Parameter::CcdEpsilon, 0.01f);
    // Metres, so 2.5 mm, or 0.25 in the game's centimetres.
    m_physSDK->setParameter(phys::Parameter::SkinWidth, 0.0025f);
}

void Physics::init()
{
    createSDK();
    // Returning here leaves m_scene null and cooking unopened; release skips both when there is no
    // SDK.
    if (!m_physSDK) {
        LogWrite(4, "Don't create PhysX SDK", __FILE__, __LINE__);
        return;
    }
    phys::InitCooking(&m_errorStream);

    phys::SceneDesc desc;
    desc.gravity = m_gravity;
    desc.userTriggerReport = &m_triggerReport;
    desc.userContactReport = &m_contactReport;
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIter = 8;
    // Only the starting mode: the setTiming call below switches to fixed steps, and simulate sets
    // the timing again for each step.
    desc.timeStepMethod = phys::TimeStepMethod::Variable;
    // The step runs on its own thread and the scene's mutex is off, so game code must not touch
    // the scene between simulate and fetchResults.
    desc.flags = phys::kSceneSimulateSeparateThread | phys::kSceneDisableSceneMutex;
    m_scene = m_physSDK->createScene(desc);
    // Filled in before the scene is tested, so it can hold a null scene. It keeps the address of
    // m_charMovesCount, and the callbacks below capture this, so it must not outlive the manager;
    // release resets it.
    TheMoverWorld = MoverWorld { m_scene, m_controllerManager, m_gravity, &m_charMovesCount };
    TheMoverWorld.setTriggerHandler
        = [this](int a, int b, MoverTriggerHandler handler) { return m_triggerReport.setHandler(a, b, handler); };
    // Moving shapes of bodies keep their previous pose in their part record.
    TheMoverWorld.shapeMotion = [](const phys::Shape& shape, ShapeMotion& motion) {
        const auto* record = static_cast<const BodyPartRecord*>(shape.userData);
        // A shape without a part record, or on a static actor, reports no motion and leaves the
        // output untouched.
        if (!record || !shape.getActor().isDynamic())
            return false;
        motion.previousPose = record->previousPose;
        motion.stepTime = record->stepTime;
        motion.crushing = false; // no body record keeps a crushing flag
        return true;
    };
    TheMoverWorld.bodyRowActor = [this](int row) -> phys::Actor* {
        // A row outside the table gives null instead of reading past its end.
        return row >= 0 && size_t(row) < NakBodyRows.size() ? NakBodyRows[size_t(row)].actor : nullptr;
    };
    if (!m_scene) {
        LogWrite(4, "Physics: the scene could not be created", __FILE__, __LINE__);
        return;
    }
    // The const is cast away only because user data is a plain pointer; nothing may write through
    // it.
    m_scene->userData = const_cast<char*>(kPhysicsSceneName);
    m_scene->setUserContactModify(&m_contactModify);

    // Material 0 is the scene's default. Multiply takes the product of both surfaces: two default
    // surfaces meet with restitution 0.5 x 0.5 = 0.25 and static friction 0.8 x 0.8 = 0.64.
    // createMaterials later overwrites these values with those of game material 0.
    if (phys::Material* def = m_scene->getMaterialFromIndex(0)) {
        def->setRestitution(0.5f);
        def->setStaticFriction(0.8f);
        def->setDynamicFriction(0.7f);
        def->setRestitutionCombineMode(phys::CombineMode::Multiply);
        def->setFrictionCombineMode(phys::CombineMode::Multiply);
    }
    SetupGroupCollisionMatrix(*m_scene);
    m_scene->setTiming(1.0f / 60.0f, 8, phys::TimeStepMethod::Fixed);
    SetupActorGroupPairFlags(*m_scene);
    registerHandlers();
}

void Physics::registerHandlers()
{
    // Pairs of unlike groups are registered in both orders, so the same handler is found whichever
    // group is named first. A new pair needs both lines as well.
    m_triggerReport.setHandler(kActorGroupDynamic, kActorGroupDynamic, DynamicBodyTriggerHandler);
    m_triggerReport.setHandler(kActorGroupDynamic, kActorGroupVehicle, VehicleTriggerHandler);
    m_triggerReport.setHandler(kActorGroupVehicle, kActorGroupDynamic, VehicleTriggerHandler);
    m_triggerReport.setHandler(kActorGroupVehicle, kActorGroupController, VehiclePersonTriggerHandler);
    m_triggerReport.setHandler(kActorGroupController, kActorGroupVehicle, VehiclePersonTriggerHandler);
    m_triggerReport.setHandler(kActorGroupDynamic, kActorGroupGravity, GravityVolumeForceHandler);
    m_triggerReport.setHandler(kActorGroupGravity, kActorGroupDynamic, GravityVolumeForceHandler);
    m_contactReport.setHandler(kActorGroupStatic, kActorGroupVehicle, VehicleContactHandler);
    m_contactReport.setHandler(kActorGroupVehicle, kActorGroupStatic, VehicleContactHandler);
    m_contactReport.setHandler(kActorGroupVehicle, kActorGroupStaticMesh, VehicleContactHandler);
    m_contactReport.setHandler(kActorGroupStaticMesh, kActorGroupVehicle, VehicleContactHandler);
}

void Physics::createMaterials()
{
    if (!m_scene)
        return;
    phys::MaterialDesc blank;
    blank.frictionCombineMode = phys::CombineMode::Average;
    blank.restitutionCombineMode = phys::CombineMode::Average;
    for (int i = 0; i < 64; ++i)
        m_scene->createMaterial(blank);
    // Starts at 0 and so reuses the default material, which makes scene index i carry game
    // material i.
    for (int i = 0; i < 64; ++i) {
        phys::Material* m = m_scene->getMaterialFromIndex(uint16_t(i));
        if (!m)
            continue;
        m->setRestitution(GameMaterial[i].restitution);
        m->setStaticFriction(GameMaterial[i].staticFriction);
        m->setDynamicFriction(GameMaterial[i].dynamicFriction);
        m->setRestitutionCombineMode(phys::CombineMode::Multiply);
        m->setFrictionCombineMode(phys::CombineMode::Multiply);
        m_materialIndex[i] = uint16_t(i);
    }
}

void Physics::release()
{
    // Everything that lives in the scene is released while the scene still exists, so these steps
    // must stay ahead of the scene block below. Pointers are nulled on the way, which lets a
    // second call skip the scene and the SDK.
    PHYSICS_LOG("DEL( m_levelPhysic )");
    delete m_levelPhysic;
    m_levelPhysic = nullptr;
    PHYSICS_LOG("DEL( m_levelPhysic end )");

    if (m_scene)
        NxAllVehicles::releaseAllVehicles(m_scene);
    releaseLevelDynBodies();
    releaseGameDynBodies();

    PHYSICS_LOG("releaseRopes");
    releaseRopes();
    PHYSICS_LOG("releaseRopes end");

    PHYSICS_LOG("releaseAllVehicles");
    releaseAllVehicles();
    PHYSICS_LOG("releaseAllVehicles end");

    PHYSICS_LOG("DelPlayer");
    for (int i = 0; i < kPersonSlots; ++i)
        ReleasePersonRagdoll(i);
    PHYSICS_LOG("DelPlayer end");

    PHYSICS_LOG("releaseKilledCamera");
    if (game.m_pHeroState)
        game.m_pHeroState->ReleaseShieldActor();
    PHYSICS_LOG("releaseKilledCamera end");

    if (m_scene) {
        PHYSICS_LOG("release materials");
        // Collected first and released afterwards, so that releasing does not disturb the index
        // walk.
        std::vector<phys::Material*> materials;
        const uint16_t highest = m_scene->getHighestMaterialIndex();
        // The counter is wider than the 16-bit index: with a highest index of 65535 a 16-bit
        // counter would wrap to 0 and never end the loop.
        for (uint32_t i = 0; i <= highest; ++i) {
            if (phys::Material* m = m_scene->getMaterialFromIndex(uint16_t(i)))
                materials.push_back(m);
        }
        for (phys::Material* m : materials)
            m_scene->releaseMaterial(*m);

        PHYSICS_LOG("release CCD");
        if (m_ccdSkeleton && m_physSDK)
            m_physSDK->releaseCCDSkeleton(*m_ccdSkeleton);
        m_ccdSkeleton = nullptr;

        PHYSICS_LOG("releaseScene");
        // The controllers' actors and the fluids live in the scene: they go first.
        if (m_controllerManager)
            m_controllerManager->purgeControllers();
        phys::ReleaseSceneFluids(*m_scene);
        if (m_physSDK)
            m_physSDK->releaseScene(*m_scene);
        m_scene = nullptr;
    }
    // Outside the scene block, because init fills it even when the scene could not be created.
    // This drops the callbacks that capture this manager.
    TheMoverWorld = MoverWorld {};

    // The manager owns the descriptors handed to registerShapeDesc; they are freed once the scene
    // is gone.
    for (phys::ShapeDesc* d : m_shapeDescs)
        delete d;
    m_shapeDescs.clear();
    m_attachedMeshes.clear();

    if (m_physSDK) {
        PHYSICS_LOG("m_physSDK->release");
        m_physSDK->release();
        PHYSICS_LOG("m_physSDK->release end");
        m_physSDK = nullptr;
        PHYSICS_LOG("NxCloseCooking");
        phys::CloseCooking();
        PHYSICS_LOG("NxCloseCooking end");
    }
    PHYSICS_LOG("releaseScene end");
}

void Physics::releaseLevelDynBodies()
{
    PHYSICS_LOG("releaseLevelDynBodies");
    // Deleting a body makes its destructor take it off the manager's list, which would invalidate
    // a loop over the list itself, so the loop runs over a copy.
    std::vector<GameDynamicBody*> copy = m_levelDynBodies;
    for (GameDynamicBody* b : copy)
        delete b;
    m_levelDynBodies.clear();
    PHYSICS_LOG("releaseLevelDynBodies end");
}

void Physics::releaseGameDynBodies()
{
    PHYSICS_LOG("releaseGameDynBodies");
    // Iterates over a copy for the same reason as releaseLevelDynBodies.
    std::vector<GameDynamicBody*> copy = m_gameDynBodies;
    for (GameDynamicBody* b : copy)
        delete b;
    m_gameDynBodies.clear();
    PHYSICS_LOG("releaseGameDynBodies end");
}

// ---- Stepping ----

void Physics::simulate(float dt)
{
    if (!m_simulate || !m_scene)
        return;
    // A swallowed step leaves m_stepRunning at 0, so the fetchResults that follows returns false.
    // m_stepArmed starts at 1, so a new manager steps at once.
    if (!m_stepArmed) {
        m_stepArmed = 1; // the first step after a load only re-arms
        return;
    }
    // The substep length equals the whole step, so a dt of 1/60 s is run as one substep of 1/60 s
    // and not split up.
    m_scene->setTiming(dt, 8, phys::TimeStepMethod::Fixed);
    m_scene->flushStream();
    m_scene->simulate(dt);
    phys::SimulateFluids(*m_scene, dt);
    m_stepRunning = 1;
}

bool Physics::fetchResults()
{
    if (!m_stepRunning)
        return false;
    // The true makes the call wait until the step is finished.
    if (m_scene)
        m_scene->fetchResults(phys::kRigidBodyFinished, true);
    m_stepRunning = 0;
    return true;
}

void Physics::updateControllers()
{
    if (m_controllerManager)
        m_controllerManager->updateControllers();
}

void Physics::update(float)
{
    if (!m_simulate || GamePaused)
        return;

    // Destroyed Nak models break; path-driven ones move.
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        NakModel& nak = NakModels[i];
        const uint8_t state = nak.destroyed();
        // States 1 to 9 wait to be broken. Success sets 10, which is outside the range, so a model
        // breaks once; on failure the state stays and the next frame tries again.
        if (state >= 1 && state <= 9) {
            gfx::Vector3 d = nak.knockDirection();
            gfx::Vec3Normalize(&d, &d);
            nak.setKnockDirection(d);
            if (BreakNakModel(i, 0, phys::Vec3(d.x, d.y, d.z)))
                nak.destroyed() = 10;
        }
        if (nak.active() && nak.loaded() && nak.drawFlag() && nak.moveType() != 0)
            MoveNakModel(i);
    }

    // Break pieces: only batches that run empty count toward the frame's total.
    int total = 0;
    for (BreakPieceBatch& batch : m_breakPieceBatches) {
        if (batch.pieces.empty())
            continue;
        // Tested before each batch and with a strict comparison: returns of 6 and 4 make 10 and
        // still let a third batch spawn, while 6 and 5 make 11 and stop the loop. A single large
        // batch is never cut short by this test.
        if (total > kPiecesPerFrame)
            break;
        total += batch.spawn(*this);
    }
    // Empty batches are erased after the loop, so the loop's iterator stays valid.
    m_breakPieceBatches.remove_if([](const BreakPieceBatch& b) { return b.pieces.empty(); });

    // Vehicles.
    const int vehicles = int(Vehicles.size());
    for (int i = 0; i < vehicles; ++i) {
        Vehicle& v = Vehicles[size_t(i)];
        if (!v.created)
            continue;
        // A vehicle's index is also its Nak index. The player's vehicle is updated even when its
        // model is inactive or not drawn; the others need both flags. The count is tested again
        // because the table was sized at construction.
        if (i == PlayerVehicleNak) {
            UpdateVehicle(v, 1);
        } else if (i < NakModelCount && NakModels && NakModels[i].active() && NakModels[i].drawFlag()) {
            UpdateVehicle(v, 0);
        }
    }

    // The early return above keeps paused frames out of this count.
    if (PhysXOption)
        ++FramesSinceLevelLoad;
}

// ---- Lists and lookups ----

GameDynamicBody* Physics::findGameDynamicBody(const phys::Actor* actor) const
{
    if (!actor)
        return nullptr;
    // Searches the game bodies only; the actor of a level body is not found here, so
    // releaseDynamicBody returns false for it.
    for (GameDynamicBody* b : m_gameDynBodies) {
        if (b && b->getActor() == actor)
            return b;
    }
    return nullptr;
}

GameDynamicBody* Physics::findNakDynamicBody(unsigned nakIndex) const
{
    // A caller's -1 arrives as 4294967295 and is rejected here together with other indices past
    // the end.
    if (nakIndex >= unsigned(std::max(NakModelCount, 0)))
        return nullptr;
    for (GameDynamicBody* b : m_gameDynBodies) {
        if (!b)
            continue;
        const GameObject* o = b->getGameObject();
        // For object types 1 and 6, objIndex is matched as a Nak index; type 2 is matched by
        // findToolDynamicBody.
        if ((o->objType == 1 || o->objType == 6) && o->objIndex == int32_t(nakIndex))
            return b;
    }
    return nullptr;
}

GameDynamicBody* Physics::findToolDynamicBody(int toolIndex) const
{
    for (GameDynamicBody* b : m_gameDynBodies) {
        if (!b)
            continue;
        const GameObject* o = b->getGameObject();
        if (o->objType == 2 && o->objIndex == toolIndex)
            return b;
    }
    return nullptr;
}

bool Physics::releaseDynamicBody(const phys::Actor* actor)
{
    GameDynamicBody* body = findGameDynamicBody(actor);
    if (!body)
        return false;
    // Out of the list first: the destructor's own removal then finds nothing to do.
    removeGameDynBody(body);
    delete body;
    return true;
}

bool Physics::removeGameDynBody(GameDynamicBody* body)
{
    if (!body)
        return false;
    // Only unlinks the body; deleting it is left to the caller.
    auto it = std::find(m_gameDynBodies.begin(), m_gameDynBodies.end(), body);
    if (it == m_gameDynBodies.end())
        return false;
    m_gameDynBodies.erase(it);
    return true;
}

bool Physics::removeLevelDynBody(GameDynamicBody* body)
{
    if (!body)
        return false;
    auto it = std::find(m_levelDynBodies.begin(), m_levelDynBodies.end(), body);
    if (it == m_levelDynBodies.end())
        return false;
    m_levelDynBodies.erase(it);
    return true;
}

int Physics::getActorJoints(const phys::Actor* actor, std::vector<phys::Joint*>& joints) const
{
    joints.clear();
    // A joint's end that is fixed to the world has a null actor, so a null argument would match
    // those joints if it were let through.
    if (!actor || !m_scene)
        return 0;
    // The scene has a single joint iterator, so this call restarts any walk already under way; do
    // not call it from inside another joint loop.
    m_scene->resetJointIterator();
    while (phys::Joint* j = m_scene->getNextJoint()) {
        phys::Actor* a = nullptr;
        phys::Actor* b = nullptr;
        j->getActors(&a, &b);
        if (a == actor || b == actor)
            joints.push_back(j);
    }
    return int(joints.size());
}

phys::Joint* Physics::findActorJoint(const phys::Actor* actor) const
{
    std::vector<phys::Joint*> joints;
    // With several joints, the first in the scene's iteration order is returned.
    return getActorJoints(actor, joints) > 0 ? joints.front() : nullptr;
}

int Physics::getJointCount(const phys::Actor* actor) const
{
    std::vector<phys::Joint*> joints;
    return getActorJoints(actor, joints);
}

void Physics::registerShapeDesc(phys::ShapeDesc* desc)
{
    // Takes ownership: release deletes the descriptor, so the caller must neither delete it nor
    // register it twice.
    if (desc)
        m_shapeDescs.push_back(desc);
}

void Physics::addAttachedMesh(const AttachedMesh& mesh)
{
    // Only records the attachment; no shape is created or changed here. release empties the list.
    m_attachedMeshes.push_back(mesh);
}
