// The laser-beam mine traps the hero places, and the two calls other subsystems make for them.
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjects.h"
#include "Entity/SimClock.h"
#include "PhysX/ContactReport.h"
#include "PhysX/Explosions.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/draw_queues.h"
#include "effects/scene_effects.h"
#include "persons/mesh_table.h"
#include "platform/gfx/math/vector_math.h"

#include <cstring>

namespace {

constexpr const char* kMineMesh = "Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh";
constexpr float kArmTime = 3.0f;
constexpr uint32_t kArmGroups = 0xA297; // groups 0, 1, 2, 4, 7, 9, 13 and 15
constexpr uint32_t kBeamGroups = 0xA397; // the same and the persons' group 8
// Allowed drift of the beam's length, in the units of m_position, before the beam counts as
// broken.
constexpr float kBeamTolerance = 2.0f;
constexpr uint16_t kTriggerCollisionGroup = 2;
constexpr float kDangerRadius = 2000.0f;
constexpr uint32_t kBeamColour = 150u << 24 | 150u << 16; // alpha 150, red 150

// Null while there is no physics, so callers test the result first.
phys::Scene* Scene()
{
    Physics* physics = Physics::current();
    return physics ? physics->m_scene : nullptr;
}

// The trap's own trigger box is left out of its beam's casts: a ray starting inside it would stop there.
class TriggerHidden {
public:
    explicit TriggerHidden(phys::Actor* trigger)
    {
        if (!trigger)
            return;
        for (uint32_t i = 0; i < trigger->getNbShapes(); ++i) {
            phys::Shape* s = trigger->getShapes()[i];
            // Only shapes that rays could hit are recorded, so the destructor does not expose one
            // that was already hidden.
            if (!s->getFlag(phys::kShapeDisableRaycasting)) {
                s->setFlag(phys::kShapeDisableRaycasting, true);
                m_shapes.push_back(s);
            }
        }
    }
    ~TriggerHidden()
    {
        for (phys::Shape* s : m_shapes)
            s->setFlag(phys::kShapeDisableRaycasting, false);
    }
    // A copy would clear the flags when it died, while the first object's casts still need them
    // set.
    TriggerHidden(const TriggerHidden&) = delete;
    TriggerHidden& operator=(const TriggerHidden&) = delete;

private:
    std::vector<phys::Shape*> m_shapes;
};

} // namespace

// The pose is in row-vector layout, with its translation in elements 12 to 14. The group and
// object id are kept beside the pointer because OnLoaded searches for the actor by them.
AIObjMineTrap::AIObjMineTrap(const float pose[16], phys::Actor* attached, int32_t actorGroup, int32_t objectId)
    : SpecAIObject(AIObjectType::MineTrap)
    , m_attached(attached)
    , m_attachedGroup(actorGroup)
    , m_attachedObjectId(objectId)
{
    m_mesh = LoadMesh(kMineMesh, 0);
    std::memcpy(&m_pose.m[0][0], pose, sizeof(float) * 16);
    m_position = vector3(pose[12], pose[13], pose[14]);
    m_updates = true;
    // The trigger comes first: the relative pose is computed from the trigger's own pose.
    CreateTriggerActor();
    if (m_attached)
        ComputeRelativePose();
}

// Makes no trigger; OnLoaded does that once m_pose holds the trap's place.
AIObjMineTrap::AIObjMineTrap()
    : SpecAIObject(AIObjectType::MineTrap)
{
    m_updates = true;
}

AIObjMineTrap::~AIObjMineTrap()
{
    // Without a ready world or a scene the actor is not released, only forgotten.
    if (m_trigger && game.m_worldReady)
        if (phys::Scene* scene = Scene())
            scene->releaseActor(*m_trigger);
    m_trigger = nullptr;
    if (game.m_pEM)
        game.m_pEM->ReportSceneChanged();
}

void AIObjMineTrap::CreateTriggerActor()
{
    phys::Scene* scene = Scene();
    if (!scene)
        return;
    phys::BoxShapeDesc box;
    box.dimensions = phys::Vec3(0.1f, 0.1f, 0.1f);
    phys::BodyDesc body;
    body.mass = 1.0f;
    phys::ActorDesc desc;
    D3DMatrixToNxMat34(desc.globalPose, m_pose);
    // The descriptor holds pointers to these locals, so they must live until createActor returns.
    desc.shapes.push_back(&box);
    desc.body = &body;
    m_trigger = scene->createActor(desc);
    if (!m_trigger) {
        LOG_WARNING("%s", "AIObjMineTrap: the trigger actor could not be made");
        return;
    }
    // Kinematic, so gravity and impacts leave the trap where it is and only FollowBody moves it.
    m_trigger->raiseBodyFlag(phys::kBodyKinematic);
    for (uint32_t i = 0; i < m_trigger->getNbShapes(); ++i)
        m_trigger->getShapes()[i]->setGroup(kTriggerCollisionGroup);
    m_trigger->setGroup(kActorGroupAIObject);
    m_trigger->userData = this;
}

// Stores inverse(body) * trigger, which FollowBody multiplies by the body's new pose. Unrotated, a
// body at x = 5 and a trigger at 5.3 give 0.3; when the body moves to 7, the trap goes to 7.3 and
// m_position.x to 730.
void AIObjMineTrap::ComputeRelativePose()
{
    if (!m_attached || !m_trigger)
        return;
    m_relativePose = m_attached->getGlobalPose().inverseRT() * m_trigger->getGlobalPose();
}

// Needs a non-null m_attached. Beam direction and length stay as Arm measured them, so a body that
// moves can break its own trap's beam.
void AIObjMineTrap::FollowBody()
{
    const phys::Mat34 world = m_attached->getGlobalPose() * m_relativePose;
    if (m_trigger)
        m_trigger->setGlobalPose(world);
    NxMat34ToD3DMatrix(m_pose, world);
    m_position = vector3(world.t.x * 100.0f, world.t.y * 100.0f, world.t.z * 100.0f);
}

// Runs one state per call, after the trap has caught up with its body. Whatever sets GoingOff, the
// explosion comes in a later switch, so OnShot and OnBodyRemoved never explode inside their
// caller.
void AIObjMineTrap::Update(float)
{
    if (m_attached)
        FollowBody();
    switch (m_state) {
    case Arming:
        m_armTimer += GetSimClock().frameStep;
        // The limit must be passed, not just reached: with steps of 0.5 the trap arms on the
        // seventh, at 3.5.
        if (m_armTimer > kArmTime)
            Arm();
        break;
    case Armed:
        if (CheckBeam())
            m_state = GoingOff;
        break;
    case GoingOff:
        Explode();
        m_state = Exploded;
        break;
    default:
        break;
    }
}

// Measures the undisturbed beam along the trap's local x axis. Persons are not in kArmGroups, so
// someone standing in the beam does not shorten the measured length. If nothing is hit,
// m_beamLength keeps its value and the trap is armed all the same.
void AIObjMineTrap::Arm()
{
    const gfx::Vector3 x(1.0f, 0.0f, 0.0f);
    gfx::Vector3 direction;
    gfx::Vec3TransformNormal(&direction, &x, &m_pose);
    gfx::Vec3Normalize(&direction, &direction);
    m_beamDirection = direction;
    TriggerHidden hidden(m_trigger);
    phys::RaycastHit hit;
    if (RayCastClosest(m_position, m_beamDirection, FLT_MAX, hit, kArmGroups, phys::kAllShapes))
        m_beamLength = hit.distance * 100.0f;
    m_state = Armed;
}

// True when the beam no longer ends at the measured surface. For a length of 500 the cast reaches
// 550: a hit at 499 is within tolerance, a crate at 300 breaks the beam, and no hit at all means
// the surface has gone.
bool AIObjMineTrap::CheckBeam() const
{
    TriggerHidden hidden(m_trigger);
    phys::RaycastHit hit;
    phys::Shape* shape
        = RayCastClosest(m_position, m_beamDirection, 1.1f * m_beamLength, hit, kBeamGroups, phys::kAllShapes);
    if (!shape)
        return true;
    const float distance = hit.distance * 100.0f;
    if (std::fabs(distance - m_beamLength) <= kBeamTolerance)
        return false;
    phys::Actor& actor = shape->getActor();
    // Read as an entity only after the group test below, since other actors keep other types here,
    // as this trap's trigger does.
    const auto* entity = static_cast<const CEntity*>(actor.userData);
    if (actor.getGroup() != kActorGroupController || !entity || !entity->IsPlayer())
        return true;
    // The player walks through his own beam: what lies beyond him must still be the measured surface.
    const float skip = distance + 100.0f;
    // With the player hit at 200 on a beam of 500, the second cast starts at 300 and expects the
    // surface 200 further on, within the same tolerance. Here a miss leaves the trap quiet.
    const float rest = m_beamLength - skip;
    const vector3 beyond = m_position + m_beamDirection * skip;
    phys::RaycastHit far;
    if (!RayCastClosest(beyond, m_beamDirection, 1.1f * rest, far, kBeamGroups, phys::kAllShapes))
        return false;
    return std::fabs(far.distance * 100.0f - rest) > kBeamTolerance;
}

// The decal is made regardless; the explosion and the danger event each depend on their manager or
// queue being there.
void AIObjMineTrap::Explode()
{
    if (CExplosionManager* explosions = CExplosionManager::get())
        explosions->add(new CSphericalExplosion(m_position, "Grenade"));
    gfx::Vector3 at = m_position;
    const gfx::Vector3 along = m_beamDirection;
    CreateDecal(&at, &along, 75.0f, 3, 0, 0, 0);
    if (EventQueue* queue = GetEventQueue()) {
        auto* danger = new CDangerousEvent();
        danger->data.position = m_position;
        danger->data.radius = kDangerRadius;
        queue->Push(danger);
    }
}

// A shot counts only while the trap is armed; during arming, or once it is going off, it changes
// nothing.
void AIObjMineTrap::OnShot()
{
    if (m_state == Armed)
        m_state = GoingOff;
}

// Clearing the pointer keeps FollowBody from reading a removed actor. Unlike a shot, losing the
// body also sets off a trap that is still arming.
void AIObjMineTrap::OnBodyRemoved(const phys::Actor* actor)
{
    if (!actor || actor != m_attached)
        return;
    m_attached = nullptr;
    if (m_state != Exploded)
        m_state = GoingOff;
}

// Finds the body again by group and object index, as a pointer cannot outlive the session. Without
// a match the trap stays at its own pose.
void AIObjMineTrap::OnLoaded()
{
    if (m_attachedGroup == kActorGroupDynamic && m_attachedObjectId != -1)
        if (phys::Scene* scene = Scene())
            for (uint32_t i = 0; i < scene->getNbActors(); ++i) {
                phys::Actor* a = scene->getActors()[i];
                const auto* object = static_cast<const GameObject*>(a->userData);
                // The group is compared before objIndex is read, because userData is a GameObject
                // only for some actors.
                if (a->getGroup() == m_attachedGroup && object && object->objIndex == m_attachedObjectId) {
                    m_attached = a;
                    break;
                }
            }
    CreateTriggerActor();
}

void AIObjMineTrap::draw(float)
{
    // Without a mesh the beam is not drawn either.
    if (m_mesh < 0 || m_state == Exploded)
        return;
    phys::Mat34 pose;
    D3DMatrixToNxMat34(pose, m_pose);
    const float scale[3] = { 1.0f, 1.0f, 1.0f };
    const float bounds[6] = { m_position.x - 100.0f, m_position.y - 100.0f, m_position.z - 100.0f,
        m_position.x + 100.0f, m_position.y + 100.0f, m_position.z + 100.0f };
    DrawMeshAtPose(m_mesh, scale, pose, bounds);
    LaserAimBeam beam;
    for (int k = 0; k < 3; ++k) {
        // Indexing from x relies on x, y and z lying next to each other in memory.
        beam.start[k] = (&m_position.x)[k];
        beam.direction[k] = (&m_beamDirection.x)[k];
    }
    beam.length = m_beamLength;
    beam.width = 0.1f;
    beam.color = kBeamColour;
    beam.owner = -1;
    LaserAimBeams.push_back(beam);
}

// A null actor gives a trap that stays where it was placed. False means there was no manager and
// nothing was created.
bool CreateMineTrap(const float pose[16], void* actor, uint32_t actorGroup, int32_t objectId)
{
    AIObjectManager* manager = GetAIObjectManager();
    if (!manager)
        return false;
    manager->Register(new AIObjMineTrap(pose, static_cast<phys::Actor*>(actor), int32_t(actorGroup), objectId));
    return true;
}

// The actor is only compared by address, so its contents are not read. Several traps may sit on
// one body, and each gets the call.
void AIMineTrapsActorRemoved(const phys::Actor* actor)
{
    std::vector<SpecAIObject*> traps;
    if (AIObjectManager* manager = GetAIObjectManager(); manager && manager->GetAll(AIObjectType::MineTrap, traps))
        for (SpecAIObject* trap : traps)
            static_cast<AIObjMineTrap*>(trap)->OnBodyRemoved(actor);
}

// The pointer must be the AIObjMineTrap itself, as stored in the trigger's userData; a void
// pointer made from a base class may not convert back correctly.
void AIMineTrapShot(void* trap)
{
    if (trap)
        static_cast<AIObjMineTrap*>(trap)->OnShot();
}
