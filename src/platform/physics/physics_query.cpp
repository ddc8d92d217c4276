// Scene queries: ray casts, overlaps and linear sweeps, filtered by shape selection, groups and shape flags.
#include "platform/physics/physics_private.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <algorithm>
#include <cmath>

namespace phys {

namespace {

// ClampLength applies this cap in every ray cast, so a hit farther away than this is never
// reported, even when the caller asks for more.
constexpr float kMaxRayLength = 1.0e5f; // longer rays lose all precision in single floats
// Shapes flagged out of every scene query, or out of ray casts only.
constexpr uint32_t kRaySkipFlags = kShapeDisableRaycasting | kShapeDisableSceneQueries;

// Whether an object can be hit at all by a query with this selection and group mask (per-shape checks follow).
bool ObjectSelected(const SceneImpl& scene, const btCollisionObject* o, uint32_t shapesType, uint32_t groups,
    uint32_t skipFlags, const ActorImpl* exclude)
{
    ActorImpl* a = scene.actorOf(o);
    // An actor with m_released set drops out of every query here, even while its collision object
    // is still in the world and the broadphase still finds it.
    if (!a || a == exclude || a->m_released)
        return false;
    if (!(shapesType & (a->isDynamic() ? kDynamicShapes : kStaticShapes)))
        return false;
    // A static shape has a collision object of its own whose user pointer is the ShapeCore, so its
    // group and flags can be settled at once, before any narrow-phase work.
    if (o->getUserIndex() == kObjectStaticShape) {
        const auto* c = static_cast<const ShapeCore*>(o->getUserPointer());
        // The mask by 31 keeps the shift within 32 bits. Group 5 gives 1 << 5 = 0x20 and passes
        // when that bit is set in `groups`; group 33 behaves like group 1.
        return ((1u << (c->m_group & 31)) & groups) && !(c->m_flags & skipFlags);
    }
    // Only a coarse test for an object that may hold several shapes: one matching group among them
    // is enough, and m_mixedShapes lets it through whatever the mask. skipFlags is not looked at
    // here, so the callbacks must still run ShapeSelected on the shape that was really hit.
    return ((a->m_solidGroups | a->m_triggerGroups) & groups) != 0 || a->m_mixedShapes;
}

// The body of the actor of a controller of `manager`.
bool IsControllerObject(const btCollisionObject* o, const ControllerManager* manager)
{
    // The user index has to be checked before the cast below, because the user pointer of a
    // kObjectStaticShape object is a ShapeCore and not an ActorImpl. A null manager turns this
    // filter off.
    if (!manager || o->getUserIndex() != kObjectBody)
        return false;
    const auto* actor = static_cast<const ActorImpl*>(o->getUserPointer());
    return actor->m_controller && actor->m_controllerManager == manager;
}

// The exact test for one shape, run by the callbacks on each hit they are given. It repeats the
// static-shape test of ObjectSelected for the shapes that ObjectSelected could only judge
// together.
bool ShapeSelected(const ShapeCore& c, uint32_t groups, uint32_t skipFlags)
{
    return ((1u << (c.m_group & 31)) & groups) && !(c.m_flags & skipFlags);
}

// Shape and feature of a query hit; the local shape info is (part, triangle) for meshes and (-1, child) for
// compound children.
ShapeCore* HitShape(
    const SceneImpl& scene, const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info, uint32_t& face)
{
    // Set before anything else so that every path leaves it defined, a null result included; the
    // callers pass it in uninitialised.
    face = 0;
    if (o->getUserIndex() == kObjectStaticShape) {
        auto* c = static_cast<ShapeCore*>(o->getUserPointer());
        if (info && c->m_mesh)
            face = uint32_t(info->m_triangleIndex);
        return c;
    }
    // A part of -1 marks a compound child, and the triangle index then holds the child number.
    // Info (-1, 2) gives child 2 and leaves face at 0, while (0, 57) on a mesh gives child 0 and
    // face 57. Without info the object is taken as a single shape, child 0.
    int child = (info && info->m_shapePart == -1) ? info->m_triangleIndex : 0;
    ShapeCore* c = scene.shapeOf(o, child);
    if (c && c->m_mesh && info && info->m_shapePart != -1)
        face = uint32_t(info->m_triangleIndex);
    return c;
}

// One callback serves three kinds of cast. With both flags false it keeps the nearest hit in
// `best`, anyHit ends the search at the first accepted hit, and allHits gathers everything along
// the segment in `hits`, unsorted.
struct RayQuery : btCollisionWorld::RayResultCallback {
    // Bullet's triangle test misses a face that the segment only touches: a step of a flight that ends on a
    // wall's face would miss it, and so would the next step, starting on it. The segment is cast a little
    // longer, and hits beyond the asked length are left out. (A ray that starts on a face and leaves it, as a
    // mine's beam leaves its wall, still does not hit that face.)
    static constexpr float kFaceMargin = 1e-4f;

    // r.dir must have unit length: distances are computed as a fraction of maxDist plus the
    // margin, so another length would make h.distance disagree with the world-space segment.
    RayQuery(const SceneImpl& s, const Ray& r, float maxDist, uint32_t type, uint32_t groups, bool any, bool all)
        : scene(s)
        , from(ToBt(r.orig))
        , to(ToBt(r.orig + r.dir * (maxDist + kFaceMargin)))
        , length(maxDist)
        , shapesType(type)
        , groupMask(groups)
        , anyHit(any)
        , allHits(all)
    {
        // Bullet's default ray test against convex shapes misses a face when the origin lies within about a
        // centimetre of it; the GJK cast does not.
        m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }

    // Bullet asks this for each object the broadphase finds, before the costly shape test. The
    // base class version is not called, so Bullet's own collision filter group and mask play no
    // part in these queries.
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (IsControllerObject(o, skipControllers))
            return false;
        return ObjectSelected(scene, o, shapesType, groupMask, kRaySkipFlags, nullptr);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override
    {
        uint32_t face;
        ShapeCore* c = HitShape(scene, r.m_collisionObject, r.m_localShapeInfo, face);
        // Returning the fraction unchanged drops the hit without shortening the ray, so shapes
        // behind a filtered one can still be found.
        if (!c || !ShapeSelected(*c, groupMask, kRaySkipFlags))
            return m_closestHitFraction;
        // The fraction refers to the lengthened segment, so it is scaled by that length. For a
        // length of 10, a fraction of 0.5 gives 5.00005, and a fraction of 1 gives 10.0001, which
        // is beyond the asked length and is dropped below.
        const float distance = float(r.m_hitFraction) * (length + kFaceMargin);
        if (distance > length)
            return m_closestHitFraction;
        RaycastHit h;
        h.shape = c->m_self;
        h.distance = distance;
        h.worldImpact = FromBt(from.lerp(to, r.m_hitFraction));
        // Bullet may hand over the normal in the object's own frame. Only the rotation is applied
        // to it, since a direction must not be moved by the object's position.
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        h.worldNormal = FromBt(n.normalized());
        h.faceID = face;
        h.internalFaceID = face;
        h.materialIndex = c->m_mesh ? c->m_mesh->getTriangleMaterial(face) : c->m_material;
        // A mesh triangle whose material is 0xFFFF falls back to the material of the shape as a
        // whole.
        if (h.materialIndex == 0xFFFF)
            h.materialIndex = c->m_material;
        // hasHit() only looks at this pointer, and this override replaces the base class code that
        // would set it. Without the line the closest and any-hit casts would report a miss.
        m_collisionObject = r.m_collisionObject;
        if (allHits) {
            // One hit per shape (a plane is tested as two triangles); meshes report each face.
            auto same = std::find_if(hits.begin(), hits.end(),
                [&](const RaycastHit& x) { return x.shape == h.shape && (!c->m_mesh || x.faceID == h.faceID); });
            if (same == hits.end())
                hits.push_back(h);
            else if (h.distance < same->distance)
                *same = h;
            // The fraction is never lowered in this mode, so Bullet keeps testing the whole
            // segment and still reports what lies behind this hit.
            return m_closestHitFraction;
        }
        best = h;
        // Bullet only reports hits nearer than this fraction, so the last one stored in `best` is
        // the nearest. Zero leaves no room for a nearer hit and ends the search.
        m_closestHitFraction = anyHit ? btScalar(0) : r.m_hitFraction;
        return m_closestHitFraction;
    }

    const SceneImpl& scene;
    btVector3 from, to;
    float length;
    uint32_t shapesType, groupMask;
    bool anyHit, allHits;
    const ControllerManager* skipControllers = nullptr; // its controllers' actors are not hit
    // Filled only by casts without allHits, and meaningful only once hasHit() is true; the
    // all-hits mode uses the vector below instead.
    RaycastHit best;
    std::vector<RaycastHit> hits;
};

// Collects the distinct shapes that touch `query`. Bullet calls addSingleResult for each contact
// point, so one shape can arrive many times and is searched for in `found` before it is added.
struct OverlapQuery : btCollisionWorld::ContactResultCallback {
    OverlapQuery(const SceneImpl& s, uint32_t type, uint32_t groups, const btCollisionObject* self, bool first)
        : scene(s)
        , shapesType(type)
        , groupMask(groups)
        , query(self)
        , stopAtFirst(first)
    { }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // This skips the remaining objects but not the remaining contacts of the object being
        // tested, so `found` can still end up with more than one shape. The check calls only ask
        // whether it is empty.
        if (stopAtFirst && !found.empty())
            return false;
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return o != query && ObjectSelected(scene, o, shapesType, groupMask, kShapeDisableSceneQueries, nullptr);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
        const btCollisionObjectWrapper* w1, int, int index1) override
    {
        // Bullet also reports pairs that are close but still apart, with a positive distance.
        // Exact touching, at distance 0, counts as an overlap.
        if (cp.getDistance() > 0)
            return 0;
        // The query object can be on either side of the reported pair, so the other object and its
        // child index are picked by comparing pointers.
        bool firstIsQuery = w0->getCollisionObject() == query;
        const btCollisionObject* o = firstIsQuery ? w1->getCollisionObject() : w0->getCollisionObject();
        int index = firstIsQuery ? index1 : index0;
        ShapeCore* c = scene.shapeOf(o, index);
        if (!c || !ShapeSelected(*c, groupMask, kShapeDisableSceneQueries))
            return 0;
        if (std::find(found.begin(), found.end(), c->m_self) == found.end())
            found.push_back(c->m_self);
        return 0;
    }

    const SceneImpl& scene;
    uint32_t shapesType, groupMask;
    const btCollisionObject* query;
    bool stopAtFirst;
    std::vector<Shape*> found;
};

// Same hit shape and face (the face is 0 for all but meshes).
bool SameFeature(const SweepQueryHit& a, const SweepQueryHit& b)
{
    return a.hitShape == b.hitShape && a.faceID == b.faceID;
}

// Gathers sweep hits for Sweep, which sorts and trims them. Even when only the earliest hit is
// wanted, `hits` may hold several, because a farther one found first stays in the list.
struct SweepQuery : btCollisionWorld::ConvexResultCallback {
    SweepQuery(const SceneImpl& s, uint32_t flags, uint32_t groups, const ActorImpl* self,
        const ControllerManager* noControllers)
        : scene(s)
        , sweepFlags(flags)
        , groupMask(groups)
        , exclude(self)
        , skipControllers(noControllers)
    { }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (IsControllerObject(o, skipControllers))
            return false;
        // The sweep bits are handed on as a shape selection and compared with kStaticShapes and
        // kDynamicShapes, so kSweepStatics and kSweepDynamics must keep the same bit values as
        // those two.
        return ObjectSelected(
            scene, o, sweepFlags & (kSweepStatics | kSweepDynamics), groupMask, kShapeDisableSceneQueries, exclude);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override
    {
        uint32_t face;
        ShapeCore* c = HitShape(scene, r.m_hitCollisionObject, r.m_localShapeInfo, face);
        if (!c || !ShapeSelected(*c, groupMask, kShapeDisableSceneQueries))
            return m_closestHitFraction;
        SweepQueryHit h;
        // A fraction of the motion, not a distance: 0.25 on a motion of 4 units means the shape
        // travelled 1 unit before the hit.
        h.t = float(r.m_hitFraction);
        h.hitShape = c->m_self;
        h.faceID = h.internalFaceID = face;
        // Despite its name, Bullet gives this point in world space for a convex sweep, so it needs
        // no transform, unlike the normal.
        h.point = FromBt(r.m_hitPointLocal);
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        h.normal = FromBt(n.normalized());
        // One hit per shape, the earliest; meshes report each face, so that a grazing triangle met first does
        // not hide a later wall of the same mesh.
        auto it = std::find_if(hits.begin(), hits.end(), [&](const SweepQueryHit& x) { return SameFeature(x, h); });
        if (it == hits.end())
            hits.push_back(h);
        else if (h.t < it->t)
            *it = h;
        // Lowering the limit lets Bullet skip anything farther than this hit. With kSweepAllHits
        // it stays as it was, so later obstacles are reported too.
        if (!(sweepFlags & kSweepAllHits))
            m_closestHitFraction = r.m_hitFraction;
        return m_closestHitFraction;
    }

    const SceneImpl& scene;
    uint32_t sweepFlags, groupMask;
    const ActorImpl* exclude;
    const ControllerManager* skipControllers; // its controllers' actors are not hit
    std::vector<SweepQueryHit> hits;
};

// An infinite maxDist becomes the cap. The callers have already turned away NaN, zero and negative
// lengths.
float ClampLength(float maxDist)
{
    return std::min(maxDist, kMaxRayLength);
}

bool RayValid(const Ray& r)
{
    return r.orig.isFinite() && r.dir.isFinite();
}

// Returns the number of shapes found, which can exceed nbShapes, while at most nbShapes pointers
// are written. With 5 found and room for 3, it writes 3 and returns 5, so a caller must limit its
// own loop. A null `shapes` only counts.
uint32_t Overlap(const SceneImpl& scene, btCollisionShape& shape, const btTransform& pose, uint32_t shapesType,
    uint32_t nbShapes, Shape** shapes, uint32_t groups, bool first)
{
    btCollisionObject obj;
    obj.setCollisionShape(&shape);
    obj.setWorldTransform(pose);
    obj.setUserIndex(kObjectQuery);
    OverlapQuery q(scene, shapesType, groups, &obj, first);
    // contactTest is not const in Bullet, though the temporary object is never added to the world.
    const_cast<btDiscreteDynamicsWorld&>(scene.world()).contactTest(&obj, q);
    uint32_t n = uint32_t(q.found.size());
    if (shapes)
        for (uint32_t i = 0; i < n && i < nbShapes; ++i)
            shapes[i] = q.found[i];
    return n;
}

// Gives the pose for a btCapsuleShape, which lies along Y and whose height leaves out the round
// caps; callers therefore pass halfHeight * 2. A segment from (0,0,0) to (0,0,4) gives halfHeight
// 2, centre (0,0,2) and a rotation taking Y onto Z.
btTransform CapsulePose(const Capsule& c, float& halfHeight)
{
    Vec3 axis = c.segment.p1 - c.segment.p0;
    float len = axis.normalize();
    halfHeight = len * 0.5f;
    btTransform t;
    t.setOrigin(ToBt((c.segment.p0 + c.segment.p1) * 0.5f));
    // Both ends coincide, so there is no direction to turn to. The capsule is then a sphere and
    // any rotation would do.
    if (len == 0) {
        t.setBasis(btMatrix3x3::getIdentity());
    } else {
        // Turns the capsule's Y axis onto the segment.
        btQuaternion q = shortestArcQuat(btVector3(0, 1, 0), ToBt(axis));
        // The fallback is a half turn about X, which takes +Y to -Y, the direction for which no
        // single shortest arc exists.
        if (!std::isfinite(float(q.w())))
            q = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
        t.setRotation(q);
    }
    return t;
}

// Has two ways of output. With `collect`, the hits are appended there and nbHits and `hits` are
// ignored. Otherwise up to nbHits are written, earliest first, and their number is returned; with
// null `hits` the return value is the full count.
uint32_t Sweep(const SceneImpl& scene, const btConvexShape& shape, const btTransform& from, const Vec3& motion,
    uint32_t flags, void* userData, uint32_t nbHits, SweepQueryHit* hits, uint32_t groups, const ActorImpl* exclude,
    std::vector<SweepQueryHit>* collect, Shape* sweepShape, const ControllerManager* skipControllers = nullptr)
{
    if (!motion.isFinite())
        return 0;
    btTransform to = from;
    // Only the origin moves, so the shape keeps its orientation along the whole path.
    to.setOrigin(from.getOrigin() + ToBt(motion));
    SweepQuery q(scene, flags, groups, exclude, skipControllers);
    scene.world().convexSweepTest(&shape, from, to, q, 0);
    std::sort(q.hits.begin(), q.hits.end(), [](const SweepQueryHit& a, const SweepQueryHit& b) { return a.t < b.t; });
    // Hits found at t 0.6 and then 0.3 are both in the list; after the sort, cutting it to one
    // keeps 0.3.
    if (!(flags & kSweepAllHits) && q.hits.size() > 1)
        q.hits.resize(1);
    for (SweepQueryHit& h : q.hits) {
        h.userData = userData;
        h.sweepShape = sweepShape;
    }
    if (collect) {
        collect->insert(collect->end(), q.hits.begin(), q.hits.end());
        return uint32_t(q.hits.size());
    }
    uint32_t n = std::min<uint32_t>(uint32_t(q.hits.size()), nbHits);
    if (hits)
        for (uint32_t i = 0; i < n; ++i)
            hits[i] = q.hits[i];
    return hits ? n : uint32_t(q.hits.size());
}

} // namespace

// ---- Ray casts ----

Shape* SceneImpl::raycastClosestShape(
    const Ray& ray, ShapesType shapesType, RaycastHit& hit, uint32_t groups, float maxDist, uint32_t) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Written as a negation so that a NaN maxDist is refused together with zero and negative ones.
    if (!RayValid(ray) || !(maxDist > 0))
        return nullptr;
    float len = ClampLength(maxDist);
    RayQuery q(*this, ray, len, shapesType, groups, false, false);
    m_world->rayTest(q.from, q.to, q);
    // On a miss `hit` is left as the caller passed it.
    if (!q.hasHit())
        return nullptr;
    hit = q.best;
    return hit.shape;
}

bool SceneImpl::raycastAnyShape(const Ray& ray, ShapesType shapesType, uint32_t groups, float maxDist) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!RayValid(ray) || !(maxDist > 0))
        return false;
    float len = ClampLength(maxDist);
    RayQuery q(*this, ray, len, shapesType, groups, true, false);
    m_world->rayTest(q.from, q.to, q);
    return q.hasHit();
}

uint32_t SceneImpl::raycastAllShapes(
    const Ray& ray, UserRaycastReport& report, ShapesType shapesType, uint32_t groups, float maxDist) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!RayValid(ray) || !(maxDist > 0))
        return 0;
    float len = ClampLength(maxDist);
    RayQuery q(*this, ray, len, shapesType, groups, false, true);
    m_world->rayTest(q.from, q.to, q);
    // Bullet reports hits in no order of distance, so they are sorted before the report sees them,
    // nearest first.
    std::sort(
        q.hits.begin(), q.hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    uint32_t n = 0;
    for (const RaycastHit& h : q.hits) {
        // Counted before the call, so the hit at which the report stops is included: if onHit
        // returns false on the second of three hits, the result is 2. The callback runs with
        // m_lock held, and since the lock is recursive it may query the scene again from the same
        // thread.
        ++n;
        if (!report.onHit(h))
            break;
    }
    return n;
}

// Finds the nearest hit that `accept` agrees to. All hits are gathered because the nearest may be
// refused and the next one is then needed. Takes no lock itself, and writes `hit` only when it
// returns true.
bool ControllerRaycast(const SceneImpl& scene, const ControllerManager& manager, const Ray& ray, float maxDist,
    RaycastHit& hit, const std::function<bool(const RaycastHit&)>& accept)
{
    if (!RayValid(ray) || !(maxDist > 0))
        return false;
    RayQuery q(scene, ray, ClampLength(maxDist), kAllShapes, 0xFFFFFFFFu, false, true);
    q.skipControllers = &manager;
    scene.world().rayTest(q.from, q.to, q);
    std::sort(
        q.hits.begin(), q.hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    for (const RaycastHit& h : q.hits) {
        if (accept(h)) {
            hit = h;
            return true;
        }
    }
    return false;
}

// ---- Overlaps ----

namespace {

// The overlap of each volume; `first` stops at the first shape found (the check calls).
uint32_t OverlapSphere(
    const SceneImpl& scene, const Sphere& s, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups, bool first)
{
    // Refuses a NaN or negative radius but accepts zero, which tests a single point.
    if (!s.center.isFinite() || !(s.radius >= 0))
        return 0;
    btSphereShape shape(s.radius);
    return Overlap(
        scene, shape, btTransform(btMatrix3x3::getIdentity(), ToBt(s.center)), type, nb, shapes, groups, first);
}

uint32_t OverlapOBB(
    const SceneImpl& scene, const Box& b, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups, bool first)
{
    if (!b.center.isFinite() || !b.extents.isFinite() || !b.rot.isFinite())
        return 0;
    btBoxShape shape(ToBt(b.extents));
    // With a margin, GJK works on a smaller box grown by that margin, which rounds its corners;
    // zero keeps them sharp.
    shape.setMargin(0);
    return Overlap(scene, shape, btTransform(ToBt(b.rot), ToBt(b.center)), type, nb, shapes, groups, first);
}

uint32_t OverlapCapsule(
    const SceneImpl& scene, const Capsule& c, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups, bool first)
{
    if (!c.segment.p0.isFinite() || !c.segment.p1.isFinite() || !(c.radius >= 0))
        return 0;
    float half;
    btTransform t = CapsulePose(c, half);
    btCapsuleShape shape(c.radius, half * 2);
    return Overlap(scene, shape, t, type, nb, shapes, groups, first);
}

} // namespace

uint32_t SceneImpl::overlapSphereShapes(
    const Sphere& s, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    return OverlapSphere(*this, s, type, nb, shapes, groups, false);
}

uint32_t SceneImpl::overlapOBBShapes(const Box& b, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    return OverlapOBB(*this, b, type, nb, shapes, groups, false);
}

uint32_t SceneImpl::overlapCapsuleShapes(
    const Capsule& c, ShapesType type, uint32_t nb, Shape** shapes, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    return OverlapCapsule(*this, c, type, nb, shapes, groups, false);
}

bool SceneImpl::checkOverlapSphere(const Sphere& s, ShapesType type, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    // No room and a null array mean that nothing is written, and only whether the count is above
    // zero matters.
    return OverlapSphere(*this, s, type, 0, nullptr, groups, true) > 0;
}

bool SceneImpl::checkOverlapOBB(const Box& b, ShapesType type, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    return OverlapOBB(*this, b, type, 0, nullptr, groups, true) > 0;
}

bool SceneImpl::checkOverlapCapsule(const Capsule& c, ShapesType type, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    return OverlapCapsule(*this, c, type, 0, nullptr, groups, true) > 0;
}

// ---- Sweeps ----

uint32_t SceneImpl::linearCapsuleSweep(const Capsule& c, const Vec3& motion, uint32_t flags, void* userData,
    uint32_t nbHits, SweepQueryHit* hits, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Stricter than OverlapCapsule: a radius of zero is refused here.
    if (!c.segment.p0.isFinite() || !c.segment.p1.isFinite() || !(c.radius > 0))
        return 0;
    float half;
    btTransform t = CapsulePose(c, half);
    btCapsuleShape shape(c.radius, half * 2);
    return Sweep(*this, shape, t, motion, flags, userData, nbHits, hits, groups, nullptr, nullptr, nullptr);
}

uint32_t SceneImpl::linearOBBSweep(const Box& b, const Vec3& motion, uint32_t flags, void* userData, uint32_t nbHits,
    SweepQueryHit* hits, uint32_t groups) const
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!b.center.isFinite() || !b.extents.isFinite() || !b.rot.isFinite())
        return 0;
    btBoxShape shape(ToBt(b.extents));
    return Sweep(*this, shape, btTransform(ToBt(b.rot), ToBt(b.center)), motion, flags, userData, nbHits, hits, groups,
        nullptr, nullptr, nullptr);
}

// Skips the bodies of all controllers of `manager`, the moving one included. When there are more
// than maxHits hits, the earliest ones are kept, because Sweep sorts before it cuts.
uint32_t ControllerCapsuleSweep(const SceneImpl& scene, const ControllerManager& manager, const Capsule& c,
    const Vec3& motion, uint32_t maxHits, SweepQueryHit* hits, uint32_t groups)
{
    if (!c.segment.p0.isFinite() || !c.segment.p1.isFinite() || !(c.radius > 0))
        return 0;
    float half;
    btTransform t = CapsulePose(c, half);
    btCapsuleShape shape(c.radius, half * 2);
    return Sweep(scene, shape, t, motion, kSweepStatics | kSweepDynamics | kSweepAllHits, nullptr, maxHits, hits,
        groups, nullptr, nullptr, nullptr, &manager);
}

uint32_t ControllerBoxSweep(const SceneImpl& scene, const ControllerManager& manager, const Box& b, const Vec3& motion,
    uint32_t maxHits, SweepQueryHit* hits, uint32_t groups)
{
    if (!b.center.isFinite() || !b.extents.isFinite() || !b.rot.isFinite())
        return 0;
    btBoxShape shape(ToBt(b.extents));
    return Sweep(scene, shape, btTransform(ToBt(b.rot), ToBt(b.center)), motion,
        kSweepStatics | kSweepDynamics | kSweepAllHits, nullptr, maxHits, hits, groups, nullptr, nullptr, nullptr,
        &manager);
}

// Sweeps each usable shape of the actor along the same motion and merges the results, so that the
// actor moves as one rigid whole. The actor itself is excluded, or its shapes would hit each other
// at the start.
uint32_t SweepActor(ActorImpl& actor, const Vec3& motion, uint32_t flags, void* userData, uint32_t maxHits,
    SweepQueryHit* hits, uint32_t activeGroups)
{
    std::vector<SweepQueryHit> all;
    for (uint32_t i = 0; i < actor.getNbShapes(); ++i) {
        Shape* s = actor.getShapes()[i];
        ShapeCore& c = CoreOf(*s);
        // The convex test guards the cast to btConvexShape below. Triggers and shapes with
        // collision disabled do not take part.
        if (!c.m_shape->isConvex() || (c.m_flags & (kTriggerEnable | kShapeDisableCollision)))
            continue;
        // All hits are collected whatever the caller asked for, and the list is cut only after
        // merging. The 0 and null for the output array are unused, since `all` is given.
        Sweep(actor.scene(), *static_cast<btConvexShape*>(c.m_shape), ToBt(s->getGlobalPose()), motion,
            flags | kSweepAllHits, userData, 0, nullptr, activeGroups, &actor, &all, s);
    }
    // The sort must come before the filter below, which keeps the first hit of each feature. If
    // two shapes of the actor reach the same wall at t 0.4 and 0.2, the 0.2 hit stays, with its
    // own sweepShape.
    std::sort(all.begin(), all.end(), [](const SweepQueryHit& a, const SweepQueryHit& b) { return a.t < b.t; });
    // One hit per hit shape (per face of a mesh), the earliest.
    std::vector<SweepQueryHit> unique;
    for (const SweepQueryHit& h : all)
        if (std::none_of(unique.begin(), unique.end(), [&](const SweepQueryHit& u) { return SameFeature(u, h); }))
            unique.push_back(h);
    if (!(flags & kSweepAllHits) && unique.size() > 1)
        unique.resize(1);
    // The cap applies even when `hits` is null, unlike in Sweep: 5 hits with a maxHits of 3 return
    // 3.
    uint32_t n = std::min<uint32_t>(uint32_t(unique.size()), maxHits);
    if (hits)
        for (uint32_t i = 0; i < n; ++i)
            hits[i] = unique[i];
    return n;
}

} // namespace phys
