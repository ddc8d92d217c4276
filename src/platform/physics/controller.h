// Character controllers of the physics stand-in: kinematic capsules and boxes that walk through a scene by
// sweeps (sliding along walls, climbing steps up to the step offset, refusing slopes steeper than the slope
// limit) instead of being simulated. Each controller owns a kinematic actor in its scene, so that rigid bodies
// collide with it. Units are metres. One thread at a time (the game tick).
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace phys {

class Controller;
class ControllerManager;

// A position in double precision (controllers keep their centre this way).
struct ExtendedVec3 {
    double x = 0, y = 0, z = 0;

    constexpr ExtendedVec3() = default;
    constexpr ExtendedVec3(double ax, double ay, double az)
        : x(ax)
        , y(ay)
        , z(az)
    { }
    explicit ExtendedVec3(const Vec3& v)
        : x(v.x)
        , y(v.y)
        , z(v.z)
    { }
    Vec3 toVec3() const { return { float(x), float(y), float(z) }; }
};

enum class ControllerType : int {
    Box = 0,
    Capsule = 1,
};

// The axis that points up; the controller's shape stands along it.
enum class UpAxis : int {
    X = 0,
    Y = 1,
    Z = 2,
};

// Collision flags that `move` reports.
enum ControllerCollisionFlag : uint32_t {
    kCollisionSides = 1u << 0,
    kCollisionUp = 1u << 1,
    kCollisionDown = 1u << 2, // 4
};

// How other controllers' moves treat this controller.
enum ControllerInteraction : uint32_t {
    kInteractionInclude = 0, // always an obstacle
    kInteractionExclude = 1, // never an obstacle
    kInteractionUseFilter = 2, // an obstacle when its shape's collision group is in the mover's active groups
};

// What a hit report answers (kept; the controllers do not act on it).
enum ControllerAction : int {
    kActionNone = 0,
    kActionPush = 1,
};

struct ControllerShapeHit {
    Controller* controller = nullptr;
    Shape* shape = nullptr;
    ExtendedVec3 worldPos; // contact point
    Vec3 worldNormal; // surface normal at the contact, towards the controller
    uint32_t id = 0;
    Vec3 dir; // unit direction of the motion that touched
    float length = 0; // length of that motion
};

struct ControllersHit {
    Controller* controller = nullptr; // the one that moved
    Controller* other = nullptr;
};

// Hit reports of a controller, called from inside its `move` after its position is updated.
// A report may move other controllers (not the reporting one's own collision state).
class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() = default;
    virtual ControllerAction onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction onControllerHit(const ControllersHit& hit) = 0;
};

struct ControllerDesc {
    explicit ControllerDesc(ControllerType t)
        : type(t)
    { }
    virtual ~ControllerDesc() = default;
    virtual bool isValid() const;

    ControllerType type;
    ExtendedVec3 position; // centre of the shape
    UpAxis upDirection = UpAxis::Y;
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope; 0 walks every slope
    float skinWidth = 0.1f; // gap kept between the shape and what it touches
    float stepOffset = 0.5f; // highest step climbed
    UserControllerHitReport* callback = nullptr;
    ControllerInteraction interactionFlag = kInteractionInclude;
    void* userData = nullptr;
};

// A capsule standing along the up axis: hemispheres of `radius` whose centres are `height` apart.
struct CapsuleControllerDesc : ControllerDesc {
    CapsuleControllerDesc()
        : ControllerDesc(ControllerType::Capsule)
    { }
    bool isValid() const override;
    float radius = 0;
    float height = 0;
};

// An axis-aligned box (it never turns).
struct BoxControllerDesc : ControllerDesc {
    BoxControllerDesc()
        : ControllerDesc(ControllerType::Box)
    { }
    bool isValid() const override;
    Vec3 extents { 0.5f, 1.0f, 0.5f }; // half sizes
};

class Controller {
public:
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Moves by `displacement` against the shapes whose collision groups are in `activeGroups` (bit n = group n)
    // and against the other controllers their interaction lets in; `collisionFlags` gets kCollision* bits.
    // Motion shorter than minDistance ends the sliding. sharpness (0..1] smooths the filtered height
    // (1 = no smoothing). A groups mask record is accepted and ignored.
    void move(const Vec3& displacement, uint32_t activeGroups, float minDistance, uint32_t& collisionFlags,
        float sharpness = 1.0f, const void* groupsMask = nullptr);

    // Teleports the centre (no collision); always true.
    bool setPosition(const ExtendedVec3& position);
    const ExtendedVec3& getPosition() const { return m_position; }
    // The position with the height smoothed by the last moves' sharpness.
    const ExtendedVec3& getFilteredPosition() const { return m_filtered; }
    const ExtendedVec3& getDebugPosition() const { return m_position; }

    // The kinematic actor that stands for the controller in the scene (never null while it lives).
    Actor* getActor() const { return m_actor; }
    Scene& getScene() const { return *m_scene; }

    void setStepOffset(float offset) { m_stepOffset = offset; }
    float getStepOffset() const { return m_stepOffset; }
    float getSkinWidth() const { return m_skinWidth; }
    float getSlopeLimit() const { return m_slopeLimit; }
    UpAxis getUpDirection() const { return m_up; }

    // Off: the controller walks through everything, and its actor takes part in no collision or query.
    void setCollision(bool enabled);
    bool getCollision() const { return m_collision; }

    void setInteraction(ControllerInteraction flag) { m_interaction = flag; }
    ControllerInteraction getInteraction() const { return m_interaction; }

    // Tells the controller that the scene changed under it (shapes released, moved or hidden).
    void reportSceneChanged();

    void* getUserData() const { return m_userData; }
    void setUserData(void* userData) { m_userData = userData; }
    ControllerType getType() const { return m_type; }
    UserControllerHitReport* getCallback() const { return m_callback; }

protected:
    Controller(ControllerManager& manager, Scene& scene, const ControllerDesc& desc);
    bool createActor(const ShapeDesc& shape);
    // Rebuilds the actor's shape after a size change.
    void refreshActorShape();
    virtual std::unique_ptr<ShapeDesc> makeShapeDesc() const = 0;

private:
    friend class ControllerManager;
    friend class ControllerSweeps;

    ControllerManager& m_manager;
    Scene* m_scene;
    Actor* m_actor = nullptr;
    ControllerType m_type;
    ExtendedVec3 m_position;
    ExtendedVec3 m_filtered;
    double m_filterMemory = 0;
    UpAxis m_up;
    float m_slopeLimit;
    float m_skinWidth;
    float m_stepOffset;
    UserControllerHitReport* m_callback;
    ControllerInteraction m_interaction;
    void* m_userData;
    bool m_collision = true;
    bool m_poseDirty = false;
    int m_moveDepth = 0;
};

class CapsuleController final : public Controller {
public:
    float getRadius() const { return m_radius; }
    float getHeight() const { return m_height; }
    // False for a value not above 0 (nothing changes).
    bool setRadius(float radius);
    bool setHeight(float height);

private:
    friend class ControllerManager;
    CapsuleController(ControllerManager& manager, Scene& scene, const CapsuleControllerDesc& desc);
    std::unique_ptr<ShapeDesc> makeShapeDesc() const override;

    float m_radius;
    float m_height;
};

class BoxController final : public Controller {
public:
    const Vec3& getExtents() const { return m_extents; }
    // False for an extent not above 0 (nothing changes).
    bool setExtents(const Vec3& extents);

private:
    friend class ControllerManager;
    BoxController(ControllerManager& manager, Scene& scene, const BoxControllerDesc& desc);
    std::unique_ptr<ShapeDesc> makeShapeDesc() const override;

    Vec3 m_extents;
};

// Memory hooks handed to the controller manager; the controllers themselves are allocated through them.
class ControllerAllocator {
public:
    virtual ~ControllerAllocator() = default;
    virtual void* malloc(size_t size) = 0;
    virtual void* mallocDebug(size_t size, const char* fileName, int line) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
};

class ControllerManager {
public:
    ~ControllerManager();
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Null (with a log line) for an invalid descriptor or when the scene refuses the actor.
    Controller* createController(Scene* scene, const ControllerDesc& desc);
    // Releases the controller and its actor. A controller of another manager is refused.
    void releaseController(Controller& controller);
    void purgeControllers();
    uint32_t getNbControllers() const { return uint32_t(m_controllers.size()); }
    // Null for an index out of range.
    Controller* getController(uint32_t index) const;
    // Hands the moves of this tick to the controllers' kinematic actors (they move in the next step).
    void updateControllers();

    // The controller whose actor this is, or null.
    Controller* findByActor(const Actor* actor) const;

private:
    friend ControllerManager* CreateControllerManager(ControllerAllocator* allocator);
    explicit ControllerManager(ControllerAllocator* allocator)
        : m_allocator(allocator)
    { }
    void destroy(Controller* controller);

    ControllerAllocator* m_allocator;
    std::vector<Controller*> m_controllers;
};

// The manager uses `allocator` for the controllers (the C heap when null).
ControllerManager* CreateControllerManager(ControllerAllocator* allocator);
void ReleaseControllerManager(ControllerManager* manager);

} // namespace phys
