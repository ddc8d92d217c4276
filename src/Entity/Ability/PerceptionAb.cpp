/*
 * Decides which active entities an entity sees and where. PostUpdate derives the eye matrix from
 * the head bone, Update builds a view frustum from it and then tests the active entities through
 * CanSee, filling the visible list. A candidate has to pass the group and state rules, lie in the
 * frustum within a distance scaled by light, and have a clear ray to at least one of several
 * points. The player can also be given away by the flashlight beam. View angles and distances
 * depend on the owner's weapon group; positions are in centimetres.
 */
#include "Entity/Ability/PerceptionAb.h"

#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/console_vars.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/frustum.h"
#include "core/key_value.h"
#include "core/xml_tree.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "render/debug_draw.h"
#include "render/mesh.h"

#include <cmath>
#include <numbers>

using gfx::Matrix;

namespace {

// Every collision group but person capsules (8), ragdoll shapes (13, 26), vehicles and volumes (15, 21, 22,
// 25): the things that do not hide what lies behind them.
constexpr uint32_t kSightGroups
    = ~((1u << 8) | (1u << 13) | (1u << 15) | (1u << 21) | (1u << 22) | (1u << 25) | (1u << 26));
constexpr uint32_t kAllShapes = 3;
// The named points of a pose (Person::bonePoints) that the rays aim at.
constexpr int kPointCentre = 7;
// Tried in this order; the first clear ray settles the question.
constexpr int kRayPoints[] = { 9, 2, 5, 6, 3, 4 }; // spine-1, head, right foot, left foot, right and left forearm
// In centimetres. However dark it is, a target within 1.8 m is not rejected for its distance.
constexpr float kMinSightLimit = 180.0f;

CRpgAb* RpgOf(const CEntity* e)
{
    return e ? e->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// The fourth row holds the position, as vectors are multiplied from the left.
vector3 Translation(const Matrix& m)
{
    return vector3(m._41, m._42, m._43);
}

float Read(const XmlAttribute& a, float defaultValue)
{
    return StringToFloat(a.value, defaultValue);
}

} // namespace

CPerceptionAb::CPerceptionAb()
    : CAbility("CPerceptionAb")
    , m_frustum(std::make_unique<Frustum>())
{ }

CPerceptionAb::~CPerceptionAb() = default;

// An owner without a manager, or no owner, falls back to the game's own manager.
CEntityManager* CPerceptionAb::Manager() const
{
    CEntityManager* manager = m_owner ? m_owner->GetManager() : nullptr;
    return manager ? manager : game.m_pEM;
}

// The index belongs to the person's present mesh, so this has to run again when the mesh changes.
void CPerceptionAb::Init()
{
    const Person* p = GetPerson();
    m_headBone = FindMeshBone("Bip01 Head", p ? GetMesh(p->meshIndex) : nullptr);
}

void CPerceptionAb::Load(XmlNode* description)
{
    const XmlNode* node = description ? description->FindChild("PerceptionAb") : nullptr;
    if (!node)
        return;
    // Each child element's name is a weapon group, the key UpdateFrustum looks up. A repeated name
    // replaces the earlier entry, and entries of a previous load stay unless named again.
    for (const auto& kind : node->children) {
        TParam param;
        for (const auto& a : kind->attributes) {
            if (a->name == "vertical")
                param.vertical = Read(*a, 20.0f);
            else if (a->name == "horizontal")
                param.horizontal = Read(*a, 50.0f);
            else if (a->name == "distance")
                param.distance = Read(*a, 20.0f);
            else if (a->name == "hear")
                param.hear = Read(*a, 20.0f);
            else if (a->name == "ignore_lighting")
                param.ignoreLighting = StringToInt(a->value, 0) != 0;
        }
        m_params[kind->name] = param;
    }
    m_default = TParam();
}

// Without a motion the last matrix is kept. The dead get the identity too, which puts their eye at
// the feet.
void CPerceptionAb::PostUpdate()
{
    const Person* p = GetPerson();
    const PersonMotion* motion = p ? p->personMotion : nullptr;
    if (!motion)
        return;
    m_headMatrix = Matrix::Identity();
    // Without a head bone the eye is at the person's feet (the frustum would otherwise sit at the origin).
    if (m_headBone != -1 && !p->isDead && motion->m_pBoneModel && m_headBone < motion->BufferBones())
        m_headMatrix = motion->m_pBoneModel[m_headBone];
    Matrix place;
    gfx::MatrixTranslation(&place, p->position.x, p->position.y, p->position.z);
    // The bone matrix is relative to the person, so it comes first and the shift to the person's
    // place second.
    m_headMatrix = m_headMatrix * place;
}

void CPerceptionAb::Update()
{
    if (!m_enabled)
        return;
    // Keeps the slot and the player flag current, since SetOwner finds the target again from them.
    if (m_target) {
        m_targetSlot = m_target->GetPersonSlot();
        CEntityManager* manager = Manager();
        m_targetIsPlayer = manager && m_target == manager->GetPlayer();
    }
    // The order matters: CanSee tests against the frustum built here.
    UpdateFrustum();
    UpdateVisible();
}

void CPerceptionAb::SetOwner(CEntity* owner)
{
    m_owner = owner;
    UpdateFrustum();
    // A slot of -1 means there was no target; the player is looked up separately from the other
    // entities.
    if (m_targetSlot == -1)
        return;
    CEntityManager* manager = Manager();
    if (manager)
        m_target = m_targetIsPlayer ? manager->GetPlayer() : manager->GetEntity(m_targetSlot);
}

// The pointer is kept and used on every enabled update, so it must be cleared with null before the
// target entity is destroyed.
void CPerceptionAb::SetTarget(CEntity* target)
{
    m_target = target;
    if (target) {
        m_targetSlot = target->GetPersonSlot();
        CEntityManager* manager = Manager();
        m_targetIsPlayer = manager && target == manager->GetPlayer();
    } else {
        m_targetSlot = -1;
        m_targetIsPlayer = false;
    }
}

// An unknown kind gets the default set. The reference points into this ability's own data.
const CPerceptionAb::TParam& CPerceptionAb::GetParams(const std::string& kind) const
{
    const auto it = m_params.find(kind);
    return it == m_params.end() ? m_default : it->second;
}

// Answers from the last update's list; the pointer is valid until that list is rebuilt.
const CPerceptionAb::TVisible* CPerceptionAb::FindVisible(const CEntity* entity) const
{
    for (const TVisible& v : m_visible)
        if (v.entity == entity)
            return &v;
    return nullptr;
}

void CPerceptionAb::UpdateFrustum()
{
    const CRpgAb* rpg = RpgOf(m_owner);
    const Person* own = GetPerson();
    if (!rpg || !own)
        return;
    const TParam& param = GetParams(rpg->GetWeaponGroup());
    Matrix projection;
    // The near plane is at 10 cm, and the distance is in metres: 20 puts the far plane at 2000.
    gfx::MatrixPerspectiveFovLH(&projection, param.horizontal * 0.017453292f, param.vertical / param.horizontal, 10.0f,
        param.distance * 100.0f);
    Matrix eye = m_headMatrix;
    const Person* target = m_target ? m_target->GetPerson() : nullptr;
    // With a target the view turns towards it wherever the animation points the head; without one
    // it follows the head bone.
    if (target) {
        const vector3 direction = target->position - own->position;
        vector3 angles;
        direction.toAngles(angles);
        gfx::MatrixRotationYawPitchRoll(&eye, angles.y + std::numbers::pi_v<float> / 2.0f, -angles.z, 0.0f);
        // The rotation call overwrites the whole matrix, so the eye's place has to be written back
        // afterwards.
        const vector3 at = m_headBone == -1 ? own->position : Translation(m_headMatrix);
        eye._41 = at.x;
        eye._42 = at.y;
        eye._43 = at.z;
    }
    m_frustum->Build(projection, eye, param.distance * 100.0f);
    if (EntityDebug)
        m_frustum->DebugDraw(vector3(0.0f, 0.5f, 0.0f).toColor());
}

bool CPerceptionAb::Blocked(const vector3& eye, const vector3& end) const
{
    const bool blocked = RayCastAnyBetween(eye, end, kAllShapes, kSightGroups);
    if (EntityDebug)
        drawVector2Point(eye, end, blocked ? vector3(1.0f, 0.0f, 0.0f).toColor() : vector3(1.0f, 1.0f, 0.0f).toColor());
    return blocked;
}

// Tries 50 cm below the camera, then 50 cm above the hero's position, so the player is hidden only
// if both are covered. The output is optional.
bool CPerceptionAb::SeePlayerRegion(const vector3& eye, vector3* seenPoint) const
{
    const vector3 camera = vector3(CameraPosition[0], CameraPosition[1], CameraPosition[2]) - vector3(0, 50.0f, 0);
    if (!Blocked(eye, camera)) {
        if (seenPoint)
            *seenPoint = camera;
        return true;
    }
    const vector3 feet = HeroPosition + vector3(0.0f, 50.0f, 0.0f);
    if (!Blocked(eye, feet)) {
        if (seenPoint)
            *seenPoint = feet;
        return true;
    }
    return false;
}

// Cheap rules come first and rays last. Read seenPoint only when the result is true.
bool CPerceptionAb::CanSee(CEntity* e, vector3* seenPoint)
{
    if (!e || !m_owner)
        return false;
    const CRpgAb* targetRpg = RpgOf(e);
    const bool dead = targetRpg && targetRpg->IsDead();
    // Members of one group ignore each other while alive; a dead one passes, so that a comrade's
    // corpse can be found.
    if (!dead && e->GetGroup() == m_owner->GetGroup()) {
        // The group rule makes two entities without a group allies that never see each other.
        if (m_owner->GetGroup() == -1 && !m_groupWarned) {
            m_groupWarned = true;
            LOG_WARNING("CPerceptionAb: entity \"%s\" (%s) has no group; it never sees entities without one",
                m_owner->GetName().c_str(), m_owner->GetDescriptionPath().c_str());
        }
        return false;
    }
    const auto* brains = m_owner->GetAbility<CBrainAb>(kBrainSlot);
    // An owner with brains notices corpses only if one of them handles found corpses.
    if (dead && brains && !brains->FindBrain(kFoundCorpseBrainType))
        return false;
    const Person* targetPerson = e->GetPerson();
    if (!targetPerson)
        return false;

    const vector3 eye = Translation(m_headMatrix);
    CEntityManager* manager = Manager();
    const bool player = e->IsPlayer() || (manager && e == manager->GetPlayer());
    vector3 target;
    if (player) {
        if (ScriptCameraActive || dead || PlayerUnvisible)
            return false;
        const auto* post = e->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot);
        target = post ? post->GetEyePosition() : targetPerson->position;
    } else {
        target = targetPerson->bonePoints[kPointCentre];
    }

    if (m_frustum->ContainsPoint(target)) {
        const CRpgAb* ownRpg = RpgOf(m_owner);
        if (ownRpg && targetRpg) {
            const TParam& param = GetParams(ownRpg->GetWeaponGroup());
            // Light shortens the reach: distance 20 at light 0.5 gives 1000 cm, while at 0.05 the
            // 100 cm are raised to the minimum of 180.
            const float light = param.ignoreLighting ? 1.0f : targetRpg->GetParamFloat(kRpgLightModulate);
            const float limit = std::max(param.distance * light * 100.0f, kMinSightLimit);
            if (m_frustum->GetPosition().distance(target) > limit)
                return false;
        }
        if (player)
            return SeePlayerRegion(eye, seenPoint);
        for (int point : kRayPoints) {
            const vector3& end = targetPerson->bonePoints[point];
            if (!Blocked(eye, end)) {
                if (seenPoint)
                    *seenPoint = end;
                return true;
            }
        }
        return false;
    }
    // Outside the frustum only the player still has a chance, through the flashlight.
    if (!player)
        return false;
    // A beam point in view draws attention, but a clear ray to the player is still needed. The
    // distance and light limit is not applied on this path.
    std::vector<vector3> beam;
    GetFlashlightPoints(beam);
    for (const vector3& point : beam) {
        if (!m_frustum->ContainsPoint(point))
            continue;
        if (seenPoint)
            *seenPoint = target;
        if (SeePlayerRegion(eye, seenPoint))
            return true;
    }
    return false;
}

void CPerceptionAb::UpdateVisible()
{
    // Rebuilt from nothing at each call, so entity pointers and earlier results from FindVisible
    // should not be kept across updates.
    m_visible.clear();
    CEntityManager* manager = Manager();
    if (!manager)
        return;
    for (int n = 0; n < manager->GetActiveCount(); ++n) {
        CEntity* e = manager->GetActiveEntity(n);
        // Entities with disabled behaviour are left out before any ray is cast.
        if (!e || e == m_owner || !e->IsBehaviorEnabled())
            continue;
        vector3 seen(0.0f, 0.0f, 0.0f);
        if (!CanSee(e, &seen))
            continue;
        m_visible.push_back({ e, seen });
        if (EntityDebug && e->GetPerson())
            if (DebugRenderer* debug = GetDebugRenderer())
                debug->AddDebugSphere(e->GetPerson()->position, 50.0f, vector3(1.0f, 1.0f, 0.0f).toColor());
    }
}

void CPerceptionAb::GetFlashlightPoints(std::vector<vector3>& out) const
{
    out.clear();
    if (!FlashlightOn)
        return;
    CEntityManager* manager = Manager();
    const CRpgAb* playerRpg = RpgOf(manager ? manager->GetPlayer() : nullptr);
    if (!playerRpg)
        return;
    const vector3 start(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    vector3 direction = vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]) - start;
    // Unit length, so that the lengths below are centimetres along the beam.
    direction.normalize();
    float length = playerRpg->GetParamFloat(FindRpgParam("PL_FonarikDistance")) * 100.0f;
    phys::RaycastHit hit;
    // The beam ends at the first thing it hits; the hit distance comes in metres.
    if (length > 0.0f && RayCastClosest(start, direction, length, hit, 7, kAllShapes))
        length = hit.distance * 100.0f;
    // Points run from the far end back to the camera, one metre apart: a length of 250 gives 250,
    // 150 and 50. The lit spot is therefore tested first.
    for (; length > 0.0f; length -= 100.0f)
        out.push_back(start + direction * length);
}
