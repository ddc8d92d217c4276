// Searching around a point and wandering among way points around a centre.
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "persons/person.h"

namespace {

// Plays the entry (override cleared) when there is one; false without an entry.
bool PlayIfAny(CEntity* owner, CAnimationMappingEntry* entry)
{
    if (!entry)
        return false;
    PlayBehaviorEntry(owner, entry);
    return true;
}

// Gives a new sub-behaviour its owner and starts it.
template <class T> std::unique_ptr<T> StartSub(std::unique_ptr<T> sub, CEntity* owner)
{
    // The owner goes in first because Start may read it: CWanderBehavior::Start looks up its
    // wander time through m_owner.
    sub->SetOwner(owner);
    sub->Start();
    return sub;
}

} // namespace

CBehavior* CreateSearchBehavior(const vector3& point)
{
    return new CSearchBehavior(point);
}
CBehavior* CreateSearchFromDescription(XmlNode*)
{
    // The description node is not read. The point is a default vector3 until a Merge brings
    // another one.
    return new CSearchBehavior(vector3());
}
CBehavior* CreateWanderBehavior(const vector3& point)
{
    return new CWanderBehavior(point);
}
CBehavior* CreateWanderFromDescription(XmlNode*)
{
    return new CWanderBehavior(vector3());
}

CSearchBehavior::CSearchBehavior()
    : CBehavior(kSearchBehaviorType, "CSearchBehavior")
{ }

CSearchBehavior::CSearchBehavior(const vector3& point)
    : CSearchBehavior()
{
    m_point = point;
}

CSearchBehavior::~CSearchBehavior() = default;

// Runs draw, move, look and wander in that order and returns true when the wander is over or the
// owner has no person. A sub-behaviour that is null counts as finished, so a missing one moves the
// sequence on instead of blocking it.
bool CSearchBehavior::Update()
{
    if (!GetPerson())
        return true;
    switch (m_state) {
    case kNothing:
        m_toStay = StartSub(std::make_unique<CToStayBehavior>("avtomat"), m_owner);
        m_state = kDraw;
        break;
    case kDraw:
        // If GoToSearchPoint gives up for want of the rpg ability, the state stays kDraw. The
        // finished CToStayBehavior then returns true again at the next update, which brings the
        // retry.
        if (!m_toStay || m_toStay->Update())
            GoToSearchPoint();
        break;
    case kMove:
        // The order of the test matters: the look may start only after the move has ended.
        // StartSearchLook returns true when it has no clip to play, and then the wander follows in
        // the same update.
        if ((!m_move || m_move->Update()) && StartSearchLook())
            StartWander();
        break;
    case kLook:
        if (IsAnimationDone())
            StartWander();
        break;
    case kWander:
        return !m_wander || m_wander->Update();
    default:
        break;
    }
    return false;
}

// Plans a move to a way point chosen for m_point and enters kMove. When no way point is chosen,
// the wander around the point starts directly. The range parameter is multiplied by 100, so a
// value of 15 is passed on as 1500, and a missing parameter falls back to 0.
void CSearchBehavior::GoToSearchPoint()
{
    m_move.reset();
    if (!m_owner->GetAbility(kRpgSlot))
        return; // tried again at the next update
    CWebAnalizerFilter_SafeMovePoint filter;
    filter.SetPoint(m_point);
    m_move = MoveToChosenWayPoint(m_owner, filter, OwnerParam(m_owner, "SPF_WebRange", 0.0f) * 100.0f);
    if (!m_move) {
        StartWander();
        return;
    }
    m_move->SetTolerance(kArrival);
    m_state = kMove;
}

// Returns true when there is no search clip, leaving the next step to the caller. On false the
// state is already kLook and the caller must not change it.
bool CSearchBehavior::StartSearchLook()
{
    PostSpeakerLine(m_owner, "SEARCHTARGET");
    if (!PlayIfAny(m_owner, SoldierAH::SearchAnimation(m_owner)))
        return true;
    m_state = kLook;
    return false;
}

// The wander gets its own copy of m_point as its centre, so a later change of m_point does not
// reach a wander that is already running.
void CSearchBehavior::StartWander()
{
    m_wander = StartSub(std::make_unique<CWanderBehavior>(m_point), m_owner);
    m_state = kWander;
}

// Takes ownership of newer and deletes it, after copying its point. The cast is unchecked, so
// newer must be a CSearchBehavior.
void CSearchBehavior::Merge(CBehavior* newer)
{
    m_point = static_cast<CSearchBehavior*>(newer)->m_point;
    delete newer;
    // A move under way is redirected by merging a new move to the point into it. In the other
    // states GoToSearchPoint plans again, so a look or a wander in progress gives way to the new
    // point.
    if (m_state == kMove && m_move) {
        auto* move = new CMoveBehavior(m_point);
        move->SetTolerance(kArrival);
        m_move->Merge(move);
    } else {
        GoToSearchPoint();
    }
}

void CSearchBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Search");
}

void CSearchBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    // The casts give the list one element type. Sub-behaviours that were not created yet are null
    // and are skipped.
    for (CBehavior* sub : { static_cast<CBehavior*>(m_move.get()), static_cast<CBehavior*>(m_wander.get()),
             static_cast<CBehavior*>(m_toStay.get()) })
        if (sub)
            sub->Relink(owner);
}

CWanderBehavior::CWanderBehavior()
    : CBehavior(kWanderBehaviorType, "CWanderBehavior")
    , m_timer(kDefaultTime)
{ }

CWanderBehavior::CWanderBehavior(const vector3& centre)
    : CWanderBehavior()
{
    m_centre = centre;
}

CWanderBehavior::~CWanderBehavior() = default;

// Resets the timer and the state, so it has to run before the first Update. The default duration
// is set first and stays in place when the owner has no rpg ability; otherwise NPC_WanderTime
// replaces it.
void CWanderBehavior::Start()
{
    m_timer.autoUpdate = true;
    m_timer.expired = false;
    m_timer.duration = kDefaultTime;
    m_timer.start = GetSimClock().time;
    if (m_owner && m_owner->GetAbility(kRpgSlot))
        m_timer.SetTime(OwnerParam(m_owner, "NPC_WanderTime", 0.0f));
    m_state = kChoose;
}

// Loops through choosing a point, moving and looking around until the timer runs out, then plays
// the nothing-found clip and holsters. The timer is tested in kChoose alone, so a move or look in
// progress is finished before the wander ends.
bool CWanderBehavior::Update()
{
    if (!GetPerson())
        return true;
    switch (m_state) {
    case kChoose:
        // The first test keeps a timer that is not running from ending the wander: another point
        // is chosen instead.
        if (m_timer.running && m_timer.Update()) {
            if (StartNothingFound())
                StartHolster();
        } else {
            ChooseWanderPoint();
        }
        break;
    case kLookAround:
        if (IsAnimationDone())
            m_state = kChoose;
        break;
    case kMove:
        if ((!m_move || m_move->Update()) && StartLookAround())
            m_state = kChoose;
        break;
    case kNothingFound:
        if (IsAnimationDone())
            StartHolster();
        break;
    case kHolster:
        // The whole behaviour ends together with the holstering.
        return !m_toStay || m_toStay->Update();
    default:
        break;
    }
    return false;
}

void CWanderBehavior::ChooseWanderPoint()
{
    if (!m_owner->GetAbility(kRpgSlot))
        return;
    CWebAnalizerFilter_WanderPoint filter;
    filter.SetPoint(m_centre);
    m_move = MoveToChosenWayPoint(m_owner, filter, OwnerParam(m_owner, "WPF_WebRange", 0.0f) * 100.0f);
    // Without a suitable way point the person walks to the centre itself, so kMove is entered with
    // a move in either case.
    if (!m_move)
        m_move = StartSub(std::make_unique<CMoveBehavior>(m_centre), m_owner);
    m_state = kMove;
}

// Same contract as StartSearchLook: true means that nothing plays and the caller sets the next
// state, false means that kLookAround has been entered.
bool CWanderBehavior::StartLookAround()
{
    PostSpeakerLine(m_owner, "Wondering");
    if (!PlayIfAny(m_owner, SoldierAH::SearchAnimation(m_owner)))
        return true;
    m_state = kLookAround;
    return false;
}

bool CWanderBehavior::StartNothingFound()
{
    PostSpeakerLine(m_owner, "NothingFound");
    if (!PlayIfAny(m_owner, SoldierAH::NothingFoundAnimation(m_owner)))
        return true;
    m_state = kNothingFound;
    return false;
}

void CWanderBehavior::StartHolster()
{
    m_toStay = StartSub(std::make_unique<CToStayBehavior>("nowpn"), m_owner);
    m_state = kHolster;
}

// Changes the centre alone. The current move and the timer go on, and the new centre counts from
// the next ChooseWanderPoint. Deletes newer, which must be a CWanderBehavior.
void CWanderBehavior::Merge(CBehavior* newer)
{
    m_centre = static_cast<CWanderBehavior*>(newer)->m_centre;
    delete newer;
}

bool CWanderBehavior::OnEvent(CEvent* event)
{
    if (!event || !m_owner)
        return false;
    // Events from the owner's own group are ignored. An event without a sender passes this test.
    if (event->sender && event->sender->GetGroup() == m_owner->GetGroup())
        return false;
    if (event->type != kSoundEvent && event->type != kDangerousEvent)
        return false;
    // The data is read as a TSoundDesc, so the type test above must come first and both event
    // kinds have to carry that structure.
    const auto* sound = static_cast<const TSoundDesc*>(event->GetData());
    const Person* p = GetPerson();
    if (p && m_owner->GetAbility(kBehaviorSlot) && CanHearEvent(sound->position, sound->radius, p->position, 2.0f)) {
        PostSpeakerLine(m_owner, event->type == kSoundEvent ? "UNDANGEROUS" : "Dangerous");
        // A heard sound becomes the new centre, but the current move is not interrupted. True is
        // returned for both kinds even when the sound was out of hearing.
        m_centre = sound->position;
    }
    return true;
}

void CWanderBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Wander");
}

void CWanderBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_toStay)
        m_toStay->Relink(owner);
    if (m_move)
        m_move->Relink(owner);
}
