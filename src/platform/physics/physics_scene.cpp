// Scenes: the Bullet world, filtering, materials, stepping and the contact and trigger reports.
#include "platform/physics/physics_private.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace phys {

namespace {

// Hooks our per-point work in between the narrow phase and the solver.
class World final : public btDiscreteDynamicsWorld {
public:
    // The base class keeps the raw dispatcher, broadphase, solver and configuration pointers and
    // this class keeps a reference to the scene, so all of them must outlive the world. SceneImpl
    // owns the Bullet parts and passes itself as the scene.
    World(
        SceneImpl& scene, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c)
        , m_scene(scene)
    { }
    // Bullet calls this once per internal step, after the narrow phase has filled the manifolds
    // and before it turns them into solver rows. Whatever preSolve removes from a manifold, or
    // changes in a point's friction, therefore still counts in the same step; after the base call
    // it would come one step late.
    void solveConstraints(btContactSolverInfo& info) override
    {
        m_scene.preSolve(float(info.m_timeStep));
        btDiscreteDynamicsWorld::solveConstraints(info);
    }

private:
    SceneImpl& m_scene;
};

// Replaces Bullet's own group and mask test in the overlapping pair cache. A pair refused here
// gets no manifold at all, so neither preSolve nor the reports see it.
class Filter final : public btOverlapFilterCallback {
public:
    explicit Filter(SceneImpl& scene)
        : m_scene(scene)
    { }
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        // The world stores the collision object as the client object of each proxy it creates,
        // which makes these casts valid.
        return m_scene.objectsMayInteract(static_cast<const btCollisionObject*>(p0->m_clientObject),
            static_cast<const btCollisionObject*>(p1->m_clientObject));
    }

private:
    SceneImpl& m_scene;
};

// Above this speed along the surface (m/s) a contact may slide and take the dynamic friction.
constexpr btScalar kSlideSpeed = 0.02f;

// Folds two material coefficients into one. With 0.2 and 0.6, Average gives 0.4, Min 0.2, Multiply
// 0.12 and Max 0.6. Every mode is symmetric, so the order in which Bullet hands over the two
// bodies does not matter.
float Combine(CombineMode mode, float a, float b)
{
    switch (mode) {
    case CombineMode::Average:
        return (a + b) * 0.5f;
    case CombineMode::Min:
        return std::min(a, b);
    case CombineMode::Multiply:
        return a * b;
    case CombineMode::Max:
        return std::max(a, b);
    }
    // Reached by a mode value that none of the cases lists; it counts as Average.
    return (a + b) * 0.5f;
}

// A mesh triangle's own material wins over the shape's. 0xFFFF marks a triangle without one, which
// is why createMaterial gives out no index above 0xFFFE. Without a mesh, or with a negative index,
// the shape's material is used.
uint16_t MaterialAt(const ShapeCore& c, int index)
{
    if (c.m_mesh && index >= 0) {
        uint16_t m = c.m_mesh->getTriangleMaterial(uint32_t(index));
        if (m != 0xFFFF)
            return m;
    }
    return c.m_material;
}

// Each contact point keeps its combined static and dynamic friction in its user word (no contact-destroyed
// callback is installed, so Bullet never reads it); preSolve picks one of them every step.
static_assert(sizeof(void*) >= 2 * sizeof(float), "two friction coefficients fit in a contact's user word");

// Copies the two floats bit by bit into the pointer-sized word, the static coefficient in the
// first four bytes and the dynamic one in the next four. The word is not an address and must not
// be dereferenced. Two coefficients of 0 give a null word, which GetFrictionPair takes for no
// pair; such a point simply keeps the friction of 0 that ContactAdded gave it.
void SetFrictionPair(btManifoldPoint& cp, float stuck, float sliding)
{
    uint64_t bits = 0;
    static_assert(sizeof(bits) == 2 * sizeof(float));
    std::memcpy(&bits, &stuck, sizeof(float));
    std::memcpy(reinterpret_cast<char*>(&bits) + sizeof(float), &sliding, sizeof(float));
    void* word = nullptr;
    std::memcpy(&word, &bits, sizeof(bits));
    cp.m_userPersistentData = word;
}

// False for a point made outside ContactAdded (no pair stored).
bool GetFrictionPair(const btManifoldPoint& cp, float& stuck, float& sliding)
{
    if (!cp.m_userPersistentData)
        return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &cp.m_userPersistentData, sizeof(bits));
    std::memcpy(&stuck, &bits, sizeof(float));
    std::memcpy(&sliding, reinterpret_cast<const char*>(&bits) + sizeof(float), sizeof(float));
    return true;
}

// Friction and restitution of a new contact point from the two materials (per triangle for meshes).
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
    const btCollisionObjectWrapper* w1, int, int index1)
{
    // Bullet's callback is a plain function without a scene argument, so the scene is reached
    // through the first object: a body points to its actor, a static shape to its core and from
    // there to its actor. An object of neither kind leaves the point with Bullet's own values and
    // no friction pair.
    const btCollisionObject* o0 = w0->getCollisionObject();
    const btCollisionObject* o1 = w1->getCollisionObject();
    ActorImpl* a0 = nullptr;
    if (o0->getUserIndex() == kObjectBody)
        a0 = static_cast<ActorImpl*>(o0->getUserPointer());
    else if (o0->getUserIndex() == kObjectStaticShape)
        a0 = &static_cast<ShapeCore*>(o0->getUserPointer())->m_actor;
    if (!a0)
        return false;
    SceneImpl& scene = a0->scene();
    ShapeCore* s0 = scene.shapeOf(o0, index0);
    ShapeCore* s1 = scene.shapeOf(o1, index1);
    if (!s0 || !s1)
        return false;
    const MaterialDesc& m0 = scene.materialDesc(MaterialAt(*s0, index0));
    const MaterialDesc& m1 = scene.materialDesc(MaterialAt(*s1, index1));
    // When the materials name different modes, the one with the higher enumerator value wins. The
    // numeric order of CombineMode is thus a ranking, and reordering its enumerators would change
    // how surfaces behave.
    CombineMode fm = CombineMode(std::max(int(m0.frictionCombineMode), int(m1.frictionCombineMode)));
    CombineMode rm = CombineMode(std::max(int(m0.restitutionCombineMode), int(m1.restitutionCombineMode)));
    float dynamic = Combine(fm, m0.dynamicFriction, m1.dynamicFriction);
    // A static coefficient below the dynamic one counts as the dynamic one.
    float stuck
        = Combine(fm, std::max(m0.staticFriction, m0.dynamicFriction), std::max(m1.staticFriction, m1.dynamicFriction));
    // One material with friction disabled is enough to make the whole contact frictionless,
    // whatever the other one asks for.
    if ((m0.flags | m1.flags) & kMaterialDisableFriction)
        dynamic = stuck = 0;
    // Keeps the rule that the stored static coefficient is at least the dynamic one, whatever the
    // combine modes made of the inputs. preSolve relies on it: a point that starts to slide must
    // not gain grip.
    stuck = std::max(stuck, dynamic);
    SetFrictionPair(cp, stuck, dynamic);
    // A new contact holds with static friction until it slides (preSolve).
    cp.m_combinedFriction = stuck;
    cp.m_combinedRestitution = Combine(rm, m0.restitution, m1.restitution);
    // The first material's spring is taken when both have one, and the second's only when the
    // first has none. Stiffness and damping are not combined the way friction is.
    const MaterialDesc* spring = m0.hasSpring ? &m0 : (m1.hasSpring ? &m1 : nullptr);
    if (spring && spring->spring.spring > 0) {
        cp.m_combinedContactStiffness1 = spring->spring.spring;
        cp.m_combinedContactDamping1 = spring->spring.damper;
        // Bullet's solver reads the stiffness and damping set above only when this flag is
        // present; without it the contact stays rigid.
        cp.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
    }
    return true;
}

// Turns Bullet's debug drawing calls into entries of a DebugRenderable. It holds only a reference
// to the output and lives for one debugDrawWorld call in buildDebugRenderable. Shapes for which
// Bullet has no separate override here arrive as lines through drawLine.
class DebugCollector final : public btIDebugDraw {
public:
    explicit DebugCollector(DebugRenderable& out)
        : m_out(out)
    { }
    // Packs a colour as 0xAARRGGBB with full alpha. Each channel is clamped to 0..1 first, since
    // an overflow would spill into its neighbour, and then rounded: (1, 0.5, 0) becomes 255, 128,
    // 0 and so 0xFFFF8000.
    static uint32_t Colour(const btVector3& c)
    {
        auto ch = [](btScalar v) { return uint32_t(std::clamp(float(v), 0.0f, 1.0f) * 255.0f + 0.5f); };
        return 0xFF000000u | (ch(c.x()) << 16) | (ch(c.y()) << 8) | ch(c.z());
    }
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override
    {
        m_out.lines.push_back({ FromBt(from), FromBt(to), Colour(color) });
    }
    void drawTriangle(
        const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& color, btScalar) override
    {
        m_out.triangles.push_back({ FromBt(a), FromBt(b), FromBt(c), Colour(color) });
    }
    void drawContactPoint(const btVector3& p, const btVector3& n, btScalar, int, const btVector3& color) override
    {
        m_out.points.push_back({ FromBt(p), Colour(color) });
        // The normal is drawn as a red line of length m_scale from the contact point; Bullet's
        // distance and lifetime arguments are not used.
        if (m_normals)
            m_out.lines.push_back({ FromBt(p), FromBt(p + n * m_scale), 0xFFFF0000u });
    }
    void reportErrorWarning(const char*) override { }
    void draw3dText(const btVector3&, const char*) override { }
    void setDebugMode(int mode) override { m_mode = mode; }
    // debugDrawWorld asks for this mode to decide what it draws, so the mode has to be set before
    // that call.
    int getDebugMode() const override { return m_mode; }

    bool m_normals = false;
    float m_scale = 1;

private:
    DebugRenderable& m_out;
    int m_mode = 0;
};

// Gives the smaller of two keys. Callers pass a pair in both orders, so (5, 2) and (2, 5) both
// look up (2, 5) and the pair tables need one entry per unordered pair. Every read and write of
// those tables has to go through it.
template <class K> K Ordered(K a, K b)
{
    return a < b ? K(a) : K(b);
}

// A wheel rolls on what its sweep along the capsule's axis meets: a surface whose normal (pushing the wheel) lies
// within about 30 degrees of that axis. A steeper one, a wall or the edge where a wall meets the floor, is no
// ground to be carried on.
bool WheelRollsOn(const ShapeCore& wheel, const btVector3& normal)
{
    const btVector3 axis = ToBt(wheel.m_self->getGlobalPose().M.getColumn(1));
    // Compares the cosine of the angle with 0.85 without dividing by the lengths. A normal tilted
    // 20 degrees from the axis gives 0.94 and counts as ground, one tilted 45 degrees gives 0.71
    // and does not. The absolute value accepts an axis pointing either way. A zero normal would
    // pass as 0 >= 0, which is why WheelMeetsWall tests the length first.
    return std::abs(axis.dot(normal)) >= btScalar(0.85) * axis.length() * normal.length();
}

// What a wheel touches without rolling on it is a wall that stops it, unless the point lies on the edge of a face
// the wheel would roll on: a floor's edge met from beside, which neither carries nor stops it.
bool WheelMeetsWall(const ShapeCore& wheel, const ShapeCore& other, int index)
{
    if (!other.m_mesh || index < 0)
        return true;
    // At an edge the contact normal can lean away from the face it belongs to, so the decision
    // uses the triangle's own normal, turned into world space. A triangle whose normal has no
    // length counts as a wall.
    const Vec3 face = other.m_self->getGlobalPose().M * other.m_mesh->triangleNormal(uint32_t(index));
    return !(face.magnitude() > 0) || !WheelRollsOn(wheel, ToBt(face));
}

} // namespace

Scene& MaterialImpl::getScene()
{
    return m_scene;
}

// Builds the Bullet parts in the order they depend on each other: the dispatcher needs the
// configuration, and the world needs dispatcher, broadphase, solver and configuration. The pair
// filter is installed before the world exists, so every pair of objects passes through it from the
// start.
SceneImpl::SceneImpl(SdkImpl& sdk, const SceneDesc& desc)
    : m_sdk(sdk)
    , m_gravity(desc.gravity)
    , m_maxTimestep(desc.maxTimestep)
    , m_maxIter(desc.maxIter)
    , m_method(desc.timeStepMethod)
    , m_flags(desc.flags)
    , m_contactReport(desc.userContactReport)
    , m_triggerReport(desc.userTriggerReport)
{
    userData = desc.userData;
    // Every bit set means that all 32 groups collide with each other until setGroupCollisionFlag
    // clears a pair.
    m_groupTable.fill(0xFFFFFFFFu);
    m_config = std::make_unique<btDefaultCollisionConfiguration>();
    m_dispatcher = std::make_unique<btCollisionDispatcher>(m_config.get());
    m_wheelContacts = UseWheelMeshContacts(*m_dispatcher, *m_config);
    m_broadphase = std::make_unique<btDbvtBroadphase>();
    m_filter = std::make_unique<Filter>(*this);
    m_broadphase->getOverlappingPairCache()->setOverlapFilterCallback(m_filter.get());
    m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    m_world = std::make_unique<World>(*this, m_dispatcher.get(), m_broadphase.get(), m_solver.get(), m_config.get());
    m_world->setGravity(ToBt(m_gravity));
    m_world->setForceUpdateAllAabbs(false); // static objects refresh their boxes when moved
    // This hook is one global for the whole process, shared by all scenes, which is why
    // ContactAdded finds the scene from the objects. Bullet calls it only for contacts in which an
    // object carries the custom material callback flag.
    gContactAddedCallback = ContactAdded;
    // Index 0 is the default material. materialDesc falls back on it for unknown indices, so it
    // must exist for as long as the scene does: createMaterial starts its search at 1 and
    // releaseMaterial refuses 0.
    m_materials.push_back(std::make_unique<MaterialImpl>(*this, 0, MaterialDesc {}));
}

SceneImpl::~SceneImpl()
{
    // Joints go first because they refer to actors. m_actors holds plain pointers, so clearing it
    // destroys nothing; the actors themselves die with m_ownedActors, while the Bullet world, a
    // member destroyed after this body, is still there for them.
    m_joints.clear();
    m_actors.clear();
    m_ownedActors.clear();
}

PhysicsSdk& SceneImpl::getPhysicsSDK()
{
    return m_sdk;
}

// ---- Objects ----

Actor* SceneImpl::createActor(const ActorDesc& desc)
{
    // The mutex is recursive because fetchResults holds it while the reports run, and a report may
    // call back into the scene on the same thread.
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!desc.isValid()) {
        ReportError(
            m_sdk, ErrorCode::InvalidParameter, "createActor: invalid actor descriptor \"%s\"", desc.name.c_str());
        return nullptr;
    }
    // The actor enters the lists only after init has succeeded. On failure the unique_ptr destroys
    // the half-built actor and the scene has nothing to undo.
    auto actor = std::make_unique<ActorImpl>(*this, desc);
    if (!actor->init(desc)) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "createActor: could not build actor \"%s\"", desc.name.c_str());
        return nullptr;
    }
    // The plain pointer has to be taken before the move below leaves the unique_ptr empty.
    // m_actors is the list that gets walked, m_ownedActors the one that keeps the actors alive.
    m_actors.push_back(actor.get());
    m_ownedActors.push_back(std::move(actor));
    return m_actors.back();
}

void SceneImpl::releaseActor(Actor& actor)
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = std::find(m_actors.begin(), m_actors.end(), &actor);
    if (it == m_actors.end()) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "releaseActor: not an actor of this scene");
        return;
    }
    auto& impl = static_cast<ActorImpl&>(actor);
    // While reports run, the actor is only marked and queued; postSolve releases it afterwards.
    // The mark keeps a second release from queueing it twice and keeps the actor out of the
    // reports still to come.
    if (m_inCallbacks) {
        // Released from inside a report: finish the reports first.
        if (!impl.m_released)
            m_deferredReleases.push_back(&impl);
        impl.m_released = true;
        return;
    }
    // Joints go before the actor they are attached to. The walk runs backwards so that erasing one
    // does not shift those still to be looked at.
    for (size_t i = m_joints.size(); i-- > 0;)
        if (m_joints[i]->uses(actor)) {
            // Keeps getNextJoint on the same next joint. With the cursor at 3, erasing joint 1
            // moves the old joint 3 to index 2, so the cursor has to follow; without this a joint
            // would be skipped.
            if (m_jointIterator > i)
                --m_jointIterator;
            m_joints.erase(m_joints.begin() + long(i));
        }
    // Has to happen while the actor is alive, since it walks the actor's shapes. Erasing the
    // owning entry below destroys the actor, and the reference passed in is invalid from then on.
    forgetActor(impl);
    m_actors.erase(it);
    for (auto o = m_ownedActors.begin(); o != m_ownedActors.end(); ++o)
        if (o->get() == &impl) {
            m_ownedActors.erase(o);
            break;
        }
}

Joint* SceneImpl::createJoint(const JointDesc& desc)
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!desc.isValid()) {
        ReportError(
            m_sdk, ErrorCode::InvalidParameter, "createJoint: invalid joint descriptor \"%s\"", desc.name.c_str());
        return nullptr;
    }
    // A null entry passes this test; an actor that is not in this scene's list is refused before a
    // JointImpl is made for it.
    for (Actor* a : desc.actor)
        if (a && std::find(m_actors.begin(), m_actors.end(), a) == m_actors.end()) {
            ReportError(m_sdk, ErrorCode::InvalidParameter, "createJoint: actor not in this scene");
            return nullptr;
        }
    auto joint = std::make_unique<JointImpl>(*this, desc);
    if (!joint->init()) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "createJoint: joint could not be built");
        return nullptr;
    }
    m_joints.push_back(std::move(joint));
    return m_joints.back().get();
}

void SceneImpl::releaseJoint(Joint& joint)
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (size_t i = 0; i < m_joints.size(); ++i)
        if (m_joints[i].get() == &joint) {
            if (m_jointIterator > i)
                --m_jointIterator;
            m_joints.erase(m_joints.begin() + long(i));
            return;
        }
    ReportError(m_sdk, ErrorCode::InvalidParameter, "releaseJoint: not a joint of this scene");
}

// Hands out joints one after another from a cursor kept in the scene. At the end it returns null
// and leaves the cursor where it is. releaseJoint and releaseActor correct the cursor, so joints
// may be released during the walk.
Joint* SceneImpl::getNextJoint()
{
    if (m_jointIterator >= m_joints.size())
        return nullptr;
    return m_joints[m_jointIterator++].get();
}

Material* SceneImpl::createMaterial(const MaterialDesc& desc)
{
    if (!desc.isValid()) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "createMaterial: invalid material descriptor");
        return nullptr;
    }
    // Takes the lowest free index from 1 up. With slots 0, 1 and 3 in use the new material gets 2;
    // with no gap the vector grows by one. Indices stay fixed for a material's life because
    // triangles and shapes store them as numbers.
    size_t slot = 1;
    while (slot < m_materials.size() && m_materials[slot])
        ++slot;
    // 0xFFFE is the last usable index, as 0xFFFF means no material of its own for a mesh triangle.
    if (slot > 0xFFFE) {
        ReportError(m_sdk, ErrorCode::OutOfMemory, "createMaterial: no free material index");
        return nullptr;
    }
    if (slot == m_materials.size())
        m_materials.emplace_back();
    m_materials[slot] = std::make_unique<MaterialImpl>(*this, uint16_t(slot), desc);
    return m_materials[slot].get();
}

void SceneImpl::releaseMaterial(Material& material)
{
    uint16_t i = material.getMaterialIndex();
    // The pointer comparison catches a material of another scene that happens to have the same
    // index here.
    if (i == 0 || i >= m_materials.size() || m_materials[i].get() != &material) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "releaseMaterial: material %u cannot be released", unsigned(i));
        return;
    }
    // The slot is emptied, not erased, so that later materials keep their indices. Shapes still
    // holding this index get the default material from materialDesc until createMaterial fills the
    // slot again. Only empty slots at the end are removed.
    m_materials[i].reset();
    while (m_materials.size() > 1 && !m_materials.back())
        m_materials.pop_back();
}

uint32_t SceneImpl::getNbMaterials() const
{
    // Counts the filled slots, the default material included, so the result can be smaller than
    // the highest index in use plus one.
    return uint32_t(std::count_if(m_materials.begin(), m_materials.end(), [](const auto& m) { return m != nullptr; }));
}

Material* SceneImpl::getMaterialFromIndex(uint16_t index)
{
    return index < m_materials.size() ? m_materials[index].get() : nullptr;
}

const MaterialDesc& SceneImpl::materialDesc(uint16_t index) const
{
    // An unknown index uses the default material.
    if (index < m_materials.size() && m_materials[index])
        return m_materials[index]->desc();
    return m_materials[0]->desc();
}

// ---- Gravity and timing ----

void SceneImpl::setGravity(const Vec3& g)
{
    if (!g.isFinite())
        return;
    m_gravity = g;
    // Bullet passes the new gravity on to its bodies here, which would also reach bodies whose own
    // gravity is switched off. The loop below therefore has to come afterwards and set those back
    // to zero.
    m_world->setGravity(ToBt(g));
    for (Actor* a : m_actors) {
        auto* impl = static_cast<ActorImpl*>(a);
        if (impl->body() && impl->readBodyFlag(kBodyDisableGravity))
            impl->body()->setGravity(btVector3(0, 0, 0));
    }
}

void SceneImpl::setTiming(float maxTimestep, uint32_t maxIter, TimeStepMethod method)
{
    // Written as a negated comparison so that NaN is refused too. runSteps divides by the time
    // step and needs at least one sub-step.
    if (!(maxTimestep > 0) || maxIter < 1) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "setTiming: bad time step or sub-step count");
        return;
    }
    m_maxTimestep = maxTimestep;
    m_maxIter = maxIter;
    m_method = method == TimeStepMethod::Inherit ? TimeStepMethod::Fixed : method;
}

void SceneImpl::getTiming(float& maxTimestep, uint32_t& maxIter, TimeStepMethod& method, uint32_t* numSubSteps) const
{
    maxTimestep = m_maxTimestep;
    maxIter = m_maxIter;
    method = m_method;
    if (numSubSteps)
        *numSubSteps = uint32_t(m_lastSubSteps);
}

// The step runs synchronously inside fetchResults: there is no simulation thread to wait for.
void SceneImpl::simulate(float elapsedTime)
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The negated comparison refuses NaN along with negative times, and isfinite refuses infinity.
    // Zero is accepted and still needs a fetchResults.
    if (!(elapsedTime >= 0) || !std::isfinite(elapsedTime)) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "simulate: bad elapsed time");
        return;
    }
    // Only one elapsed time can wait at once; a second one would overwrite the first and that time
    // would be lost.
    if (m_pending) {
        ReportError(m_sdk, ErrorCode::InvalidOperation, "simulate: the previous step was not fetched");
        return;
    }
    m_pendingTime = elapsedTime;
    m_pending = true;
}

// Tells whether simulate has left a step that fetchResults can run. Nothing is computed in the
// background, so the waiting arguments have no effect.
bool SceneImpl::checkResults(uint32_t, bool)
{
    return m_pending;
}

bool SceneImpl::fetchResults(uint32_t, bool)
{
    const std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_pending)
        return false;
    // Cleared before the steps run, so that a fetchResults called from a report finds nothing
    // pending and does not start the steps again from inside themselves.
    m_pending = false;
    runSteps();
    return true;
}

// Turns the elapsed time into sub-steps and runs each one in full: kinematic targets and forces,
// joints, the Bullet step, joint breaking and projection, then the reports. The fixed method keeps
// the step length and carries the remainder over; the other one stretches the step so that the
// whole time is used.
void SceneImpl::runSteps()
{
    int n = 0;
    float sub = m_maxTimestep;
    if (m_method == TimeStepMethod::Fixed) {
        m_accumulator += m_pendingTime;
        // With a step of 1/60 and 0.04 s waiting, 2.4 steps fit, so 2 run and about 0.0067 s stay
        // for the next call. The small addition, a ten-thousandth of a step, lets a time that
        // rounding left just short of a whole step count as one. That can make the remainder
        // slightly negative, hence the clamp below.
        n = int((m_accumulator + m_maxTimestep * 1e-4f) / m_maxTimestep);
        m_accumulator -= float(n) * m_maxTimestep;
        if (m_accumulator < 0)
            m_accumulator = 0;
        if (n > int(m_maxIter)) {
            n = int(m_maxIter);
            m_accumulator = 0; // time beyond the sub-step budget is dropped
        }
    } else if (m_pendingTime > 0) {
        // For 0.04 s and a step of 1/60 the quotient 2.4 is rounded up to 3 sub-steps of 0.0133 s.
        // The small subtraction keeps a quotient such as 2.00001 at 2. When m_maxIter cuts the
        // count, the sub-steps grow longer than m_maxTimestep instead of time being dropped: a
        // limit of 2 gives 0.02 s each.
        n = std::min(int(std::ceil(m_pendingTime / m_maxTimestep - 1e-4f)), int(m_maxIter));
        // A tiny elapsed time can round to zero sub-steps, and the division below needs at least
        // one.
        n = std::max(n, 1);
        sub = m_pendingTime / float(n);
    }
    m_lastSubSteps = n;
    if (n == 0)
        return;
    // The actor list is read afresh for every sub-step: reports may create or release actors.
    for (int i = 0; i < n; ++i) {
        for (Actor* a : m_actors) {
            auto* impl = static_cast<ActorImpl*>(a);
            // Passes the part of the whole elapsed time reached at the end of this sub-step: for
            // three sub-steps 1/3, 2/3 and 1.
            impl->beginKinematicStep(float(i + 1) / float(n));
            impl->applyPendingForces(sub);
        }
        for (auto& j : m_joints)
            j->preStep(sub);
        // A maximum of 0 sub-steps selects Bullet's variable step mode: it takes a single step of
        // length sub and keeps no time of its own, so all the counting stays in this method.
        m_world->stepSimulation(sub, 0, sub);
        for (auto& j : m_joints) {
            j->checkBreak();
            j->project();
        }
        for (Actor* a : m_actors)
            static_cast<ActorImpl*>(a)->afterSubStep();
        // Comes after the loops over actors and joints because its reports may create or release
        // either, which would invalidate the iterators of those loops.
        postSolve(sub);
    }
    for (Actor* a : m_actors)
        static_cast<ActorImpl*>(a)->endStep();
    if (m_sdk.getParameter(Parameter::VisualizationScale) > 0)
        buildDebugRenderable();
}

// ---- Filtering ----

void SceneImpl::setGroupCollisionFlag(uint16_t g1, uint16_t g2, bool enable)
{
    // Each group is one bit in a 32-bit row of the table, so a larger number has no place in it
    // and would shift out of range.
    if (g1 >= 32 || g2 >= 32) {
        ReportError(m_sdk, ErrorCode::InvalidParameter, "setGroupCollisionFlag: group out of range");
        return;
    }
    // Both rows are changed to keep the table symmetric: for groups 3 and 5, bit 5 of row 3 and
    // bit 3 of row 5. objectsMayInteract reads only the rows of its first object and would
    // otherwise give an answer that depends on the order.
    if (enable) {
        m_groupTable[g1] |= 1u << g2;
        m_groupTable[g2] |= 1u << g1;
    } else {
        m_groupTable[g1] &= ~(1u << g2);
        m_groupTable[g2] &= ~(1u << g1);
    }
    // Pairs already found are checked again.
    for (Actor* a : m_actors)
        static_cast<ActorImpl*>(a)->reinsert();
}

bool SceneImpl::getGroupCollisionFlag(uint16_t g1, uint16_t g2) const
{
    if (g1 >= 32 || g2 >= 32)
        return false;
    return groupsCollide(g1, g2);
}

void SceneImpl::setActorGroupPairFlags(uint16_t g1, uint16_t g2, uint32_t flags)
{
    m_groupPairFlags[Ordered(std::pair<uint16_t, uint16_t>(g1, g2), std::pair<uint16_t, uint16_t>(g2, g1))] = flags;
}

uint32_t SceneImpl::getActorGroupPairFlags(uint16_t g1, uint16_t g2) const
{
    auto it
        = m_groupPairFlags.find(Ordered(std::pair<uint16_t, uint16_t>(g1, g2), std::pair<uint16_t, uint16_t>(g2, g1)));
    return it == m_groupPairFlags.end() ? 0 : it->second;
}

void SceneImpl::setActorPairFlags(Actor& a, Actor& b, uint32_t flags)
{
    m_actorPairFlags[Ordered(
        std::pair<const Actor*, const Actor*>(&a, &b), std::pair<const Actor*, const Actor*>(&b, &a))]
        = flags;
    // actorPairIgnored reads this table from inside the broadphase filter, so the flags are stored
    // before the two actors refresh their filter data.
    for (Actor* x : { &a, &b })
        static_cast<ActorImpl*>(x)->updateFilterInfo();
}

uint32_t SceneImpl::getActorPairFlags(Actor& a, Actor& b) const
{
    auto it = m_actorPairFlags.find(
        Ordered(std::pair<const Actor*, const Actor*>(&a, &b), std::pair<const Actor*, const Actor*>(&b, &a)));
    return it == m_actorPairFlags.end() ? 0 : it->second;
}

void SceneImpl::setShapePairFlags(Shape& a, Shape& b, uint32_t flags)
{
    m_shapePairFlags[Ordered(
        std::pair<const Shape*, const Shape*>(&a, &b), std::pair<const Shape*, const Shape*>(&b, &a))]
        = flags;
}

uint32_t SceneImpl::getShapePairFlags(Shape& a, Shape& b) const
{
    auto it = m_shapePairFlags.find(
        Ordered(std::pair<const Shape*, const Shape*>(&a, &b), std::pair<const Shape*, const Shape*>(&b, &a)));
    return it == m_shapePairFlags.end() ? 0 : it->second;
}

// Group-pair flags only choose what is reported; ignoring a pair of actors is setActorPairFlags' job.
uint32_t SceneImpl::pairFlags(const ActorImpl& a, const ActorImpl& b) const
{
    uint32_t flags = 0;
    if (!m_actorPairFlags.empty()) {
        auto it = m_actorPairFlags.find(
            Ordered(std::pair<const Actor*, const Actor*>(&a, &b), std::pair<const Actor*, const Actor*>(&b, &a)));
        if (it != m_actorPairFlags.end())
            flags |= it->second;
    }
    // The two sources are joined with OR: either table can ask for an event, and neither can
    // silence what the other asks for.
    flags |= getActorGroupPairFlags(a.getGroup(), b.getGroup());
    return flags;
}

bool SceneImpl::actorPairIgnored(const ActorImpl& a, const ActorImpl& b) const
{
    if (m_actorPairFlags.empty())
        return false;
    auto it = m_actorPairFlags.find(
        Ordered(std::pair<const Actor*, const Actor*>(&a, &b), std::pair<const Actor*, const Actor*>(&b, &a)));
    return it != m_actorPairFlags.end() && (it->second & kIgnorePair);
}

bool SceneImpl::shapePairIgnored(const Shape& a, const Shape& b) const
{
    if (m_shapePairFlags.empty())
        return false;
    auto it = m_shapePairFlags.find(
        Ordered(std::pair<const Shape*, const Shape*>(&a, &b), std::pair<const Shape*, const Shape*>(&b, &a)));
    return it != m_shapePairFlags.end() && (it->second & kIgnorePair);
}

// The user index says what the user pointer is: the actor itself for a body, which may carry
// several shapes, or the shape's core for a static object, which stands for a single shape. The
// cast must match the index.
ActorImpl* SceneImpl::actorOf(const btCollisionObject* o) const
{
    switch (o->getUserIndex()) {
    case kObjectBody:
        return static_cast<ActorImpl*>(o->getUserPointer());
    case kObjectStaticShape:
        return &static_cast<ShapeCore*>(o->getUserPointer())->m_actor;
    default:
        return nullptr;
    }
}

// A body needs the child index to find the shape that was hit. A static object is one shape, and
// its index can be a mesh triangle, so it is ignored here and left to MaterialAt.
ShapeCore* SceneImpl::shapeOf(const btCollisionObject* o, int childIndex) const
{
    switch (o->getUserIndex()) {
    case kObjectBody:
        return static_cast<ActorImpl*>(o->getUserPointer())->shapeAt(childIndex);
    case kObjectStaticShape:
        return static_cast<ShapeCore*>(o->getUserPointer());
    default:
        return nullptr;
    }
}

// The exact test for two single shapes, used per contact point after the coarser test per object
// in objectsMayInteract. The trigger result is written only when the function returns true, so the
// caller has to initialise it.
bool SceneImpl::shapesInteract(const ShapeCore& a, const ShapeCore& b, bool* trigger) const
{
    // A shape without collision meets nothing, except that a trigger shape still reports what enters it: it never
    // collides anyway, and the level's volumes are triggers with collision switched off.
    auto off = [](const ShapeCore& c) { return (c.m_flags & kShapeDisableCollision) && !(c.m_flags & kTriggerEnable); };
    if (off(a) || off(b))
        return false;
    if (!groupsCollide(a.m_group, b.m_group))
        return false;
    bool ta = (a.m_flags & kTriggerEnable) != 0, tb = (b.m_flags & kTriggerEnable) != 0;
    // Two triggers touching each other count only when the SDK parameter asks for it.
    if (ta && tb && m_sdk.getParameter(Parameter::TriggerTriggerCallback) == 0)
        return false;
    // If neither actor is a moving body, a trigger still notices a shape of a dynamic actor,
    // kinematic ones included. A static trigger thus reports a kinematic box, while a kinematic
    // trigger lying on a static floor reports nothing. objectsMayInteract holds the same rule for
    // whole objects, and the two have to agree.
    if ((ta || tb) && !a.m_actor.isMovingBody() && !b.m_actor.isMovingBody() && !(ta && b.m_actor.isDynamic())
        && !(tb && a.m_actor.isDynamic()))
        return false;
    if (shapePairIgnored(*a.m_self, *b.m_self))
        return false;
    *trigger = ta || tb;
    return true;
}

// The broadphase filter. It works on group masks per object, so it passes a pair as soon as any
// shape of one might meet any shape of the other. preSolve then removes the points of shape pairs
// that do not interact.
bool SceneImpl::objectsMayInteract(const btCollisionObject* oa, const btCollisionObject* ob) const
{
    // Brings both kinds of object to the same form: the actor, a mask of the groups of its solid
    // shapes and one of its triggers. A body has the masks stored in its actor; a static object
    // has at most one bit, and none when its collision is off and it is no trigger.
    auto info = [](const btCollisionObject* o, ActorImpl*& actor, uint32_t& solid, uint32_t& trig) {
        if (o->getUserIndex() == kObjectBody) {
            actor = static_cast<ActorImpl*>(o->getUserPointer());
            solid = actor->m_solidGroups;
            trig = actor->m_triggerGroups;
            return true;
        }
        if (o->getUserIndex() == kObjectStaticShape) {
            auto* c = static_cast<ShapeCore*>(o->getUserPointer());
            actor = &c->m_actor;
            uint32_t bit = 1u << (c->m_group & 31);
            bool t = c->m_flags & kTriggerEnable;
            bool off = (c->m_flags & kShapeDisableCollision) && !t;
            solid = (!off && !t) ? bit : 0;
            trig = (!off && t) ? bit : 0;
            return true;
        }
        return false;
    };
    ActorImpl *a, *b;
    uint32_t solidA, trigA, solidB, trigB;
    if (!info(oa, a, solidA, trigA) || !info(ob, b, solidB, trigB))
        return false;
    // Shapes of one actor do not meet each other. A static actor can have several collision
    // objects, so the actors are compared and not the objects.
    if (a == b)
        return false;
    if ((a->readActorFlag(kActorDisableCollision)) || b->readActorFlag(kActorDisableCollision))
        return false;
    if (!a->isMovingBody() && !b->isMovingBody()) {
        // Statics and kinematics meet only through triggers, and what enters a trigger must be a body:
        // a kinematic trigger lying on the terrain reports nothing.
        if (!(trigA && b->isDynamic()) && !(trigB && a->isDynamic()))
            return false;
    }
    if (actorPairIgnored(*a, *b))
        return false;
    uint32_t allA = solidA | trigA, allB = solidB | trigB;
    uint32_t row = 0;
    // Visits the set bits only, since bits & (bits - 1) clears the lowest one. For groups 1 and 3
    // the mask is 0b1010, so rows 1 and 3 are joined, and the pair passes if the other side has
    // any group in the result. An object without active shapes has an empty mask and meets
    // nothing.
    for (uint32_t bits = allA; bits; bits &= bits - 1)
        row |= m_groupTable[__builtin_ctz(bits)];
    return (row & allB) != 0;
}

// ---- Per step ----

void SceneImpl::preSolve(float dt)
{
    // The speed the weight gives in one step.
    const btScalar weightSpeed = m_world->getGravity().length() * dt;
    // Each manifold goes through two passes: the first picks the friction of every point, the
    // second filters points, records triggers, takes out wheel contacts and calls the contact
    // modification. The second depends on the first, because it reads from m_combinedFriction
    // whether a point slides.
    int n = m_dispatcher->getNumManifolds();
    // Both lists belong to a single step: postSolve reports the removed points, and applyWheels
    // uses the wheel points at the end of this method.
    m_removedPoints.clear();
    m_wheelPoints.clear();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = m_dispatcher->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0)
            continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        // Static friction while a contact holds, dynamic friction once it slides: faster along the surface
        // than static friction under the weight alone could stop in one step (a point made in this step, or
        // replaced as its bodies slid on, has no history to go by).
        const btRigidBody* r0 = btRigidBody::upcast(o0);
        const btRigidBody* r1 = btRigidBody::upcast(o1);
        for (int k = 0; k < m->getNumContacts(); ++k) {
            btManifoldPoint& pt = m->getContactPoint(k);
            float stuck, sliding;
            if (!GetFrictionPair(pt, stuck, sliding))
                continue;
            // Velocity of the first body relative to the second at the contact. A side that is no
            // rigid body adds nothing and so counts as standing still.
            btVector3 v(0, 0, 0);
            if (r0)
                v += r0->getVelocityInLocalPoint(pt.getPositionWorldOnA() - r0->getCenterOfMassPosition());
            if (r1)
                v -= r1->getVelocityInLocalPoint(pt.getPositionWorldOnB() - r1->getCenterOfMassPosition());
            const btVector3 tangential = v - pt.m_normalWorldOnB * v.dot(pt.m_normalWorldOnB);
            // With gravity 9.81 and a step of 1/60 the weight gives 0.1635 m/s, so a static
            // coefficient of 0.5 holds up to 0.082 m/s. A coefficient of 0.1 would give 0.016, and
            // there the floor of 0.02 applies.
            const btScalar hold = std::max(kSlideSpeed, btScalar(stuck) * weightSpeed);
            pt.m_combinedFriction = tangential.length2() > hold * hold ? sliding : stuck;
        }
        ActorImpl* a = actorOf(o0);
        ActorImpl* b = actorOf(o1);
        if (!a || !b)
            continue;
        bool noResponse = a->readActorFlag(kActorDisableResponse) || b->readActorFlag(kActorDisableResponse);
        bool modify = m_contactModify
            && (a->readActorFlag(kActorContactModification) || b->readActorFlag(kActorContactModification));
        // Most of the per-point work below is needed only for actors with mixed shapes, triggers,
        // response switched off or contact modification. A manifold with none of these goes to the
        // solver as it is.
        if (!a->m_mixedShapes && !b->m_mixedShapes && !a->m_hasTrigger && !b->m_hasTrigger && !noResponse && !modify
            && !(o0->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)
            && !(o1->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE))
            continue;
        // Runs backwards because removeContactPoint moves the last point into the gap. Going down,
        // the moved point is one already handled; going up, it would be skipped.
        for (int k = m->getNumContacts() - 1; k >= 0; --k) {
            btManifoldPoint& pt = m->getContactPoint(k);
            ShapeCore* sa = shapeOf(o0, pt.m_index0);
            ShapeCore* sb = shapeOf(o1, pt.m_index1);
            bool trigger = false;
            // The broadphase accepted the objects as a whole; this removes points between two
            // particular shapes whose groups, flags or pair settings rule each other out.
            if (!sa || !sb || !shapesInteract(*sa, *sb, &trigger)) {
                m->removeContactPoint(k);
                continue;
            }
            if (trigger) {
                // Bullet also keeps points of shapes that are only close to each other, and those
                // are not yet inside the trigger. The set holds each pair once however many points
                // it has, trigger first. Two triggers that touch are entered both ways round.
                if (pt.getDistance() <= 0) {
                    if (sa->m_flags & kTriggerEnable)
                        m_triggersNow.insert({ sa->m_self, sb->m_self });
                    if (sb->m_flags & kTriggerEnable)
                        m_triggersNow.insert({ sb->m_self, sa->m_self });
                }
                // Trigger points are removed in either case, so the solver does not push anything
                // out of a trigger.
                m->removeContactPoint(k);
                continue;
            }
            // A wheel without a rigid body has nothing to carry and is handled like any other
            // shape.
            const bool wheelA = sa->m_wheel && sa->m_actor.body();
            const bool wheelB = sb->m_wheel && sb->m_actor.body();
            // A wheel's sweep runs along its capsule's axis: only ground it rolls on carries it on its spring. What
            // else it touches, a wall it runs into, only stops it, without friction, so that it neither lifts the
            // car nor pokes through the wall to meet the edge of the floor behind it as slanted ground.
            const bool rolling = wheelA != wheelB
                && WheelRollsOn(wheelA ? *sa : *sb, wheelA ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB);
            const bool responds = !noResponse && !((sa->m_flags | sb->m_flags) & kShapeDisableResponse);
            if (wheelA != wheelB && !rolling && responds
                && WheelMeetsWall(wheelA ? *sa : *sb, wheelA ? *sb : *sa, wheelA ? pt.m_index1 : pt.m_index0)) {
                // The point stays in the manifold as a plain rigid contact. Friction would let the
                // wheel climb the wall, and the spring flag would let it sink in. The contact
                // modification below is not called for it.
                pt.m_combinedFriction = 0;
                pt.m_combinedRollingFriction = 0;
                pt.m_combinedSpinningFriction = 0;
                pt.m_combinedRestitution = 0;
                pt.m_contactPointFlags &= ~BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
                continue;
            }
            if ((wheelA || wheelB) && responds) {
                // A wheel carries its actor on its suspension only: the deepest point per wheel and manifold.
                const float depth = -float(pt.getDistance());
                if (depth > 0 && rolling) {
                    // The normal in Bullet's point goes from the second object to the first. It is
                    // turned here so that it pushes the wheel, and the position is the one on the
                    // other surface, whichever side the wheel is on.
                    WheelPoint wp { wheelA ? sa : sb, wheelA ? sb : sa, wheelA ? pt.m_index1 : pt.m_index0,
                        wheelA ? pt.getPositionWorldOnB() : pt.getPositionWorldOnA(),
                        wheelA ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB, depth };
                    auto same = std::find_if(m_wheelPoints.begin(), m_wheelPoints.end(),
                        [&](const WheelPoint& w) { return w.wheel == wp.wheel && w.other == wp.other; });
                    // A shape pair can span several points and manifolds. Keeping only the deepest
                    // one means that the suspension pushes once per wheel and surface.
                    if (same == m_wheelPoints.end())
                        m_wheelPoints.push_back(wp);
                    else if (depth > same->depth)
                        *same = wp;
                }
                // The solver and postSolve no longer see a point once it is gone from the
                // manifold, so its data is saved for the contact report. This has to be done
                // before the removal, as pt refers to the manifold's own storage. Points of two
                // wheels touching each other and of floor edges also end here, without any push.
                m_removedPoints.push_back({ sa->m_self, sb->m_self, float(pt.getDistance()),
                    FromBt(pt.getPositionWorldOnB()), FromBt(pt.m_normalWorldOnB) });
                m->removeContactPoint(k);
                continue;
            }
            // Contacts without response are still reported as touching, but the solver gets
            // nothing to act on.
            if (noResponse || ((sa->m_flags | sb->m_flags) & kShapeDisableResponse)) {
                m_removedPoints.push_back({ sa->m_self, sb->m_self, float(pt.getDistance()),
                    FromBt(pt.getPositionWorldOnB()), FromBt(pt.m_normalWorldOnB) });
                m->removeContactPoint(k);
                continue;
            }
            if (modify) {
                ContactCallbackData data;
                data.error = FromBt(pt.m_normalWorldOnB * pt.getDistance());
                data.localpos0 = FromBt(pt.m_localPointA);
                data.localpos1 = FromBt(pt.m_localPointB);
                data.restitution = float(pt.m_combinedRestitution);
                float stuck = float(pt.m_combinedFriction), sliding = stuck;
                const bool pair = GetFrictionPair(pt, stuck, sliding);
                // The first pass set the friction to one of the two stored coefficients, so a
                // value other than the static one means that the point slides. The exact
                // comparison works because the value was copied, not calculated.
                const bool slides = pair && float(pt.m_combinedFriction) != stuck;
                data.dynamicFriction0 = data.dynamicFriction1 = sliding;
                data.staticFriction0 = data.staticFriction1 = stuck;
                uint32_t changes = 0;
                // Returning false drops the point for this step. Otherwise only the values whose
                // bit is set in changes are taken back, and of the friction values only those of
                // the first side.
                if (!m_contactModify->onContactConstraint(
                        changes, sa->m_self, sb->m_self, uint32_t(pt.m_index0), uint32_t(pt.m_index1), data)) {
                    m->removeContactPoint(k);
                    continue;
                }
                if (changes & kContactChangeRestitution)
                    pt.m_combinedRestitution = data.restitution;
                if (changes & (kContactChangeStaticFriction0 | kContactChangeDynamicFriction0)) {
                    if (changes & kContactChangeStaticFriction0)
                        stuck = data.staticFriction0;
                    if (changes & kContactChangeDynamicFriction0)
                        sliding = data.dynamicFriction0;
                    // The changed pair is stored in the point and stays in use for later steps
                    // until ContactAdded writes a new one. The static value is raised to the
                    // dynamic one, as there.
                    if (pair)
                        SetFrictionPair(pt, std::max(stuck, sliding), sliding);
                    pt.m_combinedFriction = slides || !pair ? sliding : std::max(stuck, sliding);
                }
            }
        }
    }
    // Waits until all manifolds are done, because only then is the deepest point of each wheel
    // known.
    applyWheels(dt);
}

// Wheels carry their bodies on their springs and grip through their tyres. Every wheel point takes its spring
// impulse from the velocities before any of them acted; the tyre impulses are then found wheel by wheel over
// passes that run the wheels in turn forward and backward, so that no wheel is served first.
void SceneImpl::applyWheels(float dt)
{
    if (m_wheelPoints.empty())
        return;
    struct Work {
        btRigidBody* body;
        btRigidBody* ground; // null: static or kinematic, takes nothing back
        btRigidBody* groundVelocity; // the other body whose velocity counts, kinematic ones included
        btVector3 point, normal, dirs[2];
        float limits[2];
        btScalar dens[2] = { 0, 0 }; // impulse denominators along dirs: the passes change velocities only
        btScalar jn = 0, accumulated[2] = { 0, 0 };
    };
    std::vector<Work> work;
    work.reserve(m_wheelPoints.size());
    // The same threshold as in preSolve but with a coefficient of 1, so about 0.16 m/s for gravity
    // 9.81 and a step of 1/60.
    const btScalar hold = std::max(kSlideSpeed, btScalar(m_world->getGravity().length() * dt));
    auto velocity = [](const Work& w) {
        // Velocity of the wheel's body at the contact relative to the ground there. A kinematic
        // ground counts too, so a moving platform takes the wheel along although it receives no
        // impulse back.
        btVector3 v = w.body->getVelocityInLocalPoint(w.point - w.body->getCenterOfMassPosition());
        if (w.groundVelocity)
            v -= w.groundVelocity->getVelocityInLocalPoint(w.point - w.groundVelocity->getCenterOfMassPosition());
        return v;
    };
    // Applies an impulse to the wheel's body and the opposite one to a dynamic ground, so momentum
    // is kept. Both are woken, since a sleeping body would not move on from its new velocity.
    auto push = [](const Work& w, const btVector3& impulse) {
        w.body->activate(true);
        w.body->applyImpulse(impulse, w.point - w.body->getCenterOfMassPosition());
        if (w.ground) {
            w.ground->activate(true);
            w.ground->applyImpulse(-impulse, w.point - w.ground->getCenterOfMassPosition());
        }
    };
    // The change of relative speed along dir per unit of impulse. Dividing a speed by it gives the
    // impulse that cancels that speed.
    auto denominator = [](const Work& w, const btVector3& dir) {
        btScalar d = w.body->computeImpulseDenominator(w.point, dir);
        if (w.ground)
            d += w.ground->computeImpulseDenominator(w.point, dir);
        return d;
    };

    // Suspension: the wheel material's spring, relaxed at a penetration of its target value. The wheel touches
    // at the lowest point of its capsule along the normal, whichever points the narrow phase found.
    for (const WheelPoint& wp : m_wheelPoints) {
        Work w;
        w.body = wp.wheel->m_actor.body();
        w.groundVelocity = wp.other->m_actor.body();
        w.ground = w.groundVelocity && !w.groundVelocity->isStaticOrKinematicObject() ? w.groundVelocity : nullptr;
        w.normal = wp.normal;
        CapsuleShape* capsule = wp.wheel->m_self->isCapsule();
        if (!w.body || !capsule)
            continue;
        const Mat34 pose = wp.wheel->m_self->getGlobalPose();
        const btVector3 axis = ToBt(pose.M.getColumn(1)) * (capsule->getHeight() * 0.5f);
        const btVector3 centre = ToBt(pose.t);
        // Takes the end of the capsule that lies deepest against the normal. For a vertical
        // capsule of height 1 and radius 0.25 with its centre 0.5 above flat ground, that end is
        // at height 0, the lowest point at -0.25 and the depth 0.25. The force then acts at ground
        // level, straight above the lowest point.
        const btVector3 end
            = (centre + axis).dot(w.normal) < (centre - axis).dot(w.normal) ? centre + axis : centre - axis;
        const btVector3 lowest = end - w.normal * capsule->getRadius();
        const float depth = float((wp.point - lowest).dot(w.normal));
        if (!(depth > 0))
            continue;
        w.point = lowest + w.normal * depth;
        const MaterialDesc& wm = materialDesc(wp.wheel->m_material);
        const btScalar vn = velocity(w).dot(w.normal);
        if (wm.hasSpring && wm.spring.spring > 0) {
            // Spring force minus damping, times the step. With stiffness 20000, target 0, depth
            // 0.05, damper 1000 and a closing speed of 0.2 (vn is -0.2), the force is 1000 + 200 =
            // 1200, which over 1/60 s makes an impulse of 20. A wheel without a spring gets just
            // the impulse that stops its approach.
            w.jn = (wm.spring.spring * (depth - wm.spring.targetValue) - wm.spring.damper * vn) * dt;
        } else if (vn < 0) {
            const btScalar den = denominator(w, w.normal);
            w.jn = den > 0 ? -vn / den : 0;
        }
        // A suspension pushes but does not pull. A wheel without load has no grip either, since
        // the tyre limits are multiples of jn.
        if (!(w.jn > 0))
            continue;

        // Tyre: friction along the anisotropy direction (rolling) and across it, each limited by its own
        // coefficient; static coefficients while the point holds, dynamic ones once it slides.
        const MaterialDesc& gm = materialDesc(MaterialAt(*wp.other, wp.otherIndex));
        const bool aniso = (wm.flags & kMaterialAnisotropic) != 0;
        // The anisotropy direction is given in the wheel's frame and turned into the world.
        // Without one any direction in the surface will do: the normal crossed with z, or with x
        // when the normal itself lies along z and the first product vanishes.
        btVector3 roll = aniso ? ToBt(pose.M * wm.dirOfAnisotropy) : w.normal.cross(btVector3(0, 0, 1));
        if (!aniso && roll.length2() < 1e-6f)
            roll = w.normal.cross(btVector3(1, 0, 0));
        roll -= w.normal * roll.dot(w.normal);
        // A rolling direction that runs along the normal leaves nothing in the surface to
        // normalise. Limits of 0 make the passes skip such a point, while its spring still acts.
        if (roll.length2() < 1e-8f) {
            w.limits[0] = w.limits[1] = 0;
            w.dirs[0] = w.dirs[1] = btVector3(0, 0, 0);
        } else {
            roll.normalize();
            w.dirs[0] = roll;
            w.dirs[1] = w.normal.cross(roll);
            const CombineMode fm = CombineMode(std::max(int(wm.frictionCombineMode), int(gm.frictionCombineMode)));
            // For an anisotropic material the V coefficients hold along the rolling direction and
            // the ordinary ones across it, so a wheel can roll freely and still resist sideways
            // sliding.
            const float rollDynamic = aniso ? wm.dynamicFrictionV : wm.dynamicFriction;
            const float rollStatic = aniso ? wm.staticFrictionV : wm.staticFriction;
            const btVector3 v = velocity(w);
            const bool slides = (v - w.normal * v.dot(w.normal)).length2() > hold * hold;
            const float groundStatic = std::max(gm.staticFriction, gm.dynamicFriction);
            w.limits[0] = slides ? Combine(fm, rollDynamic, gm.dynamicFriction)
                                 : Combine(fm, std::max(rollStatic, rollDynamic), groundStatic);
            w.limits[1] = slides ? Combine(fm, wm.dynamicFriction, gm.dynamicFriction)
                                 : Combine(fm, std::max(wm.staticFriction, wm.dynamicFriction), groundStatic);
            // Found once per wheel: the passes change velocities only, while the denominators
            // depend on positions and masses.
            for (int d = 0; d < 2; ++d)
                w.dens[d] = denominator(w, w.dirs[d]);
        }
        work.push_back(w);
    }
    // The solver adds this step's forces (gravity, a motor's push) only after the wheels acted, so that a tyre could
    // not hold against them: they go into the velocities before the tyres act, once per body. The springs answer
    // the velocities the step began with.
    std::vector<btRigidBody*> forced;
    for (const Work& w : work)
        for (btRigidBody* b : { w.body, w.ground })
            if (b && std::find(forced.begin(), forced.end(), b) == forced.end()) {
                // Several wheels share one car body, so each body is listed once and its forces
                // are not added again for every wheel. Clearing them afterwards keeps the solver
                // from adding them a second time.
                forced.push_back(b);
                b->integrateVelocities(dt);
                b->clearForces();
            }
    // All spring impulses were worked out above before the first is applied, so the result does
    // not depend on the order of the wheels.
    for (const Work& w : work)
        push(w, w.normal * w.jn);

    // Sequential passes, forward and then backward, so that the order of the wheels cancels out: each wheel stops
    // what is left of its sliding within its limits.
    constexpr int kPasses = 8;
    // Compared with the largest change of speed a pass still makes, in m/s. Below it the wheels
    // agree and the remaining passes are left out.
    constexpr btScalar kSettled = btScalar(1e-5);
    auto solve = [&](Work& w) {
        btScalar change = 0;
        const btVector3 v = velocity(w);
        btVector3 impulse(0, 0, 0);
        for (int d = 0; d < 2; ++d) {
            const btScalar den = w.dens[d];
            if (!(den > 0) || !(w.limits[d] > 0))
                continue;
            const btScalar limit = btScalar(w.limits[d]) * w.jn;
            // The clamp acts on the sum over all passes, not on the single correction. With a
            // limit of 10 and 8 already given, a wish for 5 more applies only 2; if a later pass
            // wants 4 less, the sum goes back to 6. Clamping each correction alone could exceed
            // the limit in total.
            const btScalar total = std::clamp(w.accumulated[d] - v.dot(w.dirs[d]) / den, -limit, limit);
            impulse += w.dirs[d] * (total - w.accumulated[d]);
            change = std::max(change, std::abs(total - w.accumulated[d]) * den);
            w.accumulated[d] = total;
        }
        if (impulse.length2() > 0)
            push(w, impulse);
        return change;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        btScalar change = 0;
        if (pass % 2 == 0)
            for (Work& w : work)
                change = std::max(change, solve(w));
        else
            for (auto w = work.rbegin(); w != work.rend(); ++w)
                change = std::max(change, solve(*w));
        if (change < kSettled)
            break;
    }
}

// Runs after the solver, when the impulses of the contact points are known. It collects the
// touching pairs, sends the contact and trigger reports, and last carries out the actor releases
// that the reports asked for.
void SceneImpl::postSolve(float dt)
{
    // Touching pairs of this sub-step, with their contact data, for the pairs that ask for reports.
    int n = m_dispatcher->getNumManifolds();
    m_contactCount = 0;
    m_pairCount = n;
    // Finds or creates the state of an actor pair under one fixed order of the two pointers. When
    // swapped is true, the caller has to exchange shapes and features and negate normals and
    // forces, or the report would not match its actors.
    auto pairFor = [&](ActorImpl* a, ActorImpl* b, bool& swapped) -> PairState* {
        swapped = b < a;
        if (swapped)
            std::swap(a, b);
        return &m_pairs[{ a, b }];
    };
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = m_dispatcher->getManifoldByIndexInternal(i);
        int count = m->getNumContacts();
        m_contactCount += count;
        if (count == 0 || (!m_contactReport))
            continue;
        ActorImpl* a = actorOf(m->getBody0());
        ActorImpl* b = actorOf(m->getBody1());
        if (!a || !b || a->m_released || b->m_released)
            continue;
        // The ignore bit is masked out because on its own it does not ask for any report.
        if (!(pairFlags(*a, *b) & (kNotifyAll & ~kIgnorePair)))
            continue;
        bool swapped;
        PairState* ps = pairFor(a, b, swapped);
        // Two actors can share several manifolds, for example one per static shape, and all of
        // them append to the same stream. The start index marks where this manifold's points
        // begin.
        int firstPoint = int(ps->stream.points.size());
        Vec3 normal;
        ShapeCore* sa = nullptr;
        ShapeCore* sb = nullptr;
        for (int k = 0; k < count; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            // Points still more than 0.01 apart do not count as touching.
            if (pt.getDistance() > 0.01f)
                continue;
            sa = shapeOf(m->getBody0(), pt.m_index0);
            sb = shapeOf(m->getBody1(), pt.m_index1);
            // The solver gives impulses; divided by the step they become forces, so an impulse of
            // 2 in 1/60 s is reported as 120.
            float force = float(pt.getAppliedImpulse()) / dt;
            // The normal points from the pair's second actor to its first.
            Vec3 nrm = FromBt(pt.m_normalWorldOnB) * (swapped ? -1.0f : 1.0f);
            normal = nrm;
            ps->normalForce += nrm * force;
            Vec3 fr = FromBt(pt.m_lateralFrictionDir1 * pt.m_appliedImpulseLateral1
                          + pt.m_lateralFrictionDir2 * pt.m_appliedImpulseLateral2)
                / dt;
            ps->frictionForce += swapped ? -fr : fr;
            ContactStream::Point p;
            p.position = FromBt(pt.getPositionWorldOnB());
            p.separation = float(pt.getDistance());
            p.normalForce = force;
            // For a mesh the feature is the triangle hit; 0xFFFFFFFF stands for a shape without
            // triangles.
            uint32_t f0 = (sa && sa->m_mesh) ? uint32_t(pt.m_index0) : 0xFFFFFFFFu;
            uint32_t f1 = (sb && sb->m_mesh) ? uint32_t(pt.m_index1) : 0xFFFFFFFFu;
            p.feature0 = swapped ? f1 : f0;
            p.feature1 = swapped ? f0 : f1;
            ps->stream.points.push_back(p);
        }
        int numPoints = int(ps->stream.points.size()) - firstPoint;
        // With no point near enough the pair is not marked as touching. A state that pairFor has
        // just created for it is erased again by reportContacts.
        if (numPoints == 0)
            continue;
        ps->touchingNow = true;
        ContactStream::ShapePair sp;
        sp.shapes[0] = swapped ? (sb ? sb->m_self : nullptr) : (sa ? sa->m_self : nullptr);
        sp.shapes[1] = swapped ? (sa ? sa->m_self : nullptr) : (sb ? sb->m_self : nullptr);
        sp.firstPatch = int(ps->stream.patches.size());
        sp.numPatches = 1;
        ps->stream.patches.push_back({ normal, firstPoint, numPoints });
        ps->stream.pairs.push_back(sp);
    }
    if (m_contactReport) {
        // Points taken from the solver in preSolve count as touches too. Each gets a patch and a
        // shape pair of its own and adds nothing to the force sums, as the solver applied no
        // impulse through it.
        for (auto& [sa, sb, dist, pos, nrm] : m_removedPoints) {
            auto* a = &static_cast<ActorImpl&>(sa->getActor());
            auto* b = &static_cast<ActorImpl&>(sb->getActor());
            if (a->m_released || b->m_released || !(pairFlags(*a, *b) & (kNotifyAll & ~kIgnorePair)))
                continue;
            bool swapped;
            PairState* ps = pairFor(a, b, swapped);
            ps->touchingNow = true;
            ContactStream::ShapePair sp;
            sp.shapes[0] = swapped ? sb : sa;
            sp.shapes[1] = swapped ? sa : sb;
            sp.firstPatch = int(ps->stream.patches.size());
            sp.numPatches = 1;
            ContactStream::Point p;
            p.position = pos;
            p.separation = dist;
            ps->stream.patches.push_back({ swapped ? -nrm : nrm, int(ps->stream.points.size()), 1 });
            ps->stream.points.push_back(p);
            ps->stream.pairs.push_back(sp);
        }
    }
    m_removedPoints.clear();
    // While this is set, releaseActor only queues actors and forgetShape notes the shapes it
    // drops, so the two report loops can go on over data that a report has changed.
    m_inCallbacks = true;
    reportContacts();
    reportTriggers();
    m_inCallbacks = false;
    // The set compares addresses only, and a shape created later may get the address of a released
    // one, so it must not survive this round.
    m_shapesReleasedInReports.clear();
    std::vector<ActorImpl*> deferred;
    // Done after m_inCallbacks is off, since releaseActor would otherwise queue the actors again.
    // The swap gives the loop a list that nothing else changes.
    deferred.swap(m_deferredReleases);
    for (ActorImpl* a : deferred) {
        a->m_released = false;
        releaseActor(*a);
    }
}

// Compares whether a pair touches now with whether it did after the last sub-step. A touch lasting
// two sub-steps gives start and touch, then touch, then end in the third. The pair's flags then
// pick which of these events are sent.
void SceneImpl::reportContacts()
{
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        PairState& ps = it->second;
        ActorImpl* a = it->first.first;
        ActorImpl* b = it->first.second;
        uint32_t flags = pairFlags(*a, *b);
        uint32_t events = 0;
        if (ps.touchingNow && !ps.touching)
            events |= kNotifyOnStartTouch;
        if (ps.touchingNow)
            events |= kNotifyOnTouch;
        if (!ps.touchingNow && ps.touching)
            events |= kNotifyOnEndTouch;
        events &= flags;
        if (events && m_contactReport && !a->m_released && !b->m_released) {
            // An earlier report in this round may have released a shape that is named in this
            // stream. It is replaced by null, so receivers have to expect null shapes.
            if (!m_shapesReleasedInReports.empty())
                for (ContactStream::ShapePair& sp : ps.stream.pairs)
                    for (Shape*& s : sp.shapes)
                        if (m_shapesReleasedInReports.count(s))
                            s = nullptr;
            ContactPair pair;
            pair.actors[0] = a;
            pair.actors[1] = b;
            pair.stream = &ps.stream;
            pair.sumNormalForce = ps.normalForce;
            pair.sumFrictionForce = ps.frictionForce;
            // Releasing an actor in here is put off until later, so releaseActor does not erase
            // entries of m_pairs under this loop.
            m_contactReport->onContactNotify(pair, events);
        }
        // The state moves on even when no report was sent, and the stream and force sums start
        // empty for the next sub-step. A pair that no longer touches is erased, so its next
        // contact is a start again.
        ps.touching = ps.touchingNow;
        ps.touchingNow = false;
        ps.stream.clear();
        ps.normalForce = {};
        ps.frictionForce = {};
        if (!ps.touching)
            it = m_pairs.erase(it);
        else
            ++it;
    }
}

// Compares the overlaps of this sub-step with those of the last one: only in the new set is an
// enter, in both a stay, only in the old set a leave. The trigger's own flags decide which are
// sent. All events are collected before the first is sent, because a report can change the sets
// through forgetShape.
void SceneImpl::reportTriggers()
{
    std::set<std::pair<Shape*, Shape*>> now;
    now.swap(m_triggersNow);
    std::vector<std::tuple<Shape*, Shape*, TriggerStatus>> events;
    for (const auto& p : now) {
        bool was = m_triggers.count(p) != 0;
        uint32_t flags = CoreOf(*p.first).m_flags;
        if (!was && (flags & kTriggerOnEnter))
            events.emplace_back(p.first, p.second, kTriggerEnter);
        if (was && (flags & kTriggerOnStay))
            events.emplace_back(p.first, p.second, kTriggerStay);
    }
    for (const auto& p : m_triggers)
        if (!now.count(p) && (CoreOf(*p.first).m_flags & kTriggerOnLeave))
            events.emplace_back(p.first, p.second, kTriggerLeave);
    // Happens before the reports and even without a receiver, so that forgetShape works on the
    // current set and the next comparison starts from the right state.
    m_triggers.swap(now);
    if (!m_triggerReport)
        return;
    for (auto& [t, o, status] : events) {
        // Compares the pointers only. It has to come before the next test, which calls into the
        // shapes and must not do so for one that was released.
        if (m_shapesReleasedInReports.count(t) || m_shapesReleasedInReports.count(o))
            continue;
        if (static_cast<ActorImpl&>(t->getActor()).m_released || static_cast<ActorImpl&>(o->getActor()).m_released)
            continue;
        m_triggerReport->onTrigger(*t, *o, status);
    }
}

void SceneImpl::forgetShape(Shape& shape)
{
    // A shape released by a report must not reach the reports still to come.
    if (m_inCallbacks)
        m_shapesReleasedInReports.insert(&shape);
    // reportTriggers reads the flags of every trigger in these sets, so a pointer to a released
    // shape must not stay in them. As a result, a shape that is released while inside a trigger
    // causes no leave event.
    for (auto* overlaps : { &m_triggers, &m_triggersNow })
        for (auto it = overlaps->begin(); it != overlaps->end();)
            it = (it->first == &shape || it->second == &shape) ? overlaps->erase(it) : std::next(it);
    for (auto it = m_shapePairFlags.begin(); it != m_shapePairFlags.end();)
        it = (it->first.first == &shape || it->first.second == &shape) ? m_shapePairFlags.erase(it) : std::next(it);
}

// Removes whatever the scene has stored under this actor's address or those of its shapes. The
// actor must still have its shapes. Its touching pairs vanish without an end report, and an actor
// made later at the same address does not inherit old flags.
void SceneImpl::forgetActor(ActorImpl& actor)
{
    for (uint32_t i = 0; i < actor.getNbShapes(); ++i)
        forgetShape(*actor.getShapes()[i]);
    for (auto it = m_pairs.begin(); it != m_pairs.end();)
        it = (it->first.first == &actor || it->first.second == &actor) ? m_pairs.erase(it) : std::next(it);
    for (auto it = m_actorPairFlags.begin(); it != m_actorPairFlags.end();)
        it = (it->first.first == &actor || it->first.second == &actor) ? m_actorPairFlags.erase(it) : std::next(it);
}

// ---- Statistics and debug geometry ----

void SceneImpl::getStats(SceneStats& s) const
{
    s = SceneStats {};
    s.numContacts = m_contactCount;
    s.numPairs = m_pairCount;
    for (Actor* a : m_actors) {
        auto* impl = static_cast<ActorImpl*>(a);
        ++s.numActors;
        if (impl->isDynamic()) {
            ++s.numDynamicActors;
            s.numDynamicShapes += int(impl->getNbShapes());
            // Only awake bodies that are not kinematic count as work for the solver; kinematic
            // ones are still part of the dynamic actors.
            if (!impl->isSleeping() && !impl->isKinematic()) {
                ++s.numDynamicActorsInAwakeGroups;
                ++s.numSolverBodies;
            }
        } else {
            s.numStaticShapes += int(impl->getNbShapes());
        }
    }
    s.numJoints = int(m_joints.size());
    // A count by fixed weights, three axes per contact and six per joint, not one taken from the
    // solver: 10 contacts and 2 joints give 42.
    s.numAxisConstraints = s.numContacts * 3 + s.numJoints * 6;
    // The maxima are the highest values seen by this scene's statistics so far.
    SceneStats& m = m_statMaxima;
    auto keep = [](int& maxValue, int value, int& out) { out = maxValue = std::max(maxValue, value); };
    keep(m.maxContacts, s.numContacts, s.maxContacts);
    keep(m.maxPairs, s.numPairs, s.maxPairs);
    keep(m.maxActors, s.numActors, s.maxActors);
    keep(m.maxDynamicActors, s.numDynamicActors, s.maxDynamicActors);
    keep(m.maxDynamicActorsInAwakeGroups, s.numDynamicActorsInAwakeGroups, s.maxDynamicActorsInAwakeGroups);
    keep(m.maxSolverBodies, s.numSolverBodies, s.maxSolverBodies);
    keep(m.maxStaticShapes, s.numStaticShapes, s.maxStaticShapes);
    keep(m.maxDynamicShapes, s.numDynamicShapes, s.maxDynamicShapes);
    keep(m.maxJoints, s.numJoints, s.maxJoints);
    keep(m.maxAxisConstraints, s.numAxisConstraints, s.maxAxisConstraints);
}

// Rebuilds the debug geometry from nothing. Actor axes are drawn here directly; shapes, boxes,
// contacts and joints are drawn by Bullet through a DebugCollector, with the SDK parameters turned
// into Bullet's mode bits.
void SceneImpl::buildDebugRenderable()
{
    m_debug.points.clear();
    m_debug.lines.clear();
    m_debug.triangles.clear();
    auto on = [&](Parameter p) { return m_sdk.getParameter(p) > 0; };
    float scale = m_sdk.getParameter(Parameter::VisualizationScale);
    int mode = 0;
    if (on(Parameter::VisualizeCollisionShapes) || on(Parameter::VisualizeCollisionEdges)
        || on(Parameter::VisualizeCollisionFNormals))
        mode |= btIDebugDraw::DBG_DrawWireframe;
    if (on(Parameter::VisualizeCollisionAabbs))
        mode |= btIDebugDraw::DBG_DrawAabb;
    if (on(Parameter::VisualizeContactPoint) || on(Parameter::VisualizeContactNormal))
        mode |= btIDebugDraw::DBG_DrawContactPoints;
    if (on(Parameter::VisualizeJointWorldAxes) || on(Parameter::VisualizeJointLocalAxes))
        mode |= btIDebugDraw::DBG_DrawConstraints;
    if (on(Parameter::VisualizeJointLimits))
        mode |= btIDebugDraw::DBG_DrawConstraintLimits;
    if (on(Parameter::VisualizeActorAxes) || on(Parameter::VisualizeBodyAxes)) {
        for (Actor* a : m_actors) {
            Mat34 pose = a->getGlobalPose();
            for (int k = 0; k < 3; ++k) {
                Vec3 axis = pose.M.getColumn(k) * scale;
                // Red, green and blue for the x, y and z axes, in the same 0xAARRGGBB layout as
                // DebugCollector::Colour.
                static const uint32_t colours[3] = { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu };
                m_debug.lines.push_back({ pose.t, pose.t + axis, colours[k] });
            }
        }
    }
    if (!mode)
        return;
    DebugCollector collector(m_debug);
    collector.m_normals = on(Parameter::VisualizeContactNormal);
    collector.m_scale = scale;
    collector.setDebugMode(mode);
    m_world->setDebugDrawer(&collector);
    m_world->debugDrawWorld();
    // The collector is a local object, so the world must let go of it before this function
    // returns.
    m_world->setDebugDrawer(nullptr);
}

const DebugRenderable* SceneImpl::getDebugRenderable()
{
    // Points to the scene's own buffer, which the next run with visualization switched on clears
    // and fills again.
    return &m_debug;
}

} // namespace phys
