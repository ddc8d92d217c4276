// Game bodies: construction and destruction, the per-frame step, the end-of-world check and re-binding.
#include "Entity/Ability/Player/PlayerCarryAb.h"
#include "Entity/Misc/AIObjectManager.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "effects/world_lights.h"
#include "weapons/tool_tables.h"
#include "world/level_map.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <vector>

namespace {

// Values of m_object.objType that this code tells apart. Kinds 1 and 6 take objIndex as a row of
// the Nak tables, kind 2 takes it as a tool number, and the kind must be set before setActor()
// runs because the registration there depends on it.
constexpr int kTypeNak = 1;
constexpr int kTypeTool = 2;
constexpr int kTypeNakOnPath = 6;
constexpr int kTypeDebris = 7;
constexpr uint16_t kSettledDebrisGroup = 18;

// Covers the model table only. The physics rows are a separate table with its own size, so an
// index that passes here still needs HasNakRow() before NakBodyRows is touched.
bool ValidNak(int nak)
{
    return NakModels && nak >= 0 && nak < NakModelCount;
}

bool HasNakRow(const Physics* physics, int nak)
{
    return physics && nak >= 0 && size_t(nak) < physics->NakBodyRows.size();
}

} // namespace

// The back pointer stays null until setActor() ties the object record to this body.
GameDynamicBody::GameDynamicBody()
{
    m_object.body = nullptr;
}

// Undoes the links in a fixed order: outside holders first, then the table entry for the kind,
// then joints, skeleton and user data, and only then the actor itself. The body leaves the physics
// lists last. With no Physics instance the actor is still released, but joints and lists are left
// alone.
GameDynamicBody::~GameDynamicBody()
{
    Physics* physics = Physics::current();
    // Both calls receive the actor while it still exists; it is released further down.
    if (m_actor) {
        PlayerCarryDropActor(m_actor);
        AIMineTrapsActorRemoved(m_actor);
    }
    switch (m_object.objType) {
    case kTypeNak:
        // The row is cleared only if it still names this actor. When a newer body has taken over
        // the same index, its row and the model's active flag must survive this destructor.
        if (HasNakRow(physics, m_object.objIndex) && m_actor
            && physics->NakBodyRows[size_t(m_object.objIndex)].actor == m_actor) {
            physics->NakBodyRows[size_t(m_object.objIndex)].actor = nullptr;
            if (ValidNak(m_object.objIndex))
                NakModels[m_object.objIndex].active() = 0;
        }
        break;
    case kTypeTool:
        if (m_object.objIndex >= 0 && m_object.objIndex < GetToolCount())
            SetToolActor(m_object.objIndex, nullptr);
        else
            LOG_CRITICAL("GameDynamicBody::~GameDynamicBody() remove pointer from Tools "
                         "(m_gameObject->objIndex >= NumTools)!!!");
        break;
    default:
        break;
    }
    if (m_actor) {
        phys::Scene& scene = m_actor->getScene();
        if (physics) {
            // The joints are collected into a list first and released afterwards, while the actor
            // they connect to is still alive.
            std::vector<phys::Joint*> joints;
            physics->getActorJoints(m_actor, joints);
            for (phys::Joint* j : joints)
                scene.releaseJoint(*j);
        }
        // A skeleton of the body's own is released with it; the manager's shared skeleton (handed to
        // projectiles) stays with the manager.
        phys::CcdSkeleton* skeleton = nullptr;
        const uint32_t n = m_actor->getNbShapes();
        phys::Shape* const* shapes = m_actor->getShapes();
        // The loop stops at the first shape that has a skeleton, so one skeleton is handled for
        // the whole actor.
        for (uint32_t i = 0; i < n && !skeleton; ++i)
            skeleton = shapes[i]->getCCDSkeleton();
        if (skeleton) {
            // The shapes must let go of the skeleton before it is released, or they would refer to
            // freed memory.
            SetActorCCDSkeleton(m_actor, nullptr);
            const bool shared = physics && skeleton == physics->m_ccdSkeleton;
            if (!shared)
                scene.getPhysicsSDK().releaseCCDSkeleton(*skeleton);
        }
        // User data pointing at another object record belongs to someone else and is left as it
        // is.
        if (m_actor->userData == &m_object)
            m_actor->userData = nullptr;
        scene.releaseActor(*m_actor);
        m_actor = nullptr;
    }
    if (physics) {
        physics->removeGameDynBody(this);
        physics->removeLevelDynBody(this);
    }
}

// Per-frame step: ages the body, decides whether a sleeping body can be skipped, then copies the
// actor's pose to the Nak model or draws the mesh. Static bodies, bodies without an actor and
// inactive Nak models leave before the lifetime is touched.
void GameDynamicBody::draw(float dt)
{
    if (m_static || !m_actor)
        return;
    if (m_object.objType == kTypeNak && !(ValidNak(m_object.objIndex) && NakModels[m_object.objIndex].active()))
        return;
    // isDynamic() is asked first here and in the checks below, so body flags and sleep state are
    // read from dynamic actors only.
    const bool kinematic = m_actor->isDynamic() && m_actor->readBodyFlag(phys::kBodyKinematic);
    // A sleeping body has not moved, so its last synced pose still holds. Debris and tools are
    // excluded because their mesh is drawn from this method and would vanish on a skipped frame.
    bool skip = m_actor->isDynamic() && m_actor->isSleeping() && m_object.objType != kTypeDebris
        && m_object.objType != kTypeTool;
    // Bodies with part records are processed on every frame. The wake-up works with m_bounds as
    // the last full pass left them, since they are refreshed only further down.
    if (m_hasPartRecords) {
        skip = false;
        wakeTouchingBodies();
    }
    if (kinematic)
        skip = false;
    // Counted before the skip below, so sleeping bodies age too.
    m_lifeTime -= dt;
    // Debris changes its collision group once, when it is more than one time unit old. With a
    // total of 10 and 8.9 left, the age is 1.1 and the switch happens; clearing the pending flag
    // keeps it from repeating.
    if (m_object.objType == kTypeDebris && m_groupSwitchPending && m_lifeTimeTotal - m_lifeTime > 1.0f) {
        m_groupSwitchPending = 0;
        SetActorCollisionGroup(m_actor, kSettledDebrisGroup);
    }
    // A restored body gets one full pass even while asleep, so that its model and bounds catch up
    // with the actor. The flag is used up by that pass.
    if (m_restored)
        m_restored = 0;
    else if (skip)
        return;
    // A body outside the world loses its persistence and gets a negative lifetime. It is still
    // synced or drawn this time, because the method goes on.
    if ((m_object.objType == kTypeDebris || m_object.objType == kTypeNak) && checkOut()) {
        m_persistent = 0;
        m_lifeTime = -1.0f;
    }
    getWorldBounds(m_bounds);
    const phys::Mat34 pose = m_actor->getGlobalPose();
    switch (m_object.objType) {
    case kTypeNak:
    case kTypeNakOnPath:
        SyncNakFromActor(m_object.objIndex, pose, m_bounds);
        moveNakLights(m_object.objIndex, pose);
        return;
    case kTypeTool:
    case kTypeDebris: {
        const bool tool = m_object.objType == kTypeTool;
        // The tool's values are set just before the draw and cleared right after it, so they apply
        // to this one draw of the mesh.
        if (tool)
            ApplyToolDrawValues(m_object.objIndex, m_object.meshIndex);
        DrawMeshAtPose(m_object.meshIndex, m_object.scale, pose, m_bounds);
        if (tool)
            ClearToolDrawValues(m_object.meshIndex);
        // An attached body follows the first shape of its target: attachPose is relative to that
        // shape. The move is requested after drawing, so the mesh was drawn at the pose read
        // above.
        phys::Actor* target = m_object.attachActor;
        if (target && target->getNbShapes() > 0 && m_actor->isDynamic())
            m_actor->moveGlobalPose(target->getShapes()[0]->getGlobalPose() * m_object.attachPose);
        return;
    }
    default:
        return;
    }
}

// Tells whether the centre of mass lies below the minimum corner of the first level map on some
// axis. Actors that are not dynamic, and kinematic ones, are never reported.
bool GameDynamicBody::checkOut()
{
    if (!m_actor || !m_actor->isDynamic() || m_actor->readBodyFlag(phys::kBodyKinematic))
        return false;
    const phys::Vec3 c = m_actor->getCMassGlobalPosition();
    // The scene works in metres and the map box in centimetres: 12.5 becomes 1250.
    const float p[3] = { c.x * 100.0f, c.y * 100.0f, c.z * 100.0f };
    const LevelMap& map = LevelMaps[0];
    if (p[0] < map.boxMin[0] || p[1] < map.boxMin[1] || p[2] < map.boxMin[2]) {
        LOG_WARNING("GameDynamicBody::checkOut() [%d]", m_object.objIndex);
        return true;
    }
    return false;
}

void GameDynamicBody::getWorldBounds(float out[6]) const
{
    GetActorWorldBounds(m_actor, out);
}

// Wakes sleeping dynamic actors that overlap this body's box, so that they react to it. At most
// ten shapes are looked at per call.
void GameDynamicBody::wakeTouchingBodies()
{
    if (!m_actor)
        return;
    phys::Box box;
    // Turns the stored minimum and maximum, in centimetres, into a centre and half extents in
    // metres. An axis from 100 to 300 gives a centre of 2 and a half extent of 1.
    box.center = phys::Vec3((m_bounds[0] + m_bounds[3]) * 0.5f * 0.01f, (m_bounds[1] + m_bounds[4]) * 0.5f * 0.01f,
        (m_bounds[2] + m_bounds[5]) * 0.5f * 0.01f);
    box.extents = phys::Vec3((m_bounds[3] - m_bounds[0]) * 0.5f * 0.01f, (m_bounds[4] - m_bounds[1]) * 0.5f * 0.01f,
        (m_bounds[5] - m_bounds[2]) * 0.5f * 0.01f);
    // Bounds not computed yet (min above max) overlap nothing.
    if (!(box.extents.x >= 0 && box.extents.y >= 0 && box.extents.z >= 0))
        return;
    phys::Shape* hits[10] = {};
    const uint32_t found = m_actor->getScene().overlapOBBShapes(box, phys::kDynamicShapes, 10, hits);
    for (uint32_t i = 0; i < found && i < 10; ++i) {
        phys::Actor& a = hits[i]->getActor();
        if (a.isDynamic() && a.isSleeping())
            a.wakeUp(0.4f);
    }
}

// Ties an actor to this body and records it in the table for the body's kind. A null actor empties
// that table entry. The previous actor is not released here, so a caller replacing one has to deal
// with it.
void GameDynamicBody::setActor(phys::Actor* actor)
{
    Physics* physics = Physics::current();
    if (m_object.objType == kTypeNak || m_object.objType == kTypeNakOnPath) {
        if (HasNakRow(physics, m_object.objIndex))
            physics->NakBodyRows[size_t(m_object.objIndex)].actor = actor;
    } else if (m_object.objType == kTypeTool) {
        if (m_object.objIndex >= 0 && m_object.objIndex < GetToolCount())
            SetToolActor(m_object.objIndex, actor);
    }
    // The actor keeps a raw pointer to m_object, so this body must stay at the same address for as
    // long as the actor refers to it.
    if (actor)
        actor->userData = &m_object;
    m_object.body = this;
    m_actor = actor;
}

// Does nothing when there is no physics, the index is out of range or the Nak has no dynamic body.
void SetDynamicCanDamage(int nak, bool value)
{
    Physics* physics = Physics::current();
    if (!physics || !ValidNak(nak))
        return;
    if (GameDynamicBody* body = physics->findNakDynamicBody(unsigned(nak)))
        body->m_canDamage = value ? 1 : 0;
}

// Returns the position stored in the body's m_pose, converted to centimetres, without asking the
// actor. The origin is also the answer when no body is found.
phys::Vec3 GetDynamicBodyRootColliderPos(int nak)
{
    Physics* physics = Physics::current();
    if (!physics || !ValidNak(nak))
        return phys::Vec3(0, 0, 0);
    const GameDynamicBody* body = physics->findNakDynamicBody(unsigned(nak));
    if (!body)
        return phys::Vec3(0, 0, 0);
    const phys::Vec3& t = body->m_pose.t;
    return phys::Vec3(t.x * 100.0f, t.y * 100.0f, t.z * 100.0f);
}

// ---- Lights carried by Nak bodies ----

namespace {

// Nak record: the model's own light (flag byte, light index) with its offset (centimetres) and angles
// (radians), and eight extra light slots (flag bytes, light indices).
constexpr size_t kNakLightFlag = 1952, kNakLightIndex = 2180, kNakLightOffset = 1968;
constexpr size_t kNakLightPitch = 1996, kNakLightYaw = 2000, kNakLightRoll = 2004;
// Flags are one byte apart and indices four bytes apart. Slot 3 has its flag at 1399 and its index
// at 1404 + 12 = 1416.
constexpr size_t kNakExtraLightFlags = 1396, kNakExtraLightIndices = 1404;
constexpr int kNakExtraLights = 8;

} // namespace

// Records the model's lights relative to the body by transforming them with the inverse of the
// current pose; moveNakLights() later applies the new pose. For an unrotated body at x 1000, a
// light at 1050 is stored as 50 and lands at 1250 once the body is at 1200. It must run while
// lights and actor are in matching places.
void GameDynamicBody::bindNakLights(int n)
{
    // Cleared before the checks, so a failed bind leaves no lights from an earlier one.
    m_lights.clear();
    if (!m_actor || !ValidNak(n))
        return;
    const NakModel& nak = NakModels[n];
    const gfx::Matrix world = PoseToEngineMatrix(m_actor->getGlobalPose());
    gfx::Matrix inverse;
    if (!gfx::MatrixInverse(&inverse, nullptr, &world))
        return;
    gfx::Matrix inverseRotation = inverse;
    inverseRotation.m[3][0] = inverseRotation.m[3][1] = inverseRotation.m[3][2] = 0.0f;
    auto bind = [&](int32_t index, bool main) {
        MapLight* light = GetWorldLight(index);
        if (!light)
            return;
        CarriedLight carried;
        carried.index = index;
        carried.main = main;
        const gfx::Vector3 position = LightVec(*light, worldlight::kPosition);
        gfx::Vec3TransformCoord(&carried.localPosition, &position, &inverse);
        gfx::Vector3 direction = LightVec(*light, worldlight::kDirection);
        const float length
            = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A zero direction is kept as it is, which avoids dividing by zero.
        if (length > 0.0f)
            direction = gfx::Vector3(direction.x / length, direction.y / length, direction.z / length);
        gfx::Vec3TransformNormal(&carried.localDirection, &direction, &inverseRotation);
        m_lights.push_back(carried);
    };
    if (nak.get<uint8_t>(kNakLightFlag))
        bind(nak.get<int32_t>(kNakLightIndex), true);
    for (int i = 0; i < kNakExtraLights; ++i)
        if (nak.get<uint8_t>(kNakExtraLightFlags + size_t(i)))
            bind(nak.get<int32_t>(kNakExtraLightIndices + 4 * size_t(i)), false);
}

// Places the lights recorded by bindNakLights() at the given pose. A light that can no longer be
// found is passed over, and the rest still move.
void GameDynamicBody::moveNakLights(int n, const phys::Mat34& pose)
{
    if (m_lights.empty() || !ValidNak(n))
        return;
    const NakModel& nak = NakModels[n];
    const gfx::Matrix world = PoseToEngineMatrix(pose);
    gfx::Matrix rotation = world;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    for (const CarriedLight& carried : m_lights) {
        MapLight* light = GetWorldLight(carried.index);
        if (!light)
            continue;
        gfx::Vector3 position;
        if (carried.main) {
            // The model's offset turned by the light's own angles, then by the body.
            gfx::Matrix angles, offset;
            gfx::MatrixRotationYawPitchRoll(
                &angles, nak.get<float>(kNakLightYaw), nak.get<float>(kNakLightPitch), nak.get<float>(kNakLightRoll));
            const gfx::Vector3 o = nak.vec3(kNakLightOffset);
            gfx::MatrixTranslation(&offset, o.x, o.y, o.z);
            // The leftmost matrix acts first. The main light's place is worked out from the model
            // record on each call, so its bound localPosition is not used, while its direction
            // still comes from the binding.
            const gfx::Matrix m = offset * angles * world;
            const gfx::Vector3 origin(0.0f, 0.0f, 0.0f);
            gfx::Vec3TransformCoord(&position, &origin, &m);
        } else {
            gfx::Vec3TransformCoord(&position, &carried.localPosition, &world);
        }
        gfx::Vector3 direction;
        gfx::Vec3TransformNormal(&direction, &carried.localDirection, &rotation);
        SetLightVec(*light, worldlight::kPosition, position);
        SetLightVec(*light, worldlight::kDirection, direction);
    }
}
