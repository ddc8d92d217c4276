// The hovering robot: gaze sweeps towards what is near, spline flights to wander points around its home.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/flyer_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "PhysX/RayCast.h"
#include "core/game_rand.h"
#include "core/spline_path.h"
#include "persons/person.h"
#include "world/waypoints.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int kBotNoGravity = 12;
// A bit mask with one bit per group: (1 << 0) | (1 << 1) = 3.
constexpr uint32_t kBotGroundGroups = 3; // collision groups 0 and 1
constexpr uint32_t kBotAllShapes = 3;
constexpr float kBotGroundProbe = 1000.0f;
constexpr float kBotAboveGround = 20.0f;
constexpr float kBotLookTurnSpeed = 400.0f; // degrees per second
constexpr float kBotTargetTurnSpeed = 60.0f;
constexpr float kBotFlyTurnSpeed = 200.0f;
// Key values of every spline the bot builds: no rotation, tension 0.01, continuity 0, bias 0.1, distances
// 0, 1, 2 ...
constexpr float kBotKeyTension = 0.01f, kBotKeyContinuity = 0.0f, kBotKeyBias = 0.1f;

void AddBotKey(SplinePath& spline, const vector3& at)
{
    spline.AddKey(at.x, at.y, at.z, nullptr, 0.0f, 0.0f, kBotKeyTension, kBotKeyContinuity, kBotKeyBias, 0.0f);
}

// The point at `radius` from the centre in the direction the rotation by `angle` about the vertical axis
// gives (1, 0, 0): (cos, 0, -sin).
vector3 BotPointAtAngle(const vector3& centre, float angle, float radius)
{
    // For example, with radius 100 the angle 0 gives (100, 0, 0) from the centre and a quarter
    // turn gives (0, 0, -100). The height stays that of the centre.
    return centre + vector3(radius * std::cos(angle), 0.0f, -radius * std::sin(angle));
}

// The default behaviour is consulted when none is current, so a bot that has not begun its
// behaviour yet is still recognised. FindTarget uses this to leave out other bots and the bot
// itself.
bool IsHoverBotEntity(const CEntity& entity)
{
    const auto* holder = entity.GetAbility<CBehaviorAb>(kBehaviorSlot);
    if (!holder)
        return false;
    const CBehavior* behavior = holder->GetCurrent() ? holder->GetCurrent() : holder->GetDefault();
    return behavior && behavior->GetType() == kHoverBotBehaviorType;
}

} // namespace

CBehavior* CreateHoverBotFromDescription(XmlNode*)
{
    return new CHoverBotBehavior();
}

CHoverBotBehavior::CHoverBotBehavior()
    : CBehavior(kHoverBotBehaviorType, "CHoverBotBehavior")
{
    m_lookTimer.autoUpdate = true;
}

CHoverBotBehavior::~CHoverBotBehavior() = default;

// The position at this moment becomes the home that later wander searches are centred on.
void CHoverBotBehavior::Start()
{
    m_state = kStart;
    PlayBehaviorEntry(m_owner, SoldierAH::StayAnimation(m_owner));
    m_lookTimer.autoUpdate = true;
    if (const Person* p = GetPerson())
        m_home = p->position;
}

// Going through Start makes the new owner's position the home and begins again with a look around.
void CHoverBotBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    Start();
}

void CHoverBotBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Stay");
}

// Alternates between looking around and flying, and returns false throughout, so the behaviour
// does not end by itself. kStart turns into kLook before the switch, so the first gaze step
// happens in the same update.
bool CHoverBotBehavior::Update()
{
    if (!GetPerson())
        return false;
    // Written on every update, so a different value set elsewhere lasts no longer than until the
    // next one.
    if (auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot))
        rpg->SetParamText(kBotNoGravity, "1");
    // Has no effect until ChooseWanderPoint has made a path.
    if (!m_pathSpline)
        BuildPathSpline();
    if (m_state == kStart)
        StartLookAround();
    switch (m_state) {
    case kLook:
        if (LookStep()) {
            // While the player is near, the bot keeps starting new gazes instead of flying off.
            if (IsPlayerNear())
                StartLookAround();
            else
                ChooseWanderPoint();
        }
        break;
    case kFly:
        // True means the flight is over for whatever reason: arrival, being stuck, a near player
        // or nothing to fly with.
        if (FlyStep())
            StartLookAround();
        break;
    default:
        break;
    }
    return false;
}

// Prepares a gaze sweep from the current heading to the target. Without a target the point
// straight ahead is used, the angle comes out as zero and all three keys coincide, so the bot
// looks forward until the timer ends.
void CHoverBotBehavior::StartLookAround()
{
    const Person* p = GetPerson();
    const float heading = p->yaw; // the rotation angle whose (1, 0, 0) points ahead
    vector3 target;
    if (!FindTarget(target))
        target = BotPointAtAngle(p->position, heading, kLookRadius);
    m_lookTimer.expired = false;
    // A random duration between 3 and 7.
    m_lookTimer.duration = 3.0f + 4.0f * float(GameRand()) / float(kGameRandMax);
    m_lookTimer.start = GetSimClock().time;
    // atan2(x, z) measures from the z axis, while a heading of 0 points along x, hence the added
    // quarter turn. At heading 0, a target along +x gives pi/2 - pi/2 = 0, and one along -z gives
    // pi - pi/2 = pi/2, the angle at which BotPointAtAngle points along -z.
    float angle = 0.0f;
    AngleDelta(heading + std::numbers::pi_v<float> * 0.5f,
        std::atan2(target.x - p->position.x, target.z - p->position.z), &angle);
    // Past the target by half the angle again, then back onto it.
    m_lookSpline = std::make_unique<SplinePath>();
    // For a target 60 degrees away the keys lie at 0, 90 and 60 degrees from the heading.
    AddBotKey(*m_lookSpline, BotPointAtAngle(p->position, heading, kLookRadius));
    AddBotKey(*m_lookSpline, BotPointAtAngle(p->position, heading + 1.5f * angle, kLookRadius));
    AddBotKey(*m_lookSpline, BotPointAtAngle(p->position, heading + angle, kLookRadius));
    m_lookSpline->ComputeTangents();
    m_lookParameter = 0.0f;
    m_state = kLook;
}

// First follows the sweep spline, then keeps turning slowly to m_target for the time that remains.
// The timer decides the end, even if the sweep is not finished; without an animation ability the
// look ends at once.
bool CHoverBotBehavior::LookStep()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return true;
    if (m_lookSpline) {
        const vector3 point = m_lookSpline->Evaluate(m_lookParameter, nullptr, nullptr, nullptr);
        // The point was evaluated beforehand, so this update can still turn to it after the spline
        // is dropped.
        if (m_lookSpline->LastDistance() < m_lookParameter)
            m_lookSpline.reset();
        animation->RotateToPoint(point, kBotLookTurnSpeed);
        m_lookParameter += kSweepRate * GetSimClock().frameStep;
    } else if (m_target && m_target->GetPerson()) {
        animation->RotateToPoint(m_target->GetPerson()->position, kBotTargetTurnSpeed);
    }
    return m_lookTimer.IsExpired();
}

// A missing manager, player or person counts as not near. A distance of exactly kPlayerNear is
// near.
bool CHoverBotBehavior::IsPlayerNear() const
{
    const CEntityManager* manager = m_owner->GetManager();
    const CEntity* player = manager ? manager->GetPlayer() : nullptr;
    const Person* them = player ? player->GetPerson() : nullptr;
    const Person* me = m_owner->GetPerson();
    return them && me && them->position.distance(me->position) <= kPlayerNear;
}

// Besides filling out, this sets m_target, and clears it if nobody is in range. Without a
// perception ability it returns before touching m_target. On failure out is left unchanged.
bool CHoverBotBehavior::FindTarget(vector3& out)
{
    if (!m_owner->GetAbility(kPerceptionSlot))
        return false;
    const Person* me = GetPerson();
    const CEntityManager* manager = m_owner->GetManager();
    CEntity* found = nullptr;
    for (int n = 0; manager && me && n < manager->GetActiveCount(); ++n) {
        CEntity* entity = manager->GetActiveEntity(n);
        const Person* them = entity ? entity->GetPerson() : nullptr;
        if (them && them->position.distance(me->position) <= kTargetRange && !IsHoverBotEntity(*entity))
            found = entity; // the last one in the list wins
    }
    m_target = found;
    if (!found)
        return false;
    out = found->GetPerson()->position;
    return true;
}

// Finds a way point near home, builds the flight curve to it and enters kFly. The state changes
// last, when path, parameter and stuck timer are all ready for FlyStep.
void CHoverBotBehavior::ChooseWanderPoint()
{
    m_target = nullptr;
    if (!m_owner->GetAbility(kRpgSlot))
        return; // the expired look timer brings it back here on the next update
    const Person* p = GetPerson();
    vector3 start = p->position;
    phys::RaycastHit hit;
    // The search starts just above the ground beneath the bot, or from the bot itself if the ray
    // hits nothing. Hits come in metres: a height of 1.5 becomes 1.5 * 100 + 20 = 170.
    if (RayCastClosest(start, gfx::Vector3(0.0f, -1.0f, 0.0f), kBotGroundProbe, hit, kBotGroundGroups, kBotAllShapes))
        start = vector3(
            hit.worldImpact.x * 100.0f, hit.worldImpact.y * 100.0f + kBotAboveGround, hit.worldImpact.z * 100.0f);
    CWebAnalizerFilter_WanderPoint filter;
    filter.SetOwner(m_owner);
    filter.SetPoint(m_home);
    CWebAnalizer analizer;
    analizer.SetOwnerGroup(m_owner);
    analizer.SetFilter(&filter);
    analizer.Search(start, kWanderRange);
    const CWebAnalizer::TNode* chosen = filter.GetResultNode();
    if (filter.GetResultIndex() == -1 || !chosen) {
        StartLookAround();
        return;
    }
    BusyWayPoint(uint32_t(chosen->wayPoint), kReservation);
    if (!m_path)
        m_path = std::make_unique<CPathTraking>();
    m_path->SetOwner(m_owner);
    m_path->SetFromSearch(&analizer, filter.GetResultIndex(), false);
    m_path->SetStart(start);
    BuildPathSpline();
    // The curve is flown backwards, because its last key is the bot's position. With four points
    // the keys lie at distances 0 to 3, so the parameter starts at 3 and counts down to the goal
    // at 0.
    m_pathParameter = m_pathSpline ? m_pathSpline->LastDistance() : 0.0f;
    m_lastPosition = p->position;
    m_stuckTimer.Start();
    m_stuckTimer.repeat = true;
    m_stuckTimer.autoUpdate = true;
    m_stuckTimer.SetTime(kStuckPeriod);
    m_state = kFly;
}

// The heights are drawn anew on each call: 30 plus 0 to 99, so every lifted point rises by 30 to
// 129. Rebuilding the spline for the same path therefore gives a different curve.
void CHoverBotBehavior::BuildPathSpline()
{
    if (!m_path)
        return;
    const Person* p = GetPerson();
    m_pathSpline = std::make_unique<SplinePath>();
    const std::vector<vector3>& points = m_path->GetPoints();
    for (size_t i = 0; i < points.size(); ++i) {
        // Each point lifted by its own random height; the curve ends (its last key) where the bot is.
        const vector3 lifted = points[i] + vector3(0.0f, 30.0f + float(GameRand() % 100), 0.0f);
        AddBotKey(*m_pathSpline, i + 1 == points.size() && p ? p->position : lifted);
    }
    m_pathSpline->ComputeTangents();
}

// Moves the bot one step along the curve and returns true when the flight should stop. The look
// around that follows leads to a new wander point once the player is not near.
bool CHoverBotBehavior::FlyStep()
{
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation || IsPlayerNear())
        return true;
    const Person* p = GetPerson();
    // Checked once per kStuckPeriod: a bot that has moved less than kStuckDistance horizontally
    // since the last check gives up the flight.
    if (m_stuckTimer.IsExpired()) {
        if (m_lastPosition.distanceXZ(p->position) < kStuckDistance)
            return true;
        m_lastPosition = p->position;
    }
    // A curve of fewer than two keys has no points to follow: its evaluation would send the bot to the
    // world's origin.
    if (!m_pathSpline || m_pathSpline->KeyCount() < 2 || m_pathSpline->FirstDistance() > m_pathParameter)
        return true;
    const float dt = GetSimClock().frameStep;
    const vector3 point = m_pathSpline->Evaluate(m_pathParameter, nullptr, nullptr, nullptr);
    vector3 d = point - p->position;
    const float length = std::sqrt(d.dot(d));
    // The parameter moves on only when the bot is close to the current curve point, so the curve
    // waits for a bot that lags behind.
    if (length < kKeyReached)
        m_pathParameter -= dt;
    // The step is limited to the flying speed but not stretched to it, so a near point is not
    // overshot. A zero distance also skips the scaling.
    if (length > kFlySpeed * dt)
        d.setLength(kFlySpeed * dt);
    animation->AddMotionDelta(d);
    // With a target the bot flies on while facing it. A target that has left kTargetRange or lost
    // its person is dropped, and the next update looks for another.
    if (m_target) {
        const Person* them = m_target->GetPerson();
        if (them) {
            animation->RotateToPoint(them->position, kBotFlyTurnSpeed);
            if (them->position.distance(p->position) > kTargetRange)
                m_target = nullptr;
        } else {
            m_target = nullptr;
        }
        return false;
    }
    vector3 ignored;
    // Called for its effect on m_target; the position is not needed. A target found here is faced
    // from the next update on.
    FindTarget(ignored);
    // Smaller parameters lie ahead, so the bot faces a point slightly further along its way. Near
    // the first key there is none left, and it keeps its direction.
    if (m_pathParameter - dt > m_pathSpline->FirstDistance())
        animation->RotateToPoint(
            m_pathSpline->Evaluate(m_pathParameter - dt, nullptr, nullptr, nullptr), kBotFlyTurnSpeed);
    return false;
}
