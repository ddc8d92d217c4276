// The physics stand-in: SDK, scenes, materials, actors, shapes, joints, meshes, queries and callbacks.
// Back end: Bullet 3 (physics_bullet.cpp and its companions); no Bullet type appears here.
// All objects are owned by their SDK or scene and released through them. One thread at a time.
#pragma once

#include "platform/physics/physics_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace phys {

class Actor;
class Shape;
class Scene;
class Joint;
class Material;
class TriangleMesh;
class ConvexMesh;
class CcdSkeleton;
class PhysicsSdk;

// ---- Streams and callbacks the user implements ----

// Byte stream used by mesh cooking: the cooker stores into one, the SDK reads the result from another.
class Stream {
public:
    virtual ~Stream() = default;
    virtual uint8_t readByte() const = 0;
    virtual uint16_t readWord() const = 0;
    virtual uint32_t readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, uint32_t size) const = 0;
    virtual Stream& storeByte(uint8_t b) = 0;
    virtual Stream& storeWord(uint16_t w) = 0;
    virtual Stream& storeDword(uint32_t d) = 0;
    virtual Stream& storeFloat(float f) = 0;
    virtual Stream& storeDouble(double f) = 0;
    virtual Stream& storeBuffer(const void* buffer, uint32_t size) = 0;
};

// Where the SDK reports errors, warnings and prints. Called on the thread that called the SDK.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void reportError(ErrorCode code, const char* message, const char* file, int line) = 0;
    // The answer is only recorded: the stand-in never traps, whatever is answered.
    virtual AssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
};

// The contact data of one reported actor pair: shape pairs, each with patches (a normal each), each with points.
struct ContactStream;

// Walks a ContactStream: while (goNextPair()) { while (goNextPatch()) { while (goNextPoint()) { ... } } }.
class ContactStreamIterator {
public:
    explicit ContactStreamIterator(const ContactStream* stream);

    bool goNextPair();
    bool goNextPatch();
    bool goNextPoint();

    uint32_t getNumPairs() const;
    Shape* getShape(int i) const; // of the current shape pair; null for a released shape
    uint32_t getShapeFlags() const; // per-point data present; always 0 here (the iterator skips it)
    uint32_t getNumPatches() const; // of the current shape pair
    uint32_t getNumPatchesRemaining() const;
    const Vec3& getPatchNormal() const; // of the current patch; points from shape 1 towards shape 0
    uint32_t getNumPoints() const; // of the current patch
    uint32_t getNumPointsRemaining() const;
    const Vec3& getPoint() const; // world position of the current point
    float getSeparation() const; // negative when penetrating
    float getPointNormalForce() const; // normal force of the point in the last step (N)
    uint32_t getFeatureIndex0() const; // triangle index on shape 0 for meshes, else 0xFFFFFFFF
    uint32_t getFeatureIndex1() const;
    uint32_t getPointFlags() const { return 0; }

private:
    const ContactStream* m_stream;
    int m_pair = -1;
    int m_patch = -1;
    int m_point = -1;
    int m_patchEnd = 0;
    int m_pointEnd = 0;
};

struct ContactPair {
    Actor* actors[2] = { nullptr, nullptr };
    const ContactStream* stream = nullptr;
    Vec3 sumNormalForce; // total normal force on actor 0 in the last step (N)
    Vec3 sumFrictionForce; // total friction force on actor 0 in the last step (N)
    bool isDeletedActor[2] = { false, false };
};

// Contact reports for actor pairs whose pair flags ask for them; called inside fetchResults.
class UserContactReport {
public:
    virtual ~UserContactReport() = default;
    virtual void onContactNotify(ContactPair& pair, uint32_t events) = 0;
};

// Trigger reports (status kTriggerEnter, kTriggerStay or kTriggerLeave); called inside fetchResults.
class UserTriggerReport {
public:
    virtual ~UserTriggerReport() = default;
    virtual void onTrigger(Shape& triggerShape, Shape& otherShape, TriggerStatus status) = 0;
};

// Values of one contact constraint that a contact-modification callback may change.
struct ContactCallbackData {
    float minImpulse = 0;
    float maxImpulse = kMaxReal;
    Vec3 error; // penetration vector of the contact
    Vec3 target;
    Vec3 localpos0, localpos1;
    Quat localorientation0, localorientation1;
    float staticFriction0 = 0, staticFriction1 = 0;
    float dynamicFriction0 = 0, dynamicFriction1 = 0;
    float restitution = 0;
};

// Called for the contacts of actors that carry kActorContactModification; answer false to drop the contact.
class UserContactModify {
public:
    virtual ~UserContactModify() = default;
    virtual bool onContactConstraint(uint32_t& changeFlags, const Shape* shape0, const Shape* shape1,
        uint32_t featureIndex0, uint32_t featureIndex1, ContactCallbackData& data)
        = 0;
};

// ---- Descriptors ----

struct SpringDesc {
    float spring = 0;
    float damper = 0;
    float targetValue = 0;
};

struct MaterialDesc {
    float dynamicFriction = 0;
    float staticFriction = 0;
    float restitution = 0;
    float dynamicFrictionV = 0; // along dirOfAnisotropy (with kMaterialAnisotropic)
    float staticFrictionV = 0;
    Vec3 dirOfAnisotropy { 1, 0, 0 }; // in the shape's local frame
    uint32_t flags = 0;
    CombineMode frictionCombineMode = CombineMode::Average;
    CombineMode restitutionCombineMode = CombineMode::Average;
    bool hasSpring = false; // contact spring (wheel materials)
    SpringDesc spring;

    bool isValid() const;
};

struct ShapeDesc {
    explicit ShapeDesc(ShapeType t)
        : type(t)
    { }
    virtual ~ShapeDesc() = default;
    virtual bool isValid() const;
    virtual std::unique_ptr<ShapeDesc> clone() const = 0;

    ShapeType type;
    Mat34 localPose;
    uint32_t shapeFlags = kShapeVisualization;
    uint16_t group = 0; // collision group 0..31
    uint16_t materialIndex = 0;
    float density = 1;
    float mass = -1; // when > 0 it replaces density
    float skinWidth = -1; // -1: the SDK's skin width
    void* userData = nullptr;
    std::string name;
    CcdSkeleton* ccdSkeleton = nullptr;
};

struct PlaneShapeDesc : ShapeDesc {
    PlaneShapeDesc()
        : ShapeDesc(ShapeType::Plane)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<PlaneShapeDesc>(*this); }
    Vec3 normal { 0, 1, 0 }; // the plane is normal . x = d, solid below
    float d = 0;
};

struct SphereShapeDesc : ShapeDesc {
    SphereShapeDesc()
        : ShapeDesc(ShapeType::Sphere)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<SphereShapeDesc>(*this); }
    float radius = 1;
};

struct BoxShapeDesc : ShapeDesc {
    BoxShapeDesc()
        : ShapeDesc(ShapeType::Box)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<BoxShapeDesc>(*this); }
    Vec3 dimensions { 1, 1, 1 }; // half extents
};

// A capsule along the local Y axis: two hemispheres of `radius` whose centres are `height` apart.
struct CapsuleShapeDesc : ShapeDesc {
    CapsuleShapeDesc()
        : ShapeDesc(ShapeType::Capsule)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<CapsuleShapeDesc>(*this); }
    float radius = 1;
    float height = 1;
    uint32_t flags = 0; // kSweptShape
};

struct ConvexShapeDesc : ShapeDesc {
    ConvexShapeDesc()
        : ShapeDesc(ShapeType::Convex)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<ConvexShapeDesc>(*this); }
    ConvexMesh* meshData = nullptr;
    uint32_t meshFlags = 0;
};

struct TriangleMeshShapeDesc : ShapeDesc {
    TriangleMeshShapeDesc()
        : ShapeDesc(ShapeType::Mesh)
    { }
    bool isValid() const override;
    std::unique_ptr<ShapeDesc> clone() const override { return std::make_unique<TriangleMeshShapeDesc>(*this); }
    TriangleMesh* meshData = nullptr;
    uint32_t meshFlags = 0; // MeshShapeFlag
};

struct BodyDesc {
    Mat34 massLocalPose;
    Vec3 massSpaceInertia;
    float mass = 0;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    float wakeUpCounter = 0.4f;
    float linearDamping = 0;
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1;
    float CCDMotionThreshold = 0;
    uint32_t flags = kBodyDefaultFlags;
    float sleepLinearVelocity = -1;
    float sleepAngularVelocity = -1;
    uint32_t solverIterationCount = 4;
    float sleepEnergyThreshold = -1;
    float sleepDamping = 0;

    bool isValid() const;
};

struct ActorDesc {
    Mat34 globalPose;
    std::vector<const ShapeDesc*> shapes; // not owned
    const BodyDesc* body = nullptr; // null: a static actor
    float density = 0; // used when the body's mass is 0
    uint32_t flags = 0; // ActorFlag
    uint16_t group = 0; // actor group
    uint16_t dominanceGroup = 0;
    void* userData = nullptr;
    std::string name;

    bool isValid() const;
};

struct SimpleTriangleMesh {
    std::vector<Vec3> points;
    std::vector<uint32_t> triangles; // three indices per triangle
    uint32_t flags = 0; // kMeshFlipNormals
};

struct TriangleMeshDesc {
    uint32_t numVertices = 0;
    uint32_t numTriangles = 0;
    uint32_t pointStrideBytes = 12;
    uint32_t triangleStrideBytes = 12;
    const void* points = nullptr;
    const void* triangles = nullptr; // 32-bit indices, or 16-bit with kMesh16BitIndices
    uint32_t flags = 0; // MeshFlag
    uint32_t materialIndexStride = 0; // bytes between per-triangle 16-bit materials; 0 = none
    const void* materialIndices = nullptr;
    uint32_t heightFieldVerticalAxis = 255;
    float heightFieldVerticalExtent = 0;
    float convexEdgeThreshold = 0.001f;

    bool isValid() const;
};

struct ConvexMeshDesc {
    std::vector<Vec3> points; // the hull of these points
    bool isValid() const { return points.size() >= 4; }
};

struct JointLimitDesc {
    float value = 0;
    float restitution = 0;
    float hardness = 1;
};

struct JointLimitPairDesc {
    JointLimitDesc low;
    JointLimitDesc high;
};

struct JointLimitSoftDesc {
    float value = 0;
    float restitution = 0;
    float spring = 0;
    float damping = 0;
};

struct JointLimitSoftPairDesc {
    JointLimitSoftDesc low;
    JointLimitSoftDesc high;
};

struct MotorDesc {
    float velTarget = kMaxReal;
    float maxForce = 0;
    bool freeSpin = false;
};

struct JointDriveDesc {
    uint32_t driveType = 0;
    float spring = 0;
    float damping = 0;
    float forceLimit = kMaxReal;
};

struct JointDesc {
    explicit JointDesc(JointType t)
        : type(t)
    { }
    virtual ~JointDesc() = default;
    virtual bool isValid() const;
    virtual std::unique_ptr<JointDesc> clone() const = 0;

    // Anchor and axis in world space; set the actors first (a null actor is the world).
    void setGlobalAnchor(const Vec3& anchor);
    void setGlobalAxis(const Vec3& axis);

    JointType type;
    Actor* actor[2] = { nullptr, nullptr };
    Vec3 localNormal[2] = { { 1, 0, 0 }, { 1, 0, 0 } };
    Vec3 localAxis[2] = { { 0, 0, 1 }, { 0, 0, 1 } };
    Vec3 localAnchor[2];
    float maxForce = kMaxReal;
    float maxTorque = kMaxReal;
    void* userData = nullptr;
    std::string name;
    uint32_t jointFlags = kJointVisualization;
};

struct FixedJointDesc : JointDesc {
    FixedJointDesc()
        : JointDesc(JointType::Fixed)
    { }
    std::unique_ptr<JointDesc> clone() const override { return std::make_unique<FixedJointDesc>(*this); }
};

struct SphericalJointDesc : JointDesc {
    SphericalJointDesc()
        : JointDesc(JointType::Spherical)
    { }
    bool isValid() const override;
    std::unique_ptr<JointDesc> clone() const override { return std::make_unique<SphericalJointDesc>(*this); }
    Vec3 swingAxis { 0, 0, 1 };
    float projectionDistance = 1;
    JointLimitPairDesc twistLimit;
    JointLimitDesc swingLimit;
    SpringDesc twistSpring;
    SpringDesc swingSpring;
    SpringDesc jointSpring;
    uint32_t flags = 0; // SphericalJointFlag
    JointProjectionMode projectionMode = JointProjectionMode::None;
};

struct RevoluteJointDesc : JointDesc {
    RevoluteJointDesc()
        : JointDesc(JointType::Revolute)
    { }
    bool isValid() const override;
    std::unique_ptr<JointDesc> clone() const override { return std::make_unique<RevoluteJointDesc>(*this); }
    JointLimitPairDesc limit;
    MotorDesc motor;
    SpringDesc spring;
    float projectionDistance = 1;
    float projectionAngle = 0.0872f;
    uint32_t flags = 0; // RevoluteJointFlag
    JointProjectionMode projectionMode = JointProjectionMode::None;
};

struct D6JointDesc : JointDesc {
    D6JointDesc()
        : JointDesc(JointType::D6)
    { }
    bool isValid() const override;
    std::unique_ptr<JointDesc> clone() const override { return std::make_unique<D6JointDesc>(*this); }
    D6Motion xMotion = D6Motion::Free, yMotion = D6Motion::Free, zMotion = D6Motion::Free;
    D6Motion swing1Motion = D6Motion::Free, swing2Motion = D6Motion::Free, twistMotion = D6Motion::Free;
    JointLimitSoftDesc linearLimit;
    JointLimitSoftDesc swing1Limit;
    JointLimitSoftDesc swing2Limit;
    JointLimitSoftPairDesc twistLimit;
    JointDriveDesc xDrive, yDrive, zDrive, swingDrive, twistDrive, slerpDrive;
    Vec3 drivePosition;
    Quat driveOrientation;
    Vec3 driveLinearVelocity;
    Vec3 driveAngularVelocity;
    JointProjectionMode projectionMode = JointProjectionMode::None;
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f;
    float gearRatio = 1;
    uint32_t flags = 0; // D6JointFlag
};

struct DistanceJointDesc : JointDesc {
    DistanceJointDesc()
        : JointDesc(JointType::Distance)
    { }
    bool isValid() const override;
    std::unique_ptr<JointDesc> clone() const override { return std::make_unique<DistanceJointDesc>(*this); }
    float maxDistance = 0;
    float minDistance = 0;
    SpringDesc spring;
    uint32_t flags = 0; // DistanceJointFlag
};

struct SceneDesc {
    Vec3 gravity;
    UserContactReport* userContactReport = nullptr;
    UserTriggerReport* userTriggerReport = nullptr;
    float maxTimestep = 1.0f / 60.0f;
    uint32_t maxIter = 8;
    TimeStepMethod timeStepMethod = TimeStepMethod::Fixed;
    uint32_t flags = kSceneDefaultFlags;
    void* userData = nullptr;

    bool isValid() const;
};

// ---- Query results ----

struct RaycastHit {
    Shape* shape = nullptr;
    Vec3 worldImpact;
    Vec3 worldNormal;
    uint32_t faceID = 0; // triangle index for meshes, else 0
    uint32_t internalFaceID = 0;
    float distance = 0;
    float u = 0, v = 0;
    uint16_t materialIndex = 0; // the triangle's material for meshes, else the shape's
    uint32_t flags = 0;
};

// Called per hit by raycastAllShapes; answer false to stop.
class UserRaycastReport {
public:
    virtual ~UserRaycastReport() = default;
    virtual bool onHit(const RaycastHit& hit) = 0;
};

struct SweepQueryHit {
    float t = 0; // fraction of the motion at the hit, 0..1
    Shape* hitShape = nullptr;
    Shape* sweepShape = nullptr; // the actor's shape that hit (Actor::linearSweep), else null
    void* userData = nullptr;
    uint32_t internalFaceID = 0;
    uint32_t faceID = 0;
    Vec3 point;
    Vec3 normal;
};

// ---- Objects ----

class Material {
public:
    virtual ~Material() = default;
    virtual uint16_t getMaterialIndex() const = 0;
    virtual void loadFromDesc(const MaterialDesc& desc) = 0;
    virtual void saveToDesc(MaterialDesc& desc) const = 0;
    virtual Scene& getScene() = 0;

    virtual void setDynamicFriction(float v) = 0;
    virtual float getDynamicFriction() const = 0;
    virtual void setStaticFriction(float v) = 0;
    virtual float getStaticFriction() const = 0;
    virtual void setRestitution(float v) = 0;
    virtual float getRestitution() const = 0;
    virtual void setDynamicFrictionV(float v) = 0;
    virtual void setStaticFrictionV(float v) = 0;
    virtual void setDirOfAnisotropy(const Vec3& v) = 0;
    virtual void setFlags(uint32_t flags) = 0;
    virtual uint32_t getFlags() const = 0;
    virtual void setFrictionCombineMode(CombineMode m) = 0;
    virtual void setRestitutionCombineMode(CombineMode m) = 0;
    virtual void setSpring(const SpringDesc* spring) = 0; // null removes it
};

class Shape {
public:
    virtual ~Shape() = default;
    virtual ShapeType getType() const = 0;
    virtual Actor& getActor() = 0;
    virtual const Actor& getActor() const = 0;

    // Type tests: the shape itself or null.
    virtual class PlaneShape* isPlane() { return nullptr; }
    virtual class SphereShape* isSphere() { return nullptr; }
    virtual class BoxShape* isBox() { return nullptr; }
    virtual class CapsuleShape* isCapsule() { return nullptr; }
    virtual class ConvexShape* isConvexMesh() { return nullptr; }
    virtual class TriangleMeshShape* isTriangleMesh() { return nullptr; }

    virtual void setGroup(uint16_t group) = 0; // collision group 0..31; others are refused with an error
    virtual uint16_t getGroup() const = 0;
    virtual void setFlag(uint32_t flag, bool value) = 0;
    virtual bool getFlag(uint32_t flag) const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual void setMaterial(uint16_t materialIndex) = 0;
    virtual uint16_t getMaterial() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual const std::string& getName() const = 0;
    virtual void setCCDSkeleton(CcdSkeleton* skeleton) = 0;
    virtual CcdSkeleton* getCCDSkeleton() const = 0;
    virtual void setSkinWidth(float skinWidth) = 0;
    virtual float getSkinWidth() const = 0;

    virtual void setLocalPose(const Mat34& pose) = 0;
    virtual void setLocalPosition(const Vec3& pos) = 0;
    virtual void setLocalOrientation(const Mat33& rot) = 0;
    virtual Mat34 getLocalPose() const = 0;
    virtual Vec3 getLocalPosition() const = 0;
    virtual Mat33 getLocalOrientation() const = 0;
    // World pose changes of a shape move its actor's local pose for it (the actor stays put).
    virtual void setGlobalPose(const Mat34& pose) = 0;
    virtual void setGlobalPosition(const Vec3& pos) = 0;
    virtual void setGlobalOrientation(const Mat33& rot) = 0;
    virtual Mat34 getGlobalPose() const = 0;
    virtual Vec3 getGlobalPosition() const = 0;
    virtual Mat33 getGlobalOrientation() const = 0;
    virtual void getWorldBounds(Bounds3& dest) const = 0;

    // A ray cast against this shape only.
    virtual bool raycast(const Ray& worldRay, float maxDist, RaycastHit& hit, bool firstHit) const = 0;

    // Fills the matching descriptor type (the caller picks it by getType); false for a mismatch.
    virtual bool saveToDesc(ShapeDesc& desc) const = 0;

    void* userData = nullptr;
};

class PlaneShape : public Shape {
public:
    PlaneShape* isPlane() override { return this; }
    virtual void setPlane(const Vec3& normal, float d) = 0;
};
class SphereShape : public Shape {
public:
    SphereShape* isSphere() override { return this; }
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
};
class BoxShape : public Shape {
public:
    BoxShape* isBox() override { return this; }
    virtual void setDimensions(const Vec3& halfExtents) = 0;
    virtual Vec3 getDimensions() const = 0;
};
class CapsuleShape : public Shape {
public:
    CapsuleShape* isCapsule() override { return this; }
    virtual void setDimensions(float radius, float height) = 0;
    virtual float getRadius() const = 0;
    virtual float getHeight() const = 0;
};
class ConvexShape : public Shape {
public:
    ConvexShape* isConvexMesh() override { return this; }
    virtual ConvexMesh& getConvexMesh() = 0;
};
class TriangleMeshShape : public Shape {
public:
    TriangleMeshShape* isTriangleMesh() override { return this; }
    virtual TriangleMesh& getTriangleMesh() = 0;
};

class Actor {
public:
    virtual ~Actor() = default;
    virtual Scene& getScene() = 0;

    virtual void setName(const std::string& name) = 0;
    virtual const std::string& getName() const = 0;
    virtual void setGroup(uint16_t group) = 0; // actor group
    virtual uint16_t getGroup() const = 0;
    virtual void setDominanceGroup(uint16_t group) = 0;
    virtual uint16_t getDominanceGroup() const = 0;
    virtual void raiseActorFlag(uint32_t flag) = 0;
    virtual void clearActorFlag(uint32_t flag) = 0;
    virtual bool readActorFlag(uint32_t flag) const = 0;

    virtual bool isDynamic() const = 0; // has a body (dynamic or kinematic)

    // Poses. For kinematic actors, setGlobal* teleports and moveGlobal* moves through the next step.
    virtual void setGlobalPose(const Mat34& pose) = 0;
    virtual void setGlobalPosition(const Vec3& pos) = 0;
    virtual void setGlobalOrientation(const Mat33& rot) = 0;
    virtual void setGlobalOrientationQuat(const Quat& q) = 0;
    virtual Mat34 getGlobalPose() const = 0;
    virtual Vec3 getGlobalPosition() const = 0;
    virtual Mat33 getGlobalOrientation() const = 0;
    virtual Quat getGlobalOrientationQuat() const = 0;
    virtual void moveGlobalPose(const Mat34& pose) = 0;
    virtual void moveGlobalPosition(const Vec3& pos) = 0;
    virtual void moveGlobalOrientation(const Mat33& rot) = 0;

    // Shapes. createShape on a dynamic actor keeps its mass (call updateMassFromShapes).
    virtual Shape* createShape(const ShapeDesc& desc) = 0; // null on failure
    virtual void releaseShape(Shape& shape) = 0;
    virtual uint32_t getNbShapes() const = 0;
    virtual Shape* const* getShapes() const = 0;

    // Mass. The body functions do nothing on a static actor (and read 0).
    virtual void setCMassOffsetLocalPose(const Mat34& pose) = 0;
    virtual void setCMassOffsetLocalPosition(const Vec3& pos) = 0;
    virtual void setCMassOffsetGlobalPosition(const Vec3& pos) = 0;
    virtual void setCMassGlobalPosition(const Vec3& pos) = 0;
    virtual Mat34 getCMassLocalPose() const = 0;
    virtual Vec3 getCMassLocalPosition() const = 0;
    virtual Mat34 getCMassGlobalPose() const = 0;
    virtual Vec3 getCMassGlobalPosition() const = 0;
    virtual void setMass(float mass) = 0;
    virtual float getMass() const = 0;
    virtual void setMassSpaceInertiaTensor(const Vec3& m) = 0;
    virtual Vec3 getMassSpaceInertiaTensor() const = 0;
    // From the shapes' densities (or the total mass when totalMass > 0). False for a static actor.
    virtual bool updateMassFromShapes(float density, float totalMass) = 0;

    // Damping and velocities.
    virtual void setLinearDamping(float d) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float d) = 0;
    virtual float getAngularDamping() const = 0;
    virtual void setLinearVelocity(const Vec3& v) = 0;
    virtual void setAngularVelocity(const Vec3& v) = 0;
    virtual Vec3 getLinearVelocity() const = 0;
    virtual Vec3 getAngularVelocity() const = 0;
    virtual void setMaxAngularVelocity(float w) = 0;
    virtual float getMaxAngularVelocity() const = 0;
    virtual void setCCDMotionThreshold(float t) = 0;
    virtual float getCCDMotionThreshold() const = 0;
    virtual void setLinearMomentum(const Vec3& m) = 0;
    virtual void setAngularMomentum(const Vec3& m) = 0;
    virtual Vec3 getLinearMomentum() const = 0;
    virtual Vec3 getAngularMomentum() const = 0;
    virtual Vec3 getPointVelocity(const Vec3& worldPoint) const = 0;
    virtual Vec3 getLocalPointVelocity(const Vec3& localPoint) const = 0;
    virtual float computeKineticEnergy() const = 0;

    // Forces; "Local" means given in the actor's frame. Forces apply during the next step.
    virtual void addForceAtPos(
        const Vec3& force, const Vec3& pos, ForceMode mode = ForceMode::Force, bool wakeup = true)
        = 0;
    virtual void addForceAtLocalPos(
        const Vec3& force, const Vec3& pos, ForceMode mode = ForceMode::Force, bool wakeup = true)
        = 0;
    virtual void addLocalForceAtPos(
        const Vec3& force, const Vec3& pos, ForceMode mode = ForceMode::Force, bool wakeup = true)
        = 0;
    virtual void addLocalForceAtLocalPos(
        const Vec3& force, const Vec3& pos, ForceMode mode = ForceMode::Force, bool wakeup = true)
        = 0;
    virtual void addForce(const Vec3& force, ForceMode mode = ForceMode::Force, bool wakeup = true) = 0;
    virtual void addLocalForce(const Vec3& force, ForceMode mode = ForceMode::Force, bool wakeup = true) = 0;
    virtual void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force, bool wakeup = true) = 0;
    virtual void addLocalTorque(const Vec3& torque, ForceMode mode = ForceMode::Force, bool wakeup = true) = 0;

    // Body flags (kinematic, gravity, frozen axes, ...).
    virtual void raiseBodyFlag(uint32_t flag) = 0;
    virtual void clearBodyFlag(uint32_t flag) = 0;
    virtual bool readBodyFlag(uint32_t flag) const = 0;

    // Sleep.
    virtual bool isSleeping() const = 0;
    virtual bool isGroupSleeping() const = 0;
    virtual void wakeUp(float wakeCounterValue = 0.4f) = 0;
    virtual void putToSleep() = 0;
    virtual void setSleepLinearVelocity(float threshold) = 0;
    virtual float getSleepLinearVelocity() const = 0;
    virtual void setSleepAngularVelocity(float threshold) = 0;
    virtual float getSleepAngularVelocity() const = 0;
    virtual void setSleepEnergyThreshold(float threshold) = 0;
    virtual float getSleepEnergyThreshold() const = 0;
    virtual void setSolverIterationCount(uint32_t n) = 0;
    virtual uint32_t getSolverIterationCount() const = 0;

    // The body's current values; false for a static actor.
    virtual bool saveBodyToDesc(BodyDesc& desc) const = 0;

    // Sweeps every shape of the actor along motion; hits go to `hits` (up to maxHits). Returns the count.
    virtual uint32_t linearSweep(const Vec3& motion, uint32_t flags, void* userData, uint32_t maxHits,
        SweepQueryHit* hits, uint32_t activeGroups = 0xFFFFFFFFu)
        = 0;

    void* userData = nullptr;
};

class Joint {
public:
    virtual ~Joint() = default;
    virtual JointType getType() const = 0;
    virtual Scene& getScene() = 0;
    virtual void getActors(Actor** actor1, Actor** actor2) = 0;
    virtual JointState getState() const = 0;
    virtual void setBreakable(float maxForce, float maxTorque) = 0;
    virtual void getBreakable(float& maxForce, float& maxTorque) const = 0;
    virtual void setGlobalAnchor(const Vec3& anchor) = 0;
    virtual void setGlobalAxis(const Vec3& axis) = 0;
    virtual Vec3 getGlobalAnchor() const = 0;
    virtual Vec3 getGlobalAxis() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual const std::string& getName() const = 0;
    // The joint's descriptor, with anchors and axes of its current set-up. Never null.
    virtual std::unique_ptr<JointDesc> saveToDesc() const = 0;

    // Revolute joints only (0 / nothing for others).
    virtual float getRevoluteAngle() const = 0;
    virtual float getRevoluteVelocity() const = 0;
    virtual void setRevoluteMotor(const MotorDesc& motor) = 0;
    virtual void setRevoluteLimits(const JointLimitPairDesc& limits) = 0;
    virtual void setRevoluteFlags(uint32_t flags) = 0;

    void* userData = nullptr;
};

// A cooked or directly built triangle mesh, shared by the shapes that use it.
class TriangleMesh {
public:
    virtual ~TriangleMesh() = default;
    virtual uint32_t getNbVertices() const = 0;
    virtual uint32_t getNbTriangles() const = 0;
    virtual uint32_t getReferenceCount() const = 0;
    virtual uint16_t getTriangleMaterial(uint32_t triangleIndex) const = 0; // 0xFFFF out of range or none
    virtual void saveToDesc(std::vector<Vec3>& points, std::vector<uint32_t>& triangles,
        std::vector<uint16_t>& materials, uint32_t& flags) const = 0;
};

class ConvexMesh {
public:
    virtual ~ConvexMesh() = default;
    virtual uint32_t getReferenceCount() const = 0;
    virtual const std::vector<Vec3>& getPoints() const = 0;
};

class CcdSkeleton {
public:
    virtual ~CcdSkeleton() = default;
    virtual uint32_t getReferenceCount() const = 0;
    virtual Bounds3 getLocalBounds() const = 0;
};

// Debug geometry of the last visualised step (debug renderable).
struct DebugPoint {
    Vec3 p;
    uint32_t color;
};
struct DebugLine {
    Vec3 p0, p1;
    uint32_t color;
};
struct DebugTriangle {
    Vec3 p0, p1, p2;
    uint32_t color;
};
struct DebugRenderable {
    std::vector<DebugPoint> points;
    std::vector<DebugLine> lines;
    std::vector<DebugTriangle> triangles;
    uint32_t getNbPoints() const { return uint32_t(points.size()); }
    uint32_t getNbLines() const { return uint32_t(lines.size()); }
    uint32_t getNbTriangles() const { return uint32_t(triangles.size()); }
};

class Scene {
public:
    virtual ~Scene() = default;
    virtual PhysicsSdk& getPhysicsSDK() = 0;

    // Objects. Every create answers null on an invalid descriptor (reported to the output stream).
    virtual Actor* createActor(const ActorDesc& desc) = 0;
    virtual void releaseActor(Actor& actor) = 0; // also releases its joints
    virtual uint32_t getNbActors() const = 0;
    virtual Actor* const* getActors() const = 0; // in creation order
    virtual Joint* createJoint(const JointDesc& desc) = 0;
    virtual void releaseJoint(Joint& joint) = 0;
    virtual uint32_t getNbJoints() const = 0;
    virtual void resetJointIterator() = 0;
    virtual Joint* getNextJoint() = 0; // null after the last
    virtual Material* createMaterial(const MaterialDesc& desc) = 0;
    virtual void releaseMaterial(Material& material) = 0; // material 0 cannot be released
    virtual uint32_t getNbMaterials() const = 0;
    virtual uint16_t getHighestMaterialIndex() const = 0;
    virtual Material* getMaterialFromIndex(uint16_t index) = 0; // null when unused

    // Gravity and timing.
    virtual void setGravity(const Vec3& g) = 0;
    virtual Vec3 getGravity() const = 0;
    virtual void setTiming(float maxTimestep, uint32_t maxIter, TimeStepMethod method) = 0;
    virtual void getTiming(
        float& maxTimestep, uint32_t& maxIter, TimeStepMethod& method, uint32_t* numSubSteps = nullptr) const = 0;

    // Stepping: simulate starts a step, fetchResults finishes it and runs the callbacks.
    virtual void simulate(float elapsedTime) = 0;
    virtual bool checkResults(uint32_t status, bool block) = 0;
    virtual bool fetchResults(uint32_t status, bool block) = 0;
    virtual void flushStream() = 0;
    virtual uint32_t getFlags() const = 0; // SceneFlag of the descriptor (kept; the step is always synchronous)

    // Filtering.
    virtual void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const = 0;
    virtual void setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) = 0;
    virtual uint32_t getActorGroupPairFlags(uint16_t group1, uint16_t group2) const = 0;
    virtual void setActorPairFlags(Actor& a, Actor& b, uint32_t flags) = 0;
    virtual uint32_t getActorPairFlags(Actor& a, Actor& b) const = 0;
    virtual void setShapePairFlags(Shape& a, Shape& b, uint32_t flags) = 0;
    virtual uint32_t getShapePairFlags(Shape& a, Shape& b) const = 0;
    virtual void setDominanceGroupPair(uint16_t group1, uint16_t group2, float dominance0, float dominance1) = 0;

    // Callbacks.
    virtual void setUserContactReport(UserContactReport* report) = 0;
    virtual UserContactReport* getUserContactReport() const = 0;
    virtual void setUserTriggerReport(UserTriggerReport* report) = 0;
    virtual UserTriggerReport* getUserTriggerReport() const = 0;
    virtual void setUserContactModify(UserContactModify* modify) = 0;
    virtual UserContactModify* getUserContactModify() const = 0;

    // Ray casts. groups: bit n = collision group n. Shapes with kShapeDisableRaycasting are skipped.
    virtual Shape* raycastClosestShape(const Ray& worldRay, ShapesType shapesType, RaycastHit& hit,
        uint32_t groups = 0xFFFFFFFFu, float maxDist = kMaxReal, uint32_t hintFlags = 0xFFFFFFFFu) const = 0;
    virtual bool raycastAnyShape(
        const Ray& worldRay, ShapesType shapesType, uint32_t groups = 0xFFFFFFFFu, float maxDist = kMaxReal) const = 0;
    // Every hit, nearest first; returns the number of hits reported.
    virtual uint32_t raycastAllShapes(const Ray& worldRay, UserRaycastReport& report, ShapesType shapesType,
        uint32_t groups = 0xFFFFFFFFu, float maxDist = kMaxReal) const = 0;

    // Overlaps: the shapes that touch the volume (up to nbShapes written into shapes); returns the total found.
    virtual uint32_t overlapSphereShapes(const Sphere& sphere, ShapesType shapesType, uint32_t nbShapes, Shape** shapes,
        uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual uint32_t overlapOBBShapes(const Box& box, ShapesType shapesType, uint32_t nbShapes, Shape** shapes,
        uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual uint32_t overlapCapsuleShapes(const Capsule& capsule, ShapesType shapesType, uint32_t nbShapes,
        Shape** shapes, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual bool checkOverlapSphere(
        const Sphere& sphere, ShapesType shapesType = kAllShapes, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual bool checkOverlapOBB(
        const Box& box, ShapesType shapesType = kAllShapes, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual bool checkOverlapCapsule(
        const Capsule& capsule, ShapesType shapesType = kAllShapes, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;

    // Linear sweeps (flags: SweepFlag). Hits sorted by t; without kSweepAllHits only the nearest.
    virtual uint32_t linearCapsuleSweep(const Capsule& capsule, const Vec3& motion, uint32_t flags, void* userData,
        uint32_t nbHits, SweepQueryHit* hits, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;
    virtual uint32_t linearOBBSweep(const Box& box, const Vec3& motion, uint32_t flags, void* userData, uint32_t nbHits,
        SweepQueryHit* hits, uint32_t activeGroups = 0xFFFFFFFFu) const = 0;

    // Statistics and debug geometry (filled by fetchResults when the visualisation scale is above 0).
    virtual void getStats(SceneStats& stats) const = 0;
    virtual const DebugRenderable* getDebugRenderable() = 0;

    void* userData = nullptr;
};

class PhysicsSdk {
public:
    virtual ~PhysicsSdk() = default;

    virtual bool setParameter(Parameter p, float value) = 0;
    virtual float getParameter(Parameter p) const = 0;

    virtual Scene* createScene(const SceneDesc& desc) = 0; // null on an invalid descriptor
    virtual void releaseScene(Scene& scene) = 0;
    virtual uint32_t getNbScenes() const = 0;
    virtual Scene* getScene(uint32_t i) = 0;

    // Triangle meshes: from cooked bytes (cookTriangleMesh) or straight from a descriptor.
    virtual TriangleMesh* createTriangleMesh(const Stream& cooked) = 0;
    virtual TriangleMesh* createTriangleMesh(const TriangleMeshDesc& desc) = 0;
    virtual void releaseTriangleMesh(TriangleMesh& mesh) = 0;
    virtual uint32_t getNbTriangleMeshes() const = 0;
    virtual ConvexMesh* createConvexMesh(const ConvexMeshDesc& desc) = 0;
    virtual void releaseConvexMesh(ConvexMesh& mesh) = 0;
    virtual CcdSkeleton* createCCDSkeleton(const SimpleTriangleMesh& mesh) = 0;
    virtual void releaseCCDSkeleton(CcdSkeleton& skeleton) = 0;

    virtual OutputStream* getOutputStream() const = 0;
    virtual void release() = 0; // the same as deleting it
};

// Version word the game passes: 2.7.2.
constexpr uint32_t kSdkVersion = 0x02070200;

struct SdkDesc {
    uint32_t hwPageSize = 65536;
    uint32_t hwPageMax = 256;
    uint32_t hwConvexMax = 2048;
    uint32_t flags = 0;
    uint32_t hwMaxNxScenes = 0;
};

enum class SdkCreateError : int {
    NoError = 0,
    PhysXNotFound = 1,
    WrongVersion = 2,
    DescriptorInvalid = 3,
    ConnectionError = 4,
    ResetError = 5,
    InUse = 6,
};

// Creates the SDK; null (and the error code) for a version other than kSdkVersion's major.minor.
PhysicsSdk* CreatePhysicsSdk(uint32_t sdkVersion, OutputStream* outputStream, const SdkDesc& desc = SdkDesc {},
    SdkCreateError* errorCode = nullptr);

// Cooking: opens and closes the cooker (reference counted), cooks a triangle mesh into `stream`.
bool InitCooking(OutputStream* outputStream = nullptr);
void CloseCooking();
bool CookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream);

// Utility functions.
bool SegmentOBBIntersect(const Vec3& p0, const Vec3& p1, const Vec3& center, const Vec3& extents, const Mat33& rot);
bool BoxBoxIntersect(const Vec3& extents0, const Vec3& center0, const Mat33& rot0, const Vec3& extents1,
    const Vec3& center1, const Mat33& rot1, bool fullTest);
// Crossings of a segment (origin + t * dir, t in 0..1) with a capsule: number of crossings (0..2) and their t.
int SegmentCapsuleIntersect(const Vec3& origin, const Vec3& dir, const Capsule& capsule, float t[2]);

} // namespace phys
