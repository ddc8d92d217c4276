/*
 * Walks an entity to a target along a path planned over the way-point web. Update plans when no
 * path is held, reads the next point and runs a small state machine: kNothing starts the move,
 * kMove takes steps, and kRotate lets a look-at behaviour finish a sharp turn before the move
 * starts afresh. Steps steer through the animation ability, whose clip motion carries the person,
 * and change to strafing while a battle target is perceived. An owner must be set before Update,
 * and a true result means the move is over, whether it arrived or gave up.
 */
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/console_vars.h"
#include "persons/person.h"
#include "render/debug_draw.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;

float HorizontalDistance(const vector3& a, const vector3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Measured from the +z axis towards +x: a point straight along +x gives half pi.
float HeadingTo(const vector3& from, const vector3& to)
{
    return std::atan2(to.x - from.x, to.z - from.z);
}

} // namespace

CMoveBehavior::CMoveBehavior()
    : CBehavior(kMoveBehaviorType, "CMoveBehavior")
{ }

CMoveBehavior::CMoveBehavior(const vector3& target)
    : CMoveBehavior()
{
    m_target = target;
}

// The path is taken over as planned, without Plan's tolerance test. The target is the path's own
// goal, so it matches what a later Merge compares against.
CMoveBehavior::CMoveBehavior(const CPathTraking& path)
    : CMoveBehavior()
{
    m_path = std::make_unique<CPathTraking>();
    m_path->Copy(path);
    m_target = path.GetGoal();
}

CMoveBehavior::~CMoveBehavior() = default;

// A new path's end gap is the largest float, so a search that finds nothing fails the same test as
// a path ending too far from the target. On failure no path is kept, and Update ends the move.
bool CMoveBehavior::Plan()
{
    m_path = std::make_unique<CPathTraking>();
    m_path->SetOwner(m_owner);
    m_path->SetStartFromOwner();
    m_path->SetGoal(m_target);
    m_path->PlanTo();
    if (m_path->GetEndGap() <= m_tolerance)
        return true;
    m_path.reset();
    return false;
}

bool CMoveBehavior::BattleStrafing() const
{
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    return perception && perception->GetTarget() && perception->IsBattleTarget()
        && !SoldierAH::IsForwardOnlyGait(m_owner, m_gait);
}

// Runs at the start and again after each turn in kRotate, so the stuck check begins with a new
// reference position and a full period. When strafing, the clip is left to Strafe, which knows the
// direction; the replay flag makes it play one at once.
void CMoveBehavior::StartMoving()
{
    m_stuckReference = GetPerson()->position;
    m_stuckTimer = CAlarmTimer(kStuckPeriod);
    m_stuckTimer.repeat = true;
    m_stuckTimer.Start();
    m_turningInPlace = false;
    if (BattleStrafing()) {
        m_strafeAngle = 0.0f;
        m_replayAnimation = true;
    } else if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        animation->PlayEntry(SoldierAH::MoveAnimation(m_owner, m_gait, SoldierAH::kForward, false, m_fearGait), false);
    }
    m_state = kMove;
}

bool CMoveBehavior::Update()
{
    Person* p = GetPerson();
    if (!p)
        return true;
    if (m_gait == -1)
        m_gait = SoldierAH::ChooseMoveGait(m_owner, m_fearGait);
    if (!m_path && !Plan())
        return true;
    if (!m_path->GetNextPoint(&m_nextPoint))
        return true;
    // Measured before this tick's step, so the tolerance test at the end uses the distance as it
    // was on entry.
    m_remaining = m_path->Length();
    switch (m_state) {
    case kNothing:
        StartMoving();
        break;
    case kMove:
        if (Step())
            return true;
        break;
    case kRotate:
        if (!m_lookAt || m_lookAt->Update()) {
            m_lookAt.reset();
            StartMoving();
        }
        break;
    default:
        break;
    }
    return m_tolerance > m_remaining;
}

bool CMoveBehavior::Step()
{
    const Person* p = GetPerson();
    if (m_stuckTimer.running && m_stuckTimer.IsExpired()) {
        // Less than kStuckDistance of level movement within one timer period counts as stuck and
        // ends the move.
        if (HorizontalDistance(p->position, m_stuckReference) < kStuckDistance)
            return true;
        m_stuckReference = p->position;
    }
    // Only the level distance counts, so a point on a slope or step is passed too. The next point
    // must be read again after the pop, or the rest of the step would steer back to the passed
    // one.
    if (HorizontalDistance(p->position, m_nextPoint) < kPassDistance) {
        m_path->PopPoint();
        if (!m_path->GetNextPoint(&m_nextPoint))
            return true;
    }
    if (AiDebug) {
        const vector3 lift(0.0f, 20.0f, 0.0f);
        drawVector2Point(p->position + lift, m_nextPoint + lift, 0xFF00FF00u);
    }
    if (!m_owner->GetAbility(kPerceptionSlot))
        return false;
    if (BattleStrafing()) {
        Strafe();
        return false;
    }
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return false;
    if (m_turningInPlace)
        animation->RotateToPoint(m_nextPoint, 500.0f);
    float difference = 0.0f;
    animation->AngleToPoint(m_nextPoint, &difference);
    const float angle = std::fabs(difference);
    // Turning in place starts above 90 degrees and ends below 5. From 120 degrees the person
    // stands and turns, still stands at 60, and walks again at 4. A bend of 60 degrees met while
    // walking is taken without stopping.
    if (angle < 5.0f * kDegree)
        m_turningInPlace = false;
    if (angle > kPi * 0.5f) {
        if (SoldierAH::HasRotateAnimations(m_owner)) {
            // Standing still during the turn would look like being stuck, so the timer is stopped;
            // StartMoving makes a new one.
            m_stuckTimer.running = false;
            m_lookAt = std::make_unique<CLookAtBehavior>(m_nextPoint);
            m_lookAt->SetOwner(m_owner);
            m_lookAt->Start();
            m_state = kRotate;
        } else {
            animation->RotateToPoint(m_nextPoint, 500.0f);
            m_turningInPlace = true;
        }
    } else {
        animation->RotateToPoint(m_nextPoint, 200.0f);
    }
    if (!m_turningInPlace)
        animation->ApplyAnimationMotion();
    return false;
}

// Needs BattleStrafing to have been true just before, since the perception ability and its target
// are used untested.
void CMoveBehavior::Strafe()
{
    auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    CEntity* target = perception->GetTarget();
    const Person* p = GetPerson();
    const vector3 enemy = target->GetPerson() ? target->GetPerson()->position : vector3();
    float d = 0.0f;
    // The path's direction relative to the enemy, in degrees, picks one of four clips. At 100 the
    // right-hand clip is taken with an offset of 90, and the body heads 90 degrees off the path,
    // which leaves it facing within 10 degrees of the enemy.
    AngleDelta(HeadingTo(p->position, enemy), HeadingTo(p->position, m_nextPoint), &d);
    d /= kDegree;
    int direction = SoldierAH::kBackward;
    float offset = d >= 0.0f ? kPi : -kPi;
    if (d > -45.0f && d < 45.0f) {
        direction = SoldierAH::kForward;
        offset = 0.0f;
    } else if (d >= 45.0f && d < 135.0f) {
        direction = SoldierAH::kRight;
        offset = kPi * 0.5f;
    } else if (d > -135.0f && d <= -45.0f) {
        direction = SoldierAH::kLeft;
        offset = -kPi * 0.5f;
    }
    const bool battle = perception->FindVisible(target) != nullptr;
    CAnimationMappingEntry* entry = SoldierAH::MoveAnimation(m_owner, m_gait, direction, battle, m_fearGait);
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return;
    // Offsets of different directions lie at least 90 degrees apart and pass the 55 degree test. A
    // new entry for the same direction, as when the enemy goes out of sight, doesn't restart the
    // clip.
    if (m_replayAnimation
        || (entry != animation->GetCurrentEntry() && std::fabs(offset - m_strafeAngle) > 55.0f * kDegree))
        animation->PlayEntry(entry, false);
    m_strafeAngle = offset;
    m_replayAnimation = false;
    animation->RotateToAngle(HeadingTo(p->position, m_nextPoint) - m_strafeAngle, 400.0f);
    animation->ApplyAnimationMotion();
}

// Takes over the newer move's target and deletes that object, so the caller must not use it
// afterwards. The cast is unchecked: newer has to be a CMoveBehavior.
void CMoveBehavior::Merge(CBehavior* newer)
{
    auto* move = static_cast<CMoveBehavior*>(newer);
    m_target = move->m_target;
    m_tolerance = move->m_tolerance;
    if (move->m_path) {
        m_path = std::make_unique<CPathTraking>();
        m_path->Copy(*move->m_path);
        m_path->SetOwner(m_owner);
    } else if (m_path) {
        const vector3 goal = m_path->GetGoal();
        const float dx = m_target.x - goal.x, dy = m_target.y - goal.y, dz = m_target.z - goal.z;
        // Compared with the goal the path was planned for, so small shifts add up. With a replan
        // distance of 50, a target moved by 30 keeps the path, and another 30 the same way plans
        // anew.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) >= m_path->GetReplanDistance())
            Plan();
    }
    delete newer;
}

void CMoveBehavior::DebugDraw()
{
    static const char* const kLabels[] = { "Move : NOTHING", "Move : MOVE", "Move : ROTATE" };
    if (m_state >= kNothing && m_state <= kRotate)
        DrawBehaviorLabel(this, kLabels[m_state]);
}

void CMoveBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_path)
        m_path->SetOwner(owner);
    if (m_lookAt)
        m_lookAt->Relink(owner);
}
