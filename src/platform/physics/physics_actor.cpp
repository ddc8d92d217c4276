// Actors: the rigid body or the static objects of an actor, mass, velocities, forces, flags and sleep.
#include "platform/physics/physics_private.h"

namespace phys {

namespace {

// Blends two poses: the translation linearly, the rotation by spherical interpolation so that it
// stays a pure rotation and turns at an even rate. f is not clamped: 0 gives a and 1 gives b. With
// translations 0 and 8 along an axis, f = 0.25 gives 2.
Mat34 Interpolate(const Mat34& a, const Mat34& b, float f)
{
    btQuaternion qa, qb;
    ToBt(a.M).getRotation(qa);
    ToBt(b.M).getRotation(qb);
    btQuaternion q = qa.slerp(qb, f);
    return { FromBt(btMatrix3x3(q)), a.t + (b.t - a.t) * f };
}

// Exact comparison with no tolerance. rebuildShapes uses it to drop the compound wrapper, and even
// a tiny offset must keep the wrapper or the shape would sit in the wrong place.
bool SamePose(const Mat34& a, const Mat34& b)
{
    return a.t == b.t && a.M == b.M;
}

// In seconds, as passed to wakeUp. From this value on the body is barred from falling asleep
// instead of having its sleep clock set back.
constexpr float kStayAwakeCounter = 1.0e6f;

} // namespace

// Only copies the descriptor. Shapes, the Bullet body and the entry into the world come from init,
// which can fail and therefore returns a result.
ActorImpl::ActorImpl(SceneImpl& scene, const ActorDesc& desc)
    : m_scene(scene)
    , m_name(desc.name)
    , m_group(desc.group)
    , m_dominance(desc.dominanceGroup)
    , m_actorFlags(desc.flags)
    , m_pose(desc.globalPose)
{
    userData = desc.userData;
}

ActorImpl::~ActorImpl()
{
    // The world holds raw pointers to the body and to the objects kept in the shapes, so they
    // leave it before the shapes are destroyed.
    releaseFromWorld();
    m_shapes.clear();
    m_ownedShapes.clear();
}

Scene& ActorImpl::getScene()
{
    return m_scene;
}

// Builds the shapes, then the body with its mass frame, and enters the world last through
// rebuildShapes. Both failure returns come before that call, so a failed actor has not been added
// to the world.
bool ActorImpl::init(const ActorDesc& desc)
{
    for (const ShapeDesc* sd : desc.shapes) {
        auto shape = CreateShape(*this, *sd);
        if (!shape)
            return false;
        m_shapes.push_back(shape.get());
        m_ownedShapes.push_back(std::move(shape));
    }
    for (size_t i = 0; i < m_shapes.size(); ++i)
        CoreOf(*m_shapes[i]).m_index = int(i);

    if (desc.body) {
        const BodyDesc& b = *desc.body;
        m_bodyFlags = b.flags;
        m_linearDamping = b.linearDamping;
        m_angularDamping = b.angularDamping;
        m_maxAngularVelocity = b.maxAngularVelocity;
        m_ccdThreshold = b.CCDMotionThreshold;
        m_sleepLin = b.sleepLinearVelocity;
        m_sleepAng = b.sleepAngularVelocity;
        m_sleepEnergy = b.sleepEnergyThreshold;
        m_solverIterations = b.solverIterationCount;
        // Stands in as the collision shape while the actor has no shapes, and until rebuildShapes
        // picks the real one.
        m_empty = std::make_unique<btEmptyShape>();
        // Mass and inertia here are placeholders; setBodyMassProps puts in the real values below.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, m_empty.get(), btVector3(1, 1, 1));
        info.m_friction = 0.5f;
        m_body = std::make_unique<btRigidBody>(info);
        m_body->setUserPointer(this);
        m_body->setUserIndex(kObjectBody);
        m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        m_body->setDamping(0, 0); // damping is ours (values above 1 are allowed)
        // updateMassFromShapes reads the actor's pose back from the body, so the pose has to be
        // there before the mass is worked out.
        m_body->setWorldTransform(ToBt(m_pose));
        if (b.mass > 0) {
            m_mass = b.mass;
            // An explicit inertia is taken together with its mass frame, and the shapes are not
            // weighed. With a zero inertia both are derived from the shapes, scaled to the given
            // mass.
            if (!b.massSpaceInertia.isZero()) {
                m_inertia = b.massSpaceInertia;
                m_cmLocal = b.massLocalPose;
            } else if (!updateMassFromShapes(0, b.mass)) {
                float i = 0.4f * b.mass;
                m_inertia = { i, i, i };
            }
        } else if (!updateMassFromShapes(desc.density, 0)) {
            // Shapes without volume (meshes) are allowed on kinematic actors, which need no mass.
            if (!(b.flags & kBodyKinematic))
                return false;
            m_mass = 1;
            m_inertia = { 1, 1, 1 };
        }
        // The body's transform is that of the mass frame, not of the actor. With an explicit mass
        // frame nothing has applied the offset yet.
        m_body->setWorldTransform(ToBt(m_pose * m_cmLocal));
        m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
        setBodyMassProps();
        // The flags are cleared and raised again because raiseBodyFlag makes the kinematic switch
        // only when the flag was not set before. Left in place, it would be taken as already done.
        uint32_t flags = m_bodyFlags;
        m_bodyFlags = 0;
        raiseBodyFlag(flags);
        setSleepLinearVelocity(m_sleepLin);
        setSleepAngularVelocity(m_sleepAng);
        if (!isKinematic()) {
            m_body->setLinearVelocity(ToBt(b.linearVelocity));
            m_body->setAngularVelocity(ToBt(b.angularVelocity));
        }
    }
    rebuildShapes();
    // Has to follow rebuildShapes, since the swept radius is measured on the body's final
    // collision shape.
    if (m_body)
        setCCDMotionThreshold(m_ccdThreshold);
    // A wake counter of exactly 0 means the body starts asleep, and putToSleep also zeroes the
    // velocities set above. This comes after the body is added because adding may change the
    // activation state.
    if (m_body && desc.body->wakeUpCounter == 0 && !isKinematic())
        putToSleep();
    else if (m_body && !isKinematic())
        setWakeCounter(desc.body->wakeUpCounter);
    return true;
}

// Can be called repeatedly: outside the world it does nothing. A body is one entry, a static actor
// one entry per shape, so m_shapes must still list every shape that was added. The Bullet objects
// are kept for reuse by rebuildShapes.
void ActorImpl::releaseFromWorld()
{
    if (!m_inWorld)
        return;
    btDiscreteDynamicsWorld& w = m_scene.world();
    if (m_body) {
        w.removeRigidBody(m_body.get());
    } else {
        for (Shape* s : m_shapes) {
            ShapeCore& c = CoreOf(*s);
            if (c.m_object)
                w.removeCollisionObject(c.m_object.get());
        }
    }
    m_inWorld = false;
}

// Maps a compound child index to its shape; rebuildShapes adds the children in m_shapes order, so
// the two indices agree. With a single shape the index is ignored, because the body may then carry
// that shape without a compound. Otherwise an index out of range gives null.
ShapeCore* ActorImpl::shapeAt(int childIndex)
{
    if (m_shapes.empty())
        return nullptr;
    if (m_shapes.size() == 1)
        return &CoreOf(*m_shapes[0]);
    if (childIndex < 0 || size_t(childIndex) >= m_shapes.size())
        return nullptr;
    return &CoreOf(*m_shapes[childIndex]);
}

void ActorImpl::placeStaticObjects()
{
    for (Shape* s : m_shapes) {
        ShapeCore& c = CoreOf(*s);
        if (!c.m_object)
            continue;
        // Static objects have no mass frame, so the shape's local pose applies directly to the
        // actor's pose.
        c.m_object->setWorldTransform(ToBt(m_pose * c.m_localPose));
        // Refreshes the broadphase box at once, so that a query made before the next step finds
        // the object at its new place.
        if (m_inWorld)
            m_scene.world().updateSingleAabb(c.m_object.get());
    }
}

// Call after the shape's local pose has changed. A child of a compound is moved in place, which
// keeps the body in the world. A body without a compound needs the full rebuild, because the shape
// may no longer coincide with the mass frame; static actors take that path too. Mass and inertia
// stay as they were.
void ActorImpl::moveShape(int index)
{
    if (m_body && m_compound && index >= 0 && index < m_compound->getNumChildShapes()
        && size_t(index) < m_shapes.size()) {
        m_compound->updateChildTransform(
            index, ToBt(m_cmLocal.inverseRT() * CoreOf(*m_shapes[size_t(index)]).m_localPose));
        return;
    }
    rebuildShapes();
}

// Takes the actor out of the world, chooses its collision shape anew and puts it back. Needed
// whenever the shape list or m_cmLocal changes, as the compound's child poses depend on both. It
// leaves the actor in the world even if it was not there before.
void ActorImpl::rebuildShapes()
{
    releaseFromWorld();
    btDiscreteDynamicsWorld& w = m_scene.world();
    for (size_t i = 0; i < m_shapes.size(); ++i)
        CoreOf(*m_shapes[i]).m_index = int(i);
    if (m_body) {
        btCollisionShape* shape = m_empty.get();
        // The body may still point at the old compound after this, so setCollisionShape below must
        // run before the body goes back into the world.
        m_compound.reset();
        // Bullet places a body's shape at the mass frame. A lone shape can be used directly only
        // if its local pose is that frame, for example both at (1, 0, 0) with the same rotation.
        if (m_shapes.size() == 1 && SamePose(CoreOf(*m_shapes[0]).m_localPose, m_cmLocal)) {
            shape = CoreOf(*m_shapes[0]).m_shape;
        } else if (!m_shapes.empty()) {
            m_compound = std::make_unique<btCompoundShape>(true, int(m_shapes.size()));
            // Child poses are relative to the mass frame. With the centre of mass at (0, 1, 0) and
            // a shape at (0, 3, 0), both unrotated, the child sits at (0, 2, 0).
            Mat34 toBody = m_cmLocal.inverseRT();
            for (Shape* s : m_shapes) {
                ShapeCore& c = CoreOf(*s);
                m_compound->addChildShape(ToBt(toBody * c.m_localPose), c.m_shape);
            }
            shape = m_compound.get();
        }
        m_body->setCollisionShape(shape);
        // Group 1 with mask -1 passes Bullet's own group test for every pair added this way. The
        // shapes' own groups play no part in that test.
        w.addRigidBody(m_body.get(), 1, -1);
        // Adding sets the world's gravity and may touch the activation state.
        if (m_bodyFlags & kBodyDisableGravity)
            m_body->setGravity(btVector3(0, 0, 0));
        // A kinematic body has zero mass, and Bullet marks such a body as sleeping when it is
        // added. Asleep, it would be left out when Bullet derives kinematic velocities from its
        // movement.
        if (isKinematic())
            m_body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        for (Shape* s : m_shapes) {
            ShapeCore& c = CoreOf(*s);
            // Made once per shape and reused by later rebuilds. The user pointer and index lead
            // from a Bullet object back to the shape it stands for.
            if (!c.m_object) {
                c.m_object = std::make_unique<btCollisionObject>();
                c.m_object->setUserPointer(&c);
                c.m_object->setUserIndex(kObjectStaticShape);
                c.m_object->setCollisionFlags(
                    btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
            }
            c.m_object->setCollisionShape(c.m_shape);
            c.m_object->setWorldTransform(ToBt(m_pose * c.m_localPose));
            w.addCollisionObject(c.m_object.get(), 1, -1);
        }
    }
    m_inWorld = true;
    // The actor has just been added, so updateFilterInfo must not remove and add it a second time.
    m_inRebuild = true;
    updateFilterInfo();
    m_inRebuild = false;
}

// Sums up the shapes' groups and flags for the whole actor and sets Bullet's contact response
// flag. Must run after any change to shape flags, shape groups or actor flags; in the world it
// also reinserts the actor, which wakes a dynamic body.
void ActorImpl::updateFilterInfo()
{
    constexpr uint32_t kNoResponse = kTriggerEnable | kShapeDisableResponse;
    m_solidGroups = 0;
    m_triggerGroups = 0;
    m_hasTrigger = false;
    // An actor without shapes does not count as having no response.
    bool allNoResponse = !m_shapes.empty();
    uint32_t firstKey = 0;
    m_mixedShapes = false;
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        const ShapeCore& c = CoreOf(*m_shapes[i]);
        // Groups share 32 bits, so numbers that differ by 32 fall together: groups 1 and 33 both
        // give bit 1.
        uint32_t bit = 1u << (c.m_group & 31);
        bool trigger = (c.m_flags & kTriggerEnable) != 0;
        // A trigger is listed even with collision disabled. A shape that is disabled and no
        // trigger enters neither mask.
        if (!(c.m_flags & kShapeDisableCollision) || trigger) {
            if (trigger) {
                m_triggerGroups |= bit;
                m_hasTrigger = true;
            } else {
                m_solidGroups |= bit;
            }
        }
        if (!(c.m_flags & kNoResponse))
            allNoResponse = false;
        // Packs all that can differ between shapes into one number, with the group in the top
        // eight bits. Equal flags with groups 1 and 2 give different keys, which marks the actor
        // as mixed.
        uint32_t key = (c.m_flags & (kNoResponse | kShapeDisableCollision)) | (uint32_t(c.m_group) << 24);
        if (i == 0)
            firstKey = key;
        else if (key != firstKey)
            m_mixedShapes = true;
        if (c.m_wheel && m_body)
            m_mixedShapes = true; // wheel points leave the solver one by one
    }
    bool actorNoResponse = (m_actorFlags & kActorDisableResponse) != 0;
    auto setResponse = [](btCollisionObject* o, bool none) {
        int f = o->getCollisionFlags();
        o->setCollisionFlags(
            none ? (f | btCollisionObject::CF_NO_CONTACT_RESPONSE) : (f & ~btCollisionObject::CF_NO_CONTACT_RESPONSE));
    };
    if (m_body) {
        // A body has one response flag for all its shapes, so it is raised only if no shape
        // responds or the actor itself opts out. Static shapes have an object each and are set one
        // by one.
        setResponse(m_body.get(), actorNoResponse || allNoResponse);
    } else {
        for (Shape* s : m_shapes) {
            ShapeCore& c = CoreOf(*s);
            if (c.m_object)
                setResponse(c.m_object.get(), actorNoResponse || (c.m_flags & kNoResponse));
        }
    }
    if (m_inWorld && !m_inRebuild)
        reinsert();
}

// Pairs found under the old filter settings are dropped and searched again.
void ActorImpl::reinsert()
{
    btDiscreteDynamicsWorld& w = m_scene.world();
    if (m_body) {
        // Removing and adding can alter the activation state, so it is saved and forced back.
        int state = m_body->getActivationState();
        w.removeRigidBody(m_body.get());
        w.addRigidBody(m_body.get(), 1, -1);
        if (m_bodyFlags & kBodyDisableGravity)
            m_body->setGravity(btVector3(0, 0, 0));
        m_body->forceActivationState(state);
        // Wakes a sleeping body so that it meets its new pairs. Bullet leaves DISABLE_DEACTIVATION
        // in place here, so a body held awake by a huge wake counter stays that way, but the sleep
        // clock restarts at zero.
        if (!isKinematic())
            m_body->activate(true);
    } else {
        for (Shape* s : m_shapes) {
            ShapeCore& c = CoreOf(*s);
            if (!c.m_object)
                continue;
            w.removeCollisionObject(c.m_object.get());
            w.addCollisionObject(c.m_object.get(), 1, -1);
        }
    }
}

// Any call refreshes the filter, even when the flag was already set, so in the world it drops the
// actor's pairs and wakes a dynamic body.
void ActorImpl::raiseActorFlag(uint32_t flag)
{
    m_actorFlags |= flag;
    updateFilterInfo();
}

void ActorImpl::clearActorFlag(uint32_t flag)
{
    m_actorFlags &= ~flag;
    updateFilterInfo();
}

// ---- Poses ----

Mat34 ActorImpl::bodyPoseToActor(const btTransform& t) const
{
    return FromBt(t) * m_cmLocal.inverseRT();
}

// For an actor with a body, m_pose is only the starting pose; the current one is derived from the
// body. For static actors m_pose stays authoritative.
Mat34 ActorImpl::getGlobalPose() const
{
    if (!m_body)
        return m_pose;
    return bodyPoseToActor(m_body->getWorldTransform());
}

// Teleports the actor. Velocities are kept, a pending kinematic target is dropped and a dynamic
// body is woken. A pose that is not finite is reported and changes nothing.
void ActorImpl::setGlobalPose(const Mat34& pose)
{
    if (!pose.isFinite()) {
        ReportError(m_scene.sdk(), ErrorCode::InvalidParameter, "Actor::setGlobalPose: pose is not finite");
        return;
    }
    if (!m_body) {
        m_pose = pose;
        placeStaticObjects();
        return;
    }
    btTransform t = ToBt(pose * m_cmLocal);
    m_body->setWorldTransform(t);
    // Bullet derives a kinematic body's velocity from the difference between this transform and
    // the world transform. Setting both keeps a teleport from counting as very fast motion.
    m_body->setInterpolationWorldTransform(t);
    m_hasKinematicTarget = false;
    if (m_inWorld)
        m_scene.world().updateSingleAabb(m_body.get());
    if (!isKinematic())
        m_body->activate(true);
}

void ActorImpl::setGlobalPosition(const Vec3& pos)
{
    setGlobalPose({ getGlobalPose().M, pos });
}
void ActorImpl::setGlobalOrientation(const Mat33& rot)
{
    setGlobalPose({ rot, getGlobalPose().t });
}

// Only records the target; beginKinematicStep and endStep carry out the move. Until then
// getGlobalPose still returns the old pose.
void ActorImpl::moveGlobalPose(const Mat34& pose)
{
    if (!isKinematic()) {
        ReportError(m_scene.sdk(), ErrorCode::InvalidOperation, "Actor::moveGlobalPose: the actor is not kinematic");
        return;
    }
    if (!pose.isFinite()) {
        ReportError(m_scene.sdk(), ErrorCode::InvalidParameter, "Actor::moveGlobalPose: pose is not finite");
        return;
    }
    // The start is taken once per move. If a target of 10 is replaced by 20 before the step, the
    // path still runs from the first start to 20.
    if (!m_hasKinematicTarget)
        m_kinematicStart = getGlobalPose();
    m_kinematicTarget = pose;
    m_hasKinematicTarget = true;
}

// Takes the rotation from a pending target if there is one, so that a position call and an
// orientation call before the same step add up instead of cancelling each other.
void ActorImpl::moveGlobalPosition(const Vec3& pos)
{
    moveGlobalPose({ m_hasKinematicTarget ? m_kinematicTarget.M : getGlobalPose().M, pos });
}

void ActorImpl::moveGlobalOrientation(const Mat33& rot)
{
    moveGlobalPose({ rot, m_hasKinematicTarget ? m_kinematicTarget.t : getGlobalPose().t });
}

// Places the body at a fraction of the way from start to target, where 0.5 is halfway.
void ActorImpl::beginKinematicStep(float fraction)
{
    if (!m_hasKinematicTarget || !m_body)
        return;
    Mat34 pose = Interpolate(m_kinematicStart, m_kinematicTarget, fraction);
    // The interpolation transform is left alone on purpose, unlike in setGlobalPose: Bullet turns
    // the difference into the velocity with which the body pushes others.
    m_body->setWorldTransform(ToBt(pose * m_cmLocal));
}

// ---- Shapes ----

Shape* ActorImpl::createShape(const ShapeDesc& desc)
{
    const std::lock_guard<std::recursive_mutex> guard(m_scene.lock());
    // Planes and meshes have no volume to weigh and are refused on dynamic bodies. Static and
    // kinematic actors may have them.
    if (!desc.isValid()
        || (m_body && !isKinematic() && (desc.type == ShapeType::Plane || desc.type == ShapeType::Mesh))) {
        ReportError(m_scene.sdk(), ErrorCode::InvalidParameter, "Actor::createShape: invalid shape descriptor");
        return nullptr;
    }
    auto shape = CreateShape(*this, desc);
    if (!shape)
        return nullptr;
    Shape* s = shape.get();
    m_shapes.push_back(s);
    m_ownedShapes.push_back(std::move(shape));
    rebuildShapes();
    return s;
}

// Destroys the shape, so the reference is dead on return. A shape of another actor is reported and
// left alone.
void ActorImpl::releaseShape(Shape& shape)
{
    const std::lock_guard<std::recursive_mutex> guard(m_scene.lock());
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        if (m_shapes[i] != &shape)
            continue;
        m_scene.forgetShape(shape);
        // Must come before the shape leaves the list: releaseFromWorld walks m_shapes to find
        // static objects, and a body may still be using this shape for collision.
        releaseFromWorld();
        m_shapes.erase(m_shapes.begin() + long(i));
        for (auto it = m_ownedShapes.begin(); it != m_ownedShapes.end(); ++it)
            if (it->get() == &shape) {
                m_ownedShapes.erase(it);
                break;
            }
        // Renumbers the remaining shapes and builds a collision shape without the released one.
        rebuildShapes();
        return;
    }
    ReportError(m_scene.sdk(), ErrorCode::InvalidParameter, "Actor::releaseShape: not a shape of this actor");
}

// ---- Mass ----

void ActorImpl::setBodyMassProps()
{
    if (!m_body)
        return;
    if (isKinematic()) {
        m_body->setMassProps(0, btVector3(0, 0, 0));
    } else {
        m_body->setMassProps(m_mass, ToBt(m_inertia));
    }
    // Refreshes the world-space inverse inertia, which the torque and angular momentum code reads.
    m_body->updateInertiaTensor();
}

// Weighs the shapes and sets mass, inertia and mass frame while the actor stays where it is. A
// positive density replaces the shapes' own; a positive totalMass rescales the result to that
// mass. Returns false, changing nothing, without a body or when neither the shapes nor totalMass
// give any mass.
bool ActorImpl::updateMassFromShapes(float density, float totalMass)
{
    if (!m_body)
        return false;
    std::vector<float> masses;
    float total = 0;
    Vec3 centre;
    for (Shape* s : m_shapes) {
        const ShapeCore& c = CoreOf(*s);
        // A shape's own mass override wins over volume and density.
        float m = c.m_massOverride > 0 ? c.m_massOverride : ShapeVolume(c) * (density > 0 ? density : c.m_density);
        masses.push_back(m);
        total += m;
        // Each shape counts at the origin of its local pose. Masses 1 at x = 0 and 3 at x = 4 sum
        // to 12, and divided by 4 put the centre at x = 3.
        centre += c.m_localPose.t * m;
    }
    // Read before m_cmLocal changes, because getGlobalPose depends on it. Read later, the old body
    // transform would be combined with the new offset and the actor would jump.
    Mat34 oldPose = getGlobalPose();
    if (total <= 0) {
        if (totalMass <= 0)
            return false;
        // No volume to weigh (meshes only): a point mass at the actor's origin.
        m_mass = totalMass;
        // Two fifths of the mass is the inertia of a solid sphere of radius 1; a mass of 10 gives
        // 4 on each axis. Zero would not do, as Bullet reads a zero inertia as no rotation at all.
        float i = 0.4f * totalMass;
        m_inertia = { i, i, i };
        m_cmLocal = Mat34 {};
    } else {
        centre = centre / total;
        // If the shapes weigh 4 and 10 is asked for, every shape's mass is multiplied by 2.5,
        // which keeps their proportions and the centre.
        float scale = totalMass > 0 ? totalMass / total : 1.0f;
        // Each shape's tensor turned into the actor frame and moved to the common centre, summed; the mass
        // frame takes the principal axes of the sum.
        btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
        for (size_t k = 0; k < m_shapes.size(); ++k) {
            const ShapeCore& c = CoreOf(*m_shapes[k]);
            float m = masses[k] * scale;
            if (m <= 0)
                continue;
            btVector3 local(0, 0, 0);
            c.m_shape->calculateLocalInertia(m, local);
            const btMatrix3x3 rot = ToBt(c.m_localPose.M);
            // Bullet gives the inertia along the shape's own axes; R * diag(I) * R^T expresses it
            // along the actor's axes.
            tensor += rot.scaled(local) * rot.transpose();
            const btVector3 d = ToBt(c.m_localPose.t - centre);
            const btScalar dd = d.length2();
            // The parallel axis theorem. A mass of 2 at d = (3, 0, 0) has dd = 9: it adds nothing
            // about x and 18 about both y and z.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    tensor[i][j] += m * ((i == j ? dd : 0) - d[i] * d[j]);
        }
        btMatrix3x3 axes;
        // Leaves the principal moments on the diagonal of tensor and their directions in axes.
        // Bullet stores only three moments per body, so the mass frame has to carry the rotation.
        tensor.diagonalize(axes, btScalar(1e-7), 32);
        m_mass = total * scale;
        m_inertia = Vec3 { float(tensor[0][0]), float(tensor[1][1]), float(tensor[2][2]) };
        m_cmLocal = Mat34(FromBt(axes), centre);
    }
    // Moves the body to the new mass frame so that the actor's own pose comes out unchanged.
    m_body->setWorldTransform(ToBt(oldPose * m_cmLocal));
    m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
    setBodyMassProps();
    // The compound's children are placed relative to m_cmLocal, which has just changed.
    if (m_inWorld)
        rebuildShapes();
    return true;
}

// The inertia is not scaled along with the mass. Written as !(mass > 0), the test also rejects
// NaN. On a kinematic body the value is stored and takes effect once the flag is cleared.
void ActorImpl::setMass(float mass)
{
    if (!m_body || !(mass > 0))
        return;
    m_mass = mass;
    setBodyMassProps();
}

// The three moments are about the axes of the mass frame m_cmLocal, not those of the actor.
void ActorImpl::setMassSpaceInertiaTensor(const Vec3& m)
{
    if (!m_body || !m.isFinite())
        return;
    m_inertia = m;
    setBodyMassProps();
}

// Moves the mass frame inside the actor while the actor stays in place. The actor's pose has to be
// read before m_cmLocal is replaced, and the shapes are rebuilt because their poses are relative
// to the mass frame.
void ActorImpl::setCMassOffsetLocalPose(const Mat34& pose)
{
    if (!m_body || !pose.isFinite())
        return;
    Mat34 actorPose = getGlobalPose();
    m_cmLocal = pose;
    m_body->setWorldTransform(ToBt(actorPose * m_cmLocal));
    m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
    rebuildShapes();
}

void ActorImpl::setCMassOffsetLocalPosition(const Vec3& pos)
{
    setCMassOffsetLocalPose({ m_cmLocal.M, pos });
}
// Shifts the centre of mass within the actor to a world position; the actor itself does not move,
// unlike in setCMassGlobalPosition.
void ActorImpl::setCMassOffsetGlobalPosition(const Vec3& pos)
{
    setCMassOffsetLocalPosition(getGlobalPose().inverseTransform(pos));
}
void ActorImpl::setCMassGlobalPosition(const Vec3& pos)
{
    // Moves the actor so that its centre of mass lands on pos.
    if (!m_body)
        return;
    Mat34 cm = getCMassGlobalPose();
    cm.t = pos;
    setGlobalPose(cm * m_cmLocal.inverseRT());
}

// ---- Velocities and damping ----

void ActorImpl::setLinearDamping(float d)
{
    if (d >= 0)
        m_linearDamping = d;
}
void ActorImpl::setAngularDamping(float d)
{
    if (d >= 0)
        m_angularDamping = d;
}

void ActorImpl::setLinearVelocity(const Vec3& v)
{
    if (!m_body || !v.isFinite())
        return;
    m_body->setLinearVelocity(ToBt(v));
    // A zero velocity does not wake the body, so stopping a sleeping body leaves it asleep.
    if (!v.isZero())
        m_body->activate(true);
}

void ActorImpl::setAngularVelocity(const Vec3& v)
{
    if (!m_body || !v.isFinite())
        return;
    m_body->setAngularVelocity(ToBt(v));
    if (!v.isZero())
        m_body->activate(true);
}

Vec3 ActorImpl::getLinearVelocity() const
{
    return m_body ? FromBt(m_body->getLinearVelocity()) : Vec3 {};
}
Vec3 ActorImpl::getAngularVelocity() const
{
    return m_body ? FromBt(m_body->getAngularVelocity()) : Vec3 {};
}

// Continuous collision (with the SDK switch on) for bodies whose shapes carry a skeleton or that ask for it
// with a motion threshold. Bullet sweeps a sphere and stops the body where that sphere meets a surface: a sphere
// much smaller than the body (a skeleton is a small core) would leave the body sunk nearly through the surface,
// where the contacts can no longer tell which side it came from. The sphere is at least half the body's
// thinnest half extent, at most the skeleton's own size above that.
void ActorImpl::setCCDMotionThreshold(float t)
{
    m_ccdThreshold = t;
    if (!m_body)
        return;
    float radius = 0;
    bool skeleton = false;
    for (Shape* s : m_shapes)
        if (auto* sk = static_cast<CcdSkeletonImpl*>(CoreOf(*s).m_ccd)) {
            skeleton = true;
            radius = std::max(radius, sk->sweptRadius());
        }
    // Needs a reason, either a threshold or a skeleton, as well as the SDK switch. Otherwise both
    // Bullet values below are set to 0, which turns the sweep off.
    bool on = (t > 0 || skeleton) && m_scene.sdk().getParameter(Parameter::ContinuousCd) > 0;
    if (on) {
        btVector3 mn, mx;
        m_body->getCollisionShape()->getAabb(btTransform::getIdentity(), mn, mx);
        btVector3 e = (mx - mn) * 0.5f;
        // The box is measured in the body's own frame. Half extents of 1, 0.2 and 0.5 give at
        // least 0.1, so a skeleton radius of 0.05 is raised to 0.1 and one of 0.15 is kept.
        radius = std::max(radius, float(std::min(e.x(), std::min(e.y(), e.z()))) * 0.5f);
    }
    // The radius also serves as the threshold when t is not positive, and a threshold of 0 would
    // switch the sweep off.
    if (on && radius <= 0)
        radius = 0.01f;
    m_body->setCcdMotionThreshold(on ? (t > 0 ? t : radius) : 0);
    m_body->setCcdSweptSphereRadius(on ? radius : 0);
}

void ActorImpl::setLinearMomentum(const Vec3& m)
{
    if (m_body && m_mass > 0)
        setLinearVelocity(m / m_mass);
}

// The angular velocity is the inverse world inertia times the momentum. A kinematic body is left
// out because its inverse inertia is zero.
void ActorImpl::setAngularMomentum(const Vec3& m)
{
    if (!m_body || isKinematic())
        return;
    setAngularVelocity(FromBt(m_body->getInvInertiaTensorWorld() * ToBt(m)));
}

Vec3 ActorImpl::getAngularMomentum() const
{
    if (!m_body || isKinematic())
        return {};
    btMatrix3x3 inv = m_body->getInvInertiaTensorWorld();
    // Bullet keeps only the inverse tensor, so it is inverted back. For a kinematic body it would
    // be all zeros and have no inverse, hence the early return.
    btMatrix3x3 iw = inv.inverse();
    return FromBt(iw * m_body->getAngularVelocity());
}

// p is in world space. The result is the linear velocity plus the angular velocity crossed with
// the arm from the centre of mass.
Vec3 ActorImpl::getPointVelocity(const Vec3& p) const
{
    if (!m_body)
        return {};
    return FromBt(m_body->getVelocityInLocalPoint(ToBt(p) - m_body->getCenterOfMassPosition()));
}

Vec3 ActorImpl::getLocalPointVelocity(const Vec3& p) const
{
    return getPointVelocity(getGlobalPose().transform(p));
}

// Half m v squared plus half w dot L. A mass of 2 moving at 3 without spin gives 9.
float ActorImpl::computeKineticEnergy() const
{
    if (!m_body || isKinematic())
        return 0;
    Vec3 v = getLinearVelocity();
    Vec3 w = getAngularVelocity();
    return 0.5f * m_mass * v.magnitudeSquared() + 0.5f * w.dot(getAngularMomentum());
}

// ---- Forces ----

void ActorImpl::applyForceImpl(const Vec3& f, const Vec3* worldPos, ForceMode mode, bool wakeup, bool torque)
{
    if (!m_body || isKinematic())
        return;
    if (!f.isFinite() || (worldPos && !worldPos->isFinite())) {
        ReportError(m_scene.sdk(), ErrorCode::InvalidParameter, "Actor::addForce: value is not finite");
        return;
    }
    // Done even for a zero force, and it replaces the current wake counter.
    if (wakeup)
        wakeUp(0.4f);
    btVector3 rel(0, 0, 0);
    if (worldPos)
        rel = ToBt(*worldPos) - m_body->getCenterOfMassPosition();
    btVector3 v = ToBt(f);
    // A force added by a report is kept for the next simulate: the forces of the current one are dropped when it
    // ends, which would lose it.
    Vec3& forceSum = m_scene.inCallbacks() ? m_nextForce : m_force;
    Vec3& torqueSum = m_scene.inCallbacks() ? m_nextTorque : m_torque;
    if (torque) {
        switch (mode) {
        case ForceMode::Force:
            torqueSum += f;
            break;
        case ForceMode::Acceleration: {
            // Torque is inertia times angular acceleration, so the requested acceleration comes
            // out the same for any body shape.
            btMatrix3x3 iw = m_body->getInvInertiaTensorWorld().inverse();
            torqueSum += FromBt(iw * v);
            break;
        }
        case ForceMode::Impulse:
        case ForceMode::SmoothImpulse:
            m_body->applyTorqueImpulse(v);
            break;
        case ForceMode::VelocityChange:
        case ForceMode::SmoothVelocityChange:
            // Setting the velocity directly bypasses the angular factor, so it is multiplied in
            // here to keep frozen axes still. applyTorqueImpulse does this by itself.
            m_body->setAngularVelocity(m_body->getAngularVelocity() + v * m_body->getAngularFactor());
            break;
        }
        return;
    }
    switch (mode) {
    case ForceMode::Force:
    case ForceMode::Acceleration: {
        Vec3 force = mode == ForceMode::Force ? f : f * m_mass;
        forceSum += force;
        // An arm of (1, 0, 0) and a force of (0, 10, 0) add a torque of (0, 0, 10). The arm is
        // fixed at the time of the call and does not follow the body as it moves.
        if (worldPos)
            torqueSum += FromBt(rel.cross(ToBt(force)));
        break;
    }
    case ForceMode::Impulse:
    case ForceMode::SmoothImpulse:
        m_body->applyImpulse(v, rel);
        break;
    case ForceMode::VelocityChange:
    case ForceMode::SmoothVelocityChange:
        // Times the mass, so that the centre of mass gains exactly v along axes that are not
        // frozen; off centre the body also starts to spin.
        m_body->applyImpulse(v * m_mass, rel);
        break;
    }
}

void ActorImpl::addForceAtPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup)
{
    applyForceImpl(force, &pos, mode, wakeup, false);
}
void ActorImpl::addForceAtLocalPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup)
{
    Vec3 p = getGlobalPose().transform(pos);
    applyForceImpl(force, &p, mode, wakeup, false);
}
// The force is in the actor's frame, the position in world space. The force is turned once, with
// the present pose, and does not rotate with the body afterwards.
void ActorImpl::addLocalForceAtPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup)
{
    Vec3 f = getGlobalPose().rotate(force);
    applyForceImpl(f, &pos, mode, wakeup, false);
}
void ActorImpl::addLocalForceAtLocalPos(const Vec3& force, const Vec3& pos, ForceMode mode, bool wakeup)
{
    Mat34 pose = getGlobalPose();
    Vec3 f = pose.rotate(force), p = pose.transform(pos);
    applyForceImpl(f, &p, mode, wakeup, false);
}
void ActorImpl::addForce(const Vec3& force, ForceMode mode, bool wakeup)
{
    applyForceImpl(force, nullptr, mode, wakeup, false);
}
void ActorImpl::addLocalForce(const Vec3& force, ForceMode mode, bool wakeup)
{
    applyForceImpl(getGlobalPose().rotate(force), nullptr, mode, wakeup, false);
}
void ActorImpl::addTorque(const Vec3& torque, ForceMode mode, bool wakeup)
{
    applyForceImpl(torque, nullptr, mode, wakeup, true);
}
void ActorImpl::addLocalTorque(const Vec3& torque, ForceMode mode, bool wakeup)
{
    applyForceImpl(getGlobalPose().rotate(torque), nullptr, mode, wakeup, true);
}

// Hands the summed forces to Bullet without clearing them, so a further call in the same simulate
// applies them again. The sums are replaced in endStep.
void ActorImpl::applyPendingForces(float dt)
{
    if (!m_body || isKinematic())
        return;
    if (!m_force.isZero())
        m_body->applyCentralForce(ToBt(m_force));
    if (!m_torque.isZero())
        m_body->applyTorque(ToBt(m_torque));
    if (m_body->isActive()) {
        // Damping 2 with dt 0.02 keeps 0.96 of the velocity. Damping 100 would give -1, and
        // without the clamp at 0 the body would reverse instead of stopping.
        float lin = std::max(0.0f, 1.0f - m_linearDamping * dt);
        float ang = std::max(0.0f, 1.0f - m_angularDamping * dt);
        if (lin != 1.0f)
            m_body->setLinearVelocity(m_body->getLinearVelocity() * lin);
        if (ang != 1.0f)
            m_body->setAngularVelocity(m_body->getAngularVelocity() * ang);
    }
}

void ActorImpl::afterSubStep()
{
    if (!m_body || isKinematic())
        return;
    // A negative limit on the actor means the SDK's value is used; a limit of 0 means no cap.
    float maxW
        = m_maxAngularVelocity >= 0 ? m_maxAngularVelocity : m_scene.sdk().getParameter(Parameter::MaxAngularVelocity);
    if (maxW > 0) {
        btVector3 w = m_body->getAngularVelocity();
        btScalar len = w.length();
        // Scales the whole vector so that the spin axis is kept: a speed of 14 with a limit of 7
        // is halved.
        if (len > maxW)
            m_body->setAngularVelocity(w * (maxW / len));
    }
}

void ActorImpl::endStep()
{
    // Forces collected during callbacks become those of the next simulate, and the ones just used
    // are dropped.
    m_force = m_nextForce;
    m_torque = m_nextTorque;
    m_nextForce = {};
    m_nextTorque = {};
    if (m_hasKinematicTarget) {
        // Puts the body on its target before the target is cleared.
        beginKinematicStep(1.0f);
        m_hasKinematicTarget = false;
    }
}

// ---- Body flags ----

void ActorImpl::raiseBodyFlag(uint32_t flag)
{
    if (!m_body)
        return;
    uint32_t old = m_bodyFlags;
    m_bodyFlags |= flag;
    // The switch runs only when the flag is newly set. m_bodyFlags is updated before it, so that
    // setBodyMassProps already sees a kinematic body and passes zero mass.
    if ((flag & kBodyKinematic) && !(old & kBodyKinematic)) {
        m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        m_body->setLinearVelocity(btVector3(0, 0, 0));
        m_body->setAngularVelocity(btVector3(0, 0, 0));
        setBodyMassProps();
        m_body->forceActivationState(DISABLE_DEACTIVATION);
        // Bullet sorts bodies by their static and kinematic state when they are added, so the body
        // has to be added again.
        if (m_inWorld)
            rebuildShapes();
    }
    if (flag & kBodyDisableGravity) {
        // Bullet's flag keeps the world from setting its gravity on this body again; the gravity
        // already set has to be zeroed separately.
        m_body->setFlags(m_body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m_body->setGravity(btVector3(0, 0, 0));
    }
    if (flag & kBodyFrozen) {
        // Built from all stored flags, not just the ones passed in, so that freezing x now and y
        // later leaves both frozen.
        m_body->setLinearFactor(btVector3((m_bodyFlags & kBodyFrozenPosX) ? 0 : 1,
            (m_bodyFlags & kBodyFrozenPosY) ? 0 : 1, (m_bodyFlags & kBodyFrozenPosZ) ? 0 : 1));
        m_body->setAngularFactor(btVector3((m_bodyFlags & kBodyFrozenRotX) ? 0 : 1,
            (m_bodyFlags & kBodyFrozenRotY) ? 0 : 1, (m_bodyFlags & kBodyFrozenRotZ) ? 0 : 1));
    }
}

void ActorImpl::clearBodyFlag(uint32_t flag)
{
    if (!m_body)
        return;
    uint32_t old = m_bodyFlags;
    m_bodyFlags &= ~flag;
    if ((flag & kBodyKinematic) && (old & kBodyKinematic)) {
        // Finishes a pending move before the body turns dynamic. endStep also drops the summed
        // forces and brings in those of the callbacks.
        if (m_hasKinematicTarget)
            endStep();
        m_body->setCollisionFlags(m_body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // Gives the body back the mass and inertia stored while it was kinematic.
        setBodyMassProps();
        m_body->forceActivationState(ACTIVE_TAG);
        m_body->setDeactivationTime(0);
        if (m_inWorld)
            rebuildShapes();
    }
    if (flag & kBodyDisableGravity) {
        m_body->setFlags(m_body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        // Bullet turns this acceleration into a force with the body's mass, so it comes after the
        // mass has been restored above, in case both flags are cleared at once.
        m_body->setGravity(ToBt(m_scene.getGravity()));
    }
    if (flag & kBodyFrozen) {
        m_body->setLinearFactor(btVector3((m_bodyFlags & kBodyFrozenPosX) ? 0 : 1,
            (m_bodyFlags & kBodyFrozenPosY) ? 0 : 1, (m_bodyFlags & kBodyFrozenPosZ) ? 0 : 1));
        m_body->setAngularFactor(btVector3((m_bodyFlags & kBodyFrozenRotX) ? 0 : 1,
            (m_bodyFlags & kBodyFrozenRotY) ? 0 : 1, (m_bodyFlags & kBodyFrozenRotZ) ? 0 : 1));
    }
}

// ---- Sleep ----

bool ActorImpl::isSleeping() const
{
    if (!m_body)
        return false;
    return m_body->getActivationState() == ISLAND_SLEEPING;
}

void ActorImpl::wakeUp(float wakeCounterValue)
{
    if (!m_body)
        return;
    // A kinematic body has no wake counter and is simply kept active.
    if (isKinematic()) {
        m_body->forceActivationState(DISABLE_DEACTIVATION);
        return;
    }
    // A huge wake counter keeps the body awake until it is put to sleep or woken with a normal one.
    m_body->forceActivationState(wakeCounterValue >= kStayAwakeCounter ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    setWakeCounter(wakeCounterValue);
}

// Needs a body; the callers check for one. With an interval T, a counter of T + 3 starts the clock
// at -3, so T + 3 seconds of slow motion pass before sleep. A counter shorter than T, or a
// negative one, starts it at 0 and the full interval still applies.
void ActorImpl::setWakeCounter(float seconds)
{
    // Bullet puts a body to sleep once it has been slow for the sleep interval; a longer wake counter starts
    // that clock further back. Moving fast again restarts it, as a fast body's wake counter is renewed.
    m_body->setDeactivationTime(std::min(0.0f, kSleepInterval - std::max(seconds, 0.0f)));
}

void ActorImpl::putToSleep()
{
    if (!m_body)
        return;
    // Cleared first, or the old velocity would resume when the body is woken.
    m_body->setLinearVelocity(btVector3(0, 0, 0));
    m_body->setAngularVelocity(btVector3(0, 0, 0));
    m_body->forceActivationState(ISLAND_SLEEPING);
}

void ActorImpl::setSleepLinearVelocity(float threshold)
{
    m_sleepLin = threshold;
    if (!m_body)
        return;
    // A negative threshold means the SDK default, which is held squared: 0.09 gives 0.3. It is
    // read at this call, so a later change of the parameter does not reach the body until this is
    // called again.
    float v = threshold >= 0 ? threshold : std::sqrt(m_scene.sdk().getParameter(Parameter::DefaultSleepLinVelSquared));
    m_body->setSleepingThresholds(v, m_body->getAngularSleepingThreshold());
}

void ActorImpl::setSleepAngularVelocity(float threshold)
{
    m_sleepAng = threshold;
    if (!m_body)
        return;
    float v = threshold >= 0 ? threshold : std::sqrt(m_scene.sdk().getParameter(Parameter::DefaultSleepAngVelSquared));
    // Bullet takes both thresholds together, so the linear one is passed back unchanged.
    m_body->setSleepingThresholds(m_body->getLinearSleepingThreshold(), v);
}

// Writes the stored settings, not Bullet's values, so a kinematic body reports its real mass and a
// sleep threshold left at the default stays negative. Returns false, with d untouched, for a
// static actor.
bool ActorImpl::saveBodyToDesc(BodyDesc& d) const
{
    if (!m_body)
        return false;
    d.massLocalPose = m_cmLocal;
    d.massSpaceInertia = m_inertia;
    d.mass = m_mass;
    d.linearVelocity = getLinearVelocity();
    d.angularVelocity = getAngularVelocity();
    // Zero makes init put a new body to sleep. For an awake body the time left on the sleep clock
    // is not saved; it gets 0.4 seconds.
    d.wakeUpCounter = isSleeping() ? 0.0f : 0.4f;
    d.linearDamping = m_linearDamping;
    d.angularDamping = m_angularDamping;
    d.maxAngularVelocity = m_maxAngularVelocity;
    d.CCDMotionThreshold = m_ccdThreshold;
    d.flags = m_bodyFlags;
    d.sleepLinearVelocity = m_sleepLin;
    d.sleepAngularVelocity = m_sleepAng;
    d.solverIterationCount = m_solverIterations;
    d.sleepEnergyThreshold = m_sleepEnergy;
    return true;
}

uint32_t ActorImpl::linearSweep(
    const Vec3& motion, uint32_t flags, void* userData, uint32_t maxHits, SweepQueryHit* hits, uint32_t activeGroups)
{
    return SweepActor(*this, motion, flags, userData, maxHits, hits, activeGroups);
}

} // namespace phys
