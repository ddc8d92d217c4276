// Checking a noise, fleeing from a feared entity and finding a corpse, with the speaker lines and way-point
// moves the fighting behaviours share.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "persons/person.h"
#include "world/waypoints.h"

#include <cmath>

namespace {

// Steps three reactions as state machines: checking a point, fleeing from a feared entity and
// approaching a corpse. Their moves are planned by PlanWebMove, and when no way point suits, each
// reaction falls through to its next stage on the spot. The parts for moving, turning and changing
// weapon belong to the reaction, which starts them, steps them from its own Update and relinks
// them with itself. A state that waits for a clip relies on that clip having been started when the
// state was entered.
constexpr int kSpfWebRange = 98, kHpfWebRange = 101;
constexpr float kReservation = 5.0f; // seconds a chosen way point stays busy
// Handed to the move before its Start; the corpse approach shares the search tolerance.
constexpr float kCheckTolerance = 100.0f, kSearchTolerance = 20.0f, kFleeTolerance = 50.0f;

// Takes ownership of the event: the queue receives it, or it is deleted here when there is no
// queue.
void PostReactionEvent(CEvent* event)
{
    if (EventQueue* queue = GetEventQueue())
        queue->Push(event);
    else
        delete event;
}

// The role-play value is scaled by 100 for the search, so a value of 15 becomes a range of 1500.
// Without the ability the range is 0.
float ReactionWebRange(CEntity* owner, int index)
{
    const auto* rpg = owner->GetAbility<CRpgAb>(kRpgSlot);
    return rpg ? rpg->GetParamFloat(index) * 100.0f : 0.0f;
}

// Whether the owner hears the sound event with its perception kind's hearing; false without perception,
// role-play ability or person.
bool HearsSound(CEntity* owner, CEvent* event)
{
    const auto* perception = owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    const auto* rpg = owner->GetAbility<CRpgAb>(kRpgSlot);
    const Person* p = owner->GetPerson();
    if (!perception || !rpg || !p)
        return false;
    // The cast is unchecked, so the caller may pass only events whose data is a TSoundDesc.
    const auto* sound = static_cast<const TSoundDesc*>(event->GetData());
    // Hearing depends on the owner's weapon group, which selects the perception parameters.
    return CanHearEvent(sound->position, sound->radius, p->position, perception->GetParams(rpg->GetWeaponGroup()).hear);
}

void PlayReactionClip(CEntity* owner, CAnimationMappingEntry* entry)
{
    if (auto* animation = owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->PlayEntry(entry, true);
}

} // namespace

void StartSubBehavior(CBehavior* part, CEntity* owner)
{
    if (!part)
        return;
    // The owner is set first because a part's Start may already need it. A null part is ignored,
    // so makers' results can be passed directly.
    part->SetOwner(owner);
    part->Start();
}

// Finds an entity from the slot and player flag stored earlier, for use when old pointers no
// longer hold. The flag wins over the slot, and slot -1 means there was no entity.
CEntity* FindEntityAgain(CEntity* owner, int person, bool isPlayer)
{
    CEntityManager* manager = owner ? owner->GetManager() : nullptr;
    if (!manager)
        return nullptr;
    if (isPlayer)
        return manager->GetPlayer();
    return person == -1 ? nullptr : manager->GetEntity(person);
}

// Plans a move without starting it, so that the caller can set tolerance and gait first. Null
// stands for a missing role-play ability as well as for no suitable way point.
std::unique_ptr<CMoveBehavior> PlanWebMove(
    CEntity* owner, CWebAnalizerFilter& filter, const vector3& point, float range, float reserve)
{
    if (!owner || !owner->GetAbility(kRpgSlot))
        return nullptr;
    filter.SetPoint(point);
    return MoveToChosenWayPoint(owner, filter, range, reserve, false);
}

// ---- check ----

CCheckBehavior::CCheckBehavior()
    : CBehavior(kCheckBehaviorType, "CCheckBehavior")
{
    m_replanTimer = CAlarmTimer(kReplanPeriod);
    // Repeating, so that new noises can redirect the walk again and again, not just once.
    m_replanTimer.repeat = true;
    m_replanTimer.Start();
}

CCheckBehavior::CCheckBehavior(const vector3& point)
    : CCheckBehavior()
{
    m_point = point;
}

CCheckBehavior::~CCheckBehavior() = default;

// Limits how often the walk may be redirected. Outside the two walking states it is false whatever
// the timer says.
bool CCheckBehavior::ReplanDue()
{
    return (m_state == kMove || m_state == kSearchMove) && m_replanTimer.running && m_replanTimer.IsExpired();
}

// Plans the walk to the checked point. The fallbacks run in order: a safe way point, then a search
// point, then searching where the owner stands.
void CCheckBehavior::HeadForPoint()
{
    if (!m_owner->GetAbility(kRpgSlot))
        return; // no search without role-play values: tried again next update
    CWebAnalizerFilter_SafeMovePoint filter;
    std::unique_ptr<CMoveBehavior> move
        = PlanWebMove(m_owner, filter, m_point, ReactionWebRange(m_owner, kSpfWebRange), kReservation);
    if (!move) {
        HeadForSearchPoint();
        return;
    }
    // A move under way takes over the new plan through Merge, which receives ownership by release;
    // otherwise the new move is adopted as it is.
    if (m_move)
        m_move->Merge(move.release());
    else
        m_move = std::move(move);
    m_move->SetOwner(m_owner);
    m_move->SetTolerance(kCheckTolerance);
    m_move->Start();
    m_state = kMove;
}

void CCheckBehavior::HeadForSearchPoint()
{
    CWebAnalizerFilter_SearchPoint filter;
    std::unique_ptr<CMoveBehavior> move
        = PlanWebMove(m_owner, filter, m_point, ReactionWebRange(m_owner, kSpfWebRange), kReservation);
    if (!move) {
        StartSearching();
        return;
    }
    // Unlike HeadForPoint, this replaces a move under way instead of merging into it.
    m_move = std::move(move);
    m_move->SetTolerance(kSearchTolerance);
    m_move->Start();
    m_state = kSearchMove;
}

void CCheckBehavior::StartSearching()
{
    PostSpeakerLine(m_owner, "SearchTarget");
    CAnimationMappingEntry* entry = SoldierAH::SearchAnimation(m_owner);
    // kSearch ends when its clip ends, so without a clip or an animation ability the state is
    // skipped and the weapon goes away at once.
    if (!entry || !m_owner->GetAbility(kAnimationSlot)) {
        PutWeaponAway();
        return;
    }
    PlayReactionClip(m_owner, entry);
    m_state = kSearch;
}

void CCheckBehavior::PutWeaponAway()
{
    m_toStay.reset(CreateToStayBehavior("nowpn"));
    StartSubBehavior(m_toStay.get(), m_owner);
    m_state = kToStay;
}

bool CCheckBehavior::Update()
{
    if (!GetPerson())
        return true;
    if (m_state == kNothing) {
        // A leftover move is dropped first, so that HeadForPoint adopts the new plan instead of
        // merging it into a finished one.
        m_move.reset();
        HeadForPoint();
    }
    switch (m_state) {
    case kMove:
    case kSearchMove:
        // The end of the move starts the search whether or not the point was reached; arrival is
        // not tested.
        if (!m_move || m_move->Update())
            StartSearching();
        break;
    case kSearch:
        if (IsAnimationDone())
            PutWeaponAway();
        break;
    case kToStay:
        // The closing line is spoken once the weapon change is over. Without a clip to follow it,
        // the check ends here instead of entering kNothingFound.
        if (!m_toStay || m_toStay->Update()) {
            PostSpeakerLine(m_owner, "NothingFound");
            CAnimationMappingEntry* entry = SoldierAH::NothingFoundAnimation(m_owner);
            if (!entry || !m_owner->GetAbility(kAnimationSlot))
                return true;
            PlayReactionClip(m_owner, entry);
            m_state = kNothingFound;
        }
        break;
    case kNothingFound:
        return IsAnimationDone();
    default:
        break;
    }
    return false;
}

// Takes the point of a newer check and deletes that object. The cast is unchecked, so newer must
// be a CCheckBehavior. The point is stored at once, but the walk is redirected only when ReplanDue
// allows it.
void CCheckBehavior::Merge(CBehavior* newer)
{
    m_point = static_cast<CCheckBehavior*>(newer)->m_point;
    if (ReplanDue())
        HeadForPoint();
    delete newer;
}

// While walking, a heard noise changes the point only when a replan is due; earlier noises are
// dropped. The result is false even when the noise was used.
bool CCheckBehavior::OnEvent(CEvent* event)
{
    if (!event || event->type != kSoundEvent || !m_owner || !HearsSound(m_owner, event))
        return false;
    const vector3 point = static_cast<const TSoundDesc*>(event->GetData())->position;
    if (ReplanDue()) {
        m_point = point;
        HeadForPoint();
    } else if (m_state == kSearch || m_state == kNothingFound) {
        m_point = point;
    }
    return false;
}

void CCheckBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Check");
}

void CCheckBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_move)
        m_move->Relink(owner);
    if (m_toStay)
        m_toStay->Relink(owner);
}

// ---- fear ----

CFearBehavior::CFearBehavior()
    : CBehavior(kFearBehaviorType, "CFearBehavior")
{
    // Not repeating: once it expires the fear is over, unless the time was set anew before that.
    m_fearTimer = CAlarmTimer(kFearPeriod);
    m_fearTimer.Start();
}

CFearBehavior::CFearBehavior(CEntity* feared)
    : CFearBehavior()
{
    m_feared = feared;
    m_fearedPerson = feared ? feared->GetPersonSlot() : -1;
    const CEntityManager* manager = feared ? feared->GetManager() : nullptr;
    m_fearedIsPlayer = feared && manager && manager->GetPlayer() == feared;
}

CFearBehavior::~CFearBehavior() = default;

// False without perception or a feared entity. The owner itself must exist, which Update checks
// through GetPerson.
bool CFearBehavior::FearedInSight() const
{
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    return perception && m_feared && perception->FindVisible(m_feared);
}

void CFearBehavior::Flee()
{
    PostSpeakerLine(m_owner, "Fear");
    m_move.reset();
    // The state is left as it was, so from kNothing the next update tries again.
    if (!m_owner->GetAbility(kRpgSlot))
        return;
    const Person* feared = m_feared ? m_feared->GetPerson() : nullptr;
    CWebAnalizerFilter_HidePoint filter;
    // When the feared entity has no person, a default vector3 stands in for its position.
    m_move = PlanWebMove(
        m_owner, filter, feared ? feared->position : vector3(), ReactionWebRange(m_owner, kHpfWebRange), kReservation);
    // With no hiding place in range the owner cowers where it is.
    if (!m_move) {
        Cower();
        return;
    }
    m_move->SetTolerance(kFleeTolerance);
    m_move->SetFearGait(true);
    m_move->Start();
    m_state = kFlee;
}

void CFearBehavior::Cower()
{
    PostSpeakerLine(m_owner, "Fear");
    PlayReactionClip(m_owner, SoldierAH::FearActionAnimation(m_owner));
    m_state = kCower;
}

bool CFearBehavior::Update()
{
    if (!GetPerson())
        return true;
    CEntityManager* manager = m_owner->GetManager();
    CEntity* player = manager ? manager->GetPlayer() : nullptr;
    // A fear made by key names nobody, so it settles on the player.
    if (!m_feared)
        m_feared = player;
    // Renewed on every update to keep the slot and flag that Relink uses in step with the pointer.
    m_fearedPerson = m_feared ? m_feared->GetPersonSlot() : -1;
    m_fearedIsPlayer = m_feared && m_feared == player;
    if (m_state == kNothing)
        Flee();
    // Sight refreshes the timer before the expiry test, so fear lasts kFearPeriod beyond the last
    // sighting and cannot run out while the feared entity is visible.
    if (FearedInSight())
        m_fearTimer.SetTime(kFearPeriod);
    if (m_fearTimer.IsExpired())
        return true;
    if (m_state == kFlee) {
        if (!m_move || m_move->Update())
            Cower();
    } else if (m_state == kCower && IsAnimationDone()) {
        // Going back to kNothing makes the next update flee afresh; out of sight, the cowering
        // clip is simply played again until the timer ends it.
        if (FearedInSight())
            m_state = kNothing;
        else
            Cower();
    }
    return false;
}

bool CFearBehavior::OnEvent(CEvent* event)
{
    if (!event || (event->type != kSoundEvent && event->type != kDangerousEvent) || !m_owner)
        return false;
    // Noises matter only while cowering; an owner already on the run keeps its path and its timer.
    if (m_state != kCower || !HearsSound(m_owner, event))
        return false;
    m_fearTimer.SetTime(kFearPeriod);
    Flee();
    return true;
}

void CFearBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Fear");
}

void CFearBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    // Without a manager there is nothing to search in, and the pointer is left unchanged.
    if (owner && owner->GetManager())
        m_feared = FindEntityAgain(owner, m_fearedPerson, m_fearedIsPlayer);
    if (m_move)
        m_move->Relink(owner);
}

// ---- found corpse ----

CFoundCorpseBehavior::CFoundCorpseBehavior()
    : CBehavior(kFoundCorpseBehaviorType, "CFoundCorpseBehavior")
{ }

CFoundCorpseBehavior::CFoundCorpseBehavior(const vector3& corpse)
    : CFoundCorpseBehavior()
{
    m_corpse = corpse;
}

CFoundCorpseBehavior::~CFoundCorpseBehavior() = default;

// Walks towards the corpse; if no way point suits, the owner turns to it from where it stands.
void CFoundCorpseBehavior::MoveToCorpse()
{
    m_move.reset();
    if (!m_owner->GetAbility(kRpgSlot))
        return;
    CWebAnalizerFilter_SafeMovePoint filter;
    m_move = PlanWebMove(m_owner, filter, m_corpse, ReactionWebRange(m_owner, kSpfWebRange), kReservation);
    if (!m_move) {
        LookAtCorpse();
        return;
    }
    m_move->SetTolerance(kSearchTolerance);
    m_move->Start();
    m_state = kMoveTo;
}

void CFoundCorpseBehavior::LookAtCorpse()
{
    m_lookAt.reset();
    // Turning is a stage of its own only when the owner has clips for it; otherwise the animation
    // ability is told to turn and Play follows in the same call.
    if (SoldierAH::HasRotateAnimations(m_owner)) {
        m_lookAt = std::make_unique<CLookAtBehavior>(m_corpse);
        StartSubBehavior(m_lookAt.get(), m_owner);
        m_state = kLookAt;
        return;
    }
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->TurnToPoint(m_corpse);
    Play();
}

void CFoundCorpseBehavior::Play()
{
    auto* alarm = new CWanderEvent();
    alarm->sender = m_owner;
    alarm->target = nullptr;
    TWanderDesc desc;
    desc.radius = kAlarmRadius;
    alarm->SetData(desc);
    // The alarm is raised before the distance test, so it goes out even when the owner could not
    // get near the corpse.
    PostReactionEvent(alarm);
    const vector3 d = m_corpse - GetPerson()->position;
    // Too far away for the corpse clip, so that stage is skipped and wandering follows directly.
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kNearDistance) {
        Wander();
        return;
    }
    PlayReactionClip(m_owner, SoldierAH::FoundCorpseAnimation(m_owner));
    m_state = kPlay;
}

void CFoundCorpseBehavior::Wander()
{
    // The successor is queued before kWander lets the next Update report the end.
    if (auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot))
        behaviors->SetNextBehavior(CreateWanderBehavior(m_corpse));
    m_state = kWander;
}

bool CFoundCorpseBehavior::Update()
{
    if (!GetPerson())
        return true;
    // The weapon is drawn first; the walk starts only when that part has finished.
    if (m_state == kNothing) {
        m_toStay.reset(CreateToStayBehavior("avtomat"));
        StartSubBehavior(m_toStay.get(), m_owner);
        m_state = kToBattle;
    }
    switch (m_state) {
    case kToBattle:
        if (!m_toStay || m_toStay->Update())
            MoveToCorpse();
        break;
    case kMoveTo:
        if (!m_move || m_move->Update())
            LookAtCorpse();
        break;
    case kLookAt:
        if (!m_lookAt || m_lookAt->Update())
            Play();
        break;
    case kPlay:
        if (IsAnimationDone())
            Wander();
        break;
    case kWander:
        return true;
    default:
        break;
    }
    return false;
}

void CFoundCorpseBehavior::DebugDraw()
{
    // Indexed by m_state, so the order must match the state values from kNothing to kWander.
    static const char* const kLabels[] = { "FoundCorpse : NOTHING", "FoundCorpse : TOBT", "FoundCorpse : MOVETO",
        "FoundCorpse : LOOKAT", "FoundCorpse : PLAY", "FoundCorpse : WANDER" };
    if (m_state >= kNothing && m_state <= kWander)
        DrawBehaviorLabel(this, kLabels[m_state]);
}

void CFoundCorpseBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    // The casts give all entries one type, as the braced list requires; parts not yet created are
    // null and skipped.
    for (CBehavior* sub :
        { static_cast<CBehavior*>(m_move.get()), static_cast<CBehavior*>(m_lookAt.get()), m_toStay.get() })
        if (sub)
            sub->Relink(owner);
}

// ---- makers ----

CBehavior* CreateCheckBehavior(const vector3& point)
{
    return new CCheckBehavior(point);
}
CBehavior* CreateCheckFromDescription(XmlNode*)
{
    return new CCheckBehavior();
}
CBehavior* CreateFearBehavior(CEntity* feared)
{
    return new CFearBehavior(feared);
}
CBehavior* CreateFearFromDescription(XmlNode*)
{
    return new CFearBehavior();
}
CBehavior* CreateFoundCorpseBehavior(const vector3& corpse)
{
    return new CFoundCorpseBehavior(corpse);
}
CBehavior* CreateFoundCorpseFromDescription(XmlNode*)
{
    return new CFoundCorpseBehavior();
}
