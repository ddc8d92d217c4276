#include "core/GameMgr.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "LUA/HeroStateAbilities.h"
#include "LUA/ScriptFactory.h"
#include "PhysX/Explosions.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "Vehicles/vehicles.h"
#include "core/EntityMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/draw_queues.h"
#include "core/frame_timing.h"
#include "core/profiler.h"
#include "effects/ParticleEmittersFactory.h"
#include "effects/RigidEmittersFactory.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/HintManager.h"
#include "menu/Hud.h"
#include "menu/game_menu.h"
#include "persons/persons.h"
#include "sound/AlarmMusic.h"
#include "weapons/ItemBelt.h"

#include <cstdlib>

// Constructed after the HTML log (which has a higher priority) and before the other game statics.
__attribute__((init_priority(300))) GameMgr game;

int32_t GamePaused = 0;
uint8_t PauseSlowMotion = 0;
int32_t MainHeroRotDisabled = 0;

namespace {
constexpr int kUseAction = 8;
constexpr uint32_t kUpdateMaskAnimation = 2;
constexpr uint32_t kUpdateMaskMovement = 8;
constexpr uint32_t kUpdateMaskPostPhysics = 16;
constexpr uint32_t kLateUpdateMask = 869; // slots 0, 2, 5, 6, 8 and 9

template <typename T> void DeleteAndClear(T*& p)
{
    delete p;
    p = nullptr;
}
} // namespace

GameMgr::GameMgr()
{
    LogWrite(2, "Creating Game", __FILE__, __LINE__, true);
}

GameMgr::~GameMgr()
{
    LogWrite(2, "Destroying Game", __FILE__, __LINE__, true);
    // The shut-down released it already; releasing again would reach singletons destroyed before it.
    if (!m_released)
        release();
}

void GameMgr::initialize()
{
    StartupLog("drawableObjects.clear() Start");
    drawableObjects.clear();
    StartupLog("drawableObjects.clear() ok");
    if (!m_released)
        return;
    // At process exit the objects are released before the destructors of the statics they release into
    // (queues, clocks, helpers kept in other files' globals, whose destruction order against `game` is not
    // fixed): a handler registered now runs before those, which were constructed earlier.
    static const bool releaseAtExit = std::atexit([] {
        if (!game.m_released)
            game.release();
    }) == 0;
    (void)releaseAtExit;
    LogWrite(2, "Initializing Game", __FILE__, __LINE__, true);
    // The entity lists come first: the later objects enrol in them.
    m_pEntityMgr = new EntityMgr();
    m_pRigidEmitters = new RigidEmittersFactory();
    m_pParticleEmitters = new ParticleEmittersFactory();
    LogWrite(kLogWarning, "Creating ScriptFactory", __FILE__, __LINE__, true);
    m_pScriptFactory = new ScriptFactory();
    m_pInterfaceMgr = new ScripInterfaceManager();
    m_pHints = new HintManager();
    m_pPhysics = new Physics();
    m_worldReady = 1;
    m_pHeroState = new HeroStateAbilities();
    m_pAIObjects = new AIObjectManager();
    m_pEM = new CEntityManager(PersonCount);
    StartupLog("m_pEM->Attach( &Models[ 0 ] ) Start");
    m_pEM->Attach(Models);
    StartupLog("m_pEM->Attach( &Models[ 0 ] ) ok");
    m_released = 0;
}

void GameMgr::release()
{
    LogWrite(2, "Release Game", __FILE__, __LINE__, true);
    drawableObjects.clear();
    CExplosionManager::release();
    DestroyProfiler();
    ReleaseItemBelt();
    Hud::Release();
    AlarmMusic::Destroy();
    if (m_pEntityMgr)
        m_pEntityMgr->deleteSelfRemovables();
    DeleteAndClear(m_pEM);
    DeleteAndClear(m_pRigidEmitters);
    DeleteAndClear(m_pParticleEmitters);
    if (m_pScriptFactory)
        LogWrite(kLogWarning, "Destroying ScriptFactory", __FILE__, __LINE__, true);
    DeleteAndClear(m_pScriptFactory);
    DeleteAndClear(m_pPhysics);
    m_worldReady = 0;
    DeleteAndClear(m_pHeroState);
    DeleteAndClear(m_pHints);
    DeleteAndClear(m_pInterfaceMgr);
    DeleteAndClear(m_pAIObjects);
    // Last, so that the destructors of the others can still unroll.
    DeleteAndClear(m_pEntityMgr);
    m_released = 1;
    LogWrite(2, "Release Game - ok", __FILE__, __LINE__, true);
}

void GameMgr::resetPhysics()
{
    DeleteAndClear(m_pPhysics);
    m_pPhysics = new Physics();
    if (PhysXOption != 1)
        return;
    FlagJointedNakModels();
    m_pPhysics->createLevelPhysics("test");
    m_pPhysics->createType17Volumes();
    m_pPhysics->createType19And4Volumes();
    m_pPhysics->createType21Volumes();
    m_pPhysics->createWaterVolumes();
    m_pPhysics->createLadderVolumes();
    m_pPhysics->createGravityVolumes();
    m_pPhysics->createDamageZoneVolumes();
    m_pPhysics->createStaticMeshActors();
    m_pPhysics->createVehicles();
}

void GameMgr::update(float simTime)
{
    if (IsActionPressed(kUseAction))
        m_useKeyPressed = 1;
    if (m_released)
        return;
    m_gameTime += simTime;
    // The movers step by the tick's time, which is 0 while a frame comes before the next fixed step.
    TheMoverWorld.simulationStep = simTime;
    // In slow motion the movers step by the frame time instead, with the slow motion taken out.
    TheMoverWorld.slowMotion = SlowMotionActive();
    TheMoverWorld.scaledFrameTime = GetScaledFrameTime();
    if (!GamePaused) {
        if (m_pEM)
            m_pEM->Update(kUpdateMaskAnimation);
        if (m_pEM)
            m_pEM->Update(kUpdateMaskMovement);
        if (m_pPhysics)
            m_pPhysics->updateControllers();
        if (m_pEM)
            m_pEM->Update(kUpdateMaskPostPhysics);
    }
    if (m_pInterfaceMgr) {
        if (ItemBelt* belt = GetItemBelt())
            belt->updateInput();
        if (Hud* hud = Hud::Get())
            hud->Update(simTime);
        if (m_pHints)
            m_pHints->update(simTime);
    }
    if (EventQueue* queue = GetEventQueue())
        queue->Dispatch();
    // The hero dies by the damage the events dealt: from now on the menu offers its death page.
    if (PlayerHeroIsDead())
        HeroDead = 1;
    if (m_pScriptFactory)
        m_pScriptFactory->Update(simTime);
    if (GamePaused)
        return;
    if (m_pRigidEmitters) {
        m_pRigidEmitters->update(simTime);
        if (GamePaused)
            return;
    }
    if (m_pEntityMgr)
        m_pEntityMgr->update(simTime);
    if (CExplosionManager* explosions = CExplosionManager::get())
        explosions->update(simTime);
    if (AlarmMusic* alarm = AlarmMusic::Get())
        alarm->Update();
    if (m_pAIObjects)
        m_pAIObjects->Update(simTime);
}

bool PlayerHeroIsDead()
{
    if (HeroDead)
        return true;
    CEntity* player = game.m_pEM && !game.m_released ? game.m_pEM->GetPlayer() : nullptr;
    const CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg && rpg->IsDead();
}

void GameMgr::lateUpdate(float simTime)
{
    if (GamePaused)
        return;
    if (m_pEM)
        m_pEM->Update(kLateUpdateMask);
    m_useKeyPressed = 0;
    if (m_pPhysics)
        m_pPhysics->drawCounters(simTime);
}

void GameMgr::step(float step)
{
    if (GamePaused)
        return;
    if (m_pRigidEmitters)
        m_pRigidEmitters->step(step);
    if (m_pPhysics) {
        m_pPhysics->simulate(step);
        m_pPhysics->fetchResults();
    }
    ControlLevelVehicles();
    NxAllVehicles::updateAllVehicles(step);
}

float PauseCommand(const std::string& args)
{
    if (args.empty())
        return 0.0f;
    SlowMotionMult = 0.0f;
    const bool on = std::atoi(args.c_str()) != 0;
    GamePaused = on ? 1 : 0;
    PauseSlowMotion = on ? 1 : 0;
    MainHeroRotDisabled = on ? 1 : 0;
    return 1.0f;
}
