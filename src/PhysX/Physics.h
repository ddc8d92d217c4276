// The physics manager: the SDK, the one scene, the character-controller manager, the scene callbacks, the
// 64 scene materials of the game materials, and the lists of bodies, ropes and volume actors. Owned by the
// game manager; runs on the thread that ticks the game.
#pragma once

#include "PhysX/ContactReport.h"
#include "PhysX/Impacts.h"
#include "Vehicles/vehicles.h"
#include "platform/physics/controller.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

class Fluid;
class GameDynamicBody;
class LevelPhysics;
class PhysXRope;
struct RopeConfig;

// The allocator of the character-controller library: everything goes to the C heap.
class ControllerManagerAllocator final : public phys::ControllerAllocator {
public:
    void* malloc(size_t size) override;
    void* mallocDebug(size_t size, const char* fileName, int line) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
};

// One mesh attached to an actor shape by the script API (saved with the game).
struct AttachedMesh {
    int32_t targetNak = -1;
    int32_t meshNak = -1;
    uint32_t shapeIndex = 0;
    phys::Vec3 offset;
    phys::Vec3 rotation;
    phys::Vec3 scale;
};

// One row per Nak model; the field used here is the model's actor.
struct NakBodyRow {
    phys::Actor* actor = nullptr;
    phys::Vec3 angles; // set to (pi/2, pi/2, 0) for a kinematic Nak model
    uint8_t jointed = 0; // the actor owns a link to another Nak model or to the world
};

class Physics {
public:
    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // The one manager (the game manager's), null while none exists.
    static Physics* current() { return s_current; }

    void createSDK();
    void init();
    void createMaterials();
    void release();

    // One fixed step: simulate, then at once fetchResults (true when results were fetched).
    void simulate(float dt);
    bool fetchResults();
    // Per frame.
    void updateControllers();
    void update(float dt);
    void drawCounters(float dt);
    // The "nx_stats" statistics: nothing for an empty argument; 1 when it acted.
    int printStats(const std::string& args);

    GameDynamicBody* findGameDynamicBody(const phys::Actor* actor) const;
    GameDynamicBody* findNakDynamicBody(unsigned nakIndex) const;
    GameDynamicBody* findToolDynamicBody(int toolIndex) const;
    bool releaseDynamicBody(const phys::Actor* actor);
    bool removeGameDynBody(GameDynamicBody* body);
    bool removeLevelDynBody(GameDynamicBody* body);
    phys::Joint* findActorJoint(const phys::Actor* actor) const;
    int getJointCount(const phys::Actor* actor) const;
    int getActorJoints(const phys::Actor* actor, std::vector<phys::Joint*>& joints) const;
    void registerShapeDesc(phys::ShapeDesc* desc);
    void addAttachedMesh(const AttachedMesh& mesh);
    void releaseLevelDynBodies();
    void releaseGameDynBodies();

    // The level's physics, built in this order at level start and after a saved game replaced the manager.
    void createLevelPhysics(const char* sceneName);
    void createType17Volumes();
    void createType19And4Volumes();
    void createType21Volumes();
    void createWaterVolumes();
    void createLadderVolumes();
    void createGravityVolumes();
    void createDamageZoneVolumes();
    void createStaticMeshActors();
    void createNakDynamicBodies();
    void createNakJoints();
    void createVehicles();

    // The physics part of a saved game: the bodies as a binary archive on the stream (closed by the XML file's
    // checksum, with a checksum after it), and the scene's saved actors and joints in the XML file. False when
    // the archive or the XML file could not be written.
    bool save(std::ostream& out, const std::string& xmlName);
    // Reads what save wrote into a fresh manager whose level physics is built. A damaged or foreign archive, or
    // an XML file that is not the one saved with it, is refused with a log line (false) before anything changes.
    bool load(std::istream& in, const std::string& xmlName);
    // Reads a save of `save` and its scene file through without keeping anything: false, with a log line, for what
    // `load` would refuse.
    static bool CheckSaved(std::istream& in, const std::string& xmlName);
    void postLoadUpdateGameDynBodies();

    // Ropes: a new rope of upright capsules from `base` (metres; density 0: static segments); null without a
    // scene. getRope is null for an index out of range.
    PhysXRope* createRope(const phys::Vec3& base, float height, float radius, int segments, float density);
    PhysXRope* cloneRope(const RopeConfig& config);
    PhysXRope* getRope(int index);
    void releaseRopes();

    std::list<BreakPieceBatch> m_breakPieceBatches;
    uint8_t m_traceContacts = 0;
    LevelPhysics* m_levelPhysic = nullptr;
    phys::ControllerManager* m_controllerManager = nullptr;
    ControllerManagerAllocator* m_controllerAllocator = nullptr;
    ContactReport m_contactReport;
    ContactModify m_contactModify;
    ErrorStream m_errorStream;
    TriggerReport m_triggerReport;
    uint8_t m_stepArmed = 1;
    uint8_t m_simulate = 1;
    uint8_t m_simulateHW = 1;
    uint8_t m_stepRunning = 0;
    phys::PhysicsSdk* m_physSDK = nullptr;
    phys::Scene* m_scene = nullptr;
    phys::Vec3 m_gravity { 0.0f, -9.81f, 0.0f };
    uint16_t m_materialIndex[64] = {};
    std::vector<GameDynamicBody*> m_gameDynBodies;
    std::vector<GameDynamicBody*> m_levelDynBodies;
    std::vector<PhysXRope*> m_ropes;
    std::vector<phys::Actor*> m_waterActors;
    std::vector<phys::Actor*> m_ladderActors;
    std::vector<phys::Actor*> m_gravityActors;
    std::vector<phys::Actor*> m_damageZoneActors;
    uint8_t m_debugDraw = 0;
    phys::CcdSkeleton* m_ccdSkeleton = nullptr;
    uint8_t m_hasVehicleNaks = 0;
    std::vector<phys::ShapeDesc*> m_shapeDescs;
    std::vector<AttachedMesh> m_attachedMeshes;
    uint8_t m_raycastDisabled = 0;
    int32_t m_raycastClosestCount = 0;
    int32_t m_raycastAnyCount = 0;
    int32_t m_raycastClosestLast = 0;
    int32_t m_raycastAnyLast = 0;
    int32_t m_charMovesCount = 0;
    int32_t m_charMovesLast = 0;
    std::vector<phys::Actor*> m_volumeActors;
    // Test fluids made by scripts: their particle buffers outlive the scene's fluids that write into them.
    std::vector<std::unique_ptr<Fluid>> m_testFluids;

    // One per Nak model, sized at construction.
    std::vector<NakBodyRow> NakBodyRows;
    std::vector<Vehicle> Vehicles;

private:
    void registerHandlers();

    static Physics* s_current;
};

// Text the scene carries as its user data.
extern const char kPhysicsSceneName[];
// While set, bullets give the body parts of dead persons no push.
extern uint8_t RagdollImpulseBlocked;
