// The battle behaviour: choosing between drawing the weapon, reloading, a cover point and an attack point,
// firing by sector, blocking melee blows, hit reactions and the search for a lost enemy.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/battle_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/brain_queries.h"
#include "Entity/Behavior/check_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/CBrain.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/Brain/spine_brain.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/cover_points.h"
#include "Entity/SimClock.h"
#include "Entity/console_vars.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/game_variant.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "sound/AlarmMusic.h"

#include <cmath>
#include <numbers>

// Serial number of the hero's attacks. Each battle behaviour remembers the last one it reacted to,
// so a single attack is not both blocked and suffered, nor suffered twice.
int32_t HeroAttackCounter = 0;
// Each battle Update against the player adds 1, except in cover or while wandering, so it counts
// updates since its last reset.
uint32_t EngagedEnemyCount = 0;

namespace {

constexpr float kBattlePi = std::numbers::pi_v<float>;
// Indices of RPG parameters. Those for distances and ranges are multiplied by 100 before they are
// compared with positions.
constexpr int kAmmo = 3, kCoverDistance = 68, kEnemySpotedDistance = 69, kApfWebRange = 91;
constexpr int kAttackTime = 102, kMoveTime = 103, kBlockProb = 106, kCloseUnit = 108;
constexpr float kAttackPointReservation = 4.0f; // seconds
constexpr float kAimTurnSpeed = 500.0f; // degrees per second
constexpr float kDrawTurnSpeed = 200.0f;
constexpr float kAimTolerance = 0.08726647f; // 5 degrees
constexpr float kBlockAngle = 0.2617994f; // 15 degrees
constexpr uint32_t kFireLineGroups = 0x400000; // group 22

// Heading on the ground plane: 0 along +z and a quarter turn along +x. Height is ignored.
float BattleHeading(const vector3& from, const vector3& to)
{
    return std::atan2(to.x - from.x, to.z - from.z);
}

float BattleDistance(const vector3& a, const vector3& b)
{
    const vector3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

const CVar* BattleParam(CEntity* entity, int index)
{
    const auto* rpg = entity ? entity->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    return rpg ? rpg->GetParam(index) : nullptr;
}

// The fallback replaces a missing ability or parameter only; a parameter set to 0 stays 0.
float BattleParamFloat(CEntity* entity, int index, float fallback)
{
    const CVar* v = BattleParam(entity, index);
    return v ? v->floatValue : fallback;
}

CEntity* PlayerEntityOf(CEntity* entity)
{
    CEntityManager* manager = entity ? entity->GetManager() : nullptr;
    return manager ? manager->GetPlayer() : nullptr;
}

} // namespace

CBattleBehavior::CBattleBehavior()
    : CBehavior(kBattleBehaviorType, "CBattleBehavior")
{
    // Spreads the period between soldiers: a GameRand of 0 gives 3 seconds and one of 16384 gives
    // 4.
    m_spotTimer = CAlarmTimer(3.0f + 2.0f * float(GameRand()) / 32768.0f);
    m_spotTimer.repeat = true;
    m_spotTimer.Start();
    m_attackTimer = CAlarmTimer(5.0f);
}

CBattleBehavior::CBattleBehavior(CEntity* enemy)
    : CBattleBehavior()
{
    TakeEnemy(enemy);
    // Must follow TakeEnemy, because EnemyPosition reads the enemy just stored.
    m_lastKnown = EnemyPosition();
}

// Clears what the battle wrote elsewhere: the perception target and the person's aimed-at person.
// Without an owner there is nothing to clear.
CBattleBehavior::~CBattleBehavior()
{
    if (!m_owner)
        return;
    if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(nullptr);
    if (Person* p = GetPerson())
        p->targetPerson = -1;
}

// Keeps pointer, person slot and player flag in step. The slot and the flag are what Relink uses
// to find the enemy again, so an enemy should be set through here and not by the pointer alone.
void CBattleBehavior::TakeEnemy(CEntity* enemy)
{
    m_enemy = enemy;
    m_enemyPerson = enemy ? enemy->GetPersonSlot() : -1;
    m_enemyIsPlayer = enemy && PlayerEntityOf(enemy) == enemy;
}

// Unlike Merge, this also moves the last known position to the new enemy.
void CBattleBehavior::SetEnemy(CEntity* enemy)
{
    TakeEnemy(enemy);
    m_lastKnown = EnemyPosition();
}

Person* CBattleBehavior::EnemyPerson() const
{
    return m_enemy ? m_enemy->GetPerson() : nullptr;
}

// Without an enemy person the result is a default vector, which callers cannot tell from a real
// position.
vector3 CBattleBehavior::EnemyPosition() const
{
    const Person* e = EnemyPerson();
    return e ? e->position : vector3();
}

bool CBattleBehavior::HasPerception() const
{
    return m_owner->GetAbility(kPerceptionSlot) != nullptr;
}

// False also when there is no perception ability. Callers therefore pair it with HasPerception, so
// that an entity without perception fights as if it saw the enemy all the time.
bool CBattleBehavior::EnemyInSight() const
{
    const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    return perception && m_enemy && perception->FindVisible(m_enemy);
}

// Starts the time for which he goes on attacking before FireStep lets him choose anew. The expired
// flag is cleared because the same timer is used again for each round.
void CBattleBehavior::ArmAttackTimer()
{
    m_attackTimer.autoUpdate = true;
    m_attackTimer.repeat = false;
    m_attackTimer.expired = false;
    m_attackTimer.duration = BattleParamFloat(m_owner, kAttackTime, 5.0f);
    m_attackTimer.Start();
}

// Begins with a full clip. The last-seen time starts now, so an enemy who is not yet in view does
// not count as long unseen in cover.
void CBattleBehavior::Start()
{
    auto* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (rpg)
        rpg->SetParamInt(kAmmo, kFullClip);
    if (m_enemy)
        m_lastKnown = EnemyPosition();
    m_lastSeenTime = GetSimClock().time;
    if (rpg)
        ArmAttackTimer();
}

// Takes only the newer behaviour's enemy; the state, timers and running sub-behaviours go on. The
// newer one is owned and deleted here.
void CBattleBehavior::Merge(CBehavior* newer)
{
    TakeEnemy(static_cast<CBattleBehavior*>(newer)->m_enemy);
    delete newer;
}

// Each update checks the enemy, refreshes what is known of him, chooses an action if none is
// running and then runs it. Returns true when the battle is over: person or enemy gone, enemy dead
// or now in the owner's group, or a wander that ended without finding him.
bool CBattleBehavior::Update()
{
    Person* p = GetPerson();
    if (!p)
        return true;
    CEntity* player = PlayerEntityOf(m_owner);
    if (m_enemy && m_enemy == player)
        if (AlarmMusic* music = AlarmMusic::Instance())
            music->Restart();
    if (!m_enemy) {
        m_enemyPerson = -1;
        return true;
    }
    // Refreshed on every update, so that a later Relink searches with the current slot and flag.
    m_enemyPerson = m_enemy->GetPersonSlot();
    m_enemyIsPlayer = m_enemy == player;
    if (m_enemyIsPlayer && m_state != kCoverPoint && m_state != kWander)
        ++EngagedEnemyCount;
    const auto* enemyRpg = m_enemy->GetAbility<CRpgAb>(kRpgSlot);
    if ((enemyRpg && enemyRpg->IsDead()) || m_enemy->GetGroup() == m_owner->GetGroup())
        return true;
    if (auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot)) {
        // While he wanders the enemy is not set again as the perception target.
        if (m_state != kWander) {
            perception->SetTarget(m_enemy);
            perception->SetBattleTarget(true);
        }
        // Seeing the enemy renews the last known place and time and forgets the failed tries. It
        // also announces him to others: with the default of 40 the event carries a distance of
        // 4000.
        if (perception->FindVisible(m_enemy)) {
            m_lastKnown = EnemyPosition();
            m_lastSeenTime = GetSimClock().time;
            m_lostCount = 0;
            if (m_owner->GetAbility(kRpgSlot)) {
                auto* spotted = new CEnemySpotedEvent();
                spotted->sender = m_owner;
                spotted->target = nullptr;
                spotted->SetData({ m_enemy, BattleParamFloat(m_owner, kEnemySpotedDistance, 40.0f) * 100.0f });
                // Without a queue nobody takes the event, so it is deleted here.
                if (EventQueue* queue = GetEventQueue())
                    queue->Push(spotted);
                else
                    delete spotted;
            }
        }
    }
    // The state just chosen is already run in this same update.
    if (m_state == kNothing)
        ChooseAction();
    const bool finished = RunState();
    if (EntityDebug && m_sectors)
        m_sectors->DebugDraw();
    return finished;
}

// Tries the actions in a fixed order: draw the weapon, reload, take cover, go to an attack point.
// Without an RPG ability the state stays kNothing and the question comes up again at the next
// update.
void CBattleBehavior::ChooseAction()
{
    auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg)
        return;
    if (!rpg->IsArmed()) {
        m_state = kToBattle;
        PostSpeakerLine(m_owner, "EnemySpoted");
        m_toStay.reset(CreateToStayBehavior("avtomat"));
        StartSubBehavior(m_toStay.get(), m_owner);
        return;
    }
    // StartFiring takes one off for each attack, and only a count below zero asks for a reload: a
    // count of 2 goes 1, 0, -1, so the reload comes after the third attack.
    const CVar* ammo = rpg->GetParam(kAmmo);
    if (ammo && ammo->intValue < 0) {
        rpg->SetParamInt(kAmmo, kFullClip);
        auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
        // The clip is already refilled, so without a reload animation he goes straight on to look
        // for cover.
        if (CAnimationMappingEntry* entry = SoldierAH::ReloadAnimation(m_owner)) {
            m_state = kReload;
            rpg->SetParamInt(kAmmo, kFullClip);
            PostSpeakerLine(m_owner, "NeedBackUp");
            if (animation)
                animation->PlayEntry(entry, true);
            return;
        }
    }
    // With the default of 12 the search covers 1200 around him.
    if (FindCoverPoint(BattleParamFloat(m_owner, kCoverDistance, 12.0f) * 100.0f)) {
        m_state = kCoverPoint;
        m_cover = std::make_unique<CCoverBehavior>(m_enemy, m_coverQuery);
        StartSubBehavior(m_cover.get(), m_owner);
        return;
    }
    // Provisional: CheckLineOfFire may turn it into kAim and LoseTarget into kWander. If it stays
    // kMove without a walk, RunState ends it at once and arrives back at a choice.
    m_state = kMove;
    const CVar* closeUnit = rpg->GetParam(kCloseUnit);
    // He may attack from where he stands only if all these conditions hold; otherwise a walk to an
    // attack point is planned first, and if there is none the enemy counts as lost.
    if (HasPerception() && closeUnit && closeUnit->boolValue && EnemyInSight() && GameVariant == 4)
        CheckLineOfFire();
    else if (!PlanAttackMove())
        LoseTarget();
}

// Advances the current state by one update. Several of the helpers set m_state themselves, so the
// order of assignments and calls matters here. Only a finished wander returns true.
bool CBattleBehavior::RunState()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    switch (m_state) {
    case kFire:
        // When firing is over and the enemy is out of sight, an attack walk is tried. If it
        // succeeds PlanAttackMove has already set kMove, which must not be overwritten; only
        // otherwise does he go back to choosing.
        if (FireStep() && ((!HasPerception() || EnemyInSight()) || !PlanAttackMove()))
            m_state = kNothing;
        break;
    case kAim:
        // A successful block has set kParry, so the aiming below must not run as well.
        if (TryBlock())
            break;
        if (!animation) {
            StartFiring();
            break;
        }
        {
            // He turns a little on each update and fires once he is within 5 degrees of the enemy.
            animation->RotateToPoint(EnemyPosition(), kAimTurnSpeed);
            float difference = 0.0f;
            animation->AngleToPoint(EnemyPosition(), &difference);
            if (std::fabs(difference) < kAimTolerance)
                StartFiring();
        }
        break;
    case kToBattle:
        TurnToEnemy(kDrawTurnSpeed);
        if (!m_toStay || m_toStay->Update()) {
            // Loaded anew once the weapon is drawn, replacing any sectors from before.
            m_sectors = std::make_unique<SectorAI>();
            m_sectors->Load(m_owner);
            m_state = kNothing;
        }
        break;
    case kMove: {
        bool ended = false;
        // Once the move time is up, a sector that reaches the enemy breaks the walk off early.
        // Otherwise the walk goes on until it reports its own end.
        if (m_moveTimer.running && m_moveTimer.IsExpired() && SectorHit())
            ended = true;
        else
            ended = !m_move || m_move->Update();
        if (!ended)
            break;
        // Set before the checks below, since CheckLineOfFire and LoseTarget put their own state
        // over it. When neither does, the next update chooses again.
        m_state = kNothing;
        // With the enemy in view a new attack period begins. Otherwise the failed walk is counted:
        // the first three lead to another choice and the fourth gives him up. A sighting, or a
        // fitting event, sets the count back to 0.
        if (!HasPerception() || EnemyInSight()) {
            ArmAttackTimer();
            CheckLineOfFire();
        } else if (++m_lostCount >= 4) {
            m_lostCount = 4;
            LoseTarget();
        }
        break;
    }
    case kReload:
        if (IsAnimationDoneOrNone())
            m_state = kNothing;
        break;
    case kCoverPoint: {
        // From cover he fires at where the enemy is, seen or not: an enemy unseen for a while is taken for lost,
        // or he would fire at him for ever.
        const bool unseen = HasPerception() && GetSimClock().time - m_lastSeenTime > kUnseenInCover;
        if (!m_cover || m_cover->Update() || unseen) {
            // A cover he could not walk to, or lost the enemy from, is not chosen again at once: the same search
            // would send him the same way into the same obstacle, or back to the same blind spot, for ever.
            if (const auto* cover = static_cast<const CCoverBehavior*>(m_cover.get());
                cover && (cover->IsUnreached() || unseen)) {
                m_failedCoverId = cover->GetCoverPointId();
                m_failedCoverTime = GetSimClock().time;
            }
            m_cover.reset();
            m_state = kNothing;
            // Called after the state was cleared, so that its kWander stands.
            if (unseen)
                LoseTarget();
        }
        break;
    }
    case kWander:
        // Sight of the enemy brings him back to choosing; a wander that ends without it ends the
        // whole battle.
        if (EnemyInSight())
            m_state = kNothing;
        else if (!m_wander || m_wander->Update())
            return true;
        break;
    case kSuffer:
        if (TryBlock())
            break;
        // The current clip's lookAt value serves as the speed of the turn towards the enemy, so
        // each clip decides how fast he follows.
        if (animation && animation->GetCurrentEntry())
            TurnToEnemy(animation->GetCurrentEntry()->lookAt);
        if (!m_suffer || m_suffer->Update()) {
            m_suffer.reset();
            m_state = kNothing;
        }
        break;
    case kParry:
        // The block clip also sets the turning speed, so he keeps facing the enemy while it plays.
        if (animation && animation->GetCurrentEntry())
            TurnToEnemy(animation->GetCurrentEntry()->lookAt);
        if (IsAnimationDone())
            m_state = kNothing;
        break;
    case kCriticalDamage:
        if (!m_critical || m_critical->Update())
            m_state = kNothing;
        break;
    default:
        break;
    }
    return false;
}

void CBattleBehavior::TurnToEnemy(float speed)
{
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot))
        animation->RotateToPoint(EnemyPosition(), speed);
}

// Plans a walk to an attack point using the last known position of the enemy, not his real one. On
// success it sets kMove and reserves for 4 seconds; on failure it changes neither the state nor
// the old walk, so callers can pick their own fallback.
bool CBattleBehavior::PlanAttackMove()
{
    if (!m_owner->GetAbility(kRpgSlot))
        return false;
    CWebAnalizerFilter_AttackPoint filter;
    std::unique_ptr<CMoveBehavior> move = PlanWebMove(
        m_owner, filter, m_lastKnown, BattleParamFloat(m_owner, kApfWebRange, 20.0f) * 100.0f, kAttackPointReservation);
    if (!move)
        return false;
    m_move = std::move(move);
    m_move->Start();
    // Does not stop the walk by itself: after this time RunState begins to ask SectorHit whether
    // he can attack from where he is.
    m_moveTimer.autoUpdate = true;
    m_moveTimer.SetTime(BattleParamFloat(m_owner, kMoveTime, 5.0f));
    m_state = kMove;
    return true;
}

// Casts a ray from his position to the enemy's against group 22. A clear line leads to kAim, a
// blocked one to a new attack walk. If no walk is found the state stays as the caller left it. The
// owner must have a person.
void CBattleBehavior::CheckLineOfFire()
{
    const Person* p = GetPerson();
    const vector3 from = p->position;
    const vector3 to = EnemyPosition();
    const float length = BattleDistance(from, to);
    bool blocked = false;
    // At zero distance there is no direction to cast along, and the line counts as clear.
    if (length > 0.0f) {
        const vector3 d = (to - from) * (1.0f / length);
        phys::RaycastHit hit;
        blocked = RayCastClosest(gfx::Vector3(from.x, from.y, from.z), gfx::Vector3(d.x, d.y, d.z), length, hit,
                      kFireLineGroups, phys::kAllShapes)
            != nullptr;
    }
    if (blocked)
        PlanAttackMove();
    else
        m_state = kAim;
}

// Needed for a soldier who entered the battle with his weapon already drawn, since he skips the
// kToBattle state where the sectors are otherwise loaded.
void CBattleBehavior::EnsureSectors()
{
    if (m_sectors)
        return;
    m_sectors = std::make_unique<SectorAI>();
    m_sectors->Load(m_owner);
}

// Sector facings are a quarter turn behind BattleHeading: for an enemy along +x the heading is
// pi/2 and the facing 0. The sectors must be loaded before the call.
void CBattleBehavior::PlaceSectorsTowardsEnemy(const vector3& origin)
{
    m_sectors->SetOrigin(origin);
    m_sectors->SetFacing(BattleHeading(origin, EnemyPosition()) - kBattlePi * 0.5f);
}

// Picks the attack clip whose sector holds the enemy. With no such sector he walks to a better
// point, and if there is none he plays a standing clip, which costs no ammunition.
void CBattleBehavior::StartFiring()
{
    EnsureSectors();
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        PlaceSectorsTowardsEnemy(GetPerson()->position);
        const vector3 target = EnemyPosition();
        CAnimationMappingEntry* entry = m_sectors->Choose(m_owner, target);
        if (entry) {
            auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
            if (const CVar* ammo = rpg ? rpg->GetParam(kAmmo) : nullptr)
                rpg->SetParamInt(kAmmo, ammo->intValue - 1);
            // Each new attack gives him one more try at blocking; TryBlock uses it up.
            m_blockTried = false;
        } else {
            if (PlanAttackMove())
                return;
            entry = SoldierAH::StayAnimation(m_owner);
        }
        animation->PlayEntry(entry, true);
    }
    PostSpeakerLine(m_owner, "AttackingEnemy");
    m_state = kFire;
}

// Returns true when RunState should leave firing and choose again. False means either that the
// clip goes on or that a helper here has already set the next state.
bool CBattleBehavior::FireStep()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return true;
    const CAnimationMappingEntry* entry = animation->GetCurrentEntry();
    if (!entry)
        return false;
    Person* p = GetPerson();
    animation->RotateToPoint(EnemyPosition(), entry->lookAt);
    // For clips that aim with the spine, the aim is the player's eyes if he has them, else the
    // middle of the enemy's box: with the position at height 10 and a box from 0 to 180 that is
    // height 100. An attack walk is then tried at once and, if found, replaces the firing.
    if (entry->spineLookAt && IsSpineBrainActive(m_owner)) {
        vector3 aim;
        const auto* eyes = m_enemyIsPlayer ? m_enemy->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot) : nullptr;
        if (eyes) {
            aim = eyes->GetEyePosition();
        } else if (const Person* e = EnemyPerson()) {
            aim = e->position + (e->boxMin + e->boxMax) * 0.5f;
        }
        AimSpineAt(m_owner, aim);
        p->targetPerson = -1;
        if (PlanAttackMove())
            return false;
    }
    // Names the person being shot at. The spine-aimed path above clears it to -1 before it leaves
    // for a walk.
    p->targetPerson = m_enemyPerson;
    if (!IsAnimationDone())
        return false;
    // The attack period is checked only between clips, so a running attack is always played to its
    // end.
    if (m_attackTimer.IsExpired())
        return true;
    // Still within the attack period: he checks the line for another attack, or looks for a new
    // point if the enemy is out of view. Failing that he wanders, without the lost-target line
    // that LoseTarget speaks.
    if (!HasPerception() || EnemyInSight())
        CheckLineOfFire();
    else if (!PlanAttackMove())
        StartWandering();
    return false;
}

// Decides whether a blow of the hero is blocked. Distance and both angles are tested first and
// cost nothing when they fail; only after them is the single try used up. On success it sets
// kParry and returns true.
bool CBattleBehavior::TryBlock()
{
    if (!MainHero_Controller.IsPlayingAction14_24_27())
        return false;
    const Person* p = GetPerson();
    const Person* e = EnemyPerson();
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!e || !animation || BattleDistance(p->position, e->position) > kBlockDistance)
        return false;
    float facing = 0.0f;
    animation->AngleToPoint(e->position, &facing);
    // He must look at the enemy to within 15 degrees.
    if (std::fabs(facing) > kBlockAngle)
        return false;
    float camera = 0.0f;
    // Measures how far the hero's yaw is from the direction towards this soldier, so blows aimed
    // elsewhere are not blocked.
    AngleDelta(HeroYaw, BattleHeading(e->position, p->position), &camera);
    if (std::fabs(camera) > kBlockAngle || m_blockTried)
        return false;
    // Spent before the dice are thrown: a lost throw also bars another try until StartFiring picks
    // a new attack.
    m_blockTried = true;
    const CVar* probability = BattleParam(m_owner, kBlockProb);
    // The remainder runs from 0 to 99, so a probability of 50 blocks on 0 to 49, 0 never blocks
    // and 100 blocks on every throw.
    if (GameRand() % 100 >= (probability ? probability->intValue : 50))
        return false;
    // An attack he has already reacted to cannot be blocked any more.
    if (uint32_t(HeroAttackCounter) <= m_lastMeleeSerial)
        return false;
    // Marks the attack as dealt with, so that its suffer event is turned away by TakeMeleeSerial.
    m_lastMeleeSerial = uint32_t(HeroAttackCounter);
    CAnimationMappingEntry* block = SoldierAH::BlockAnimation(m_owner);
    if (!block)
        return false;
    animation->PlayEntry(block, true);
    m_state = kParry;
    return true;
}

// Asks whether some sector reaches the enemy from where he now stands. The chosen clip is not
// played; the answer only ends a walk early.
bool CBattleBehavior::SectorHit()
{
    EnsureSectors();
    if (HasPerception() && !EnemyInSight())
        return false;
    PlaceSectorsTowardsEnemy(GetPerson()->position);
    const vector3 target = EnemyPosition();
    return m_sectors->Choose(m_owner, target) != nullptr;
}

// The search starts out from the last known position, so that must be up to date before the call.
void CBattleBehavior::StartWandering()
{
    m_wander.reset(CreateWanderBehavior(m_lastKnown));
    StartSubBehavior(m_wander.get(), m_owner);
    m_state = kWander;
}

void CBattleBehavior::LoseTarget()
{
    PostSpeakerLine(m_owner, "LostTarget");
    StartWandering();
}

// Finds the nearest free cover point within the radius from which an attack sector reaches the
// enemy, and fills m_coverQuery. The query is emptied first, so a failed search leaves no old
// cover behind. Nothing is reserved here; the constructor of CCoverBehavior does that.
bool CBattleBehavior::FindCoverPoint(float radius)
{
    m_coverQuery = TCoverQuery();
    m_coverQuery.owner = m_owner;
    m_coverQuery.enemy = m_enemy;
    const Person* p = GetPerson();
    std::vector<SpecAIObject*> covers;
    if (!p || !game.m_pAIObjects || !game.m_pAIObjects->GetAll(AIObjectType::CoverPoint, covers))
        return false;
    const vector3 target = EnemyPosition();
    SpecAIObject* winner = nullptr;
    float nearest = 0.0f;
    for (SpecAIObject* cover : covers) {
        const vector3 d = cover->GetPosition() - p->position;
        // Compares squares and so needs no root: a radius of 1200 is tested against 1440000.
        if (d.x * d.x + d.y * d.y + d.z * d.z > radius * radius || cover->IsBusy())
            continue;
        // Leaves out the point that last failed him until kFailedCoverPause has passed.
        if (cover->GetId() == m_failedCoverId && GetSimClock().time - m_failedCoverTime < kFailedCoverPause)
            continue;
        // The sectors depend on the kind of cover, which is its name. They are built for this test
        // only and freed with each pass of the loop.
        std::unique_ptr<SectorAI> sectors(SoldierAH::CreateHideAttackSectors(m_owner, cover->GetName()));
        if (!sectors)
            continue;
        sectors->SetOrigin(cover->GetPosition());
        sectors->SetFacing(GetCoverPointYaw(cover));
        if (!sectors->Choose(m_owner, target))
            continue;
        const float distance = BattleDistance(cover->GetPosition(), p->position);
        // The strict comparison keeps the first of two equally near points.
        if (!winner || distance < nearest) {
            winner = cover;
            nearest = distance;
        }
    }
    if (!winner)
        return false;
    m_coverQuery.position = winner->GetPosition();
    m_coverQuery.heading = GetCoverPointYaw(winner);
    m_coverQuery.cover = winner;
    m_coverQuery.kind = winner->GetName();
    return true;
}

// Tells whether a blow still deserves a reaction, and marks it as used. Blows from others than the
// player are not counted and pass. With 6 as the last serial and the counter at 7, the first event
// passes and a second one of the same attack is refused.
bool CBattleBehavior::TakeMeleeSerial(CEntity* sender)
{
    if (!sender || sender != PlayerEntityOf(m_owner))
        return true;
    if (uint32_t(HeroAttackCounter) <= m_lastMeleeSerial)
        return false;
    m_lastMeleeSerial = uint32_t(HeroAttackCounter);
    return true;
}

// Starts a hit reaction, or merges it into the one that is running. A hit without a sender is put
// down to the player.
void CBattleBehavior::StartSuffer(CEvent* event)
{
    CEntity* attacker = event->sender ? event->sender : PlayerEntityOf(m_owner);
    CBehavior* suffer = CreateAnimationSufferBehavior(attacker, static_cast<CSufferEvent*>(event));
    if (!suffer)
        return;
    suffer->SetOwner(m_owner);
    // Merge takes ownership of the new behaviour and deletes it, so it must not also be stored in
    // m_suffer.
    if (m_state == kSuffer && m_suffer) {
        m_suffer->Merge(suffer);
    } else {
        m_suffer.reset(suffer);
        m_suffer->Start();
    }
    m_state = kSuffer;
}

// Returns true when the event is used up. A running wander is asked first. During a knock-down
// sounds, sightings and hits are swallowed, and questions go to the knock-down behaviour.
bool CBattleBehavior::OnEvent(CEvent* event)
{
    if (!event || !m_owner)
        return false;
    if (m_state == kWander && m_wander && m_wander->OnEvent(event))
        return true;
    const bool critical = m_state == kCriticalDamage;
    switch (event->type) {
    case kSoundEvent:
    case kDangerousEvent: {
        if (critical)
            return true;
        // Noise from his own group tells him nothing about the enemy.
        if (event->sender && event->sender->GetGroup() == m_owner->GetGroup())
            return false;
        m_lostCount = 0;
        const auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
        const auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
        const Person* p = GetPerson();
        // Only a sound of the current enemy, while he is out of sight and within hearing, moves
        // the last known position. Any other foreign sound merely resets the count of failed
        // walks.
        if (event->sender == m_enemy && perception && rpg && p && !EnemyInSight()) {
            const auto* sound = static_cast<const TSoundDesc*>(event->GetData());
            if (CanHearEvent(
                    sound->position, sound->radius, p->position, perception->GetParams(rpg->GetWeaponGroup()).hear))
                m_lastKnown = sound->position;
        }
        return true;
    }
    case kEnemySpotedEvent: {
        if (critical)
            return true;
        // Only reports from his own group are believed.
        if (event->sender && event->sender->GetGroup() != m_owner->GetGroup())
            return false;
        m_lostCount = 0;
        // While he wanders, a report sends him to an attack point only when the spot timer has run
        // out, so he does not follow every single one.
        if (m_state == kWander && m_spotTimer.IsExpired()) {
            m_lastKnown = EnemyPosition();
            PlanAttackMove();
            return true;
        }
        const auto* spotted = static_cast<const TEnemySpotedDesc*>(event->GetData());
        if (HasPerception() && m_enemy && spotted->enemy == m_enemy && !EnemyInSight())
            m_lastKnown = EnemyPosition();
        return true;
    }
    case kSufferEvent: {
        if (critical)
            return true;
        const bool animated = m_owner->GetAbility(kAnimationSlot) != nullptr;
        bool start = false;
        // Reaction 3 starts in every case. The others need an animation ability and an attack not
        // yet reacted to; 2 and 5 must also not fall under the clip's "sfreeze" marker. The
        // ability is tested first, because the later conditions use it and would otherwise mark
        // the attack as used.
        switch (static_cast<const TSufferDesc*>(event->GetData())->react) {
        case 3:
            start = true;
            break;
        case 4:
            start = animated && TakeMeleeSerial(event->sender);
            break;
        case 2:
        case 5:
            start = animated && TakeMeleeSerial(event->sender)
                && !m_owner->GetAbility<CAnimationAb>(kAnimationSlot)->IsMarkerActive("sfreeze", 0.0f);
            break;
        default:
            break;
        }
        if (start)
            StartSuffer(event);
        // Not used up even when a reaction starts, so other receivers still get the hit.
        return false;
    }
    case kQuestionEvent: {
        if (critical)
            return m_critical && m_critical->OnEvent(event);
        auto* question = static_cast<TQuestionDesc*>(event->GetData());
        // Question 3 asks whether he plays the knock-down himself, and its argument is the damage.
        // The answer 1 is given only once the behaviour is running.
        if (question->question != 3 || !question->argument)
            return false;
        CBehavior* knockDown = CreateCriticalDamageBehavior(*static_cast<const TDamageDesc*>(question->argument));
        if (!knockDown)
            return false; // nothing to play: the asker goes its own way
        m_critical.reset(knockDown);
        StartSubBehavior(m_critical.get(), m_owner);
        m_state = kCriticalDamage;
        question->answer = 1;
        return true;
    }
    default:
        return false;
    }
}

void CBattleBehavior::DebugDraw()
{
    // Indexed directly by the state, so the order must follow the state values from kNothing to
    // kCriticalDamage; a new state needs its label in the same place.
    static const char* const kLabels[]
        = { "Battle : NOTHING", "Battle : FIRE", "Battle", "Battle : TOBT", "Battle : MOVE", "Battle : RELOAD",
              "Battle : COVER_POINT", "Battle : WANDER", "Battle : SUFFER", "Battle", "Battle" };
    if (m_state >= kNothing && m_state <= kCriticalDamage)
        DrawBehaviorLabel(this, kLabels[m_state]);
}

// Finds the enemy again by slot and player flag and passes the new owner to every sub-behaviour,
// since each holds pointers of its own. The last-seen time restarts, so the time before the change
// does not count as time unseen.
void CBattleBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    m_lastSeenTime = GetSimClock().time;
    m_enemy = FindEntityAgain(owner, m_enemyPerson, m_enemyIsPlayer);
    for (CBehavior* sub : { m_toStay.get(), static_cast<CBehavior*>(m_move.get()), m_cover.get(), m_wander.get(),
             m_suffer.get(), m_critical.get() })
        if (sub)
            sub->Relink(owner);
}

CCoverBehavior::CCoverBehavior()
    : CBehavior(kCoverBehaviorType, "CCoverBehavior")
{ }

// Reserves the cover point for as long as this behaviour lives. Its id, place, heading and kind
// are stored as well, so the later states do not need the object itself.
CCoverBehavior::CCoverBehavior(CEntity* enemy, const CBattleBehavior::TCoverQuery& query)
    : CCoverBehavior()
{
    TakeEnemy(enemy);
    m_coverPoint = query.cover;
    if (m_coverPoint) {
        m_coverPointId = m_coverPoint->GetId();
        m_coverPosition = m_coverPoint->GetPosition();
        m_coverHeading = GetCoverPointYaw(m_coverPoint);
        m_coverKind = m_coverPoint->GetName();
        m_coverPoint->SetBusy(true);
    }
}

CCoverBehavior::~CCoverBehavior()
{
    // The level's objects may already be gone: only a cover point the manager still holds is freed.
    if (m_coverPoint && game.m_pAIObjects && game.m_pAIObjects->FindById(m_coverPointId) == m_coverPoint)
        m_coverPoint->SetBusy(false);
}

void CCoverBehavior::TakeEnemy(CEntity* enemy)
{
    m_enemy = enemy;
    m_enemyPerson = enemy ? enemy->GetPersonSlot() : -1;
    m_enemyIsPlayer = enemy && PlayerEntityOf(enemy) == enemy;
}

// Besides building the sectors at the cover point, it has the found-corpse brain removed, if there
// is one. The sectors may stay null; StartAttack then takes the way out of cover.
void CCoverBehavior::Start()
{
    if (auto* brains = m_owner->GetAbility<CBrainAb>(kBrainSlot))
        if (CBrain* corpses = brains->FindBrain(kFoundCorpseBrainType))
            corpses->MarkForRemoval();
    m_sectors.reset(SoldierAH::CreateHideAttackSectors(m_owner, m_coverKind));
    if (m_sectors) {
        m_sectors->SetOrigin(m_coverPosition);
        m_sectors->SetFacing(m_coverHeading);
    }
    m_state = kNothing;
}

// Attacks from cover if a sector reaches the enemy, else plays the clip for leaving it. Returns
// false when there is no such clip either, and Update then ends the behaviour.
bool CCoverBehavior::StartAttack()
{
    if (!m_sectors)
        Start();
    const Person* e = m_enemy->GetPerson();
    CAnimationMappingEntry* entry = m_sectors && e ? m_sectors->Choose(m_owner, e->position) : nullptr;
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!entry) {
        CAnimationMappingEntry* out = SoldierAH::HideOutAnimation(m_owner, m_coverKind);
        if (!out || !animation) {
            m_state = kNothing;
            return false;
        }
        animation->PlayEntry(out, true);
        m_state = kHideOut;
        return true;
    }
    if (animation) {
        // 4.712389 is three quarters of a turn, so a heading of 0 gives -270 degrees, the same as
        // a quarter turn forward. Direction and position are both set exactly, because the walk
        // may have stopped up to kReachDistance away and the clip is meant to start at the point
        // itself.
        animation->SetDirection(m_coverHeading - 4.712389f);
        if (auto* mover = m_owner->GetAbility<CMoverAb>(kMoverSlot))
            mover->SetPosition(m_coverPosition);
        animation->PlayEntry(entry, true);
    }
    m_state = kAttack;
    return true;
}

// Without a clip for entering he counts as being in cover at once and attacks in the same update.
void CCoverBehavior::HideIn()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    CAnimationMappingEntry* entry = SoldierAH::HideInAnimation(m_owner, m_coverKind);
    if (entry && animation) {
        animation->PlayEntry(entry, true);
        m_state = kHideIn;
        return;
    }
    m_inCover = true;
    StartAttack();
}

// Walks to the point, enters cover and then attacks again and again, choosing a sector anew after
// each clip. It ends when no sector reaches the enemy and the leaving clip is done, when the point
// was not reached, or when the enemy is dead or gone.
bool CCoverBehavior::Update()
{
    const Person* p = GetPerson();
    if (!p || !m_enemy)
        return true;
    TakeEnemy(m_enemy);
    const Person* e = m_enemy->GetPerson();
    if (!e || e->isDead)
        return true;
    if (m_state == kNothing) {
        if (m_inCover) {
            if (!StartAttack())
                return true;
        } else {
            m_move = std::make_unique<CMoveBehavior>(m_coverPosition);
            m_move->SetTolerance(kMoveTolerance);
            StartSubBehavior(m_move.get(), m_owner);
            m_state = kMove;
        }
    }
    switch (m_state) {
    case kMove:
        if (!m_move || m_move->Update()) {
            // The walk also ends when it gives up, so the distance decides whether he arrived. The
            // unreached mark makes the battle behaviour avoid this point for a while.
            if (BattleDistance(p->position, m_coverPosition) > kReachDistance) {
                m_unreached = true;
                return true;
            }
            HideIn();
        }
        break;
    case kAttack:
        if (IsAnimationDone())
            m_state = kNothing;
        break;
    case kHideIn:
        if (IsAnimationDone()) {
            m_inCover = true;
            m_state = kNothing;
        }
        break;
    case kHideOut:
        if (IsAnimationDone()) {
            m_inCover = false;
            m_state = kNothing;
            return true;
        }
        break;
    default:
        break;
    }
    if (EntityDebug && m_sectors)
        m_sectors->DebugDraw();
    return false;
}

// The cover point is looked up by id and must still be of the cover type. If it is not, pointer
// and id are cleared, so the destructor frees nothing that belongs to someone else.
void CCoverBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    m_enemy = FindEntityAgain(owner, m_enemyPerson, m_enemyIsPlayer);
    SpecAIObject* object = game.m_pAIObjects ? game.m_pAIObjects->FindById(m_coverPointId) : nullptr;
    if (object && object->GetType() == AIObjectType::CoverPoint) {
        m_coverPoint = object;
    } else {
        m_coverPoint = nullptr;
        m_coverPointId = -1;
    }
    if (m_move)
        m_move->Relink(owner);
}

CBehavior* CreateBattleBehavior(CEntity* enemy)
{
    return new CBattleBehavior(enemy);
}

CBehavior* CreateBattleFromDescription(XmlNode*)
{
    return new CBattleBehavior();
}

// The type is compared before the cast, which is unchecked; behaviours of another type, and null,
// give false.
bool IsBattleBehaviorFiring(const CBehavior* behavior)
{
    return behavior && behavior->GetType() == kBattleBehaviorType
        && static_cast<const CBattleBehavior*>(behavior)->GetState() == CBattleBehavior::kFire;
}

// Changes the armed flag and the weapon group together, so the two do not disagree. The perception
// target is dropped in both directions.
void SetBattleState(CEntity* entity, bool battle)
{
    if (!entity)
        return;
    if (auto* rpg = entity->GetAbility<CRpgAb>(kRpgSlot)) {
        rpg->SetArmed(battle);
        rpg->SetWeaponGroup(battle ? "avtomat" : "nowpn");
    }
    if (auto* perception = entity->GetAbility<CPerceptionAb>(kPerceptionSlot))
        perception->SetTarget(nullptr);
}

// Gives -1 for null or for a behaviour of another type, so the result can be compared with state
// values without a test of its own.
int BattleBehaviorState(const CBehavior* battle)
{
    return battle && battle->GetType() == kBattleBehaviorType ? static_cast<const CBattleBehavior*>(battle)->GetState()
                                                              : -1;
}

// Does nothing for null or for a behaviour of another type. A null enemy is accepted and makes the
// next Update end the battle.
void SetBattleBehaviorEnemy(CBehavior* battle, CEntity* enemy)
{
    if (battle && battle->GetType() == kBattleBehaviorType)
        static_cast<CBattleBehavior*>(battle)->SetEnemy(enemy);
}
