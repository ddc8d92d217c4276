// The running game: owns the per-level managers between initialize and release and drives them
// each iteration (update, lateUpdate, then the fixed steps).
#pragma once

#include <cstdint>

class CEntityManager;
class EntityMgr;
class RigidEmittersFactory;
class ParticleEmittersFactory;
class ScriptFactory;
class Physics;
class HeroStateAbilities;
class ScripInterfaceManager;
class AIObjectManager;
class HintManager;

class GameMgr {
public:
    GameMgr();
    ~GameMgr();
    GameMgr(const GameMgr&) = delete;
    GameMgr& operator=(const GameMgr&) = delete;

    void initialize();
    void release();
    // Replaces the physics manager (after a saved game was loaded) and, with the PhysX option on, rebuilds
    // the level's physics; m_worldReady is left as it is.
    void resetPhysics();
    void update(float simTime);
    void lateUpdate(float simTime);
    void step(float step);
    // Draw entry points of the frame.
    void Draw(float dt);
    void DrawFrame(float dt);

    CEntityManager* m_pEM = nullptr;
    EntityMgr* m_pEntityMgr = nullptr;
    RigidEmittersFactory* m_pRigidEmitters = nullptr;
    ParticleEmittersFactory* m_pParticleEmitters = nullptr;
    ScriptFactory* m_pScriptFactory = nullptr;
    Physics* m_pPhysics = nullptr;
    HeroStateAbilities* m_pHeroState = nullptr;
    ScripInterfaceManager* m_pInterfaceMgr = nullptr;
    AIObjectManager* m_pAIObjects = nullptr;
    HintManager* m_pHints = nullptr;
    float m_gameTime = 0.0f;
    uint8_t m_released = 1;
    uint8_t m_worldReady = 0;
    uint8_t m_useKeyPressed = 0;
};

// The one game manager, constructed before the entry point runs (after the HTML log).
extern GameMgr game;

// Pause state written by the "pause" console command.
extern int32_t GamePaused;
extern uint8_t PauseSlowMotion;
extern int32_t MainHeroRotDisabled;

// True once the player's hero has no hit points left (HeroDead, or hit points that the last damage took to 0):
// the running game can then not be saved.
bool PlayerHeroIsDead();

// Physics debug geometry (when shown) and the queued debug lines, at the end of EntityMgr::draw.
void DrawDebugGeometry();
