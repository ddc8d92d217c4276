// What every behaviour shares: the waits for one-shot clips, the debug label, the creators registered by key,
// and the dummy and look-at behaviours.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/patrol_behaviors.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "core/xml_tree.h"
#include "persons/person.h"
#include "render/debug_draw.h"
#include "world/waypoints.h"

#include <cmath>
#include <numbers>

// Gives behaviours their common helpers and implements the simplest of them. A behaviour is
// stepped through Update, which returns true once it has finished; the clip waits here answer the
// same way from the owner's animation ability. Creators registered by key each return a new heap
// object for the caller to own. Way-point moves come from a search whose filter picks a node,
// which is then reserved and turned into a path. The look-at behaviour works out a heading, plays
// one turning clip and ends when the turn has reached that heading or the clip is over.
bool CBehavior::IsAnimationDone()
{
    CAnimationAb* animation = m_owner ? m_owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    // With no animation ability the answer is "not done", so a state that waits on this alone does
    // not advance; IsAnimationDoneOrNone is the variant for owners that may lack one.
    if (!animation)
        return false;
    // Polling also moves the owner: the clip's motion is applied before the finish test, so the
    // update that reports the end still gets its share. Treat this as a once-per-update step, not
    // as a plain query.
    animation->ApplyAnimationMotion();
    return animation->IsAnimationFinished();
}

// Treats a missing owner or animation ability as already finished, where IsAnimationDone would
// answer false.
bool CBehavior::IsAnimationDoneOrNone()
{
    if (!m_owner || !m_owner->GetAbility(kAnimationSlot))
        return true;
    return IsAnimationDone();
}

void DrawBehaviorLabel(CBehavior* behavior, const char* text)
{
    if (const Person* p = behavior->GetPerson())
        drawScriptText2(text, p->position + vector3(0.0f, 200.0f, 0.0f), kBehaviorLabelColour, 1);
}

// The fallback covers a null owner or a missing role-play ability. A name is not checked here:
// whatever FindRpgParam returns for it goes straight to GetParamFloat.
float OwnerParam(const CEntity* owner, const char* name, float fallback)
{
    const CRpgAb* rpg = owner ? owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg ? rpg->GetParamFloat(FindRpgParam(name)) : fallback;
}

// False means that no clip was started, so the caller must not wait for one to end.
bool PlayBehaviorEntry(CEntity* owner, CAnimationMappingEntry* entry)
{
    auto* animation = owner && entry ? owner->GetAbility<CAnimationAb>(kAnimationSlot) : nullptr;
    if (!animation)
        return false;
    animation->PlayEntry(entry, true);
    return true;
}

// Searches the way-point web around the owner and turns the node chosen by the filter into a move.
// Null means no person or no suitable node. The caller owns the result and, with start false, can
// still set tolerance or gait before calling Start.
std::unique_ptr<CMoveBehavior> MoveToChosenWayPoint(
    CEntity* owner, CWebAnalizerFilter& filter, float range, float reserve, bool start)
{
    const Person* p = owner ? owner->GetPerson() : nullptr;
    if (!p)
        return nullptr;
    CWebAnalizer analizer;
    // The filter needs its owner before the search runs, since it judges the nodes during Search
    // and holds the result afterwards.
    filter.SetOwner(owner);
    analizer.SetOwnerGroup(owner);
    analizer.SetFilter(&filter);
    analizer.Search(p->position, range);
    const CWebAnalizer::TNode* chosen = filter.GetResultNode();
    if (filter.GetResultIndex() == -1 || !chosen)
        return nullptr;
    // Reserved only once a node has been chosen, so a failed search leaves no way point busy.
    BusyWayPoint(uint32_t(chosen->wayPoint), reserve);
    CPathTraking path;
    path.SetOwner(owner);
    // The result index refers to this search, so the path has to be taken from the analizer while
    // it is still in scope.
    path.SetFromSearch(&analizer, filter.GetResultIndex(), true);
    auto move = std::make_unique<CMoveBehavior>(path);
    move->SetOwner(owner);
    if (start)
        move->Start();
    return move;
}

namespace {

// The heading of a horizontal direction.
float HeadingTo(const vector3& from, const vector3& to)
{
    // Height is ignored. Zero points along +z and a quarter turn along +x: from (0,0,0) to (1,0,0)
    // gives atan2(1, 0), or pi/2.
    return std::atan2(to.x - from.x, to.z - from.z);
}

// The heading the person faces.
float Facing(const Person& p)
{
    // The stored yaw lies a quarter turn behind the heading used by HeadingTo, so yaw 0 means
    // facing pi/2, along +x.
    return p.yaw + std::numbers::pi_v<float> * 0.5f;
}

CBehavior* CreateMove(XmlNode*)
{
    return new CMoveBehavior();
}
CBehavior* CreateLookAt(XmlNode*)
{
    return new CLookAtBehavior(0.0f);
}
CBehavior* CreatePatrol(XmlNode* description)
{
    // A missing description or "path" attribute yields an empty path name instead of a failure.
    const XmlAttribute* path = description ? description->FindAttribute("path") : nullptr;
    return new CPatrolBehavior(path ? path->value : std::string());
}
CBehavior* CreatePatrolAtPoint(XmlNode*)
{
    return new CPatrolAtPointBehavior(vector3(), 1000.0f);
}
CBehavior* CreateDummy(XmlNode*)
{
    return new CDummyBehavior();
}

// Registered here: the behaviour holder always links this file (it creates dummies through it).
const CFactoryRegistration<CBehavior> g_registrations[] = {
    { GetBehaviorFactory(), "Dummy", &CreateDummy },
    { GetBehaviorFactory(), "Move", &CreateMove },
    { GetBehaviorFactory(), "LookAt", &CreateLookAt },
    { GetBehaviorFactory(), "Patrol", &CreatePatrol },
    { GetBehaviorFactory(), "PatrolAtPoint", &CreatePatrolAtPoint },
    { GetBehaviorFactory(), "Stay", &CreateStayFromDescription },
    { GetBehaviorFactory(), "Battle", &CreateBattleFromDescription },
    { GetBehaviorFactory(), "Search", &CreateSearchFromDescription },
    { GetBehaviorFactory(), "ToStay", &CreateToStayFromDescription },
    { GetBehaviorFactory(), "Animation", &CreateAnimationFromDescription },
    { GetBehaviorFactory(), "AnimationSuffer", &CreateAnimationSufferFromDescription },
    { GetBehaviorFactory(), "Wander", &CreateWanderFromDescription },
    { GetBehaviorFactory(), "Check", &CreateCheckFromDescription },
    { GetBehaviorFactory(), "CoverAttack", &CreateCoverAttackFromDescription },
    { GetBehaviorFactory(), "Die", &CreateDieFromDescription },
    { GetBehaviorFactory(), "Fear", &CreateFearFromDescription },
    { GetBehaviorFactory(), "Player", &CreatePlayerFromDescription },
    { GetBehaviorFactory(), "KQ_Player", &CreateKQPlayerFromDescription },
    { GetBehaviorFactory(), "KQ_Fatality", &CreateKQFatalityFromDescription },
    { GetBehaviorFactory(), "Poison", &CreatePoisonFromDescription },
    { GetBehaviorFactory(), "Helicopter", &CreateHelicopterFromDescription },
    { GetBehaviorFactory(), "HelicopterDie", &CreateHelicopterDieFromDescription },
    { GetBehaviorFactory(), "HoverBot", &CreateHoverBotFromDescription },
    { GetBehaviorFactory(), "TeamMate", &CreateTeamMateFromDescription },
    { GetBehaviorFactory(), "Asphyxiate", &CreateAsphyxiateFromDescription },
    { GetBehaviorFactory(), "CriticalDamage", &CreateCriticalDamageFromDescription },
    { GetBehaviorFactory(), "FoundCorpse", &CreateFoundCorpseFromDescription },
    { GetBehaviorFactory(), "InteractiveObject", &CreateInteractiveObjectFromDescription },
    { GetBehaviorFactory(), "Mine", &CreateMineFromDescription },
};

// The brains are created by key as well: keep their registry in the program.
const bool g_brainsLinked = (LinkBrainClasses(), true);

} // namespace

CBehavior* CreateDummyBehavior()
{
    return new CDummyBehavior();
}

CDummyBehavior::CDummyBehavior()
    : CBehavior(kDummyBehaviorType, "CDummyBehavior")
{ }

bool CDummyBehavior::Update()
{
    // Idles for as long as the owner has a person.
    return GetPerson() == nullptr;
}

void CDummyBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Dummy");
}

CLookAtBehavior::CLookAtBehavior()
    : CBehavior(kLookAtBehaviorType, "CLookAtBehavior")
{ }

CLookAtBehavior::CLookAtBehavior(const vector3& point)
    : CLookAtBehavior()
{
    m_targetPoint = point;
    m_mode = kPoint;
}

CLookAtBehavior::CLookAtBehavior(CEntity* target)
    : CLookAtBehavior()
{
    m_mode = kEntity;
    TakeTarget(target);
}

CLookAtBehavior::CLookAtBehavior(float heading)
    : CLookAtBehavior()
{
    m_heading = heading;
    m_mode = kHeading;
}

// Records the person slot and the player flag beside the pointer, because Relink needs them to
// find the entity again. A null target stores -1, which makes Relink leave the target alone.
void CLookAtBehavior::TakeTarget(CEntity* target)
{
    m_targetEntity = target;
    m_targetPerson = target ? target->GetPersonSlot() : -1;
    const CEntityManager* manager = target ? target->GetManager() : nullptr;
    m_targetIsPlayer = target && manager && manager->GetPlayer() == target;
}

// Advances the turning clip and tells whether the turn is over. Update must already have checked
// the person and the animation ability.
bool CLookAtBehavior::TurnStep()
{
    Person* p = GetPerson();
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    const int before = AngleDelta(Facing(*p), m_heading, nullptr);
    animation->ApplyAnimationMotion();
    float remaining = 0.0f;
    const int after = AngleDelta(Facing(*p), m_heading, &remaining);
    // A change of side means the heading was passed, but the side also flips when the heading lies
    // directly behind, hence the quarter-turn limit. From 10 degrees right, a 15 degree turn
    // leaves 5 degrees left and ends the turn; a flip with 175 degrees remaining does not.
    if (before != after && std::fabs(remaining) < std::numbers::pi_v<float> * 0.5f)
        return true;
    return animation->IsAnimationFinished();
}

bool CLookAtBehavior::Update()
{
    Person* p = GetPerson();
    if (!p)
        return true;
    if (m_targetEntity)
        TakeTarget(m_targetEntity);
    // If the entity has no person at the moment, the last known point stays in use.
    if (m_mode == kEntity && m_targetEntity && m_targetEntity->GetPerson())
        m_targetPoint = m_targetEntity->GetPerson()->position;
    // Recomputed on every update so that a moving target is followed; a fixed heading is left as
    // given.
    if (m_mode != kHeading)
        m_heading = HeadingTo(p->position, m_targetPoint);
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (m_turnState == 0 && animation) {
        // The turning side is decided once, from the heading at this moment; m_turnState then
        // keeps the clip from being restarted.
        const bool right = AngleDelta(Facing(*p), m_heading, nullptr) > 0;
        animation->PlayEntry(SoldierAH::RotateAnimation(m_owner, right), false);
        m_turnState = 1;
    }
    if (!animation || (m_turnState == 1 && TurnStep()))
        return true;
    float difference = 0.0f;
    AngleDelta(Facing(*p), m_heading, &difference);
    // Within 5 degrees counts as facing the target, even if the clip has not ended.
    return std::fabs(difference) < 5.0f * std::numbers::pi_v<float> / 180.0f;
}

void CLookAtBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "LookAt");
}

// The old entity pointer is replaced by a lookup through the new owner's manager. The player is
// asked for as such, not by slot.
void CLookAtBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_targetPerson == -1)
        return;
    CEntityManager* manager = owner ? owner->GetManager() : nullptr;
    if (!manager)
        return;
    m_targetEntity = m_targetIsPlayer ? manager->GetPlayer() : manager->GetEntity(m_targetPerson);
}
