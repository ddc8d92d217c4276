/*
 * Aims and fires two weapons mounted on a person, working out the mount in the world from a local
 * offset and either a bone or the person's base. The gun does its aiming and shooting on ping
 * events and leaves the result in m_gun, which Update draws and copies to a physics actor. The
 * launcher does not turn: its Update checks the target's angle, range and line of fire, then
 * launches. Both look up their origin bone on first use, not when the description is read, since
 * the owner's mesh is needed for it.
 */
#include "Entity/Brain/TurretBrains.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CVar.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/desc_attributes.h"
#include "Entity/Misc/missile_launch.h"
#include "Entity/Misc/turret_aim.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/MeshCooking.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/draw_queues.h"
#include "core/game_rand.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "render/mesh.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegrees = 57.295776f; // per radian
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kJitterStep = 0.0017453294f; // a tenth of a degree
constexpr float kHalfPi = 1.5707964f;
constexpr float kBulletSpeed = 300.0f;
constexpr int32_t kTurretBulletTool = 41;
constexpr uint32_t kTurretStreakColour = 0xFFC08000u;
constexpr int32_t kPartActorKind = 9; // the record kind of a person's body-part actors
constexpr uint16_t kTurretActorGroup = 3;
constexpr float kTargetHeight = 80.0f; // the launcher aims this far above the target's feet
// The launcher's line of fire is tested against the level's shapes only, not the persons' bodies.
constexpr uint32_t kLineOfFireGroups = 3, kLineOfFireShapes = 3;

// Both vectors must be of unit length. The clamp matters because rounding can push the dot product
// just past 1, where acos gives no number.
float AngleBetweenDegrees(const vector3& a, const vector3& b)
{
    return std::acos(std::clamp(a.dot(b), -1.0f, 1.0f)) * kDegrees;
}

// The frame a weapon is mounted on: a bone of the person's pose, or its base turned by its yaw; placed at the
// person's position.
gfx::Matrix PersonBaseFrame(const Person& person, int bone)
{
    gfx::Matrix base;
    // -1 means no bone: the base is the person's world matrix turned by its yaw. A bone index
    // outside the pose buffer, or a person without a bone model, falls through to the world matrix
    // without the yaw.
    if (bone == -1) {
        gfx::Matrix yaw;
        gfx::MatrixRotationY(&yaw, person.yaw);
        base = yaw * person.worldMatrix;
    } else if (const PersonMotion* motion = person.personMotion;
               motion && motion->m_pBoneModel && bone >= 0 && bone < motion->BufferBones()) {
        base = motion->m_pBoneModel[bone];
    } else {
        base = person.worldMatrix;
    }
    // The matrices above are relative to the person, so its position is added to whichever was
    // chosen.
    base._41 += person.position.x;
    base._42 += person.position.y;
    base._43 += person.position.z;
    return base;
}

// Row-vector order: the local offset applies first, then the person's frame. Without a person the
// local matrix is returned unchanged.
gfx::Matrix WorldMount(const CEntity* owner, const gfx::Matrix& local, int bone)
{
    const Person* person = owner ? owner->GetPerson() : nullptr;
    return person ? local * PersonBaseFrame(*person, bone) : local;
}

// Gives -1 when there is no person, mesh or such bone, which PersonBaseFrame takes as the
// yaw-turned base.
int FindPersonBone(const CEntity* owner, const std::string& bone)
{
    const Person* person = owner ? owner->GetPerson() : nullptr;
    const Mesh* mesh = person && person->meshIndex >= 0 ? GetMesh(person->meshIndex) : nullptr;
    return mesh ? FindMeshBone(bone.c_str(), mesh) : -1;
}

// The firing range: metres in the description, 20 m for a value that is no number; centimetres in memory.
void ReadDistance(const XmlNode* e, float& distance)
{
    // The current value goes in as metres so that a missing key survives the round trip: 2000
    // becomes 20 and returns as 2000, while a key of 35 gives 3500.
    float metres = distance * 0.01f;
    ReadDescFloat(e, "distance", metres, 20.0f);
    distance = metres * 100.0f;
}

} // namespace

// ---- The gun turret ----

CSimpleTurretBrain::CSimpleTurretBrain()
    : CBrain(kSimpleTurretBrainType, "CSimpleTurretBrain")
    , m_fireTimer(1.0f)
{
    // OnEvent does not restart this timer after a shot, so the steady rate of fire rests on it
    // repeating. The launcher restarts its own by hand.
    m_fireTimer.repeat = true;
}

CSimpleTurretBrain::~CSimpleTurretBrain()
{
    ReleaseActor();
}

void CSimpleTurretBrain::ParseDesc(const XmlNode* e)
{
    if (!e)
        return;
    ReadTurretGun(e, m_desc);
    ReadDescText(e, "origin_bone", m_desc.origin_bone);
    ReadDistance(e, m_desc.distance);
    LoadTurretGunMeshes(m_desc);
    // Must follow the reading of rof: 10 shots per second give a period of 0.1 seconds.
    m_fireTimer.SetTime(1.0f / m_desc.rof);
}

void CSimpleTurretBrain::Relink(CEntity* owner)
{
    m_owner = owner;
    LoadTurretGunMeshes(m_desc);
    m_desc.local = TurretMountMatrix(m_desc.local_pos, m_desc.local_rot);
    m_fireTimer.expired = false;
    m_fireTimer.duration = 1.0f / m_desc.rof;
    m_fireTimer.start = GetSimClock().time;
    // Comes after the meshes are loaded, because the actor's shape is built from mesh_index.
    CreateActor();
}

bool CSimpleTurretBrain::ActorSceneAlive() const
{
    const Physics* physics = Physics::current();
    return m_actorScene && physics && physics->m_scene == m_actorScene;
}

// The record belongs to this brain and is always deleted. The actor is released only through a
// scene that still exists; otherwise its pointer is merely dropped. Clearing the pointers makes a
// second call harmless.
void CSimpleTurretBrain::ReleaseActor()
{
    delete m_actorRecord;
    m_actorRecord = nullptr;
    if (m_actor && ActorSceneAlive())
        m_actorScene->releaseActor(*m_actor);
    m_actor = nullptr;
    m_actorScene = nullptr;
}

// Replaces an earlier actor, so it can be called again on the first ping and on Relink. Without a
// scene or a usable mesh shape the brain simply runs with no actor.
void CSimpleTurretBrain::CreateActor()
{
    ReleaseActor();
    Physics* physics = Physics::current();
    phys::Scene* scene = physics ? physics->m_scene : nullptr;
    phys::ActorDesc desc;
    phys::BodyDesc body;
    if (!scene || !MakeActorDescFromMesh(m_desc.mesh_index, phys::Vec3(1.0f, 1.0f, 1.0f), desc) || !desc.isValid())
        return;
    // The descriptor only points at body, so body has to live until createActor has returned.
    desc.body = &body;
    desc.density = 0.001f;
    m_actor = scene->createActor(desc);
    if (!m_actor)
        return;
    m_actorScene = scene;
    m_actorRecord = new GameObject;
    m_actorRecord->objType = kPartActorKind;
    m_actorRecord->objIndex = m_owner ? m_owner->GetPersonSlot() : -1;
    m_actorRecord->meshIndex = -1;
    m_actorRecord->contactEvents = 0;
    m_actorRecord->material = -1;
    m_actorRecord->extra[0] = 14;
    const Mesh* mesh = GetMesh(m_desc.mesh_index);
    m_actorRecord->name = mesh ? mesh->fileName : m_desc.mesh;
    m_actor->userData = m_actorRecord;
    m_actor->setGroup(kTurretActorGroup);
    // A kinematic body goes where Update puts it instead of reacting to forces, and the two flags
    // below keep it from colliding with or pushing other actors.
    m_actor->raiseBodyFlag(phys::kBodyKinematic);
    m_actor->raiseActorFlag(phys::kActorDisableCollision);
    m_actor->raiseActorFlag(phys::kActorDisableResponse);
}

void CSimpleTurretBrain::Update()
{
    // Nothing is drawn before the first ping, as m_gun has no real pose until then.
    if (!m_initialised || m_desc.mesh_index == -1)
        return;
    DrawableObject gun;
    gun.set(m_desc.mesh_index, m_gun);
    drawableObjects.push_back(gun);
    if (m_actor && !ActorSceneAlive()) {
        // The physics was made again: the old scene took the actor with it.
        m_actor = nullptr;
        m_actorScene = nullptr;
        delete m_actorRecord;
        m_actorRecord = nullptr;
    }
    if (m_actor) {
        phys::Mat34 pose;
        D3DMatrixToNxMat34(pose, m_gun);
        m_actor->setGlobalPose(pose);
    }
}

bool CSimpleTurretBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kPingEvent || !m_owner)
        return false;
    // The first ping finds the bone and makes the actor, once the brain has an owner whose mesh
    // can be searched.
    if (!m_initialised) {
        m_initialised = true;
        if (!m_desc.origin_bone.empty())
            m_desc.origin_bone_index = FindPersonBone(m_owner, m_desc.origin_bone);
        CreateActor();
    }
    const gfx::Matrix W = WorldMount(m_owner, m_desc.local, m_desc.origin_bone_index);
    const gfx::Matrix rotation = TurretRotationOnly(W);
    const vector3 mount = TurretTranslation(W);

    bool hasTarget = false;
    vector3 target;
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    // Having a target is not enough: it must also be in the visible list, and the gun aims at the
    // point stored there.
    if (perception && perception->GetTarget())
        if (const CPerceptionAb::TVisible* seen = perception->FindVisible(perception->GetTarget())) {
            hasTarget = true;
            target = seen->point;
        }

    // Rest direction and target direction in the mount's own frame.
    gfx::Matrix rest;
    gfx::MatrixRotationY(&rest, kHalfPi);
    gfx::Matrix toLocal;
    if (!gfx::MatrixInverse(&toLocal, nullptr, &rotation))
        toLocal = gfx::Matrix::Identity();
    // The quarter turn takes +Z to +X, and toLocal undoes the mount's rotation, so F comes out as
    // about (1, 0, 0), the same axis m_aim starts on.
    const vector3 F = TurretDirection(TurretDirection(vector3(0.0f, 0.0f, 1.0f), rest * rotation), toLocal);
    vector3 D = F;
    if (hasTarget) {
        D = TurretDirection(TurretUnit(target - mount), toLocal);
        float hT = 0.0f, vT = 0.0f;
        TurretRelativeAngles(F, D, hT, vT);
        hT *= kDegrees;
        vT *= kDegrees;
        // The limits are in degrees from rest. A target outside them is dropped rather than
        // followed to the edge: with max_hor at 60, one at 75 degrees sends the gun back to rest.
        if (hT < m_desc.min_hor || hT > m_desc.max_hor || vT < m_desc.min_vert || vT > m_desc.max_vert)
            D = F; // out of reach: back to rest
    }

    float hAim = 0.0f, vAim = 0.0f, hGoal = 0.0f, vGoal = 0.0f;
    TurretRelativeAngles(F, m_aim, hAim, vAim);
    TurretRelativeAngles(F, D, hGoal, vGoal);
    float h = hAim, v = vAim;
    // Without an animation ability the gun holds its present angles.
    if (m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        // Largest turn for this step, in radians: 90 degrees per second over 0.02 seconds is 1.8
        // degrees, or about 0.0314.
        const float step = m_desc.dps * GetSimClock().frameStep * kRadiansPerDegree;
        h = TurretTurnTowards(hAim, hGoal, step);
        v = TurretTurnTowards(vAim, vGoal, step);
    }
    gfx::Matrix pitch, yaw;
    gfx::MatrixRotationZ(&pitch, v);
    gfx::MatrixRotationY(&yaw, h);
    const gfx::Matrix P = pitch * yaw;
    // Kept in the mount's frame, so the gun turns along with its owner and the limits still
    // measure from rest on the next ping.
    m_aim = TurretDirection(vector3(1.0f, 0.0f, 0.0f), P);
    m_gun = P * W;
    // P only rotates, so this is the mount point itself; range and bullet start are both measured
    // from there.
    const vector3 muzzle = TurretTranslation(m_gun);

    gfx::Matrix jitter;
    // Turns the shot by -1.0 to +0.9 degrees about the vertical axis, in tenths. Only the bullet
    // is affected; the drawn gun and the angle test below use the true barrel.
    gfx::MatrixRotationY(&jitter, float(GameRand() % 20 - 10) * kJitterStep);
    const vector3 shot = TurretDirection(m_aim, rotation * jitter);

    m_targetInRange = hasTarget && target.distance(muzzle) <= m_desc.distance;
    vector3 barrelEnd;
    const vector3 unitX(1.0f, 0.0f, 0.0f);
    TransformPoint(&barrelEnd, &unitX, &m_gun);
    const vector3 barrel = TurretUnit(barrelEnd - muzzle);
    // 180 degrees stands for no target, the widest angle there is.
    const float angle = hasTarget ? AngleBetweenDegrees(TurretUnit(target - muzzle), barrel) : 180.0f;

    if (m_desc.deviation > angle && m_targetInRange && m_fireTimer.running && m_fireTimer.IsExpired()) {
        GetAudioHelper().PlaySound(m_desc.sound.c_str(), muzzle, true);
        SpawnBullet(muzzle, shot, kBulletSpeed, m_desc.damage, m_owner->GetPersonSlot(), 0, nullptr, kTurretBulletTool,
            0.0f, 1.0f, 1, 2.0f, 150.0f, kTurretStreakColour, 0);
        if (m_desc.fx_mesh_index != -1) {
            gfx::Matrix flash;
            gfx::MatrixScaling(&flash, m_desc.fx_scale, m_desc.fx_scale, m_desc.fx_scale);
            // Written after the scaling, so the shift along the barrel is not multiplied by
            // fx_scale; the gun matrix then carries the flash into the world.
            flash._41 = m_desc.fx_shift;
            // A plain draw for this one frame: a record marked hidden would never show the flash.
            DrawableObject record;
            record.set(m_desc.fx_mesh_index, flash * m_gun);
            drawableObjects.push_back(record);
        }
    }
    return false;
}

// ---- The missile launcher ----

CMissileLauncherBrain::CMissileLauncherBrain()
    : CBrain(kMissileLauncherBrainType, "CMissileLauncherBrain")
{ }

// Defined here because the header only declares XmlNode, and destroying m_missile needs the full
// type.
CMissileLauncherBrain::~CMissileLauncherBrain() = default;

void CMissileLauncherBrain::ParseDesc(const XmlNode* e)
{
    if (!e)
        return;
    ReadDescVector(e, "local_pos", m_desc.local_pos);
    ReadDescVector(e, "local_rot", m_desc.local_rot);
    ReadDescFloat(e, "deviation", m_desc.deviation, 0.0f);
    ReadDescFloat(e, "rof", m_desc.rof, 0.0f);
    ReadDescText(e, "origin_bone", m_desc.origin_bone);
    ReadDistance(e, m_desc.distance);
    // Only the exact texts "1" and "0" count; anything else leaves the setting as it was.
    if (const XmlAttribute* a = e->FindAttribute("navigation"); a && (a->value == "1" || a->value == "0"))
        m_desc.navigation = a->value == "1";
    m_desc.local = TurretMountMatrix(m_desc.local_pos, m_desc.local_rot);
    // The brain owns this copy, so launching does not depend on the source tree staying alive.
    m_missile = CloneXmlNode(e->FindChild("Missile"));
    m_fireTimer.autoUpdate = true;
    m_fireTimer.SetTime(1.0f / m_desc.rof);
}

void CMissileLauncherBrain::FindOriginBone()
{
    if (!m_desc.origin_bone.empty())
        m_desc.origin_bone_index = FindPersonBone(m_owner, m_desc.origin_bone);
}

void CMissileLauncherBrain::Relink(CEntity* owner)
{
    m_owner = owner;
    const XmlNode* tree = owner ? owner->GetDescription() : nullptr;
    if (!tree)
        return;
    // With no stored path ParseDesc gets null and changes nothing. Otherwise it also rebuilds the
    // mount and sets the timer again.
    ParseDesc(m_descriptionPath.empty() ? nullptr : tree->FindByPath(m_descriptionPath.c_str()));
    // The bone index is not kept over a saved game: look it up again rather than fire from the base.
    if (m_initialised)
        FindOriginBone();
}

void CMissileLauncherBrain::Update()
{
    if (!m_owner)
        return;
    if (!m_initialised) {
        m_initialised = true;
        FindOriginBone();
    }
    const gfx::Matrix W = WorldMount(m_owner, m_desc.local, m_desc.origin_bone_index);
    const vector3 mount = TurretTranslation(W);

    CEntity* targetEntity = nullptr;
    vector3 target;
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    // The target needs a person, since its position is the aim point. Visibility is settled by the
    // ray cast below, not by the perception's visible list.
    if (perception && perception->GetTarget() && perception->GetTarget()->GetPerson()) {
        targetEntity = perception->GetTarget();
        target = targetEntity->GetPerson()->position + vector3(0.0f, kTargetHeight, 0.0f);
    }

    gfx::Matrix rest;
    gfx::MatrixRotationY(&rest, kHalfPi);
    const gfx::Matrix M = TurretRotationOnly(rest * W);
    const vector3 F = TurretDirection(vector3(0.0f, 0.0f, 1.0f), M);
    const vector3 D = TurretUnit(target - mount);
    const float range = target.distance(mount);
    // The ray is cast only when there is a target; without one, target is no real point, and clear
    // being false blocks the launch.
    const bool clear = targetEntity && !RayCastAny(mount, D, range, kLineOfFireGroups, kLineOfFireShapes);
    const bool allowed = clear && range <= m_desc.distance;
    // F is fixed to the mount, so the owner itself must face the target to within the deviation:
    // with 10 degrees allowed, 8 fires and 12 does not.
    const float angle = AngleBetweenDegrees(D, F);

    if (m_desc.deviation > angle && m_fireTimer.running && m_fireTimer.IsExpired() && allowed) {
        if (CObjectBehaviorList* list = m_owner->GetManager() ? m_owner->GetManager()->GetObjectBehaviors() : nullptr) {
            // M has rotation only, so the mount's position is filled in to make the missile start
            // there, facing along F.
            gfx::Matrix pose = M;
            pose._41 = mount.x;
            pose._42 = mount.y;
            pose._43 = mount.z;
            // Without navigation the missile gets just the point where the target was at launch.
            LaunchMissile(list, m_desc.navigation ? targetEntity : nullptr, target, m_missile.get(), pose);
        }
        // Restarts even when there was no behaviour list to launch into, so the next try also
        // waits a full period.
        m_fireTimer.Restart();
    }
}

// ---- Makers ----

CBrain* CreateSimpleTurretBrain(XmlNode* description)
{
    auto* brain = new CSimpleTurretBrain();
    brain->ParseDesc(description);
    return brain;
}

// The element's path is stored so that Relink can find the same element in the owner's description
// again.
CBrain* CreateMissileLauncherBrain(XmlNode* description)
{
    auto* brain = new CMissileLauncherBrain();
    brain->ParseDesc(description);
    if (description) {
        std::string path;
        description->GetPath(path);
        brain->SetDescriptionPath(path);
    }
    return brain;
}
