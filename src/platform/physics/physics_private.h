// Bullet side of the physics stand-in. Only the .cpp files of this folder include it.
//
// Mapping: a dynamic or kinematic actor is one btRigidBody whose frame is the actor's centre of mass; its shapes
// are one collision shape, or the children of a btCompoundShape (child index = shape index). A static actor has
// one btCollisionObject per shape, so per-shape groups, flags and triangle indices stay exact.
// Filtering (the 32 x 32 group table, actor and shape flags, pair flags) runs in the broadphase filter and, for
// actors whose shapes differ, per contact point before the solver. Triggers and disabled responses are taken out
// of the manifolds before solving and kept for the reports.
#pragma once

#include "platform/physics/physics.h"

#include <array>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace phys {

class SdkImpl;
class SceneImpl;
class ActorImpl;
class Controller;
class ControllerManager;

inline btVector3 ToBt(const Vec3& v)
{
    return { v.x, v.y, v.z };
}
inline Vec3 FromBt(const btVector3& v)
{
    return { float(v.x()), float(v.y()), float(v.z()) };
}
btMatrix3x3 ToBt(const Mat33& m);
Mat33 FromBt(const btMatrix3x3& m);
btTransform ToBt(const Mat34& m);
Mat34 FromBt(const btTransform& t);

// What a btCollisionObject's user index says its user pointer is.
enum ObjectKind : int {
    kObjectStaticShape = 1, // user pointer: ShapeImpl
    kObjectBody = 2, // user pointer: ActorImpl
    kObjectQuery = 3, // a temporary object of a query
};

// The user index of a wheel's btCapsuleShape (a swept capsule), whose contacts with mesh triangles are found in
// closed form.
constexpr int kWheelCapsuleShape = 1;

// Closest points of the segment p0-p1 and a triangle; false when they meet or the triangle has no area.
bool SegmentTriangleClosest(
    const btVector3& p0, const btVector3& p1, const btVector3 tri[3], btVector3& onSegment, btVector3& onTriangle);
// Puts the closed-form test of wheel capsules against triangle meshes in the dispatcher; other capsules keep the
// configuration's general test. The returned function must outlive the dispatcher's use.
std::unique_ptr<btCollisionAlgorithmCreateFunc> UseWheelMeshContacts(
    btCollisionDispatcher& dispatcher, btCollisionConfiguration& config);

// Reports an error through the SDK's output stream (and nothing else).
void ReportError(const SdkImpl& sdk, ErrorCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));

struct ContactStream {
    struct Point {
        Vec3 position;
        float separation = 0;
        float normalForce = 0;
        uint32_t feature0 = 0xFFFFFFFFu, feature1 = 0xFFFFFFFFu;
    };
    struct Patch {
        Vec3 normal;
        int firstPoint = 0, numPoints = 0;
    };
    struct ShapePair {
        Shape* shapes[2] = { nullptr, nullptr };
        int firstPatch = 0, numPatches = 0;
    };
    std::vector<ShapePair> pairs;
    std::vector<Patch> patches;
    std::vector<Point> points;
    void clear()
    {
        pairs.clear();
        patches.clear();
        points.clear();
    }
};

class TriangleMeshImpl final : public TriangleMesh {
public:
    TriangleMeshImpl(
        std::vector<Vec3> points, std::vector<uint32_t> triangles, std::vector<uint16_t> materials, uint32_t flags);
    uint32_t getNbVertices() const override { return uint32_t(m_points.size()); }
    uint32_t getNbTriangles() const override { return uint32_t(m_triangles.size() / 3); }
    uint32_t getReferenceCount() const override { return m_refs; }
    uint16_t getTriangleMaterial(uint32_t t) const override;
    // The normal of triangle t's face in the mesh's frame, not normalised; zero for an index past the end.
    Vec3 triangleNormal(uint32_t t) const;
    void saveToDesc(std::vector<Vec3>& points, std::vector<uint32_t>& triangles, std::vector<uint16_t>& materials,
        uint32_t& flags) const override;

    btBvhTriangleMeshShape* shape() { return m_shape.get(); }
    uint32_t m_refs = 0;

private:
    std::vector<Vec3> m_points;
    std::vector<uint32_t> m_triangles;
    std::vector<uint16_t> m_materials;
    uint32_t m_flags;
    std::vector<btScalar> m_btPoints;
    std::vector<int> m_btIndices;
    std::unique_ptr<btTriangleIndexVertexArray> m_array;
    std::unique_ptr<btBvhTriangleMeshShape> m_shape;
};

class ConvexMeshImpl final : public ConvexMesh {
public:
    explicit ConvexMeshImpl(std::vector<Vec3> points)
        : m_points(std::move(points))
    { }
    uint32_t getReferenceCount() const override { return m_refs; }
    const std::vector<Vec3>& getPoints() const override { return m_points; }
    uint32_t m_refs = 0;

private:
    std::vector<Vec3> m_points;
};

class CcdSkeletonImpl final : public CcdSkeleton {
public:
    explicit CcdSkeletonImpl(const SimpleTriangleMesh& mesh);
    uint32_t getReferenceCount() const override { return m_refs; }
    Bounds3 getLocalBounds() const override { return m_bounds; }
    float sweptRadius() const { return m_radius; }
    uint32_t m_refs = 0;

private:
    Bounds3 m_bounds;
    float m_radius = 0;
};

class MaterialImpl final : public Material {
public:
    MaterialImpl(SceneImpl& scene, uint16_t index, const MaterialDesc& desc)
        : m_scene(scene)
        , m_index(index)
        , m_desc(desc)
    { }
    uint16_t getMaterialIndex() const override { return m_index; }
    void loadFromDesc(const MaterialDesc& desc) override { m_desc = desc; }
    void saveToDesc(MaterialDesc& desc) const override { desc = m_desc; }
    Scene& getScene() override;
    void setDynamicFriction(float v) override { m_desc.dynamicFriction = v; }
    float getDynamicFriction() const override { return m_desc.dynamicFriction; }
    void setStaticFriction(float v) override { m_desc.staticFriction = v; }
    float getStaticFriction() const override { return m_desc.staticFriction; }
    void setRestitution(float v) override { m_desc.restitution = v; }
    float getRestitution() const override { return m_desc.restitution; }
    void setDynamicFrictionV(float v) override { m_desc.dynamicFrictionV = v; }
    void setStaticFrictionV(float v) override { m_desc.staticFrictionV = v; }
    void setDirOfAnisotropy(const Vec3& v) override { m_desc.dirOfAnisotropy = v; }
    void setFlags(uint32_t flags) override { m_desc.flags = flags; }
    uint32_t getFlags() const override { return m_desc.flags; }
    void setFrictionCombineMode(CombineMode m) override { m_desc.frictionCombineMode = m; }
    void setRestitutionCombineMode(CombineMode m) override { m_desc.restitutionCombineMode = m; }
    void setSpring(const SpringDesc* spring) override
    {
        m_desc.hasSpring = spring != nullptr;
        if (spring)
            m_desc.spring = *spring;
    }
    const MaterialDesc& desc() const { return m_desc; }

private:
    SceneImpl& m_scene;
    uint16_t m_index;
    MaterialDesc m_desc;
};

// The parts every shape type shares; the typed shapes below add their own setters.
class ShapeCore {
public:
    ShapeCore(
        ActorImpl& actor, const ShapeDesc& desc, btCollisionShape* shape, std::unique_ptr<btCollisionShape> owned);
    ~ShapeCore();

    ActorImpl& m_actor;
    Shape* m_self = nullptr;
    ShapeType m_type;
    Mat34 m_localPose;
    uint32_t m_flags;
    uint16_t m_group;
    uint16_t m_material;
    float m_skinWidth;
    std::string m_name;
    CcdSkeleton* m_ccd = nullptr;
    btCollisionShape* m_shape; // the Bullet shape (owned, or a shared mesh shape)
    std::unique_ptr<btCollisionShape> m_owned;
    std::unique_ptr<btCollisionObject> m_object; // static actors only
    TriangleMeshImpl* m_mesh = nullptr;
    ConvexMeshImpl* m_convex = nullptr;
    int m_index = 0; // position among its actor's shapes
    float m_density;
    float m_massOverride;
    bool m_wheel = false; // a swept capsule: touches only through its suspension (SceneImpl::applyWheels)

    void fillDesc(ShapeDesc& desc) const;
};

std::unique_ptr<Shape> CreateShape(ActorImpl& actor, const ShapeDesc& desc); // null for an unknown type
float ShapeVolume(const ShapeCore& core);
ShapeCore& CoreOf(Shape& shape);
const ShapeCore& CoreOf(const Shape& shape);

// A body falls asleep once it has stayed below its sleep velocities this long (seconds): the default wake
// counter of a body. Set as Bullet's deactivation time when the SDK is created.
constexpr float kSleepInterval = 0.4f;

class ActorImpl final : public Actor {
public:
    ActorImpl(SceneImpl& scene, const ActorDesc& desc);
    ~ActorImpl() override;

    bool init(const ActorDesc& desc); // false when a shape or the body could not be made

    Scene& getScene() override;
    void setName(const std::string& name) override { m_name = name; }
    const std::string& getName() const override { return m_name; }
    void setGroup(uint16_t group) override { m_group = group; }
    uint16_t getGroup() const override { return m_group; }
    void setDominanceGroup(uint16_t group) override { m_dominance = group; }
    uint16_t getDominanceGroup() const override { return m_dominance; }
    void raiseActorFlag(uint32_t flag) override;
    void clearActorFlag(uint32_t flag) override;
    bool readActorFlag(uint32_t flag) const override { return (m_actorFlags & flag) != 0; }
    bool isDynamic() const override { return m_body != nullptr; }

    void setGlobalPose(const Mat34& pose) override;
    void setGlobalPosition(const Vec3& pos) override;
    void setGlobalOrientation(const Mat33& rot) override;
    void setGlobalOrientationQuat(const Quat& q) override { setGlobalOrientation(Mat33::fromQuat(q)); }
    Mat34 getGlobalPose() const override;
    Vec3 getGlobalPosition() const override { return getGlobalPose().t; }
    Mat33 getGlobalOrientation() const override { return getGlobalPose().M; }
    Quat getGlobalOrientationQuat() const override { return getGlobalPose().M.toQuat(); }
    void moveGlobalPose(const Mat34& pose) override;
    void moveGlobalPosition(const Vec3& pos) override;
    void moveGlobalOrientation(const Mat33& rot) override;

    Shape* createShape(const ShapeDesc& desc) override;
    void releaseShape(Shape& shape) override;
    uint32_t getNbShapes() const override { return uint32_t(m_shapes.size()); }
    Shape* const* getShapes() const override { return m_shapes.data(); }

    void setCMassOffsetLocalPose(const Mat34& pose) override;
    void setCMassOffsetLocalPosition(const Vec3& pos) override;
    void setCMassOffsetGlobalPosition(const Vec3& pos) override;
    void setCMassGlobalPosition(const Vec3& pos) override;
    Mat34 getCMassLocalPose() const override { return m_cmLocal; }
    Vec3 getCMassLocalPosition() const override { return m_cmLocal.t; }
    Mat34 getCMassGlobalPose() const override { return getGlobalPose() * m_cmLocal; }
    Vec3 getCMassGlobalPosition() const override { return getCMassGlobalPose().t; }
    void setMass(float mass) override;
    float getMass() const override { return m_body ? m_mass : 0.0f; }
    void setMassSpaceInertiaTensor(const Vec3& m) override;
    Vec3 getMassSpaceInertiaTensor() const override { return m_body ? m_inertia : Vec3 {}; }
    bool updateMassFromShapes(float density, float totalMass) override;

    void setLinearDamping(float d) override;
    float getLinearDamping() const override { return m_linearDamping; }
    void setAngularDamping(float d) override;
    float getAngularDamping() const override { return m_angularDamping; }
    void setLinearVelocity(const Vec3& v) override;
    void setAngularVelocity(const Vec3& v) override;
    Vec3 getLinearVelocity() const override;
    Vec3 getAngularVelocity() const override;
    void setMaxAngularVelocity(float w) override { m_maxAngularVelocity = w; }
    float getMaxAngularVelocity() const override { return m_maxAngularVelocity; }
    void setCCDMotionThreshold(float t) override;
    float getCCDMotionThreshold() const override { return m_ccdThreshold; }
    void setLinearMomentum(const Vec3& m) override;
    void setAngularMomentum(const Vec3& m) override;
    Vec3 getLinearMomentum() const override { return getLinearVelocity() * getMass(); }
    Vec3 getAngularMomentum() const override;
    Vec3 getPointVelocity(const Vec3& worldPoint) const override;
    Vec3 getLocalPointVelocity(const Vec3& localPoint) const override;
    float computeKineticEnergy() const override;

    void addForceAtPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) override;
    void addForceAtLocalPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) override;
    void addLocalForceAtPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) override;
    void addLocalForceAtLocalPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup) override;
    void addForce(const Vec3& force, ForceMode mode, bool wakeup) override;
    void addLocalForce(const Vec3& force, ForceMode mode, bool wakeup) override;
    void addTorque(const Vec3& torque, ForceMode mode, bool wakeup) override;
    void addLocalTorque(const Vec3& torque, ForceMode mode, bool wakeup) override;

    void raiseBodyFlag(uint32_t flag) override;
    void clearBodyFlag(uint32_t flag) override;
    bool readBodyFlag(uint32_t flag) const override { return m_body && (m_bodyFlags & flag) != 0; }

    bool isSleeping() const override;
    bool isGroupSleeping() const override { return isSleeping(); }
    void wakeUp(float wakeCounterValue) override;
    void putToSleep() override;
    void setSleepLinearVelocity(float threshold) override;
    float getSleepLinearVelocity() const override { return m_sleepLin; }
    void setSleepAngularVelocity(float threshold) override;
    float getSleepAngularVelocity() const override { return m_sleepAng; }
    void setSleepEnergyThreshold(float threshold) override { m_sleepEnergy = threshold; }
    float getSleepEnergyThreshold() const override { return m_sleepEnergy; }
    void setSolverIterationCount(uint32_t n) override { m_solverIterations = n; }
    uint32_t getSolverIterationCount() const override { return m_solverIterations; }
    bool saveBodyToDesc(BodyDesc& desc) const override;

    uint32_t linearSweep(const Vec3& motion, uint32_t flags, void* userData, uint32_t maxHits, SweepQueryHit* hits,
        uint32_t activeGroups) override;

    // ---- back-end side ----
    SceneImpl& scene() { return m_scene; }
    btRigidBody* body() { return m_body.get(); }
    bool isKinematic() const { return m_body && (m_bodyFlags & kBodyKinematic); }
    bool isMovingBody() const { return m_body && !(m_bodyFlags & kBodyKinematic); }
    ShapeCore* shapeAt(int childIndex); // null when out of range
    // Rebuilds the collision shape and the filter masks after a shape change.
    void rebuildShapes();
    // A shape of the actor took a new local pose: a child of the body's compound moves in place (keeping the
    // body's contacts); anything else rebuilds the shapes.
    void moveShape(int index);
    void updateFilterInfo(); // after a group or flag change; finds the actor's pairs again
    void reinsert();
    void applyPendingForces(float dt); // before each sub-step: forces, torques, damping
    void afterSubStep(); // angular velocity limit
    void beginKinematicStep(float fraction); // places a moving kinematic actor along its path
    void endStep(); // after the last sub-step of a simulate
    void setWakeCounter(float seconds);
    void releaseFromWorld();
    Mat34 bodyPoseToActor(const btTransform& t) const;

    uint32_t m_solidGroups = 0; // groups of the shapes that collide
    uint32_t m_triggerGroups = 0; // groups of trigger shapes
    bool m_hasTrigger = false;
    bool m_mixedShapes = false; // needs per-point filtering
    bool m_released = false;
    Controller* m_controller = nullptr; // the character controller this actor stands for, if any
    const ControllerManager* m_controllerManager = nullptr; // and its manager

private:
    void setBodyMassProps();
    void applyForceImpl(const Vec3& force, const Vec3* worldPos, ForceMode mode, bool wakeup, bool torque);
    void addShapeObject(ShapeCore& core);
    void placeStaticObjects();

    SceneImpl& m_scene;
    std::string m_name;
    uint16_t m_group = 0;
    uint16_t m_dominance = 0;
    uint32_t m_actorFlags = 0;
    uint32_t m_bodyFlags = 0;
    Mat34 m_pose; // static actors
    Mat34 m_cmLocal; // centre of mass frame in the actor frame
    float m_mass = 0;
    Vec3 m_inertia;
    float m_linearDamping = 0, m_angularDamping = 0.05f;
    float m_maxAngularVelocity = -1;
    float m_ccdThreshold = 0;
    float m_sleepLin = -1, m_sleepAng = -1, m_sleepEnergy = -1;
    uint32_t m_solverIterations = 4;
    std::vector<Shape*> m_shapes;
    std::vector<std::unique_ptr<Shape>> m_ownedShapes;
    std::unique_ptr<btRigidBody> m_body;
    std::unique_ptr<btCompoundShape> m_compound;
    std::unique_ptr<btEmptyShape> m_empty;
    Vec3 m_force, m_torque; // applied in every sub-step of the next simulate
    Vec3 m_nextForce, m_nextTorque; // added by reports during a step: they act from the next simulate on
    bool m_hasKinematicTarget = false;
    Mat34 m_kinematicStart, m_kinematicTarget;
    bool m_inWorld = false;
    bool m_inRebuild = false;
};

class JointImpl;

class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc);
    ~SceneImpl() override;

    PhysicsSdk& getPhysicsSDK() override;
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override;
    uint32_t getNbActors() const override { return uint32_t(m_actors.size()); }
    Actor* const* getActors() const override { return m_actors.data(); }
    Joint* createJoint(const JointDesc& desc) override;
    void releaseJoint(Joint& joint) override;
    uint32_t getNbJoints() const override { return uint32_t(m_joints.size()); }
    void resetJointIterator() override { m_jointIterator = 0; }
    Joint* getNextJoint() override;
    Material* createMaterial(const MaterialDesc& desc) override;
    void releaseMaterial(Material& material) override;
    uint32_t getNbMaterials() const override;
    uint16_t getHighestMaterialIndex() const override { return uint16_t(m_materials.size() - 1); }
    Material* getMaterialFromIndex(uint16_t index) override;

    void setGravity(const Vec3& g) override;
    Vec3 getGravity() const override { return m_gravity; }
    void setTiming(float maxTimestep, uint32_t maxIter, TimeStepMethod method) override;
    void getTiming(float& maxTimestep, uint32_t& maxIter, TimeStepMethod& method, uint32_t* numSubSteps) const override;
    void simulate(float elapsedTime) override;
    bool checkResults(uint32_t status, bool block) override;
    bool fetchResults(uint32_t status, bool block) override;
    void flushStream() override { }
    uint32_t getFlags() const override { return m_flags; }

    void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) override;
    bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const override;
    void setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) override;
    uint32_t getActorGroupPairFlags(uint16_t group1, uint16_t group2) const override;
    void setActorPairFlags(Actor& a, Actor& b, uint32_t flags) override;
    uint32_t getActorPairFlags(Actor& a, Actor& b) const override;
    void setShapePairFlags(Shape& a, Shape& b, uint32_t flags) override;
    uint32_t getShapePairFlags(Shape& a, Shape& b) const override;
    void setDominanceGroupPair(uint16_t, uint16_t, float, float) override { }

    void setUserContactReport(UserContactReport* r) override { m_contactReport = r; }
    UserContactReport* getUserContactReport() const override { return m_contactReport; }
    void setUserTriggerReport(UserTriggerReport* r) override { m_triggerReport = r; }
    UserTriggerReport* getUserTriggerReport() const override { return m_triggerReport; }
    void setUserContactModify(UserContactModify* m) override { m_contactModify = m; }
    UserContactModify* getUserContactModify() const override { return m_contactModify; }

    Shape* raycastClosestShape(const Ray& worldRay, ShapesType shapesType, RaycastHit& hit, uint32_t groups,
        float maxDist, uint32_t hintFlags) const override;
    bool raycastAnyShape(const Ray& worldRay, ShapesType shapesType, uint32_t groups, float maxDist) const override;
    uint32_t raycastAllShapes(const Ray& worldRay, UserRaycastReport& report, ShapesType shapesType, uint32_t groups,
        float maxDist) const override;
    uint32_t overlapSphereShapes(const Sphere& sphere, ShapesType shapesType, uint32_t nbShapes, Shape** shapes,
        uint32_t activeGroups) const override;
    uint32_t overlapOBBShapes(
        const Box& box, ShapesType shapesType, uint32_t nbShapes, Shape** shapes, uint32_t activeGroups) const override;
    uint32_t overlapCapsuleShapes(const Capsule& capsule, ShapesType shapesType, uint32_t nbShapes, Shape** shapes,
        uint32_t activeGroups) const override;
    bool checkOverlapSphere(const Sphere& sphere, ShapesType shapesType, uint32_t activeGroups) const override;
    bool checkOverlapOBB(const Box& box, ShapesType shapesType, uint32_t activeGroups) const override;
    bool checkOverlapCapsule(const Capsule& capsule, ShapesType shapesType, uint32_t activeGroups) const override;
    uint32_t linearCapsuleSweep(const Capsule& capsule, const Vec3& motion, uint32_t flags, void* userData,
        uint32_t nbHits, SweepQueryHit* hits, uint32_t activeGroups) const override;
    uint32_t linearOBBSweep(const Box& box, const Vec3& motion, uint32_t flags, void* userData, uint32_t nbHits,
        SweepQueryHit* hits, uint32_t activeGroups) const override;

    void getStats(SceneStats& stats) const override;
    const DebugRenderable* getDebugRenderable() override;

    // ---- back-end side ----
    // The game steps the scene on its worker thread while the main thread casts rays into it and releases
    // actors: stepping, queries and every change of the set of actors, shapes and joints take this lock.
    std::recursive_mutex& lock() const { return m_lock; }
    SdkImpl& sdk() { return m_sdk; }
    const SdkImpl& sdk() const { return m_sdk; }
    btDiscreteDynamicsWorld& world() { return *m_world; }
    const btDiscreteDynamicsWorld& world() const { return *m_world; }
    bool groupsCollide(uint16_t a, uint16_t b) const { return (m_groupTable[a & 31] >> (b & 31)) & 1u; }
    uint32_t groupRow(uint16_t g) const { return m_groupTable[g & 31]; }
    uint32_t pairFlags(const ActorImpl& a, const ActorImpl& b) const; // actor pair and group pair flags combined
    bool actorPairIgnored(const ActorImpl& a, const ActorImpl& b) const;
    bool shapePairIgnored(const Shape& a, const Shape& b) const;
    // Whether two shapes may touch at all (groups, flags, pair flags), and whether the contact is a trigger.
    bool shapesInteract(const ShapeCore& a, const ShapeCore& b, bool* trigger) const;
    bool objectsMayInteract(const btCollisionObject* a, const btCollisionObject* b) const;
    ShapeCore* shapeOf(const btCollisionObject* obj, int childIndex) const;
    ActorImpl* actorOf(const btCollisionObject* obj) const;
    const MaterialDesc& materialDesc(uint16_t index) const;
    void forgetShape(Shape& shape); // drops trigger, pair and report state
    void forgetActor(ActorImpl& actor);
    void preSolve(float dt); // per sub-step, before the solver
    // The suspension and tyre impulses of the wheel points of this sub-step (swept capsules of dynamic actors).
    void applyWheels(float dt);
    struct WheelPoint {
        ShapeCore* wheel;
        ShapeCore* other;
        int otherIndex;
        btVector3 point; // on the other shape
        btVector3 normal; // from the other shape into the wheel
        float depth;
    };
    std::vector<WheelPoint> m_wheelPoints;
    mutable std::recursive_mutex m_lock;
    void postSolve(float dt); // per sub-step, after the solver
    bool inCallbacks() const { return m_inCallbacks; }
    int m_contactCount = 0;
    int m_pairCount = 0;
    int m_lastSubSteps = 0;

private:
    void runSteps();
    void reportContacts();
    void reportTriggers();
    void buildDebugRenderable();

    SdkImpl& m_sdk;
    Vec3 m_gravity;
    float m_maxTimestep;
    uint32_t m_maxIter;
    TimeStepMethod m_method;
    uint32_t m_flags;
    float m_accumulator = 0;
    float m_pendingTime = 0;
    bool m_pending = false;
    UserContactReport* m_contactReport;
    UserTriggerReport* m_triggerReport;
    UserContactModify* m_contactModify = nullptr;

    std::array<uint32_t, 32> m_groupTable;
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> m_groupPairFlags;
    std::map<std::pair<const Actor*, const Actor*>, uint32_t> m_actorPairFlags;
    std::map<std::pair<const Shape*, const Shape*>, uint32_t> m_shapePairFlags;

    std::vector<Actor*> m_actors;
    std::vector<std::unique_ptr<ActorImpl>> m_ownedActors;
    std::vector<std::unique_ptr<JointImpl>> m_joints;
    size_t m_jointIterator = 0;
    std::vector<std::unique_ptr<MaterialImpl>> m_materials; // index = material index; null = free slot

    // Touching pairs and trigger overlaps of the previous and the current step.
    struct PairState {
        bool touching = false;
        bool touchingNow = false;
        ContactStream stream;
        Vec3 normalForce;
        Vec3 frictionForce;
    };
    std::map<std::pair<ActorImpl*, ActorImpl*>, PairState> m_pairs;
    std::set<std::pair<Shape*, Shape*>> m_triggers; // (trigger, other) overlapping after the last step
    std::set<std::pair<Shape*, Shape*>> m_triggersNow; // collected during the current step
    std::vector<std::tuple<Shape*, Shape*, float, Vec3, Vec3>> m_removedPoints; // kept for reports (no response)
    bool m_inCallbacks = false;
    std::vector<ActorImpl*> m_deferredReleases; // released from inside a report
    std::set<const Shape*> m_shapesReleasedInReports; // gone before their own report came

    std::unique_ptr<btDefaultCollisionConfiguration> m_config;
    std::unique_ptr<btCollisionDispatcher> m_dispatcher;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> m_wheelContacts;
    std::unique_ptr<btBroadphaseInterface> m_broadphase;
    std::unique_ptr<btOverlapFilterCallback> m_filter;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_world;
    DebugRenderable m_debug;
    mutable SceneStats m_statMaxima;
};

class JointImpl final : public Joint {
public:
    JointImpl(SceneImpl& scene, const JointDesc& desc);
    ~JointImpl() override;
    bool init();

    JointType getType() const override { return m_desc->type; }
    Scene& getScene() override { return m_scene; }
    void getActors(Actor** a1, Actor** a2) override
    {
        if (a1)
            *a1 = m_desc->actor[0];
        if (a2)
            *a2 = m_desc->actor[1];
    }
    JointState getState() const override;
    void setBreakable(float maxForce, float maxTorque) override;
    void getBreakable(float& maxForce, float& maxTorque) const override
    {
        maxForce = m_desc->maxForce;
        maxTorque = m_desc->maxTorque;
    }
    void setGlobalAnchor(const Vec3& anchor) override;
    void setGlobalAxis(const Vec3& axis) override;
    Vec3 getGlobalAnchor() const override;
    Vec3 getGlobalAxis() const override;
    void setName(const std::string& name) override { m_desc->name = name; }
    const std::string& getName() const override { return m_desc->name; }
    std::unique_ptr<JointDesc> saveToDesc() const override { return m_desc->clone(); }
    float getRevoluteAngle() const override;
    float getRevoluteVelocity() const override;
    void setRevoluteMotor(const MotorDesc& motor) override;
    void setRevoluteLimits(const JointLimitPairDesc& limits) override;
    void setRevoluteFlags(uint32_t flags) override;

    void preStep(float dt); // springs, motors and break limits that need the step time
    void applySoftLimits();
    // Swing limits of a right angle or more on the generic D6 path (beyond the reach of its Euler angles):
    // the swings are free in Bullet and held here inside their elliptical cone at the velocity level.
    void applyWideSwingLimit(float dt);
    void applyDrives(float dt); // D6 drives: spring-dampers towards the drive targets
    void project(); // after a step: puts a joint stretched beyond its projection distance back together
    // After a step: turns a D6 joint whose angles went past their limits by more than its projection angle
    // back onto the limits.
    void projectAngle();
    void checkBreak(); // after a step: breaks the joint when its force or torque went beyond the limits
    // Twist of actor 1 against actor 0 about the axis of a ball joint (spherical, or a D6 with its linear
    // motions locked); 0 for other joints.
    float getTwistAngle() const;
    bool uses(const Actor& a) const { return m_desc->actor[0] == &a || m_desc->actor[1] == &a; }

private:
    void build();
    void destroyConstraint();
    btRigidBody& bodyFor(int i, btTransform& frame) const;

    SceneImpl& m_scene;
    std::unique_ptr<JointDesc> m_desc;
    std::unique_ptr<btTypedConstraint> m_constraint;
    float RelativeTwist() const;

    btJointFeedback m_feedback;
    bool m_cone = false; // a btConeTwistConstraint
    bool m_wideSwing = false; // generic D6 path whose swing cone is ours (applyWideSwingLimit)
    float m_swingSpanY = 0, m_swingSpanZ = 0; // that cone's spans about the frame's y and z axes
    float m_twistCentre = 0; // body B's joint frame is turned back by this about the twist axis
    btTransform m_frameA, m_frameB; // the joint's frames in the bodies' centre-of-mass frames
};

class SdkImpl final : public PhysicsSdk {
public:
    SdkImpl(OutputStream* out, const SdkDesc& desc);
    ~SdkImpl() override;

    bool setParameter(Parameter p, float value) override;
    float getParameter(Parameter p) const override;
    Scene* createScene(const SceneDesc& desc) override;
    void releaseScene(Scene& scene) override;
    uint32_t getNbScenes() const override { return uint32_t(m_scenes.size()); }
    Scene* getScene(uint32_t i) override { return i < m_scenes.size() ? m_scenes[i].get() : nullptr; }
    TriangleMesh* createTriangleMesh(const Stream& cooked) override;
    TriangleMesh* createTriangleMesh(const TriangleMeshDesc& desc) override;
    void releaseTriangleMesh(TriangleMesh& mesh) override;
    uint32_t getNbTriangleMeshes() const override { return uint32_t(m_meshes.size()); }
    ConvexMesh* createConvexMesh(const ConvexMeshDesc& desc) override;
    void releaseConvexMesh(ConvexMesh& mesh) override;
    CcdSkeleton* createCCDSkeleton(const SimpleTriangleMesh& mesh) override;
    void releaseCCDSkeleton(CcdSkeleton& skeleton) override;
    OutputStream* getOutputStream() const override { return m_out; }
    void release() override;

    OutputStream* m_out;

private:
    std::array<float, size_t(Parameter::Count)> m_params;
    std::vector<std::unique_ptr<SceneImpl>> m_scenes;
    std::vector<std::unique_ptr<TriangleMeshImpl>> m_meshes;
    std::vector<std::unique_ptr<ConvexMeshImpl>> m_convexes;
    std::vector<std::unique_ptr<CcdSkeletonImpl>> m_skeletons;
};

// Sweeps every shape of an actor (Actor::linearSweep).
uint32_t SweepActor(ActorImpl& actor, const Vec3& motion, uint32_t flags, void* userData, uint32_t maxHits,
    SweepQueryHit* hits, uint32_t activeGroups);

// Sweeps of a character controller's volume against the statics and dynamics of the scene, every hit (up to
// maxHits, the nearest first). The actors of the controllers of `manager` are left out: those controllers meet
// each other where they are now, by their own test.
uint32_t ControllerCapsuleSweep(const SceneImpl& scene, const ControllerManager& manager, const Capsule& c,
    const Vec3& motion, uint32_t maxHits, SweepQueryHit* hits, uint32_t groups);
uint32_t ControllerBoxSweep(const SceneImpl& scene, const ControllerManager& manager, const Box& b, const Vec3& motion,
    uint32_t maxHits, SweepQueryHit* hits, uint32_t groups);
// The nearest hit of a character controller's probe ray that `accept` takes, over every shape of the scene
// but the actors of the controllers of `manager`.
bool ControllerRaycast(const SceneImpl& scene, const ControllerManager& manager, const Ray& ray, float maxDist,
    RaycastHit& hit, const std::function<bool(const RaycastHit&)>& accept);

// Triangle data out of a mesh descriptor (strides, 16- or 32-bit indices, materials, flipped normals).
bool ReadTriangleMeshDesc(const TriangleMeshDesc& desc, std::vector<Vec3>& points, std::vector<uint32_t>& triangles,
    std::vector<uint16_t>& materials);

} // namespace phys
