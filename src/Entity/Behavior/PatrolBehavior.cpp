/*
 * Two patrols built from the same pair of steps: a move sub-behaviour walks to a point, then a
 * lookout animation plays before the next point is chosen. One wanders over way points chosen
 * around a centre, the other follows a named path back and forth. Start must run before Update,
 * which drives the sub-behaviour itself and replaces it for each leg. Relink passes a new owner on
 * and, for the named path, finds the current point and the path again from the id and the name.
 */
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/PatrolPaths.h"
#include "core/GameMgr.h"
#include "persons/person.h"

#include <cmath>

CPatrolAtPointBehavior::CPatrolAtPointBehavior()
    : CBehavior(kPatrolAtPointBehaviorType, "CPatrolAtPointBehavior")
{ }

CPatrolAtPointBehavior::CPatrolAtPointBehavior(const vector3& centre, float rangeValue)
    : CPatrolAtPointBehavior()
{
    m_centre = centre;
    m_rangeValue = rangeValue;
}

CPatrolAtPointBehavior::~CPatrolAtPointBehavior() = default;

// A centre of zero length stands for the place where the person is now, so the world's origin
// itself can't be given as a centre.
void CPatrolAtPointBehavior::Start()
{
    m_state = kNothing;
    const Person* p = GetPerson();
    const float length = std::sqrt(m_centre.x * m_centre.x + m_centre.y * m_centre.y + m_centre.z * m_centre.z);
    if (length < 1.1920929e-7f && p)
        m_centre = p->position;
}

// Ends only when the person is gone. A leg that ends for whatever reason, even a failed plan,
// leads on to the lookout or to the next point.
bool CPatrolAtPointBehavior::Update()
{
    if (!GetPerson())
        return true;
    if (m_state == kNothing)
        ChooseNextPoint();
    if (m_state == kMove) {
        if (!m_sub || m_sub->Update()) {
            // Without a lookout animation the next leg is chosen in the same tick, so the patrol
            // doesn't stall.
            if (!StartLookout())
                ChooseNextPoint();
        }
    } else if (m_state == kLookout && IsAnimationDone()) {
        ChooseNextPoint();
    }
    return false;
}

void CPatrolAtPointBehavior::ChooseNextPoint()
{
    m_sub.reset();
    if (!m_owner->GetAbility(kRpgSlot))
        return;
    CWebAnalizerFilter_WanderPoint filter;
    filter.SetPoint(m_centre);
    m_sub = MoveToChosenWayPoint(m_owner, filter, m_rangeValue * 200.0f);
    // When no way point is chosen, the person walks back to the centre. The range value is scaled
    // by 200 for the search, so 10 searches 2000 around.
    if (!m_sub) {
        m_sub = std::make_unique<CMoveBehavior>(m_centre);
        m_sub->SetOwner(m_owner);
        m_sub->Start();
    }
    m_state = kMove;
}

bool CPatrolAtPointBehavior::StartLookout()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    CAnimationMappingEntry* entry = SoldierAH::PatrolAnimation(m_owner);
    if (!animation || !entry)
        return false;
    animation->PlayEntry(entry, true);
    m_state = kLookout;
    return true;
}

void CPatrolAtPointBehavior::DebugDraw()
{
    static const char* const kLabels[]
        = { "PatrolAtPoint : NOTHING", "PatrolAtPoint : MOVE", "PatrolAtPoint : LOOKOUT" };
    if (m_state >= kNothing && m_state <= kLookout)
        DrawBehaviorLabel(this, kLabels[m_state]);
}

void CPatrolAtPointBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_sub)
        m_sub->Relink(owner);
}

CPatrolBehavior::CPatrolBehavior()
    : CBehavior(kPatrolBehaviorType, "CPatrolBehavior")
{ }

CPatrolBehavior::CPatrolBehavior(const std::string& pathName)
    : CPatrolBehavior()
{
    m_pathName = pathName;
    m_speechTimer = CAlarmTimer(kSpeechPeriod);
    m_speechTimer.repeat = true;
    m_speechTimer.Start();
}

CPatrolBehavior::~CPatrolBehavior() = default;

// The patrol begins at the path point nearest to the person, not at the path's first one. The id
// is kept beside the pointer because Relink needs it to find the point again.
void CPatrolBehavior::LoadPath()
{
    const PatrolPaths* paths = GetPatrolPaths();
    m_path = paths ? paths->Find(m_pathName) : nullptr;
    const Person* p = GetPerson();
    if (!m_path || !p)
        return;
    m_current = m_path->Nearest(p->position.x, p->position.y, p->position.z);
    m_currentId = m_current ? m_current->GetId() : -1;
}

void CPatrolBehavior::Start()
{
    LoadPath();
    m_state = kNothing;
}

bool CPatrolBehavior::Update()
{
    // A path name that isn't found, or a current point that was lost, ends the patrol here.
    if (!GetPerson() || !m_path || !m_current)
        return true;
    if (m_state == kNothing)
        StartWalk();
    if (m_state == kLookout) {
        if (IsAnimationDone())
            NextPoint();
    } else if (m_state == kMove && UpdateWalk()) {
        m_sub.reset();
        if (StartLookout())
            NextPoint();
    }
    return false;
}

void CPatrolBehavior::StartWalk()
{
    m_sub = std::make_unique<CMoveBehavior>(m_current->GetPosition());
    m_sub->SetOwner(m_owner);
    m_sub->Start();
    m_state = kMove;
}

// True when the leg is over. The speech timer is only looked at here, so no line is posted during
// a lookout.
bool CPatrolBehavior::UpdateWalk()
{
    if (m_speechTimer.running && m_speechTimer.IsExpired())
        PostSpeakerLine(m_owner, "MOTIONSOUND");
    return !m_sub || m_sub->Update();
}

// The result is the reverse of the wandering patrol's method of this name: true means that no
// lookout was started and the caller must go on to the next point at once.
bool CPatrolBehavior::StartLookout()
{
    CAnimationMappingEntry* entry = SoldierAH::PatrolAnimation(m_owner);
    if (!entry)
        return true;
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->PlayEntry(entry, true);
    m_state = kLookout;
    return false;
}

void CPatrolBehavior::NextPoint()
{
    AIObjNavigation* next = PatrolPath::Neighbour(m_current, m_direction);
    // At an end of the path the direction flips and the neighbour on the other side is taken: on a
    // path A, B, C the order is A, B, C, B, A. A path with a single point has no neighbour either
    // way, which clears m_current and ends the patrol on the next Update.
    if (!next) {
        m_direction = !m_direction;
        next = PatrolPath::Neighbour(m_current, m_direction);
    }
    m_current = next;
    if (!m_current) {
        m_state = kNothing;
        return;
    }
    m_currentId = m_current->GetId();
    if (!m_sub)
        StartWalk();
    else
        m_sub->Merge(new CMoveBehavior(m_current->GetPosition()));
}

void CPatrolBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Patrol");
}

void CPatrolBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_sub)
        m_sub->Relink(owner);
    if (m_stay)
        m_stay->Relink(owner);
    SpecAIObject* object = game.m_pAIObjects ? game.m_pAIObjects->FindById(m_currentId) : nullptr;
    // The type has to be checked before the cast, since the id may belong to another kind of
    // object. Without a match the pointer and the id are cleared together.
    if (object && object->GetType() == AIObjectType::Navigation) {
        m_current = static_cast<AIObjNavigation*>(object);
    } else {
        m_current = nullptr;
        m_currentId = -1;
    }
    const PatrolPaths* paths = GetPatrolPaths();
    m_path = paths ? paths->Find(m_pathName) : nullptr;
}
