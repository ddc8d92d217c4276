/*
 * Moves capsule and box character volumes through a physics scene and keeps a kinematic actor in
 * step with each. A move gathers nearby controllers, hands a sweep world to detail::MoveVolume,
 * stores the resulting position and then reports the touched shapes to the callback. Sweeps
 * combine scene geometry with the other controllers' current positions, because actors only catch
 * up when updateControllers runs. The manager creates, lists and destroys controllers through its
 * allocator, and a back pointer in each actor leads from a touched shape to its controller.
 */
#include "platform/physics/controller.h"

#include "platform/physics/controller_sweep.h"
#include "platform/physics/physics_private.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace phys {

namespace {

// Values other than X and Z fall to the Y axis, matching the default case of UpRotation, so the
// two functions agree on what is up.
Vec3 UpVector(UpAxis axis)
{
    switch (axis) {
    case UpAxis::X:
        return { 1, 0, 0 };
    case UpAxis::Z:
        return { 0, 0, 1 };
    default:
        return { 0, 1, 0 };
    }
}

// Shape descriptors stand along local Y; this turns local Y onto the up axis.
Mat33 UpRotation(UpAxis axis)
{
    // A quarter turn in radians. Turning by -90 degrees about Z carries (0,1,0) to (1,0,0), and
    // +90 degrees about X carries it to (0,0,1), hence the opposite signs.
    constexpr float kQuarter = 1.5707963f;
    switch (axis) {
    case UpAxis::X:
        return Mat33::rotZ(-kQuarter);
    case UpAxis::Z:
        return Mat33::rotX(kQuarter);
    default:
        return Mat33::identity();
    }
}

// Errors go to the SDK's output stream, like the rest of the stand-in's.
void Report(Scene* scene, const char* text)
{
    // The output stream is reached through the scene, so without a scene there is nowhere to
    // report and the text is dropped.
    if (!scene)
        return;
    if (OutputStream* out = scene->getPhysicsSDK().getOutputStream()) {
        out->reportError(ErrorCode::InvalidParameter, text, __FILE__, __LINE__);
    }
}

// Zero, negative numbers, infinities and NaN all fail, so one test covers every size a volume
// needs.
bool Positive(float v)
{
    return std::isfinite(v) && v > 0;
}

// A re-entrant move (a hit report moving a controller that is itself reporting) is allowed this deep.
constexpr int kMaxMoveDepth = 8;
// Hits asked of one sweep; sorted by distance, so the first acceptable one is the answer. A sweep over a level
// mesh reports every face it meets.
constexpr uint32_t kMaxSweepHits = 256;

// Used when CreateControllerManager is given no allocator. The debug variant ignores its file and
// line arguments and allocates as the plain one does.
class DefaultAllocator final : public ControllerAllocator {
public:
    void* malloc(size_t size) override { return std::malloc(size); }
    void* mallocDebug(size_t size, const char*, int) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

DefaultAllocator g_defaultAllocator;

} // namespace

// ---- Descriptors ----

bool ControllerDesc::isValid() const
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;
    // The range is tested in negated form so that NaN, for which every comparison is false, is
    // rejected as well. The skin width and step offset below use the same form.
    if (!(slopeLimit >= 0 && slopeLimit <= 1))
        return false;
    if (!(skinWidth >= 0) || !std::isfinite(skinWidth))
        return false;
    if (!(stepOffset >= 0) || !std::isfinite(stepOffset))
        return false;
    // An enum variable can hold a number outside its named values, for example after a cast from
    // raw data, so the range is checked on the integer.
    const int up = int(upDirection);
    return up >= 0 && up <= 2;
}

bool CapsuleControllerDesc::isValid() const
{
    return ControllerDesc::isValid() && Positive(radius) && Positive(height);
}

bool BoxControllerDesc::isValid() const
{
    return ControllerDesc::isValid() && Positive(extents.x) && Positive(extents.y) && Positive(extents.z);
}

// ---- What a controller's sweeps see ----

class ControllerSweeps final : public detail::SweepWorld {
public:
    // Built for a single move and holds a reference to the moving controller. Bit n of
    // activeGroups lets shapes of group n take part.
    ControllerSweeps(Controller& self, uint32_t activeGroups)
        : m_self(self)
        , m_activeGroups(activeGroups)
    { }

    // Scene shapes the sweeps and probes see. The controllers' own actors are left out: other controllers are
    // met where they are now (SweepControllers), not where their actors were at the last step.
    bool Accept(Shape* shape) const
    {
        if (!shape)
            return false;
        Actor& actor = shape->getActor();
        // The controller's own actor surrounds the start of its sweeps and would otherwise block
        // every move.
        if (&actor == m_self.m_actor)
            return false;
        if (shape->getFlags() & (kTriggerEnable | kShapeDisableCollision))
            return false;
        if (actor.readActorFlag(kActorDisableCollision))
            return false;
        // Only controllers of this manager are skipped here. The actor of a controller that
        // belongs to another manager passes as an ordinary scene shape, at its actor's pose.
        if (m_self.m_manager.findByActor(&actor))
            return false;
        return InGroups(shape->getGroup());
    }

    // Shifting a 32-bit value by 32 or more is undefined, so larger group numbers are refused
    // first. With a mask of 5 (binary 101), groups 0 and 2 pass and group 1 does not.
    bool InGroups(uint32_t group) const { return group < 32 && ((m_activeGroups >> group) & 1u) != 0; }

    // Whether another controller is an obstacle for this move.
    bool Obstacle(const Controller& other) const
    {
        // A controller with collision switched off, without an actor or in another scene never
        // blocks, whatever its interaction flag says.
        if (&other == &m_self || other.m_scene != m_self.m_scene || !other.m_collision || !other.m_actor)
            return false;
        switch (other.m_interaction) {
        case kInteractionInclude:
            return true;
        case kInteractionExclude:
            return false;
        default:
            // With neither include nor exclude set, the group of the other controller's first
            // shape decides, just as it does for scene shapes.
            return other.m_actor->getNbShapes() > 0 && InGroups(other.m_actor->getShapes()[0]->getGroup());
        }
    }

    // The controller's volume as a Bullet shape.
    static std::unique_ptr<btConvexShape> VolumeOf(const Controller& c)
    {
        // Bullet's capsule height is the length between the two hemisphere centres, which is also
        // how getHeight is used in Sweep, so no conversion is needed. The variant is chosen by up
        // axis because the sweep transforms carry no rotation.
        if (c.m_type == ControllerType::Capsule) {
            const auto& cap = static_cast<const CapsuleController&>(c);
            switch (c.m_up) {
            case UpAxis::X:
                return std::make_unique<btCapsuleShapeX>(cap.getRadius(), cap.getHeight());
            case UpAxis::Z:
                return std::make_unique<btCapsuleShapeZ>(cap.getRadius(), cap.getHeight());
            default:
                return std::make_unique<btCapsuleShape>(cap.getRadius(), cap.getHeight());
            }
        }
        const Vec3& e = static_cast<const BoxController&>(c).getExtents();
        // Bullet takes half extents here, the same measure that BoundingRadius and the box's
        // centre-to-bottom distance in move assume.
        return std::make_unique<btBoxShape>(btVector3(e.x, e.y, e.z));
    }

    // Radius of a sphere around the controller's centre that holds its whole volume.
    static float BoundingRadius(const Controller& c)
    {
        // A capsule of height 2 and radius 0.5 gives 1.5, half the cylinder plus one cap. A box
        // gives its half diagonal, the distance from the centre to a corner.
        if (c.m_type == ControllerType::Capsule) {
            const auto& cap = static_cast<const CapsuleController&>(c);
            return cap.getHeight() * 0.5f + cap.getRadius();
        }
        return static_cast<const BoxController&>(c).getExtents().magnitude();
    }

    // The other controllers this move can meet: obstacles whose volumes come within `reach` of the start.
    void GatherNeighbours(const Vec3& start, float reach)
    {
        // Must run before the sweeps of a move, since SweepControllers looks only at this list. A
        // reach that is too short makes the move pass through controllers it should meet.
        const ControllerManager& manager = m_self.m_manager;
        const float own = BoundingRadius(m_self) + reach;
        m_neighbours.clear();
        for (uint32_t i = 0; i < manager.getNbControllers(); ++i) {
            const Controller& other = *manager.getController(i);
            const Vec3 p = other.m_position.toVec3();
            const float bound = BoundingRadius(other);
            const float r = own + bound;
            // Comparing squares avoids a square root, and the cheap distance test comes first so
            // that Obstacle runs only for controllers close enough to matter.
            if ((p - start).magnitudeSquared() > r * r || !Obstacle(other))
                continue;
            Neighbour n;
            n.controller = &other;
            n.position = p;
            n.bound = bound;
            n.upright = other.m_type == ControllerType::Capsule && other.m_up == UpAxis::Y;
            m_neighbours.push_back(n);
        }
    }

    // Two capsules standing along y: where the one moving from `from` along `dir` first comes within touching
    // distance of the one at `q` (radii and half cylinder lengths given). The distance of a convex volume moved
    // along a line to another convex volume is convex along that line, so its first touch is found by a search
    // for the nearest point followed by halving. False when they never touch within `length`.
    static bool UprightCapsulesTouch(const Vec3& from, const Vec3& dir, float length, float halfA, float radiusA,
        const Vec3& q, float halfB, float radiusB, float& at, Vec3& normal, Vec3& point)
    {
        const float touch = radiusA + radiusB;
        // Finds the nearest points of the two vertical axes when the mover has travelled t. Where
        // their height ranges overlap, both points take the middle of the overlap, which makes the
        // normal horizontal. With centres at 0 and 1.5 and half lengths of 1, the overlap runs
        // from 0.5 to 1, so both points lie at 0.75. Otherwise the facing ends of the axes are
        // used.
        auto closest = [&](float t, Vec3& onA, Vec3& onB) {
            const Vec3 a = from + dir * t;
            const float lo = std::max(a.y - halfA, q.y - halfB), hi = std::min(a.y + halfA, q.y + halfB);
            float ya, yb;
            if (lo <= hi) {
                ya = yb = (lo + hi) * 0.5f;
            } else if (a.y > q.y) {
                ya = a.y - halfA;
                yb = q.y + halfB;
            } else {
                ya = a.y + halfA;
                yb = q.y - halfB;
            }
            onA = Vec3(a.x, ya, a.z);
            onB = Vec3(q.x, yb, q.z);
            return (onA - onB).magnitude();
        };
        // The axes never come nearer than their distance across the floor.
        const float dx = q.x - from.x, dz = q.z - from.z;
        // The squared horizontal part of the direction. It is zero for a purely vertical move, and
        // the division below is skipped in that case.
        const float flat = dir.x * dir.x + dir.z * dir.z;
        const float across = flat > 0.0f ? std::clamp((dx * dir.x + dz * dir.z) / flat, 0.0f, length) : 0.0f;
        const float ex = dx - dir.x * across, ez = dz - dir.z * across;
        if (ex * ex + ez * ez > touch * touch)
            return false;
        Vec3 onA, onB;
        float t = 0.0f;
        const float cylinders = halfA + halfB;
        const float endY = from.y + dir.y * length;
        // Height changes linearly with t, so if the axes overlap in height at both ends of the
        // motion they overlap throughout, and the problem becomes two circles in the xz plane.
        if (std::fabs(from.y - q.y) <= cylinders && std::fabs(endY - q.y) <= cylinders) {
            // The cylinders stay side by side all the way: circles meeting across the floor.
            const float c = dx * dx + dz * dz - touch * touch;
            // When c is not positive the circles already touch at the start, and t stays 0.
            if (c > 0.0f) {
                const float b = dx * dir.x + dz * dir.z; // motion towards the other
                const float disc = b * b - flat * c;
                if (b <= 0.0f || disc < 0.0f)
                    return false;
                // The smaller root of flat*t*t - 2*b*t + c = 0 is the first contact. Moving along
                // x towards a capsule 3 away with a touch distance of 1 gives c = 8, b = 3 and
                // disc = 1, so t = 2. A vertical motion has b = 0 and has already returned, so
                // flat is not zero here.
                t = (b - std::sqrt(disc)) / flat;
                if (t > length)
                    return false;
            }
            // Called for its side effect: it fills onA and onB, from which the normal and the
            // contact point are made.
            closest(t, onA, onB);
        } else if (closest(0.0f, onA, onB) > touch) {
            // The nearest approach (golden-section search), then the first touch before it (halving).
            constexpr float kGolden = 0.618034f;
            // Reached only when the capsules are apart at the start. If they already touch, t
            // stays 0 and the call in the condition above has left the matching points in onA and
            // onB.
            float lo = 0.0f, hi = length;
            float m1 = hi - kGolden * (hi - lo), m2 = lo + kGolden * (hi - lo);
            float f1 = closest(m1, onA, onB), f2 = closest(m2, onA, onB);
            for (int i = 0; i < 40 && hi - lo > 1e-5f; ++i) {
                // The smaller of the two samples shows which side holds the minimum. The golden
                // ratio lets the surviving sample serve again, so each pass costs one new
                // distance. An interval of length 1 shrinks below 1e-5 in about 24 passes.
                if (f1 > f2) {
                    lo = m1;
                    m1 = m2;
                    f1 = f2;
                    m2 = lo + kGolden * (hi - lo);
                    f2 = closest(m2, onA, onB);
                } else {
                    hi = m2;
                    m2 = m1;
                    f2 = f1;
                    m1 = hi - kGolden * (hi - lo);
                    f1 = closest(m1, onA, onB);
                }
            }
            const float nearest = (lo + hi) * 0.5f;
            // If even the nearest approach stays beyond the touch distance, the sweep misses.
            if (closest(nearest, onA, onB) > touch)
                return false;
            // Throughout the halving, outside is a distance at which the capsules are still apart
            // and inside one at which they touch. The distance only falls between the start and
            // the nearest approach, so there is a single crossing.
            float outside = 0.0f, inside = nearest;
            for (int i = 0; i < 30 && inside - outside > 1e-6f; ++i) {
                const float mid = (outside + inside) * 0.5f;
                (closest(mid, onA, onB) > touch ? outside : inside) = mid;
            }
            // Taking the outer end leaves the mover just short of contact instead of slightly
            // inside the other capsule.
            t = outside;
            closest(t, onA, onB);
        }
        // The normal points from the other capsule towards the moving one. If the nearest axis
        // points coincide there is no such direction, and the reverse of the motion is used.
        Vec3 n = onA - onB;
        if (n.normalize() <= 0)
            n = -dir;
        at = t;
        normal = n;
        // The contact point lies on the other capsule's surface, one radius out from its axis.
        point = onB + n * radiusB;
        return true;
    }

    // Touches of the neighbours' current volumes along the motion, one per controller.
    void SweepControllers(const Vec3& from, const Vec3& dir, float length, std::vector<detail::SweepContact>& out) const
    {
        // Built at most once per call, and only when a pair needs Bullet. Two capsules standing
        // along y are solved directly.
        std::unique_ptr<btConvexShape> own;
        const float ownReach = BoundingRadius(m_self);
        const bool upright = m_self.m_type == ControllerType::Capsule && m_self.m_up == UpAxis::Y;
        for (const Neighbour& neighbour : m_neighbours) {
            const Controller& other = *neighbour.controller;
            // Only a controller whose bounding sphere comes near the swept one can be touched.
            const Vec3& p = neighbour.position;
            const Vec3 to = p - from;
            // Projects the other centre onto the path and clamps it to the travelled part, giving
            // the point where the bounding spheres come closest.
            const float along = std::clamp(to.dot(dir), 0.0f, length);
            const float reach = ownReach + neighbour.bound;
            if ((to - dir * along).magnitudeSquared() > reach * reach)
                continue;
            detail::SweepContact found;
            if (upright && neighbour.upright) {
                const auto& a = static_cast<const CapsuleController&>(m_self);
                const auto& b = static_cast<const CapsuleController&>(other);
                float t = 0;
                if (!UprightCapsulesTouch(from, dir, length, a.getHeight() * 0.5f, a.getRadius(), p,
                        b.getHeight() * 0.5f, b.getRadius(), t, found.normal, found.point))
                    continue;
                found.distance = t;
            } else {
                if (!own)
                    own = VolumeOf(m_self);
                const std::unique_ptr<btConvexShape> theirs = VolumeOf(other);
                btTransform start = btTransform::getIdentity();
                start.setOrigin(btVector3(from.x, from.y, from.z));
                btTransform end = start;
                end.setOrigin(start.getOrigin() + btVector3(dir.x, dir.y, dir.z) * length);
                btTransform atOther = btTransform::getIdentity();
                atOther.setOrigin(btVector3(p.x, p.y, p.z));
                btVoronoiSimplexSolver simplex;
                btGjkEpaPenetrationDepthSolver depth;
                // The neighbour is given the same transform for start and end because it stands
                // still during this move. Only the controller's own volume travels.
                btContinuousConvexCollision cast(own.get(), theirs.get(), &simplex, &depth);
                btConvexCast::CastResult r;
                r.m_fraction = 1;
                r.m_allowedPenetration = 0;
                // A result with a nearly zero normal is dropped along with a miss, since it gives
                // no direction to slide or stop against and cannot be normalised.
                if (!cast.calcTimeOfImpact(start, end, atOther, atOther, r) || r.m_normal.length2() < btScalar(1e-4))
                    continue;
                const btVector3 n = r.m_normal.normalized();
                found.normal = Vec3(float(n.x()), float(n.y()), float(n.z()));
                found.point = Vec3(float(r.m_hitPoint.x()), float(r.m_hitPoint.y()), float(r.m_hitPoint.z()));
                // Bullet returns the fraction of the motion at impact, so 0.25 of a length of 2
                // becomes a distance of 0.5.
                found.distance = float(r.m_fraction) * length;
            }
            if (found.normal.dot(dir) > -1e-4f)
                continue; // leaving or gliding along the other controller
            // Contacts carry a shape even for controllers. After the move, the reports go from
            // this shape's actor back to the controller through findByActor.
            found.shape = other.m_actor->getShapes()[0];
            found.direction = dir;
            out.push_back(found);
        }
    }

    // Replaces the contents of out with the contacts that oppose the motion: scene hits first,
    // then neighbours. The direction is expected to have unit length, since distances are measured
    // along it.
    void Sweep(const Vec3& from, const Vec3& dir, float length, std::vector<detail::SweepContact>& out) const override
    {
        // One buffer per thread: a fresh array of this size per sweep costs more than the sweep of a floor.
        thread_local std::vector<SweepQueryHit> buffer(kMaxSweepHits);
        // Hits are copied into out before returning, so a later or nested move on the same thread
        // can reuse the buffer.
        SweepQueryHit* hits = buffer.data();
        const Vec3 motion = dir * length;
        const auto& scene = static_cast<const SceneImpl&>(*m_self.m_scene);
        uint32_t n = 0;
        const Vec3 up = UpVector(m_self.m_up);
        if (m_self.m_type == ControllerType::Capsule) {
            const auto& capsule = static_cast<const CapsuleController&>(m_self);
            Capsule c;
            // The segment joins the two cap centres. A capsule of height 2 centred at height 5
            // runs from 4 to 6, and its radius extends beyond both ends.
            c.segment.p0 = from - up * (capsule.getHeight() * 0.5f);
            c.segment.p1 = from + up * (capsule.getHeight() * 0.5f);
            c.radius = capsule.getRadius();
            n = ControllerCapsuleSweep(scene, c, motion, kMaxSweepHits, hits, m_activeGroups);
        } else {
            const auto& box = static_cast<const BoxController&>(m_self);
            Box b;
            b.center = from;
            b.extents = box.getExtents();
            n = ControllerBoxSweep(scene, b, motion, kMaxSweepHits, hits, m_activeGroups);
        }
        n = std::min(n, kMaxSweepHits);
        out.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const SweepQueryHit& h = hits[i];
            if (!Accept(h.hitShape))
                continue;
            Vec3 normal = h.normal;
            if (normal.normalize() <= 0)
                continue;
            // Negative when the surface faces the motion. With both vectors of unit length it is
            // the cosine of the angle between them, so the small threshold used below does not
            // depend on the sweep's length.
            float d = normal.dot(dir);
            if (h.t <= 0) {
                // Already touching at the start: only a surface facing the motion stops it.
                if (d > -1e-4f)
                    continue;
            } else if (d > 0) {
                normal = -normal; // a hit ahead always faces the motion
                d = -d;
            }
            if (d > -1e-4f)
                continue; // grazing: the motion runs along the surface
            detail::SweepContact found;
            found.shape = h.hitShape;
            found.point = h.point;
            found.normal = normal;
            found.direction = dir;
            // The query reports a fraction of the motion, while contacts carry a distance.
            found.distance = h.t * length;
            out.push_back(found);
        }
        // Neighbour touches are appended without sorting, so code that reads out cannot take its
        // order as an order of distance.
        SweepControllers(from, dir, length, out);
    }

    bool Ray(const Vec3& from, const Vec3& dir, float length, detail::SweepContact& out) const override
    {
        RaycastHit hit;
        // The filter is applied inside the ray query, so a rejected shape does not hide an
        // acceptable one behind it. Rays see scene shapes only and ignore the gathered neighbours.
        const bool found = ControllerRaycast(static_cast<const SceneImpl&>(*m_self.m_scene), phys::Ray { from, dir },
            length, hit, [this](const RaycastHit& h) { return Accept(h.shape); });
        if (!found)
            return false;
        out.shape = hit.shape;
        out.point = hit.worldImpact;
        out.normal = hit.worldNormal;
        out.normal.normalize();
        out.direction = dir;
        out.distance = hit.distance;
        return true;
    }

private:
    // Another controller as this move meets it (it stays where it is while this one moves).
    struct Neighbour {
        // Not owned. The list lasts only as long as the sweep world, which is gone before the
        // callbacks of the same move can release a controller.
        const Controller* controller = nullptr;
        Vec3 position;
        float bound = 0; // BoundingRadius
        bool upright = false; // a capsule standing along y
    };

    Controller& m_self;
    uint32_t m_activeGroups;
    std::vector<Neighbour> m_neighbours;
};

// ---- Controller ----

Controller::Controller(ControllerManager& manager, Scene& scene, const ControllerDesc& desc)
    : m_manager(manager)
    , m_scene(&scene)
    , m_type(desc.type)
    , m_position(desc.position)
    , m_filtered(desc.position)
    , m_up(desc.upDirection)
    , m_slopeLimit(desc.slopeLimit)
    , m_skinWidth(desc.skinWidth)
    , m_stepOffset(desc.stepOffset)
    , m_callback(desc.callback)
    , m_interaction(desc.interactionFlag)
    , m_userData(desc.userData)
{
    // The filter starts at the actual height, so the first filtered position does not drift in
    // from zero.
    const Vec3 up = UpVector(m_up);
    m_filterMemory = m_position.x * up.x + m_position.y * up.y + m_position.z * up.z;
}

Controller::~Controller()
{
    if (m_actor) {
        // A release from inside a report keeps the actor until the reports end; it no longer stands for us.
        static_cast<ActorImpl*>(m_actor)->m_controller = nullptr;
        m_scene->releaseActor(*m_actor);
    }
}

bool Controller::createActor(const ShapeDesc& shape)
{
    // The body is kinematic: the controller dictates its pose and the simulation does not push it.
    // Mass and inertia are plain unit values.
    BodyDesc body;
    body.mass = 1;
    body.massSpaceInertia = Vec3(1, 1, 1);
    body.flags = kBodyDefaultFlags | kBodyKinematic;
    ActorDesc desc;
    desc.globalPose = Mat34::fromPosition(m_position.toVec3());
    desc.shapes.push_back(&shape);
    desc.body = &body;
    desc.name = "CharacterController";
    m_actor = m_scene->createActor(desc);
    if (!m_actor)
        return false;
    // This back pointer is what findByActor reads. Without it the controller's actor would look
    // like ordinary scene geometry to other controllers.
    static_cast<ActorImpl*>(m_actor)->m_controller = this;
    return true;
}

void Controller::refreshActorShape()
{
    if (!m_actor)
        return;
    // Keep what the game set on the old shape (group, flags, material, user data).
    uint16_t group = 0, material = 0;
    // These defaults apply only if the actor has no shape to copy from.
    uint32_t flags = kShapeVisualization;
    void* shapeUserData = nullptr;
    if (m_actor->getNbShapes() > 0) {
        Shape* old = m_actor->getShapes()[0];
        group = old->getGroup();
        material = old->getMaterial();
        flags = old->getFlags();
        shapeUserData = old->userData;
    }
    std::unique_ptr<ShapeDesc> desc = makeShapeDesc();
    desc->group = group;
    desc->materialIndex = material;
    desc->shapeFlags = flags;
    desc->userData = shapeUserData;
    // The new shape is added before the old one is released, so a refusal leaves the actor with a
    // working shape and the actor is never left without one.
    Shape* created = m_actor->createShape(*desc);
    if (!created) {
        Report(m_scene, "Controller: the actor refused the resized shape; it keeps its old size");
        return;
    }
    // Shapes are released from the front, which relies on the new shape being last in the actor's
    // list.
    while (m_actor->getNbShapes() > 1)
        m_actor->releaseShape(*m_actor->getShapes()[0]);
}

void Controller::move(const Vec3& displacement, uint32_t activeGroups, float minDistance, uint32_t& collisionFlags,
    float sharpness, const void* /*groupsMask*/)
{
    // Cleared first so that the early returns leave the caller with no collision flags instead of
    // an old value.
    collisionFlags = 0;
    if (!displacement.isFinite()) {
        Report(m_scene, "Controller::move: displacement is not a finite vector; the controller stays");
        return;
    }
    // The depth counts moves of this controller still in progress. Eight may be nested; a ninth is
    // dropped, which ends a chain of reports that keep triggering moves.
    if (m_moveDepth >= kMaxMoveDepth) {
        Report(m_scene, "Controller::move: hit reports nest moves too deep; this move is dropped");
        return;
    }
    ++m_moveDepth;

    const Vec3 up = UpVector(m_up);
    const Vec3 start = m_position.toVec3();
    detail::MoveResult result;
    if (m_collision) {
        detail::MoveParams params;
        params.up = up;
        params.skinWidth = m_skinWidth;
        params.stepOffset = m_stepOffset;
        params.slopeLimit = m_slopeLimit;
        // The lower bound keeps a zero or negative minimum distance from reaching MoveVolume.
        params.minDistance = std::max(minDistance, 1e-6f);
        if (m_type == ControllerType::Capsule) {
            const auto& capsule = static_cast<const CapsuleController&>(*this);
            // The distance from the centre down to the lowest point: a height of 2 and a radius of
            // 0.5 give 1.5.
            params.bottom = capsule.getHeight() * 0.5f + capsule.getRadius();
        } else {
            const Vec3& e = static_cast<const BoxController&>(*this).getExtents();
            // The up vector has a single non-zero component, so the sum picks out the half extent
            // along the up axis.
            params.bottom = e.x * std::fabs(up.x) + e.y * std::fabs(up.y) + e.z * std::fabs(up.z);
        }
        ControllerSweeps world(*this, activeGroups);
        // Every pass of the move stays within the displacement, the step offset and the sweeps' skin reach.
        world.GatherNeighbours(start, displacement.magnitude() + m_stepOffset + m_skinWidth * 10.0f + 0.1f);
        result = detail::MoveVolume(world, start, displacement, params);
    } else {
        // With collision off the controller goes the whole way, through everything, and no
        // contacts are gathered, so no hit is reported.
        result.position = start + displacement;
    }

    // Keep double precision: add the travelled offset to the stored centre.
    const Vec3 delta = result.position - start;
    m_position.x += delta.x;
    m_position.y += delta.y;
    m_position.z += delta.z;
    collisionFlags = result.flags;
    // The actor is not moved here. It follows at the next updateControllers call, so several moves
    // before that lead to a single actor move.
    m_poseDirty = true;

    // Filtered position: the height follows through a feedback filter of the given sharpness.
    const float s = (sharpness > 0 && sharpness <= 1) ? sharpness : 1.0f;
    const double height = m_position.x * up.x + m_position.y * up.y + m_position.z * up.z;
    // Blends the new height with the remembered one. With memory 0, height 10 and sharpness 0.25,
    // the memory becomes 2.5, then 4.375 if the height stays at 10. A sharpness of 1 follows at
    // once, and out-of-range values are treated as 1.
    m_filterMemory = height * s + m_filterMemory * (1.0 - s);
    const double lift = m_filterMemory - height;
    m_filtered = ExtendedVec3(m_position.x + up.x * lift, m_position.y + up.y * lift, m_position.z + up.z * lift);

    // Reports come after the new position is stored, so a callback that reads the controller or
    // moves it again starts from the finished result.
    if (m_callback && !result.contacts.empty()) {
        const float length = displacement.magnitude();
        std::vector<Shape*> reported;
        for (const detail::SweepContact& c : result.contacts) {
            // A move may touch the same shape in several passes. Only its first contact is
            // reported.
            if (std::find(reported.begin(), reported.end(), c.shape) != reported.end())
                continue;
            reported.push_back(c.shape);
            if (Controller* other = m_manager.findByActor(&c.shape->getActor())) {
                ControllersHit hit;
                hit.controller = this;
                hit.other = other;
                m_callback->onControllerHit(hit);
            } else {
                ControllerShapeHit hit;
                hit.controller = this;
                hit.shape = c.shape;
                hit.worldPos = ExtendedVec3(c.point);
                hit.worldNormal = c.normal;
                hit.dir = c.direction;
                // This is the length of the requested displacement, not of the part actually
                // travelled.
                hit.length = length;
                m_callback->onShapeHit(hit);
            }
        }
    }
    --m_moveDepth;
}

bool Controller::setPosition(const ExtendedVec3& position)
{
    // Places the controller without any sweep, and resets the filter so the filtered position
    // jumps along with it instead of gliding from the old height.
    m_position = position;
    m_filtered = position;
    const Vec3 up = UpVector(m_up);
    m_filterMemory = position.x * up.x + position.y * up.y + position.z * up.z;
    if (m_actor)
        m_actor->setGlobalPosition(position.toVec3());
    // The actor has just been placed directly, so updateControllers has nothing left to do for it.
    m_poseDirty = false;
    return true;
}

void Controller::setCollision(bool enabled)
{
    if (enabled == m_collision)
        return;
    // Recorded even without an actor, because move and Obstacle read this field and not the
    // actor's flags.
    m_collision = enabled;
    if (!m_actor)
        return;
    if (enabled) {
        m_actor->clearActorFlag(kActorDisableCollision);
    } else {
        m_actor->raiseActorFlag(kActorDisableCollision);
    }
    for (uint32_t i = 0; i < m_actor->getNbShapes(); ++i) {
        // Scene queries and raycasts are switched together with collision, so a disabled
        // controller cannot be found by them either.
        m_actor->getShapes()[i]->setFlag(kShapeDisableRaycasting | kShapeDisableSceneQueries, !enabled);
    }
}

void Controller::reportSceneChanged()
{
    // The sweeps keep no cache of touched geometry, so there is nothing to forget; the actor is put back where
    // the controller is, in case the change moved it.
    m_poseDirty = true;
}

// ---- Capsule and box ----

CapsuleController::CapsuleController(ControllerManager& manager, Scene& scene, const CapsuleControllerDesc& desc)
    : Controller(manager, scene, desc)
    , m_radius(desc.radius)
    , m_height(desc.height)
{ }

std::unique_ptr<ShapeDesc> CapsuleController::makeShapeDesc() const
{
    auto desc = std::make_unique<CapsuleShapeDesc>();
    desc->radius = m_radius;
    desc->height = m_height;
    // The capsule descriptor stands along local Y, so the local pose turns it to match the axis
    // used by the controller's sweeps.
    desc->localPose.M = UpRotation(getUpDirection());
    return desc;
}

bool CapsuleController::setRadius(float radius)
{
    // An unusable radius is refused before anything changes, so both the controller and its actor
    // keep their size.
    if (!Positive(radius))
        return false;
    m_radius = radius;
    refreshActorShape();
    return true;
}

bool CapsuleController::setHeight(float height)
{
    if (!Positive(height))
        return false;
    // Sweeps read this field directly, so the new height counts from the next sweep. The actor's
    // shape is rebuilt separately. The centre stays where it is, so a taller capsule grows both up
    // and down.
    m_height = height;
    refreshActorShape();
    return true;
}

BoxController::BoxController(ControllerManager& manager, Scene& scene, const BoxControllerDesc& desc)
    : Controller(manager, scene, desc)
    , m_extents(desc.extents)
{ }

std::unique_ptr<ShapeDesc> BoxController::makeShapeDesc() const
{
    // No local rotation is set: the extents are given along the world axes, so the up axis does
    // not turn the box.
    auto desc = std::make_unique<BoxShapeDesc>();
    desc->dimensions = m_extents;
    return desc;
}

bool BoxController::setExtents(const Vec3& extents)
{
    if (!Positive(extents.x) || !Positive(extents.y) || !Positive(extents.z))
        return false;
    m_extents = extents;
    refreshActorShape();
    return true;
}

// ---- Manager ----

ControllerManager::~ControllerManager()
{
    purgeControllers();
}

Controller* ControllerManager::createController(Scene* scene, const ControllerDesc& desc)
{
    if (!scene) {
        return nullptr;
    }
    if (!desc.isValid()) {
        Report(scene, "ControllerManager::createController: invalid controller descriptor");
        return nullptr;
    }
    Controller* controller = nullptr;
    // The type field alone decides which descriptor the cast below assumes, so it must match the
    // real type of the object passed in.
    if (desc.type == ControllerType::Capsule) {
        void* memory = m_allocator->malloc(sizeof(CapsuleController));
        if (!memory)
            return nullptr;
        // Placement new builds the object in memory from the manager's allocator, so it must be
        // released through destroy and never with delete.
        controller = new (memory) CapsuleController(*this, *scene, static_cast<const CapsuleControllerDesc&>(desc));
    } else {
        void* memory = m_allocator->malloc(sizeof(BoxController));
        if (!memory)
            return nullptr;
        controller = new (memory) BoxController(*this, *scene, static_cast<const BoxControllerDesc&>(desc));
    }
    // The shape comes from an override in the derived class, which a base constructor could not
    // reach. That is why the actor is made after construction.
    std::unique_ptr<ShapeDesc> shape = controller->makeShapeDesc();
    if (!controller->createActor(*shape)) {
        Report(scene, "ControllerManager::createController: the scene refused the controller's actor");
        // The controller is not in the list yet, so it is destroyed directly; releaseController
        // would refuse it.
        destroy(controller);
        return nullptr;
    }
    m_controllers.push_back(controller);
    return controller;
}

void ControllerManager::destroy(Controller* controller)
{
    // The counterpart of the placement new in createController: the destructor gives up the actor
    // first, then the memory goes back to the allocator it came from.
    controller->~Controller();
    m_allocator->free(controller);
}

void ControllerManager::releaseController(Controller& controller)
{
    auto it = std::find(m_controllers.begin(), m_controllers.end(), &controller);
    if (it == m_controllers.end()) {
        Report(&controller.getScene(), "ControllerManager::releaseController: not a controller of this manager");
        return;
    }
    // Taken off the list before destruction, so the list never holds a pointer to a dead
    // controller.
    m_controllers.erase(it);
    destroy(&controller);
}

void ControllerManager::purgeControllers()
{
    std::vector<Controller*> all;
    // Emptying the member list first means that anything looking at the manager while the
    // controllers are destroyed finds none of them.
    all.swap(m_controllers);
    for (Controller* c : all)
        destroy(c);
}

Controller* ControllerManager::getController(uint32_t index) const
{
    return index < m_controllers.size() ? m_controllers[index] : nullptr;
}

void ControllerManager::updateControllers()
{
    for (Controller* c : m_controllers) {
        if (!c->m_poseDirty || !c->m_actor)
            continue;
        // Called to bring actors to their controllers' positions. The dirty flag limits this to
        // controllers that moved, or whose scene was reported changed, since the last call.
        c->m_actor->moveGlobalPosition(c->m_position.toVec3());
        c->m_poseDirty = false;
    }
}

Controller* ControllerManager::findByActor(const Actor* actor) const
{
    if (!actor)
        return nullptr;
    Controller* c = static_cast<const ActorImpl*>(actor)->m_controller;
    // An actor may stand for a controller of a different manager. That counts as not found, so
    // each manager deals only with its own controllers.
    return c && &c->m_manager == this ? c : nullptr;
}

ControllerManager* CreateControllerManager(ControllerAllocator* allocator)
{
    // A supplied allocator must outlive the manager, since remaining controllers are freed through
    // it during destruction.
    return new ControllerManager(allocator ? allocator : &g_defaultAllocator);
}

void ReleaseControllerManager(ControllerManager* manager)
{
    // The destructor purges the controllers still listed, so pointers to them are no longer valid
    // after this.
    delete manager;
}

} // namespace phys
