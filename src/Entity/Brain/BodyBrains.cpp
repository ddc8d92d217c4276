/*
 * Runs the brains that turn a character's head, measure the light on it, call out a seen enemy and
 * pin an entity to a bone of another model. The periodic work is done in Update, while the two
 * head-turning brains act on ping events: they pick an aim point, ease a kept angle towards it
 * through HeadTurnTowards and then write that angle into the pose. The angle must be worked out
 * before it is applied, because it is measured from the pose the motion left. The attached brain
 * sets its owner's placement itself, so it first disables the abilities that would compete with
 * it.
 */
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/attached_brain.h"
#include "Entity/Brain/body_brains.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/frustum.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "effects/light_queries.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "render/mesh.h"
#include "world/level_description.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kQuarterTurn = 1.5707964f, kHalfTurn = 3.1415927f, kFullTurn = 6.2831855f;
constexpr float kBodyDegrees = 0.017453292f;
constexpr float kHeadTurnEpsilon = 1.1920929e-7f;

// The behaviour a brain looks at: the current one, else the default one; null without either.
CBehavior* BodyRunningBehavior(const CBehaviorAb* behaviors)
{
    // A missing behaviour ability counts as one without behaviours, so callers have a single null
    // to test.
    if (!behaviors)
        return nullptr;
    return behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
}

void SayBodyLine(CEntity* owner, const char* line)
{
    // Sender and target are both the owner, so the entity speaks to itself. The event is allocated
    // because it must outlive this function in the queue.
    auto* event = new CSpeakerEvent();
    TSpeakerDesc d;
    d.line = line;
    event->SetData(d);
    event->sender = owner;
    event->target = owner;
    GetEventQueue()->Push(event);
}

// Turns the bone of the person's motion by the head brain's turn: its local matrix is rotated about x and
// the bone matrices rebuilt. Nothing for a bone outside the motion's buffers.
void ApplyHeadTurn(PersonMotion& motion, int bone, float turn)
{
    if (bone < 0 || bone >= motion.BufferBones() || !motion.m_pBoneLocal)
        return;
    gfx::Matrix rx;
    gfx::MatrixRotationX(&rx, -turn);
    // The rotation stands on the left, so it acts in the bone's own frame before the local matrix
    // is applied.
    motion.m_pBoneLocal[bone] = rx * motion.m_pBoneLocal[bone];
    motion.UpdateBoneMatrices();
}

// One step of the turn of the bone towards the aim point (none: back to straight ahead). False when the
// motion lacks the bone.
bool StepHeadTurn(const Person& person, int bone, const vector3* aim, float limit, float rate, float& turn)
{
    PersonMotion* motion = person.personMotion;
    if (!motion || bone < 0 || bone >= motion->BufferBones() || !motion->m_pBoneModel)
        return false;
    // `turn` carries the last angle in and the new one out, so the caller has to keep it between
    // pings.
    turn = HeadTurnTowards(motion->m_pBoneModel[bone], person.position, aim, limit, rate, turn);
    return true;
}

} // namespace

// Finds the goal angle of the head in the bone's own frame and returns `turn` moved part of the
// way there. Angles are in radians.
float HeadTurnTowards(const gfx::Matrix& bonePose, const vector3& personPosition, const vector3* aimPoint, float limit,
    float rate, float turn)
{
    // Zero means straight ahead. It stays the goal without an aim point or when the bone's matrix
    // has no inverse.
    float a = 0.0f;
    if (aimPoint) {
        gfx::Matrix rz;
        gfx::MatrixRotationZ(&rz, kQuarterTurn);
        // The bone's frame gets a quarter turn about z and is shifted by the person's position,
        // which puts it in the same space as the aim point. Its inverse then brings the aim point
        // into the bone's frame.
        gfx::Matrix b = rz * bonePose;
        b._41 += personPosition.x;
        b._42 += personPosition.y;
        b._43 += personPosition.z;
        gfx::Matrix inverse;
        if (gfx::MatrixInverse(&inverse, nullptr, &b)) {
            gfx::Vector3 v;
            gfx::Vec3TransformCoord(&v, aimPoint, &inverse);
            // A point on the frame's +z axis has an atan2 of 90 degrees and gives a goal of 0. The
            // raw result runs from -90 to 270 degrees.
            a = -std::atan2(v.z, v.x) + kQuarterTurn;
            // Takes the short way round: v = (-1, 0, -1) has an atan2 of -135 degrees, which gives
            // 225 and wraps to -135.
            if (a > kHalfTurn)
                a -= kFullTurn;
        }
        // The goal is not clamped to the limit. With a limit of 100 degrees, an aim at 120 sends
        // the head back to straight ahead.
        if (std::fabs(a) > limit)
            a = 0.0f;
    }
    // Approach: a share `rate` of the rest, never past the goal.
    const float step = (a - turn) * rate;
    // A rate of 1 or more lands on the goal. With turn 0, goal 1 and rate 0.25 the results of
    // repeated calls are 0.25, then 0.4375, so the motion slows as it nears the goal.
    if (std::fabs(step) >= std::fabs(a - turn))
        return a;
    return turn + step;
}

// ---- The robot brain ----

CRobotBrain::CRobotBrain()
    : CBrain(kRobotBrainType, "CRobotBrain")
{ }

// Has the robot say its line while an entity of another group is visible. The line is posted again
// at each update for as long as that holds.
void CRobotBrain::Update()
{
    auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    auto* behaviors = m_owner ? m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!perception || !behaviors)
        return;
    // In these three behaviours the robot says nothing, whoever it sees.
    if (const CBehavior* b = BodyRunningBehavior(behaviors)) {
        const int type = b->GetType();
        if (type == kTeamMateBehaviorType || type == kRobotBattleType || type == kRobotFrozenType)
            return;
    }
    for (const CPerceptionAb::TVisible& seen : perception->GetVisible())
        if (seen.entity && seen.entity->GetGroup() != m_owner->GetGroup()) {
            SayBodyLine(m_owner, "FOUNDTARGET");
            return;
        }
}

// Turns the robot's head after the perception's target. The result is false on every path, so the
// ping is not used up.
bool CRobotBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kPingEvent || !m_owner)
        return false;
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    CEntity* target = perception ? perception->GetTarget() : nullptr;
    Person* person = m_owner->GetPerson();
    // Without a target no turn is applied and m_headTurn keeps its last value, from which the next
    // target is approached.
    if (!target || !target->GetPerson() || !person || !person->personMotion)
        return false;
    const int bone = FindMeshBone("Bip01 Head", GetMesh(person->meshIndex));
    const vector3 aim = target->GetPerson()->position + vector3(0.0f, 80.0f, 0.0f);
    // The limit is 100 degrees in radians. The frame step itself is the share of the rest covered:
    // a step of 0.02 closes 2% of the gap at this ping.
    if (StepHeadTurn(*person, bone, &aim, 1.7453293f, GetSimClock().frameStep, m_headTurn))
        ApplyHeadTurn(*person->personMotion, bone, m_headTurn);
    return false;
}

// ---- The head brain ----

CHeadBrain::CHeadBrain()
    : CBrain(kHeadBrainType, "CHeadBrain")
    , m_ignoreTimer(2.0f)
{
    m_viewTimer.autoUpdate = true;
}

CHeadBrain::CHeadBrain(XmlNode* description)
    : CHeadBrain()
{
    if (!description)
        return;
    if (const XmlAttribute* a = description->FindAttribute("bone"))
        m_bone = a->value;
    const std::pair<const char*, float*> numbers[] = { { "angle", &m_angle }, { "speed", &m_speed },
        { "view_time", &m_viewTime }, { "ignore_time", &m_ignoreTime } };
    // An absent attribute leaves the field's default. Text that is not a number is read by atof as
    // 0.
    for (const auto& [key, field] : numbers)
        if (const XmlAttribute* a = description->FindAttribute(key))
            *field = float(std::atof(a->value.c_str()));
    m_boneIndex = -1;
}

// The looked-at entity and the bone index are dropped after a load; the index is found again from
// the bone's name at the next ping.
void CHeadBrain::Relink(CEntity* owner)
{
    CBrain::Relink(owner);
    m_lookTarget = nullptr;
    m_boneIndex = -1;
}

// Chooses whom to look at: the perception's target first, else a random person nearby, held for
// the view time and followed by a pause of the ignore time. Null means look straight ahead.
CEntity* CHeadBrain::SelectTarget()
{
    auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!perception)
        return nullptr;
    // Returning here leaves the random look and its timers as they are, so they are taken up again
    // once the target is gone.
    if (CEntity* watched = perception->GetTarget())
        return watched;
    if (m_lookTarget) {
        if (!m_viewTimer.running || !m_viewTimer.Update())
            return m_lookTarget;
        // The pause starts when the look ends, and the test below then holds back the next choice
        // until it is over.
        m_lookTarget = nullptr;
        m_ignoreTimer.SetTime(m_ignoreTime);
    }
    if (!m_ignoreTimer.running || !m_ignoreTimer.Update())
        return nullptr;
    const CEntityManager* manager = m_owner->GetManager();
    const Person* self = m_owner->GetPerson();
    if (!manager || !self || !m_owner->GetAbility(kRpgSlot))
        return nullptr;
    // All candidates are gathered before one is drawn, so the choice does not favour the first
    // entities in the manager's list.
    std::vector<CEntity*> candidates;
    for (int n = 0; n < manager->GetActiveCount(); ++n) {
        CEntity* other = manager->GetActiveEntity(n);
        if (!other || other == m_owner || !other->GetPerson() || !other->GetAbility(kRpgSlot))
            continue;
        const vector3& at = other->GetPerson()->position;
        if (at.distance(self->position) > 500.0f)
            continue;
        if (!perception->GetFrustum().ContainsPoint(at))
            continue;
        candidates.push_back(other);
    }
    if (candidates.empty())
        return nullptr;
    // The list is not empty here, so the remainder is defined and gives a valid index.
    m_lookTarget = candidates[size_t(GameRand()) % candidates.size()];
    m_viewTimer.SetTime(m_viewTime);
    return m_lookTarget;
}

bool CHeadBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kPingEvent || !m_owner)
        return false;
    Person* person = m_owner->GetPerson();
    // The head is left alone in ragdoll state 2, and without perception there is nothing to choose
    // a target with.
    if (!person || person->ragdollActive == 2 || !m_owner->GetAbility(kPerceptionSlot))
        return false;
    vector3 aim;
    const CEntity* target = SelectTarget();
    if (target && target->GetPerson())
        aim = target->GetPerson()->position + vector3(0.0f, 90.0f, 0.0f);
    // The bone is looked up once and remembered; while the index is -1 the search is repeated at
    // each ping.
    if (m_boneIndex == -1)
        m_boneIndex = FindMeshBone(m_bone.c_str(), GetMesh(person->meshIndex));
    if (!person->personMotion)
        return false;
    // The angle limit is kept in degrees and converted here. A null aim eases the head back to
    // straight ahead when the target is lost, where a plain return would freeze it.
    if (!StepHeadTurn(*person, m_boneIndex, target ? &aim : nullptr, m_angle * kBodyDegrees,
            m_speed * GetSimClock().frameStep, m_headTurn))
        return false;
    // A turn this close to zero would not change the pose, so the rebuild of the bone matrices is
    // spared.
    if (std::fabs(m_headTurn) < kHeadTurnEpsilon)
        return false;
    ApplyHeadTurn(*person->personMotion, m_boneIndex, m_headTurn);
    return false;
}

// ---- The light brain ----

CLightBrain::CLightBrain()
    : CBrain(kLightBrainType, "CLightBrain")
{ }

// Averages the light at the eight corners of a cube of side 50 around the view point, so a single
// dark or bright spot does not decide the result.
void CLightBrain::Update()
{
    const Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    if (!person)
        return;
    float sum = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks the sign of one axis: corner 5 is binary 101 and
        // gives (25, -25, 25).
        const vector3 offset(corner & 1 ? 25.0f : -25.0f, corner & 2 ? 25.0f : -25.0f, corner & 4 ? 25.0f : -25.0f);
        sum += GetLightLevelAt(person->viewPoint + offset, 25.0f);
    }
    // The factor 0.125 makes the mean of the eight samples: a sum of 4 gives 0.5 before the
    // level's own factor and offset. Just the upper end is limited, to 1.
    float light = sum * 0.125f * LevelLoader.lightMult + LevelLoader.lightAdd;
    if (light > 1.0f)
        light = 1.0f;
    if (auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot))
        rpg->SetLightLevel(light);
}

// ---- The attached brain ----

CAttachedBrain::CAttachedBrain()
    : CBrain(kAttachedBrainType, "CAttachedBrain")
{ }

CAttachedBrain::CAttachedBrain(int nak, std::string bone, float x, float y, float z, float yaw, float pitch, float roll)
    : CAttachedBrain()
{
    m_nak = nak;
    m_bone = std::move(bone);
    m_offset = vector3(x, y, z);
    gfx::MatrixRotationYawPitchRoll(&m_rotation, yaw * kBodyDegrees, pitch * kBodyDegrees, roll * kBodyDegrees);
}

// The caller must have checked m_owner. The flag makes this a single step, and it is kept in saved
// games.
void CAttachedBrain::DisableMovement()
{
    for (int slot : { int(kMoverPostUpdateSlot), int(kMoverSlot), int(kPerceptionSlot) })
        if (CAbility* ability = m_owner->GetAbility(slot))
            ability->Disable();
    m_movementDisabled = true;
}

// Follows a bone of the model m_nak refers to, and has the owner die when that model's health is
// gone.
void CAttachedBrain::Update()
{
    if (m_bone.empty() || m_nak == -1 || !m_owner)
        return;
    const NakModel* nak = GetNakModel(m_nak);
    const Mesh* mesh = nak ? GetMesh(nak->meshIndex()) : nullptr;
    if (m_boneIndex == -1 && mesh)
        m_boneIndex = FindMeshBone(m_bone.c_str(), mesh);
    if (m_boneIndex == -1 || !nak)
        return;
    // The owner is named as its own killer. The request is repeated at each update until the die
    // behaviour runs, and the owner is no longer moved meanwhile.
    if (nak->get<float>(nakoff::kHealth) <= 0.0f) {
        const CBehavior* running = BodyRunningBehavior(m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot));
        if (running && running->GetType() != kDieBehaviorType)
            PostDeathRequest(m_owner, m_owner, nullptr);
        return;
    }
    if (!m_movementDisabled)
        DisableMovement();
    Person* person = m_owner->GetPerson();
    // The bone's index is checked against the current mesh, since it was found earlier or read
    // from a saved game.
    if (!person || !mesh || !mesh->model || uint32_t(m_boneIndex) >= mesh->boneCount)
        return;
    gfx::Matrix m = mesh->model[m_boneIndex];
    const gfx::Vector3 t(m._41, m._42, m._43);
    // The translation is taken out so that the offset is only rotated by the bone; it is added
    // again when the world matrix is filled.
    m._41 = m._42 = m._43 = 0.0f;
    gfx::Vector3 o;
    gfx::Vec3TransformCoord(&o, &m_offset, &m);
    // Position and angles are cleared because the placement is written straight into the world
    // matrix.
    person->position = vector3();
    person->yaw = 0.0f;
    person->aimPitch = 0.0f;
    person->weaponAimPitch = 0.0f;
    // The fixed rotation is applied first and the bone's after it, so the attached entity turns
    // along with the bone.
    gfx::Matrix world = m_rotation * m;
    world._41 = t.x + o.x;
    world._42 = t.y + o.y;
    world._43 = t.z + o.z;
    person->worldMatrix = world;
}

CBrain* CreateAttachedBrain(uint32_t nak, const std::string& bone, const vector3& offset, const vector3& rotation)
{
    // The rotation vector is read as yaw, pitch and roll in x, y and z, in degrees.
    return new CAttachedBrain(int(nak), bone, offset.x, offset.y, offset.z, rotation.x, rotation.y, rotation.z);
}

// ---- Makers ----

CBrain* CreateRobotBrain(XmlNode*)
{
    return new CRobotBrain();
}
CBrain* CreateHeadBrain(XmlNode* description)
{
    return new CHeadBrain(description);
}
CBrain* CreateLightBrain(XmlNode*)
{
    return new CLightBrain();
}
// The description is not read: the brain starts with its class's defaults and does nothing while
// its bone name is empty.
CBrain* CreateAttachedBrainFromDescription(XmlNode*)
{
    return new CAttachedBrain();
}
