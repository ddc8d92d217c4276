// Shapes: the Bullet shape of each type, local and world poses, flags, groups, bounds, single-shape ray casts.
#include "platform/physics/physics_private.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <LinearMath/btConvexHullComputer.h>

namespace phys {

namespace {

// Wraps a Bullet collision shape for the type named in a ShapeDesc and answers pose, flag, bounds
// and ray queries about it. CreateShape picks the concrete class, which builds or borrows the
// Bullet shape and hands it to a ShapeCore, where the shared state lives. Setters change that
// state first and notify the owning actor last: filter updates for group and flags, moveShape for
// poses, rebuildShapes for geometry. CoreOf leads from a public Shape back to its core, and
// ShapeVolume uses the core to derive a volume from the current dimensions.
constexpr float kPi = 3.14159265358979f;
constexpr float kHullMargin = 0.004f;

// Implements every Shape function on top of a ShapeCore; Base is the public typed shape.
class ShapeCoreHolder {
public:
    // Non-template base, so that CoreOf can reach the core without knowing which Base the ShapeT
    // was built on.
    virtual ~ShapeCoreHolder() = default;
    // Points at the m_coreStore inside the same object, so it is not owned and lives exactly as
    // long as the shape.
    ShapeCore* m_core = nullptr;
};

template <class Base> class ShapeT : public Base, public ShapeCoreHolder {
public:
    // Pass either a borrowed Bullet shape or an owned one. ShapeCore uses the owned one when it is
    // set and keeps the borrowed pointer otherwise.
    ShapeT(ActorImpl& actor, const ShapeDesc& desc, btCollisionShape* shape, std::unique_ptr<btCollisionShape> owned)
        : m_coreStore(actor, desc, shape, std::move(owned))
    {
        m_core = &m_coreStore;
        // fillDesc and ShapeVolume go through this back pointer to reach userData and the typed
        // getters.
        m_coreStore.m_self = this;
        this->userData = desc.userData;
    }

    ShapeType getType() const override { return c().m_type; }
    Actor& getActor() override { return c().m_actor; }
    const Actor& getActor() const override { return c().m_actor; }

    void setGroup(uint16_t group) override
    {
        // Valid groups are 0 to 31. A call with 32 is reported and leaves the old group in place.
        if (group >= 32) {
            ReportError(c().m_actor.scene().sdk(), ErrorCode::InvalidParameter,
                "Shape::setGroup: group %u out of range", unsigned(group));
            return;
        }
        c().m_group = group;
        c().m_actor.updateFilterInfo();
    }
    uint16_t getGroup() const override { return c().m_group; }
    void setFlag(uint32_t flag, bool value) override
    {
        // The argument may combine several bits. With flags 0101, clearing 0100 gives 0001, and
        // clearing it again changes nothing, so the filter update is skipped.
        uint32_t old = c().m_flags;
        c().m_flags = value ? (old | flag) : (old & ~flag);
        if (old != c().m_flags)
            c().m_actor.updateFilterInfo();
    }
    bool getFlag(uint32_t flag) const override { return (c().m_flags & flag) != 0; }
    uint32_t getFlags() const override { return c().m_flags; }
    void setMaterial(uint16_t m) override { c().m_material = m; }
    uint16_t getMaterial() const override { return c().m_material; }
    void setName(const std::string& name) override { c().m_name = name; }
    const std::string& getName() const override { return c().m_name; }
    void setCCDSkeleton(CcdSkeleton* skeleton) override
    {
        // Moves this shape's reference from the old skeleton to the new one. Either may be null,
        // and setting the same skeleton again leaves its count as it was.
        if (auto* old = static_cast<CcdSkeletonImpl*>(c().m_ccd))
            --old->m_refs;
        c().m_ccd = skeleton;
        if (auto* s = static_cast<CcdSkeletonImpl*>(skeleton))
            ++s->m_refs;
        // Hands the actor its own threshold back, which keeps the value but runs the actor's
        // setter again now that the skeleton has changed.
        c().m_actor.setCCDMotionThreshold(c().m_actor.getCCDMotionThreshold());
    }
    CcdSkeleton* getCCDSkeleton() const override { return c().m_ccd; }
    void setSkinWidth(float w) override { c().m_skinWidth = w; }
    float getSkinWidth() const override
    {
        // A negative width means "not set" and reads the SDK parameter on each call, so later
        // changes to that parameter show up here. Zero counts as a real width.
        return c().m_skinWidth >= 0 ? c().m_skinWidth : c().m_actor.scene().sdk().getParameter(Parameter::SkinWidth);
    }

    void setLocalPose(const Mat34& pose) override
    {
        // The other pose setters end up here, so this one test keeps non-finite values out and
        // spares the actor a move when the pose is exactly the same.
        if (!pose.isFinite() || (pose.t == c().m_localPose.t && pose.M == c().m_localPose.M))
            return;
        c().m_localPose = pose;
        c().m_actor.moveShape(c().m_index);
    }
    void setLocalPosition(const Vec3& pos) override { setLocalPose({ c().m_localPose.M, pos }); }
    void setLocalOrientation(const Mat33& rot) override { setLocalPose({ rot, c().m_localPose.t }); }
    Mat34 getLocalPose() const override { return c().m_localPose; }
    Vec3 getLocalPosition() const override { return c().m_localPose.t; }
    Mat33 getLocalOrientation() const override { return c().m_localPose.M; }
    // Inverts getGlobalPose, which is actor pose times local pose. For an unrotated actor at x =
    // 10, a global x of 12 is stored as a local x of 2.
    void setGlobalPose(const Mat34& pose) override { setLocalPose(c().m_actor.getGlobalPose().inverseRT() * pose); }
    void setGlobalPosition(const Vec3& pos) override { setGlobalPose({ getGlobalOrientation(), pos }); }
    void setGlobalOrientation(const Mat33& rot) override { setGlobalPose({ rot, getGlobalPosition() }); }
    Mat34 getGlobalPose() const override { return c().m_actor.getGlobalPose() * c().m_localPose; }
    Vec3 getGlobalPosition() const override { return getGlobalPose().t; }
    Mat33 getGlobalOrientation() const override { return getGlobalPose().M; }

    void getWorldBounds(Bounds3& dest) const override
    {
        btVector3 mn, mx;
        if (c().m_type == ShapeType::Plane) {
            // A plane has no finite extent, so its bounds are the largest representable box and
            // Bullet is not asked.
            dest.min = { -kMaxReal, -kMaxReal, -kMaxReal };
            dest.max = { kMaxReal, kMaxReal, kMaxReal };
            return;
        }
        // The box is aligned to the world axes and grows as the shape turns: a cube with half
        // extent 1, rotated 45 degrees about z, reaches about 1.414 in x and y.
        c().m_shape->getAabb(ToBt(getGlobalPose()), mn, mx);
        dest.min = FromBt(mn);
        dest.max = FromBt(mx);
    }

    bool raycast(const Ray& worldRay, float maxDist, RaycastHit& hit, bool) const override
    {
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(ToBt(worldRay.orig));
        to.setOrigin(ToBt(worldRay.orig + worldRay.dir * maxDist));
        // A temporary object carries the shape and its pose, so the ray meets this shape alone.
        // The collision world, groups and flags play no part.
        btCollisionObject obj;
        obj.setCollisionShape(c().m_shape);
        obj.setWorldTransform(ToBt(getGlobalPose()));
        btCollisionWorld::ClosestRayResultCallback cb(from.getOrigin(), to.getOrigin());
        btCollisionWorld::rayTestSingle(from, to, &obj, c().m_shape, obj.getWorldTransform(), cb);
        if (!cb.hasHit())
            return false;
        // The hit is filled in only from here on, so a miss leaves the caller's structure
        // untouched.
        hit.shape = const_cast<ShapeT*>(this);
        hit.worldImpact = FromBt(cb.m_hitPointWorld);
        hit.worldNormal = FromBt(cb.m_hitNormalWorld.normalized());
        // The fraction runs along the segment from origin to origin + dir * maxDist. With maxDist
        // 20 and a fraction of 0.25 the distance is 5, which is a world length only if dir has
        // unit length.
        hit.distance = float(cb.m_closestHitFraction) * maxDist;
        hit.faceID = 0;
        hit.materialIndex = c().m_material;
        return true;
    }

    bool saveToDesc(ShapeDesc& desc) const override
    {
        // The type must match before saveTyped runs, because the overrides cast desc to their own
        // descriptor class without checking.
        if (desc.type != c().m_type)
            return false;
        c().fillDesc(desc);
        saveTyped(desc);
        return true;
    }

protected:
    virtual void saveTyped(ShapeDesc& desc) const = 0;
    ShapeCore& c() { return m_coreStore; }
    const ShapeCore& c() const { return m_coreStore; }
    ShapeCore m_coreStore;
};

// Keeps the normal and distance as given for saveTyped, since Bullet normalises its own copy of
// the normal.
class PlaneShapeImpl final : public ShapeT<PlaneShape> {
public:
    PlaneShapeImpl(ActorImpl& a, const PlaneShapeDesc& d)
        : ShapeT(a, d, nullptr, std::make_unique<btStaticPlaneShape>(ToBt(d.normal), d.d))
        , m_normal(d.normal)
        , m_d(d.d)
    { }
    void setPlane(const Vec3& normal, float d) override
    {
        m_normal = normal;
        m_d = d;
        // This assignment destroys the previous Bullet shape, so m_shape must be pointed at the
        // new one before the actor rebuilds.
        c().m_owned = std::make_unique<btStaticPlaneShape>(ToBt(normal), d);
        c().m_shape = c().m_owned.get();
        c().m_actor.rebuildShapes();
    }
    void saveTyped(ShapeDesc& desc) const override
    {
        auto& p = static_cast<PlaneShapeDesc&>(desc);
        p.normal = m_normal;
        p.d = m_d;
    }

private:
    Vec3 m_normal;
    float m_d;
};

class SphereShapeImpl final : public ShapeT<SphereShape> {
public:
    SphereShapeImpl(ActorImpl& a, const SphereShapeDesc& d)
        : ShapeT(a, d, nullptr, std::make_unique<btSphereShape>(d.radius))
        , m_radius(d.radius)
    { }
    void setRadius(float r) override
    {
        // Written as a negated test so that NaN is rejected along with zero and negative radii.
        if (!(r > 0))
            return;
        m_radius = r;
        // Resizes the Bullet sphere in place, so m_shape keeps its address, unlike the box and
        // capsule setters.
        static_cast<btSphereShape*>(c().m_shape)->setUnscaledRadius(r);
        c().m_actor.rebuildShapes();
    }
    float getRadius() const override { return m_radius; }
    void saveTyped(ShapeDesc& desc) const override { static_cast<SphereShapeDesc&>(desc).radius = m_radius; }

private:
    float m_radius;
};

class BoxShapeImpl final : public ShapeT<BoxShape> {
public:
    BoxShapeImpl(ActorImpl& a, const BoxShapeDesc& d)
        : ShapeT(a, d, nullptr, MakeBox(d.dimensions))
        , m_dims(d.dimensions)
    { }
    // dims are half extents, as btBoxShape expects.
    static std::unique_ptr<btCollisionShape> MakeBox(const Vec3& dims)
    {
        auto box = std::make_unique<btBoxShape>(ToBt(dims));
        // Thin boxes: the margin must not exceed the smallest half extent.
        float smallest = std::min(dims.x, std::min(dims.y, dims.z));
        // For a smallest half extent of 0.05 the margin becomes 0.025; at 0.1 the box keeps the
        // margin it was built with. btBoxShape adjusts its core to the new margin, so the outer
        // size stays the same.
        if (smallest < 0.04f * 2)
            box->setMargin(std::max(smallest * 0.5f, 0.0f));
        return box;
    }
    void setDimensions(const Vec3& dims) override
    {
        // Zero extents pass and give a flat box, for which MakeBox sets a margin of 0.
        if (!dims.isFinite() || dims.x < 0 || dims.y < 0 || dims.z < 0)
            return;
        m_dims = dims;
        c().m_owned = MakeBox(dims);
        c().m_shape = c().m_owned.get();
        c().m_actor.rebuildShapes();
    }
    Vec3 getDimensions() const override { return m_dims; }
    void saveTyped(ShapeDesc& desc) const override { static_cast<BoxShapeDesc&>(desc).dimensions = m_dims; }

private:
    Vec3 m_dims;
};

// Height is the distance between the centres of the two end spheres, along Bullet's y axis. Radius
// 0.5 with height 2 is therefore 3 units long overall.
class CapsuleShapeImpl final : public ShapeT<CapsuleShape> {
public:
    CapsuleShapeImpl(ActorImpl& a, const CapsuleShapeDesc& d)
        : ShapeT(a, d, nullptr, std::make_unique<btCapsuleShape>(d.radius, d.height))
        , m_radius(d.radius)
        , m_height(d.height)
        , m_capsuleFlags(d.flags)
    {
        c().m_wheel = (d.flags & kSweptShape) != 0;
        markWheel();
    }
    void setDimensions(float radius, float height) override
    {
        // Height 0 is allowed and leaves a sphere; NaN fails both tests.
        if (!(radius > 0) || !(height >= 0))
            return;
        m_radius = radius;
        m_height = height;
        c().m_owned = std::make_unique<btCapsuleShape>(radius, height);
        c().m_shape = c().m_owned.get();
        // The wheel mark sits on the Bullet shape itself, so each newly made capsule needs it
        // again.
        markWheel();
        c().m_actor.rebuildShapes();
    }
    float getRadius() const override { return m_radius; }
    float getHeight() const override { return m_height; }
    void saveTyped(ShapeDesc& desc) const override
    {
        auto& p = static_cast<CapsuleShapeDesc&>(desc);
        p.radius = m_radius;
        p.height = m_height;
        p.flags = m_capsuleFlags;
    }

private:
    void markWheel()
    {
        if (c().m_wheel)
            c().m_owned->setUserIndex(kWheelCapsuleShape);
    }
    float m_radius, m_height;
    uint32_t m_capsuleFlags;
};

// Builds its own Bullet hull from the mesh points and holds a counted reference to the mesh. The
// descriptor's meshData must not be null, as it is dereferenced before the constructor body runs.
class ConvexShapeImpl final : public ShapeT<ConvexShape> {
public:
    ConvexShapeImpl(ActorImpl& a, const ConvexShapeDesc& d)
        : ShapeT(a, d, nullptr, MakeHull(*static_cast<ConvexMeshImpl*>(d.meshData)))
        , m_meshFlags(d.meshFlags)
    {
        c().m_convex = static_cast<ConvexMeshImpl*>(d.meshData);
        ++c().m_convex->m_refs;
    }
    // The core is a base class member and is still alive here, so m_convex can be read.
    ~ConvexShapeImpl() override { --c().m_convex->m_refs; }
    static std::unique_ptr<btCollisionShape> MakeHull(const ConvexMeshImpl& mesh)
    {
        auto hull = std::make_unique<btConvexHullShape>();
        // Passing false puts off the bounds update. It is done once after the loop instead of once
        // per point.
        for (const Vec3& p : mesh.getPoints())
            hull->addPoint(ToBt(p), false);
        hull->recalcLocalAabb();
        hull->setMargin(kHullMargin);
        return hull;
    }
    ConvexMesh& getConvexMesh() override { return *c().m_convex; }
    void saveTyped(ShapeDesc& desc) const override
    {
        auto& p = static_cast<ConvexShapeDesc&>(desc);
        p.meshData = c().m_convex;
        p.meshFlags = m_meshFlags;
    }

private:
    uint32_t m_meshFlags;
};

// Borrows the Bullet shape from the mesh instead of owning one, so the mesh must outlive this
// object. The reference count records that use.
class TriangleMeshShapeImpl final : public ShapeT<TriangleMeshShape> {
public:
    TriangleMeshShapeImpl(ActorImpl& a, const TriangleMeshShapeDesc& d)
        : ShapeT(a, d, static_cast<TriangleMeshImpl*>(d.meshData)->shape(), nullptr)
        , m_meshFlags(d.meshFlags)
    {
        c().m_mesh = static_cast<TriangleMeshImpl*>(d.meshData);
        ++c().m_mesh->m_refs;
    }
    ~TriangleMeshShapeImpl() override { --c().m_mesh->m_refs; }
    TriangleMesh& getTriangleMesh() override { return *c().m_mesh; }
    void saveTyped(ShapeDesc& desc) const override
    {
        auto& p = static_cast<TriangleMeshShapeDesc&>(desc);
        p.meshData = c().m_mesh;
        p.meshFlags = m_meshFlags;
    }

private:
    uint32_t m_meshFlags;
};

} // namespace

// m_shape reads the owned parameter before m_owned moves from it. Members initialise in the order
// the class declares them, so m_shape has to stay declared ahead of m_owned.
ShapeCore::ShapeCore(
    ActorImpl& actor, const ShapeDesc& desc, btCollisionShape* shape, std::unique_ptr<btCollisionShape> owned)
    : m_actor(actor)
    , m_type(desc.type)
    , m_localPose(desc.localPose)
    , m_flags(desc.shapeFlags)
    , m_group(desc.group)
    , m_material(desc.materialIndex)
    , m_skinWidth(desc.skinWidth)
    , m_name(desc.name)
    , m_ccd(desc.ccdSkeleton)
    , m_shape(owned ? owned.get() : shape)
    , m_owned(std::move(owned))
    , m_density(desc.density)
    , m_massOverride(desc.mass)
{
    if (auto* s = static_cast<CcdSkeletonImpl*>(m_ccd))
        ++s->m_refs;
}

ShapeCore::~ShapeCore()
{
    // Releases the skeleton held now, which may differ from the descriptor's one after
    // setCCDSkeleton.
    if (auto* s = static_cast<CcdSkeletonImpl*>(m_ccd))
        --s->m_refs;
}

// Writes the fields common to the shape types, while saveTyped adds the geometry. Density and mass
// go back as they were given, not as computed values.
void ShapeCore::fillDesc(ShapeDesc& desc) const
{
    desc.localPose = m_localPose;
    desc.shapeFlags = m_flags;
    desc.group = m_group;
    desc.materialIndex = m_material;
    desc.density = m_density;
    desc.mass = m_massOverride;
    desc.skinWidth = m_skinWidth;
    desc.userData = m_self->userData;
    desc.name = m_name;
    desc.ccdSkeleton = m_ccd;
}

ShapeCore& CoreOf(Shape& shape)
{
    // Shape and ShapeCoreHolder are unrelated bases of ShapeT, so this cross-cast needs
    // dynamic_cast. It throws std::bad_cast for a Shape that is not a ShapeCoreHolder.
    return *dynamic_cast<ShapeCoreHolder&>(shape).m_core;
}
const ShapeCore& CoreOf(const Shape& shape)
{
    return *dynamic_cast<const ShapeCoreHolder&>(shape).m_core;
}

// The casts rely on desc.type naming the descriptor's real class. An unlisted type returns null,
// so callers must check the result.
std::unique_ptr<Shape> CreateShape(ActorImpl& actor, const ShapeDesc& desc)
{
    switch (desc.type) {
    case ShapeType::Plane:
        return std::make_unique<PlaneShapeImpl>(actor, static_cast<const PlaneShapeDesc&>(desc));
    case ShapeType::Sphere:
        return std::make_unique<SphereShapeImpl>(actor, static_cast<const SphereShapeDesc&>(desc));
    case ShapeType::Box:
        return std::make_unique<BoxShapeImpl>(actor, static_cast<const BoxShapeDesc&>(desc));
    case ShapeType::Capsule:
        return std::make_unique<CapsuleShapeImpl>(actor, static_cast<const CapsuleShapeDesc&>(desc));
    case ShapeType::Convex:
        return std::make_unique<ConvexShapeImpl>(actor, static_cast<const ConvexShapeDesc&>(desc));
    case ShapeType::Mesh:
        return std::make_unique<TriangleMeshShapeImpl>(actor, static_cast<const TriangleMeshShapeDesc&>(desc));
    default:
        return nullptr;
    }
}

// Volume of a shape for mass from density (meshes and planes have none).
float ShapeVolume(const ShapeCore& core)
{
    Shape* s = core.m_self;
    switch (core.m_type) {
    case ShapeType::Sphere: {
        float r = s->isSphere()->getRadius();
        return 4.0f / 3.0f * kPi * r * r * r;
    }
    case ShapeType::Box: {
        Vec3 d = s->isBox()->getDimensions();
        // The dimensions are half extents, hence the factor 8: (1, 2, 3) is a 2 by 4 by 6 box with
        // volume 48.
        return 8.0f * d.x * d.y * d.z;
    }
    case ShapeType::Capsule: {
        float r = s->isCapsule()->getRadius(), h = s->isCapsule()->getHeight();
        // A cylinder plus two half spheres. Radius 1 and height 2 give about 6.28 + 4.19 = 10.47.
        return kPi * r * r * h + 4.0f / 3.0f * kPi * r * r * r;
    }
    case ShapeType::Convex: {
        // Tetrahedra from the first hull vertex to every face of the hull.
        const auto& pts = core.m_convex->getPoints();
        btConvexHullComputer hull;
        // The faces are computed afresh from the points, and the two zeros ask for no shrinking.
        // The list must hold at least one point, since pts[0] is read.
        hull.compute(&pts[0].x, int(sizeof(Vec3)), int(pts.size()), 0, 0);
        // Fewer than four vertices cannot enclose a volume.
        if (hull.vertices.size() < 4)
            return 0.0f;
        btVector3 origin = hull.vertices[0];
        btScalar volume = 0;
        for (int f = 0; f < hull.faces.size(); ++f) {
            const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
            int v0 = first->getSourceVertex();
            const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
            // Splits the face into a fan around v0. For a face 0-1-2-3 the edge 1-2 gives triangle
            // 0,1,2, the edge 2-3 gives 0,2,3, and the edge 3-0 ends the loop.
            while (e->getTargetVertex() != v0) {
                btVector3 a = hull.vertices[v0] - origin, b = hull.vertices[e->getSourceVertex()] - origin,
                          c = hull.vertices[e->getTargetVertex()] - origin;
                // Signed volume of one tetrahedron; faces that contain the origin vertex add zero.
                // In a unit cube the three other faces give two tetrahedra of 1/6 each, which sum
                // to 1.
                volume += a.dot(b.cross(c)) / 6;
                e = e->getNextEdgeOfFace();
            }
        }
        // The sign depends on the winding direction, which the faces share, so the absolute value
        // is taken once on the sum.
        return float(std::fabs(volume));
    }
    default:
        return 0.0f;
    }
}

} // namespace phys
