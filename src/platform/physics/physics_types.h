// Plain value types and flag values of the physics stand-in. Units are metres, kilograms and seconds.
// Rotations follow the column-vector convention: a rotated vector is M * v; row i of a matrix is its i-th row.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace phys {

// Supplies the small math and flag vocabulary that physics_util.cpp and scene_collection.cpp build
// on. Data moves through it by value: a vector goes through a matrix or quaternion to be rotated,
// and a pose applies its matrix first and its translation second. The default values are chosen so
// that an untouched object is neutral: vectors are zero, rotations are the identity, bounds are
// empty. The inverse operations transpose instead of inverting, so they hold only while a pose
// carries a pure rotation. The enumerators have fixed numbers because scene collections write
// flags and modes to disk as plain integers.
constexpr float kMaxReal = std::numeric_limits<float>::max();

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float ax, float ay, float az)
        : x(ax)
        , y(ay)
        , z(az)
    { }

    // There is no range check: 0 gives x, 1 gives y, and whatever else is passed gives z. The
    // reference form lets loops over the axes write to a component by number.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vec3 operator+(const Vec3& o) const { return { x + o.x, y + o.y, z + o.z }; }
    constexpr Vec3 operator-(const Vec3& o) const { return { x - o.x, y - o.y, z - o.z }; }
    constexpr Vec3 operator-() const { return { -x, -y, -z }; }
    constexpr Vec3 operator*(float s) const { return { x * s, y * s, z * s }; }
    constexpr Vec3 operator/(float s) const { return { x / s, y / s, z / s }; }
    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // The comparison is exact, without a tolerance, so two results that differ in the last bit are
    // unequal. A vector holding a NaN is unequal even to itself.
    constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vec3& o) const { return !(*this == o); }

    constexpr float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    // The order of the operands sets the sign: (1,0,0) cross (0,1,0) gives (0,0,1), and swapping
    // them gives (0,0,-1). Parallel vectors give zero, which BoxBoxIntersect has to filter out
    // before it uses the result as an axis.
    constexpr Vec3 cross(const Vec3& o) const { return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x }; }
    float magnitude() const { return std::sqrt(dot(*this)); }
    // Avoids the square root, so a limit compared with it must be squared too: a length limit of 5
    // becomes 25.
    constexpr float magnitudeSquared() const { return dot(*this); }
    // Normalises in place and returns the former length; a zero vector stays zero.
    float normalize()
    {
        float m = magnitude();
        // Keeps the division away from a zero length. For (3,0,4) m is 5, the vector becomes
        // (0.6,0,0.8) and 5 is returned. A NaN length also fails this test and leaves the
        // components untouched.
        if (m > 0) {
            x /= m;
            y /= m;
            z /= m;
        }
        return m;
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
};

inline Vec3 operator*(float s, const Vec3& v)
{
    return v * s;
}

// The real part w comes last, in the constructor as well as in saved text. The default (0,0,0,1)
// is the identity rotation.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw)
        : x(ax)
        , y(ay)
        , z(az)
        , w(aw)
    { }
    static Quat fromAngleAxis(float radians, const Vec3& axis); // axis need not be unit length
    Vec3 rotate(const Vec3& v) const;
    Quat operator*(const Quat& o) const;
    // Equals the inverse rotation only for a unit quaternion; for another length the result would
    // also need dividing by the squared length.
    Quat conjugate() const { return { -x, -y, -z, w }; }
};

// The first index is the row and the second the column. The default is the identity, not zero, so
// an empty initialiser such as Mat33 {} already means no rotation.
struct Mat33 {
    float m[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

    static Mat33 identity() { return {}; }
    // Needed as a separate function because default construction yields the identity.
    static Mat33 zero();
    static Mat33 rotX(float radians);
    static Mat33 rotY(float radians);
    static Mat33 rotZ(float radians);
    static Mat33 fromQuat(const Quat& q);
    // From nine values row by row (the layout of the saved files).
    static Mat33 fromRowMajor(const float v[9]);
    void getRowMajor(float v[9]) const;

    Vec3 getRow(int i) const { return { m[i][0], m[i][1], m[i][2] }; }
    // For a rotation, column i is the image of the i-th local axis. BoxBoxIntersect reads the box
    // axes this way, and taking rows instead would use the inverse rotation.
    Vec3 getColumn(int i) const { return { m[0][i], m[1][i], m[2][i] }; }
    void setRow(int i, const Vec3& v)
    {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
    }
    void setColumn(int i, const Vec3& v)
    {
        m[0][i] = v.x;
        m[1][i] = v.y;
        m[2][i] = v.z;
    }

    Vec3 operator*(const Vec3& v) const;
    Mat33 operator*(const Mat33& o) const;
    Mat33 transposed() const;
    Quat toQuat() const; // for a pure rotation
    bool isFinite() const;
    bool operator==(const Mat33& o) const;
};

// A pose: rotation M, then translation t.
struct Mat34 {
    // Must be a pure rotation for inverseTransform and inverseRT to be right, since both use the
    // transpose as the inverse. Scale or shear would break them without any error.
    Mat33 M;
    Vec3 t;

    constexpr Mat34() = default;
    Mat34(const Mat33& rot, const Vec3& pos)
        : M(rot)
        , t(pos)
    { }
    static Mat34 identity() { return {}; }
    static Mat34 fromPosition(const Vec3& pos) { return { Mat33 {}, pos }; }

    Vec3 transform(const Vec3& v) const { return M * v + t; }
    Vec3 rotate(const Vec3& v) const { return M * v; }
    // Undoes transform in reverse order: the translation is taken off first, then the rotation is
    // undone.
    Vec3 inverseTransform(const Vec3& v) const { return M.transposed() * (v - t); }
    // The right operand acts first, so (A * B).transform(v) equals A.transform(B.transform(v)).
    // The translation of o is therefore rotated by M before t is added.
    Mat34 operator*(const Mat34& o) const { return { M * o.M, M * o.t + t }; }
    Mat34 inverseRT() const
    {
        Mat33 r = M.transposed();
        // The negated translation must be turned into the rotated frame. With a quarter turn about
        // z and t = (1,0,0), the inverse translation is (0,1,0), which brings the point (1,0,0)
        // back to the origin.
        return { r, r * -t };
    }
    bool isFinite() const { return M.isFinite() && t.isFinite(); }
};

// Starts inverted, with min at the largest float and max at its negative, so the first point that
// is included can replace both ends without a special case.
struct Bounds3 {
    Vec3 min { kMaxReal, kMaxReal, kMaxReal };
    Vec3 max { -kMaxReal, -kMaxReal, -kMaxReal };

    // One inverted axis is enough to make the bounds empty. A single point, where min equals max,
    // is not empty.
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void include(const Vec3& p);
    void combine(const Bounds3& b);
    bool intersects(const Bounds3& b) const;
    Vec3 center() const { return (min + max) * 0.5f; }
    // Gives half sizes, not full ones: min.x = 2 and max.x = 6 yield 2. It needs bounds that are
    // not empty, as inverted ones produce negative values.
    Vec3 extents() const { return (max - min) * 0.5f; }
};

struct Ray {
    Vec3 orig;
    Vec3 dir; // unit length for correct distances
};

struct Segment {
    Vec3 p0, p1;
};

// The surface is the set of points at distance radius from the segment. When p0 equals p1 it is a
// sphere, a case that SegmentCapsuleIntersect handles separately.
struct Capsule {
    Segment segment;
    float radius = 0;
};

struct Sphere {
    Vec3 center;
    float radius = 0;
};

// An oriented box: centre, half extents along the box axes, rotation.
struct Box {
    Vec3 center;
    Vec3 extents;
    Mat33 rot;
};

// ---- Constant values. Where the game passes a number, the value here is that number. ----

// Force modes of addForce and friends.
enum class ForceMode : int {
    // The numbers are part of the interface with the game, so new modes must not shift the
    // existing ones.
    Force = 0,
    Impulse = 1,
    VelocityChange = 2,
    SmoothImpulse = 3,
    SmoothVelocityChange = 4,
    Acceleration = 5,
};

// Body flags (readBodyFlag / raiseBodyFlag / clearBodyFlag).
enum BodyFlag : uint32_t {
    kBodyDisableGravity = 1u << 0,
    kBodyFrozenPosX = 1u << 1,
    kBodyFrozenPosY = 1u << 2,
    kBodyFrozenPosZ = 1u << 3,
    kBodyFrozenRotX = 1u << 4,
    kBodyFrozenRotY = 1u << 5,
    kBodyFrozenRotZ = 1u << 6,
    // The groups are unions of single-axis bits: 2 + 4 + 8 = 14 for position and 16 + 32 + 64 =
    // 112 for rotation. A plain nonzero test on a group is true when just one axis is frozen;
    // compare with the whole mask to test for all three.
    kBodyFrozenPos = kBodyFrozenPosX | kBodyFrozenPosY | kBodyFrozenPosZ,
    kBodyFrozenRot = kBodyFrozenRotX | kBodyFrozenRotY | kBodyFrozenRotZ,
    kBodyFrozen = kBodyFrozenPos | kBodyFrozenRot, // 126
    kBodyKinematic = 1u << 7, // 128
    kBodyVisualization = 1u << 8,
    kBodyFilterSleepVelocity = 1u << 10,
    kBodyEnergySleepTest = 1u << 11, // 0x800
};
constexpr uint32_t kBodyDefaultFlags = kBodyVisualization | kBodyEnergySleepTest; // 0x900

// Actor flags (raiseActorFlag / clearActorFlag / readActorFlag).
enum ActorFlag : uint32_t {
    // AddActor copies these flags bit by bit from its own list. A flag added here must be added
    // there as well, or collections will lose it.
    kActorDisableCollision = 1u << 0,
    kActorDisableResponse = 1u << 1,
    kActorLockCenterOfMass = 1u << 2,
    kActorFluidDisableCollision = 1u << 3,
    kActorContactModification = 1u << 4,
    kActorForceConeFriction = 1u << 5,
    kActorUserPairFiltering = 1u << 6,
};

// Shape flags (Shape::setFlag / getFlag, ShapeDesc::shapeFlags).
enum ShapeFlag : uint32_t {
    kTriggerOnEnter = 1u << 0,
    kTriggerOnLeave = 1u << 1,
    kTriggerOnStay = 1u << 2,
    // Testing a shape's flags against this mask with a nonzero result means that at least one of
    // the three events is wanted.
    kTriggerEnable = kTriggerOnEnter | kTriggerOnLeave | kTriggerOnStay, // 7
    kShapeVisualization = 1u << 3,
    kShapeDisableCollision = 1u << 4, // 0x10
    kShapeFeatureIndices = 1u << 5,
    kShapeDisableRaycasting = 1u << 6, // 0x40
    kShapePointContactForce = 1u << 7,
    kShapeFluidDrain = 1u << 8,
    kShapeFluidDisableCollision = 1u << 10,
    kShapeFluidTwoWay = 1u << 11,
    kShapeDisableResponse = 1u << 12, // 0x1000
    kShapeDynamicDynamicCcd = 1u << 13,
    kShapeDisableSceneQueries = 1u << 14,
};
// Trigger statuses handed to UserTriggerReport::onTrigger.
enum TriggerStatus : uint32_t {
    // Shares its bits with the trigger shape flags, so a status can be masked directly against
    // them: status 2 against flags 5 gives 0, meaning leave events were not requested.
    kTriggerEnter = kTriggerOnEnter, // 1
    kTriggerLeave = kTriggerOnLeave, // 2
    kTriggerStay = kTriggerOnStay, // 4
};

// Contact pair flags (setActorPairFlags / setActorGroupPairFlags) and contact report events.
enum ContactPairFlag : uint32_t {
    kIgnorePair = 1u << 0,
    kNotifyOnStartTouch = 1u << 1,
    kNotifyOnEndTouch = 1u << 2,
    kNotifyOnTouch = 1u << 3,
    kNotifyOnImpact = 1u << 4,
    kNotifyOnRoll = 1u << 5,
    kNotifyOnSlide = 1u << 6,
    kNotifyForces = 1u << 7,
    // Covers the notification bits only. kIgnorePair and kNotifyContactModification stay outside
    // and have to be set on their own.
    kNotifyAll = kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch | kNotifyOnImpact | kNotifyOnRoll
        | kNotifyOnSlide | kNotifyForces, // 254
    kNotifyContactModification = 1u << 16,
};

// Shape selection of the scene queries.
enum ShapesType : uint32_t {
    kStaticShapes = 1,
    kDynamicShapes = 2,
    // The union of the two bits above, 1 | 2, so the selection can be tested as a mask.
    kAllShapes = 3,
};

// Sweep flags of linearCapsuleSweep / linearOBBSweep / Actor::linearSweep.
enum SweepFlag : uint32_t {
    kSweepStatics = 1u << 0,
    kSweepDynamics = 1u << 1,
    kSweepAsync = 1u << 2,
    kSweepAllHits = 1u << 3, // dynamics | all hits = 10
};

// Wheel and Heightfield have no text name in scene_collection.cpp, so MakeShapeDesc returns null
// for them and AddActor leaves such shapes out.
enum class ShapeType : int {
    Plane = 0,
    Sphere = 1,
    Box = 2,
    Capsule = 3,
    Wheel = 4,
    Convex = 5,
    Mesh = 6,
    Heightfield = 7,
};

enum class TimeStepMethod : int {
    Fixed = 0,
    Variable = 1,
    Inherit = 2,
};

// Scene flags (SceneDesc::flags).
enum SceneFlag : uint32_t {
    kSceneDisableSse = 1u << 0,
    kSceneDisableCollisions = 1u << 1,
    kSceneSimulateSeparateThread = 1u << 2,
    kSceneEnableMultithread = 1u << 3,
    kSceneEnableActiveTransforms = 1u << 4,
    kSceneRestricted = 1u << 5,
    kSceneDisableSceneMutex = 1u << 6,
};
// The two bits are 4 + 64 = 68, which is 0x44.
constexpr uint32_t kSceneDefaultFlags = kSceneSimulateSeparateThread | kSceneDisableSceneMutex; // 0x44

// Simulation status bits of fetchResults / checkResults.
enum SimulationStatus : uint32_t {
    kRigidBodyFinished = 1u << 0,
    // Has every bit set, so it also contains kRigidBodyFinished; an equality test and a mask test
    // give different answers.
    kAllFinished = 0xFFFFFFFFu,
};

// Material combine modes; when the two materials of a contact disagree, the higher value wins.
enum class CombineMode : int {
    // The numeric order is the priority order, so it cannot be rearranged freely: Average (0)
    // against Multiply (2) gives Multiply. The numbers also go into saved materials.
    Average = 0,
    Min = 1,
    Multiply = 2,
    Max = 3,
};

enum MaterialFlag : uint32_t {
    kMaterialAnisotropic = 1u << 0,
    kMaterialDisableFriction = 1u << 4,
    kMaterialDisableStrongFriction = 1u << 5,
};

// Triangle mesh description flags and mesh shape flags.
enum MeshFlag : uint32_t {
    kMeshFlipNormals = 1u << 0,
    // Describes how the index array is laid out, not the mesh itself. InstantiateCollection clears
    // it because a collection holds 32-bit indices.
    kMesh16BitIndices = 1u << 1,
    kMeshHardwareMesh = 1u << 2,
};
// A separate set from MeshFlag although both start at bit 0: the value 1 flips normals there and
// selects smooth sphere collisions here. The two are saved on different elements.
enum MeshShapeFlag : uint32_t {
    kMeshSmoothSphereCollisions = 1u << 0,
    kMeshDoubleSided = 1u << 1,
};
// Capsule shape flag: the capsule is a swept shape (a wheel).
constexpr uint32_t kSweptShape = 1u << 0;

// Of these, Fixed, Spherical, Revolute, D6 and Distance have text names in scene_collection.cpp;
// AddJoint refuses the others.
enum class JointType : int {
    Prismatic = 0,
    Revolute = 1,
    Cylindrical = 2,
    Spherical = 3,
    PointOnLine = 4,
    PointInPlane = 5,
    Distance = 6,
    Pulley = 7,
    Fixed = 8,
    D6 = 9,
};

enum class JointState : int {
    Unbound = 0,
    Simulating = 1,
    Broken = 2,
};

enum JointFlag : uint32_t {
    kJointCollisionEnabled = 1u << 0,
    kJointVisualization = 1u << 1, // 2
};

enum class JointProjectionMode : int {
    None = 0,
    PointMinDist = 1,
    LinearMinDist = 2,
};

// JointFields saves the limit and spring values whatever these bits say, so a disabled limit keeps
// its numbers through a save and a load.
enum SphericalJointFlag : uint32_t {
    kSphericalTwistLimitEnabled = 1u << 0,
    kSphericalSwingLimitEnabled = 1u << 1,
    kSphericalTwistSpringEnabled = 1u << 2,
    kSphericalSwingSpringEnabled = 1u << 3,
    kSphericalJointSpringEnabled = 1u << 4,
};

enum RevoluteJointFlag : uint32_t {
    kRevoluteLimitEnabled = 1u << 0,
    kRevoluteMotorEnabled = 1u << 1,
    kRevoluteSpringEnabled = 1u << 2,
};

enum DistanceJointFlag : uint32_t {
    kDistanceMaxEnabled = 1u << 0,
    kDistanceMinEnabled = 1u << 1,
    kDistanceSpringEnabled = 1u << 2,
};

// Zero is Locked, so a zeroed value means no motion along that axis, not free motion.
enum class D6Motion : int {
    Locked = 0,
    Limited = 1,
    Free = 2,
};

// JointDriveDesc::driveType bits.
enum D6DriveType : uint32_t {
    kD6DrivePosition = 1u << 0,
    kD6DriveVelocity = 1u << 1,
};

enum D6JointFlag : uint32_t {
    kD6SlerpDrive = 1u << 0,
    kD6GearEnabled = 1u << 1,
};

// Contact-modification change flags (UserContactModify::onContactConstraint).
enum ContactChangeFlag : uint32_t {
    kContactChangeMinImpulse = 1u << 0,
    kContactChangeMaxImpulse = 1u << 1,
    kContactChangeError = 1u << 2,
    kContactChangeTarget = 1u << 3,
    kContactChangeLocalPosition0 = 1u << 4,
    kContactChangeLocalPosition1 = 1u << 5,
    kContactChangeLocalOrientation0 = 1u << 6,
    kContactChangeLocalOrientation1 = 1u << 7,
    kContactChangeStaticFriction0 = 1u << 8,
    kContactChangeStaticFriction1 = 1u << 9,
    kContactChangeDynamicFriction0 = 1u << 10,
    kContactChangeDynamicFriction1 = 1u << 11,
    kContactChangeRestitution = 1u << 12,
};

// Answers of OutputStream::reportAssertViolation.
enum class AssertResponse : int {
    Continue = 0,
    Ignore = 1,
    Breakpoint = 2,
};

// Error codes of OutputStream::reportError.
enum class ErrorCode : int {
    NoError = 0,
    InvalidParameter = 1,
    InvalidOperation = 2,
    OutOfMemory = 3,
    InternalError = 4,
    Assertion = 5,
    DebugInfo = 6,
    DebugWarning = 7,
};

// SDK parameters (PhysicsSdk::setParameter / getParameter).
enum class Parameter : int {
    // The values follow from position, starting at 0, so inserting a name in the middle renumbers
    // all that follow.
    PenaltyForce,
    SkinWidth,
    DefaultSleepLinVelSquared,
    DefaultSleepAngVelSquared,
    BounceThreshold,
    DynFrictScaling,
    StaFrictScaling,
    MaxAngularVelocity,
    ContinuousCd,
    VisualizationScale,
    VisualizeWorldAxes,
    VisualizeBodyAxes,
    VisualizeBodyMassAxes,
    VisualizeBodyLinVelocity,
    VisualizeBodyAngVelocity,
    VisualizeBodyJointGroups,
    VisualizeJointLocalAxes,
    VisualizeJointWorldAxes,
    VisualizeJointLimits,
    VisualizeContactPoint,
    VisualizeContactNormal,
    VisualizeContactError,
    VisualizeContactForce,
    VisualizeActorAxes,
    VisualizeCollisionAabbs,
    VisualizeCollisionShapes,
    VisualizeCollisionAxes,
    VisualizeCollisionCompounds,
    VisualizeCollisionVNormals,
    VisualizeCollisionFNormals,
    VisualizeCollisionEdges,
    VisualizeCollisionSpheres,
    VisualizeCollisionStatic,
    VisualizeCollisionDynamic,
    VisualizeCollisionFree,
    VisualizeCollisionCcd,
    VisualizeCollisionSkeletons,
    AdaptiveForce,
    CollVetoJointed,
    TriggerTriggerCallback,
    SelectHwAlgo,
    CcdEpsilon,
    SolverConvergenceThreshold,
    BboxNoiseLevel,
    ImplicitSweepCacheSize,
    DefaultSleepEnergy,
    // Must stay last: its value, 46, is the number of parameters before it.
    Count,
};

// Scene statistics (Scene::getStats).
struct SceneStats {
    int numContacts = 0;
    int maxContacts = 0;
    int numPairs = 0;
    int maxPairs = 0;
    int numDynamicActorsInAwakeGroups = 0;
    int maxDynamicActorsInAwakeGroups = 0;
    int numAxisConstraints = 0;
    int maxAxisConstraints = 0;
    int numSolverBodies = 0;
    int maxSolverBodies = 0;
    int numActors = 0;
    int maxActors = 0;
    int numDynamicActors = 0;
    int maxDynamicActors = 0;
    int numStaticShapes = 0;
    int maxStaticShapes = 0;
    int numDynamicShapes = 0;
    int maxDynamicShapes = 0;
    int numJoints = 0;
    int maxJoints = 0;
};

} // namespace phys
