// The team-mate: draws its weapon, stays near its leader, follows when the leader gets too far and attacks
// the enemies it sees in its battle sectors.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/ally_behaviors.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/calm_behaviors.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/console_vars.h"
#include "persons/person.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kTeamMatePi = std::numbers::pi_v<float>;
// At this speed a half turn takes 180 / 500 = 0.36 seconds.
constexpr float kTeamMateTurnSpeed = 500.0f; // degrees per second
constexpr float kTeamMateAimTolerance = 0.08726647f; // 5 degrees
constexpr float kTeamMateSpineLimit = 0.7853982f; // 45 degrees

float TeamMateDistance(const vector3& a, const vector3& b)
{
    const vector3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A null entity or one without a person gives a default vector3, so callers need no null test of
// their own.
vector3 TeamMatePositionOf(const CEntity* entity)
{
    const Person* p = entity ? entity->GetPerson() : nullptr;
    return p ? p->position : vector3();
}

bool TeamMateIsPlayer(const CEntity* entity)
{
    const CEntityManager* manager = entity ? entity->GetManager() : nullptr;
    return manager && manager->GetPlayer() == entity;
}

} // namespace

CTeamMateBehavior::CTeamMateBehavior()
    : CBehavior(kTeamMateBehaviorType, "CTeamMateBehavior")
{ }

// Besides the pointer, the leader's person slot and whether it is the player are kept, because
// Relink finds the leader again from these two values.
CTeamMateBehavior::CTeamMateBehavior(CEntity* leader)
    : CTeamMateBehavior()
{
    m_leader = leader;
    if (leader) {
        m_leaderPerson = leader->GetPersonSlot();
        m_leaderIsPlayer = TeamMateIsPlayer(leader);
    }
}

// Withdraws the target from the perception ability and the person, which would otherwise keep
// aiming at it after the behaviour is gone. The owner must still exist at this point, unless it
// was never set.
CTeamMateBehavior::~CTeamMateBehavior()
{
    if (!m_owner)
        return;
    if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(nullptr);
    if (Person* p = GetPerson())
        p->targetPerson = -1;
}

// Brings the stored slots and player flags in line with the current pointers, with -1 for no
// entity. Update calls it on each run with a person, so that Relink and UpdateAttack work with
// recent values.
void CTeamMateBehavior::RefreshIndices()
{
    m_leaderPerson = m_leader ? m_leader->GetPersonSlot() : -1;
    m_leaderIsPlayer = TeamMateIsPlayer(m_leader);
    m_enemyPerson = m_enemy ? m_enemy->GetPersonSlot() : -1;
    m_enemyIsPlayer = TeamMateIsPlayer(m_enemy);
}

// Works in two steps: in kNothing or kStay a new action may be chosen and started, then the
// current state is run in the same update. A state handler that returns true sends the state back
// to kNothing, and the next update chooses again.
bool CTeamMateBehavior::Update()
{
    if (!GetPerson())
        return true;
    // Without a leader the player is followed. This also covers behaviours made from a
    // description, which start with no leader.
    if (!m_leader)
        if (CEntityManager* manager = m_owner->GetManager())
            m_leader = manager->GetPlayer();
    RefreshIndices();
    if (m_state == kNothing || m_state == kStay) {
        const int action = ChooseAction();
        // While the owner stands, choosing kStay again must not restart the stay clip, but another
        // action interrupts it. If the leader walks beyond kFollowDistance, for example, kMove
        // replaces kStay at once.
        if (m_state == kNothing || action != kStay) {
            switch (action) {
            case kToBattle:
                StartDraw();
                break;
            case kStay:
                StartStay();
                break;
            case kMove:
                StartFollow();
                break;
            case kAttack:
                StartAttack();
                break;
            case kPreAttack:
                StartPreAttack();
                break;
            default:
                break;
            }
        }
    }
    switch (m_state) {
    case kToBattle:
        if (!m_toStay || m_toStay->Update())
            m_state = kNothing;
        break;
    case kStay:
        if (m_stay)
            m_stay->Update();
        break;
    case kMove:
        // UpdateFollow can change the state itself, to kPreAttack. It then returns false, because
        // true would overwrite that state with kNothing here.
        if (UpdateFollow())
            m_state = kNothing;
        break;
    case kAttack:
        if (UpdateAttack())
            m_state = kNothing;
        break;
    case kPreAttack:
        if (UpdatePreAttack())
            m_state = kNothing;
        break;
    default:
        break;
    }
    // CanAttack sets the perception target to each candidate it tests. This puts back the enemy
    // really chosen, or null when there is none.
    if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(m_enemy);
    return false;
}

// The order of the tests is the order of priority: draw the weapon, attack the known enemy, turn
// to a new one, follow the leader, stay. Missing rpg or perception abilities give kNothing, which
// starts no action.
int CTeamMateBehavior::ChooseAction()
{
    const auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg || !m_owner->GetAbility(kPerceptionSlot))
        return kNothing;
    if (!rpg->IsArmed())
        return kToBattle;
    // A new enemy goes through kPreAttack first. Once the turn is over the state is kNothing, and
    // this test leads on to the attack if the enemy can still be hit.
    if (m_enemy && CanAttack(m_enemy))
        return kAttack;
    if (CEntity* enemy = FindEnemy()) {
        m_enemy = enemy;
        return kPreAttack;
    }
    const Person* leader = m_leader ? m_leader->GetPerson() : nullptr;
    if (leader && TeamMateDistance(leader->position, GetPerson()->position) > kFollowDistance)
        return kMove;
    return kStay;
}

// True when the target is a living member of another group, is seen, and stands in a sector for
// which an attack entry exists. It has side effects: it changes the perception target, m_aim and
// the placing of the sectors. The cheap tests come first, before the frustum and sight work.
bool CTeamMateBehavior::CanAttack(CEntity* target)
{
    auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    if (!perception || !target || !GetPerson())
        return false;
    const auto* rpg = target->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg || target->GetGroup() == m_owner->GetGroup() || rpg->IsDead())
        return false;
    // The sectors are loaded on first use and kept; StartAttack does the same, in case it comes
    // first.
    if (!m_sectors) {
        m_sectors = std::make_unique<SectorAI>();
        m_sectors->Load(m_owner);
    }
    // The target is set before the frustum is updated, and the frustum before CanSee is asked, so
    // the sight test works on this candidate.
    perception->SetTarget(target);
    perception->UpdateFrustum();
    if (!perception->CanSee(target, &m_aim))
        return false;
    const vector3 position = TeamMatePositionOf(target);
    PlaceSectors(position);
    // Drawn only under "edebug", as the other behaviours' sectors: otherwise every sight test would leave its grey
    // sectors in the frame.
    if (EntityDebug)
        m_sectors->DebugDraw();
    return m_sectors->Choose(m_owner, position) != nullptr;
}

// Moves the sectors to the owner and turns them to the target. The facing is measured from the x
// axis: a target along +x gives pi/2 - pi/2 = 0, one along +z gives 0 - pi/2 = -pi/2. m_sectors
// must be loaded already.
void CTeamMateBehavior::PlaceSectors(const vector3& target)
{
    const vector3 origin = GetPerson()->position;
    m_sectors->SetOrigin(origin);
    m_sectors->SetFacing(std::atan2(target.x - origin.x, target.z - origin.z) - kTeamMatePi * 0.5f);
}

// Returns the first attackable entity in the manager's order, not the nearest one. Since it goes
// through CanAttack, the perception target is left on the last candidate tested.
CEntity* CTeamMateBehavior::FindEnemy()
{
    CEntityManager* manager = m_owner->GetManager();
    if (!manager)
        return nullptr;
    for (int n = 0; n < manager->GetActiveCount(); ++n) {
        CEntity* entity = manager->GetActiveEntity(n);
        if (entity && entity != m_owner && entity->IsBehaviorEnabled() && CanAttack(entity))
            return entity;
    }
    return nullptr;
}

void CTeamMateBehavior::StartDraw()
{
    // The enemy is dropped, so after the drawing a target has to be found anew through FindEnemy
    // and kPreAttack.
    m_enemy = nullptr;
    m_toStay.reset(CreateToStayBehavior("avtomat"));
    StartSubBehavior(m_toStay.get(), m_owner);
    m_state = kToBattle;
}

void CTeamMateBehavior::StartStay()
{
    m_enemy = nullptr;
    m_stay = std::make_unique<CStayBehavior>();
    StartSubBehavior(m_stay.get(), m_owner);
    m_state = kStay;
}

// Searches the way points from the owner's position, lets the filter choose one for the leader's
// position and returns a started move along the path. Null means that the person, the rpg ability
// or a node is missing, or that the node is too near to be worth a move.
std::unique_ptr<CMoveBehavior> CTeamMateBehavior::FindFollowPath()
{
    const Person* p = GetPerson();
    if (!p || !m_owner->GetAbility(kRpgSlot))
        return nullptr;
    CWebAnalizer analizer;
    CWebAnalizerFilter_SafeMovePoint filter;
    filter.SetOwner(m_owner);
    filter.SetPoint(TeamMatePositionOf(m_leader));
    analizer.SetOwnerGroup(m_owner);
    analizer.SetFilter(&filter);
    analizer.Search(p->position, OwnerParam(m_owner, "SPF_WebRange", 0.0f) * 100.0f);
    const CWebAnalizer::TNode* chosen = filter.GetResultNode();
    if (filter.GetResultIndex() == -1 || !chosen)
        return nullptr;
    // Height is left out: a node straight above the owner has distance 0 and is rejected.
    const float dx = chosen->position.x - p->position.x, dz = chosen->position.z - p->position.z;
    if (std::sqrt(dx * dx + dz * dz) < kLeastStep)
        return nullptr;
    CPathTraking path;
    path.SetOwner(m_owner);
    // The path is built from the search results, so this must happen while analizer and filter
    // still exist.
    path.SetFromSearch(&analizer, filter.GetResultIndex(), true);
    auto move = std::make_unique<CMoveBehavior>(path);
    move->SetOwner(m_owner);
    move->SetTolerance(kGoalTolerance);
    move->Start();
    return move;
}

// Starts the way to the leader, or stays when there is no path. The first Update of the move is
// made here, so that a move that ends at once also leads to kStay and not to an empty kMove.
void CTeamMateBehavior::StartFollow()
{
    m_enemy = nullptr;
    std::unique_ptr<CMoveBehavior> move = FindFollowPath();
    if (!move) {
        StartStay();
        return;
    }
    m_move = std::move(move);
    if (m_move->Update()) {
        StartStay();
        return;
    }
    m_replan.autoUpdate = true;
    m_replan.repeat = true;
    m_replan.SetTime(kReplanPeriod);
    m_state = kMove;
}

// Enemies come before the leader: each update looks for one before the move goes on. True means
// that the move is over.
bool CTeamMateBehavior::UpdateFollow()
{
    if (CEntity* enemy = FindEnemy()) {
        m_enemy = enemy;
        StartPreAttack();
        return false;
    }
    if (!m_move || m_move->Update())
        return true;
    if (m_replan.running && m_replan.Update())
        Replan();
    return false;
}

void CTeamMateBehavior::Replan()
{
    if (m_state != kMove || !m_move)
        return;
    // The running move is kept and takes over the new one through Merge, hence the release. If no
    // path is found, the old move simply goes on.
    if (std::unique_ptr<CMoveBehavior> move = FindFollowPath())
        m_move->Merge(move.release());
}

// Turns the owner to m_enemy before the attack. With rotate animations a CLookAtBehavior does it;
// otherwise m_lookAt stays null, which tells UpdatePreAttack to turn the owner directly. The reset
// removes the one from an earlier turn.
void CTeamMateBehavior::StartPreAttack()
{
    m_lookAt.reset();
    if (SoldierAH::HasRotateAnimations(m_owner)) {
        m_lookAt = std::make_unique<CLookAtBehavior>(m_enemy);
        StartSubBehavior(m_lookAt.get(), m_owner);
    }
    m_state = kPreAttack;
}

bool CTeamMateBehavior::UpdatePreAttack()
{
    if (m_lookAt)
        return m_lookAt->Update();
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return true;
    const vector3 target = TeamMatePositionOf(m_enemy);
    animation->RotateToPoint(target, kTeamMateTurnSpeed);
    float difference = 0.0f;
    animation->AngleToPoint(target, &difference);
    // The turn ends inside the tolerance in either direction: 4 degrees (about 0.070) ends it, 6
    // degrees (about 0.105) does not.
    return std::fabs(difference) < kTeamMateAimTolerance;
}

// Plays the entry of the sector in which the enemy stands, or the stay animation when no sector
// fits. Without an animation ability kAttack is still entered, and UpdateAttack ends it.
void CTeamMateBehavior::StartAttack()
{
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        if (!m_sectors) {
            m_sectors = std::make_unique<SectorAI>();
            m_sectors->Load(m_owner);
        }
        const vector3 target = TeamMatePositionOf(m_enemy);
        PlaceSectors(target);
        CAnimationMappingEntry* entry = m_sectors->Choose(m_owner, target);
        if (!entry)
            entry = SoldierAH::StayAnimation(m_owner);
        animation->PlayEntry(entry, true);
    }
    m_state = kAttack;
}

bool CTeamMateBehavior::UpdateAttack()
{
    // Tested again on each update, so the attack stops as soon as the enemy is dead, out of sight
    // or outside the sectors.
    if (!CanAttack(m_enemy))
        return true;
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return true;
    const CAnimationMappingEntry* entry = animation->GetCurrentEntry();
    if (!entry)
        return false;
    Person* p = GetPerson();
    // Entries with spineLookAt are limited to 45 degrees off the enemy. At 50 degrees (about 0.873
    // against 0.785) the target is cleared and the owner turns through kPreAttack again. False is
    // returned so that Update leaves that new state alone.
    if (entry->spineLookAt) {
        float difference = 0.0f;
        animation->AngleToPoint(TeamMatePositionOf(m_enemy), &difference);
        if (std::fabs(difference) >= kTeamMateSpineLimit) {
            p->targetPerson = -1;
            StartPreAttack();
            return false;
        }
    }
    // RefreshIndices ran earlier in the same update, so the slot belongs to the present enemy.
    p->targetPerson = m_enemyPerson;
    return IsAnimationDone();
}

void CTeamMateBehavior::DebugDraw()
{
    // Indexed by m_state, so the seven labels must keep the order of the states from kNothing to
    // kSuffer.
    static const char* const kLabels[] = { "TeamMate : NOTHING", "TeamMate : TOBT", "TeamMate : STAY",
        "TeamMate : MOVE", "TeamMate : ATTACK", "TeamMate : PRE_ATTACK", "TeamMate : SUFFER" };
    if (m_state >= kNothing && m_state <= kSuffer)
        DrawBehaviorLabel(this, kLabels[m_state]);
}

// The old leader and enemy pointers are not used: both entities are looked up again from the slot
// and player flag stored by the last RefreshIndices. The existing sub-behaviours are then relinked
// to the same owner.
void CTeamMateBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    m_leader = FindEntityAgain(owner, m_leaderPerson, m_leaderIsPlayer);
    m_enemy = FindEntityAgain(owner, m_enemyPerson, m_enemyIsPlayer);
    for (CBehavior* sub : { m_lookAt.get(), m_toStay.get(), static_cast<CBehavior*>(m_move.get()), m_stay.get() })
        if (sub)
            sub->Relink(owner);
}

CBehavior* CreateTeamMateBehavior(CEntity* leader)
{
    return new CTeamMateBehavior(leader);
}

// The description node is not read; the leader stays null until Update takes the player.
CBehavior* CreateTeamMateFromDescription(XmlNode*)
{
    return new CTeamMateBehavior();
}
