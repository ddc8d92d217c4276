/*
 * Turns a movement goal into a yaw, a walk or run clip and a chain of route points. PersonGoTo
 * chooses between the direct way and a first waypoint. UpdatePersonArrival then watches the
 * distance to the current route point and, once it is close, takes the next leg through
 * AdvancePersonRoute, starts a pending goal or stops the person. The legs share the route fields
 * of the person record, and the next-hop table picks each following waypoint. Positions are
 * changed here only by MovePersonsOnNak, which carries persons along with the ground they stand
 * on.
 */
#include "persons/person_movement.h"

#include "Entity/Misc/person_moves.h"
#include "core/math_helpers.h"
#include "persons/anim_channels.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/nak_motion.h"
#include "world/terrain.h"
#include "world/waypoints.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// Clips of a person's bank used here.
constexpr int kClipTurnLeft = 33, kClipTurnRight = 34, kClipLayerStart = 98;
// Like the other clip numbers these are offsets from the person's animBank. PersonGoTo ignores a
// new goal while one of these three plays.
constexpr int kClipBlockA = 25, kClipBlockB = 58, kClipBlockC = 59;
constexpr float kArrivalDistance = 50.0f;
constexpr float kWaypointReachSq = 250000.0f; // 500 squared
constexpr int kMaxCandidates = 8;

float DistanceSq(const vector3& a, const vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

vector3 WaypointPosition(const Waypoint& w)
{
    return vector3(w.position[0], w.position[1], w.position[2]);
}

// The flat (y = 0) unit direction from one point to another; zero for no horizontal distance.
vector3 FlatDirection(const vector3& from, const vector3& to)
{
    vector3 d(to.x - from.x, 0.0f, to.z - from.z);
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    if (length <= 0.0f)
        return vector3(0.0f, 0.0f, 0.0f);
    return vector3(d.x / length, 0.0f, d.z / length);
}

// Brings the yaw into [-2 pi, 0] and the target within half a turn of it; the target is the turn's end yaw.
float SetUpTurn(Person& p, float target)
{
    // Only one full turn is corrected, so the yaw may be at most one turn outside the range on
    // entry.
    if (p.yaw < -kTwoPi)
        p.yaw += kTwoPi;
    else if (p.yaw > 0.0f)
        p.yaw -= kTwoPi;
    // With yaw -0.1 and target -6.2 the gap is 6.1, so the target becomes about 0.08 and the turn
    // is short. The shifted target can lie outside [-2 pi, 0]; the next call brings a yaw taken
    // from it back.
    if (std::fabs(p.yaw - target) > kPi)
        target += std::fabs(target) > std::fabs(p.yaw) ? kTwoPi : -kTwoPi;
    p.turnEndYaw = target;
    return target;
}

// Heads the person for its route point: the yaw snaps unless the point is within 10 on both axes.
void HeadForRoutePoint(Person& p, bool keepNearYaw)
{
    const float dx = p.routePoint.x - p.position.x, dz = p.routePoint.z - p.position.z;
    const vector3 direction = FlatDirection(p.position, p.routePoint);
    // Without keepNearYaw the yaw snaps at any distance, as AdvancePersonRoute asks for. The
    // facing direction is updated in both cases.
    if (!keepNearYaw || std::fabs(dx) >= 10.0f || std::fabs(dz) >= 10.0f)
        p.yaw = SetUpTurn(p, DirectionToYaw(direction));
    p.facingDirection = direction;
}

void StopPerson(Person& p, int index)
{
    p.facingDirection = vector3(0.0f, 0.0f, 0.0f);
    PersonAnimToIdle(index);
}

bool IsBlockedToward(const Person& p, const vector3& point, int index)
{
    const vector3 direction = FlatDirection(p.position, point);
    // The direction is flat but the length includes height: a point 300 away and 400 higher is
    // tested over 500.
    return PersIsMoveBlocked(direction, std::sqrt(DistanceSq(p.position, point)), index, -1, 1);
}

// The nearest enabled waypoint within 500 of the point; -1 when none.
int NearestWaypoint(const vector3& point)
{
    int best = -1;
    float bestSq = kWaypointReachSq;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        if (!Waypoints[i].enabled)
            continue;
        const float d = DistanceSq(point, WaypointPosition(Waypoints[i]));
        // The strict comparison leaves out a waypoint at exactly 500 and keeps the lower index on
        // a tie.
        if (d < bestSq) {
            bestSq = d;
            best = int(i);
        }
    }
    return best;
}

// The waypoints to try first on the way toward the target, nearest first.
std::vector<int> RouteCandidates(const Person& p, const vector3& target, int routeMode)
{
    const vector3 toTarget = FlatDirection(p.position, target);
    std::vector<int> taken;
    float lastSq = kWaypointReachSq;
    auto sideOf = [&](const Waypoint& w) {
        const vector3 toWaypoint = FlatDirection(p.position, WaypointPosition(w));
        return toTarget.x * toWaypoint.x + toTarget.z * toWaypoint.z;
    };
    for (size_t i = 0; i < Waypoints.size() && taken.size() < kMaxCandidates; ++i) {
        const Waypoint& w = Waypoints[i];
        const float d = DistanceSq(p.position, WaypointPosition(w));
        // Each waypoint taken lowers the limit for the next, so the list runs from far to near in
        // array order. Distances 400, 450, 300, 200, all on the wanted side, give 400, 300, 200.
        if (!w.enabled || d >= lastSq)
            continue;
        const float side = sideOf(w);
        // The sign of the dot product tells ahead from behind: modes up to 1 want waypoints ahead
        // or square to the way, mode 2 those behind, and higher modes take both.
        const bool wanted = routeMode <= 1 ? side >= 0.0f : routeMode == 2 ? side < 0.0f : true;
        if (wanted) {
            taken.push_back(int(i));
            lastSq = d;
        }
    }
    if (!taken.empty()) {
        for (size_t i = 0; i < Waypoints.size() && taken.size() < kMaxCandidates; ++i) {
            const Waypoint& w = Waypoints[i];
            const float d = DistanceSq(p.position, WaypointPosition(w));
            // Adds waypoints behind the person that are nearer than the last one taken. The strict
            // limit keeps out those already in the list.
            if (w.enabled && d < lastSq && sideOf(w) < 0.0f) {
                taken.push_back(int(i));
                lastSq = d;
            }
        }
        // The last entry is the nearest, so it is copied to the front to be tried first: 400, 300,
        // 200 becomes 200, 300, 200.
        taken.front() = taken.back();
        return taken;
    }
    const int nearest = NearestWaypoint(p.position);
    // With nothing on the wanted side the nearest waypoint of either side is used, and index 0
    // when none is in reach. PersonGoTo still tests the way to it.
    return { nearest >= 0 ? nearest : 0 };
}

// The link slot of `from` toward `to` in the next-hop table; 0xff when unknown.
int NextHopSlot(int from, int to)
{
    const size_t count = Waypoints.size();
    if (from < 0 || to < 0 || size_t(from) >= count || size_t(to) >= count || NextHopMatrix.size() < count * count)
        return 0xff;
    // One row per starting waypoint: with 10 waypoints, from 2 to 7 reads entry 27. The value is
    // an index into the links of `from`, not a waypoint.
    return NextHopMatrix[size_t(from) * count + size_t(to)];
}

// Sets the clip of the way: true when the person moves on.
void StartMoveClip(Person& p, int index, bool run, uint8_t keepLayer)
{
    const int bank = int(p.animBank);
    const bool wantsRun = run && !p.noRun;
    const int clip = bank + (wantsRun ? kClipRun : kClipWalk);
    const int current = p.channels[kChannelA].anim;
    // Clips from offset 98 up count as layered, and the way's clip then goes on channel B alone.
    // keepLayer sends it through SetPersonAnim instead, except during a throw.
    const bool fullBody = current < bank + kClipLayerStart || (keepLayer && current != bank + kClipThrow);
    const bool set = fullBody ? SetPersonAnim(index, clip, 0, 0.1f, 2, 0, 0)
                              : SetPersonLayerAnim(index, &p.channels[kChannelB], clip, 0, 0.0f, 0, 0);
    if (set) {
        p.moveState = wantsRun ? 2 : 1;
        return;
    }
    // When the wanted clip is not set, the other gait is tried and moveState follows the clip that
    // was set. If both fail, moveState keeps its old value.
    const int other = bank + (wantsRun ? kClipWalk : kClipRun);
    if (SetPersonAnim(index, other, 0, 0.1f, 2, 0, 0))
        p.moveState = wantsRun ? 1 : 2;
}

} // namespace

// Yaw runs against the angle from +x toward +z and ends in [-2 pi, 0): (1, 0, 1) gives -pi/4, and
// (1, 0, -1) gives pi/4, wrapped to -7 pi/4. Straight along +x, and for a zero vector, the result
// is -2 pi rather than 0.
float DirectionToYaw(const gfx::Vector3& direction)
{
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    const float nx = length > 0.0f ? direction.x / length : 0.0f;
    const float nz = length > 0.0f ? direction.z / length : 0.0f;
    float angle;
    // Handled apart because the division below needs a non-zero x.
    if (std::fabs(nx) <= 0.00001f) {
        if (std::fabs(nz) <= 0.00001f)
            angle = 0.0f;
        else
            angle = nz < 0.0f ? 3.0f * kPi / 2.0f : kPi / 2.0f;
    } else {
        // atan covers only the half plane with positive x, so half a turn is taken off for
        // negative x.
        angle = std::atan(nz / nx);
        if (nx < 0.0f)
            angle -= kPi;
    }
    float yaw = -angle;
    if (yaw < -kTwoPi)
        yaw += kTwoPi;
    if (yaw >= 0.0f)
        yaw -= kTwoPi;
    return yaw;
}

// Wraps once, so the input must lie in [-3 pi, 3 pi) for a result in [-pi, pi): 4.0 becomes about
// -2.28.
float WrapAnglePi(float angle)
{
    if (angle < -kPi)
        angle += kTwoPi;
    if (angle >= kPi)
        angle -= kTwoPi;
    return angle;
}

// Guards FacePersonTo and TurnPersonTo only; HeadForRoutePoint sets the yaw without asking.
static bool TurnForbidden(const Person& p)
{
    return p.isDead || p.relationClass == 43 || p.relationClass == 44;
}

void FacePersonTo(const vector3& from, const vector3& to, int index)
{
    Person* p = GetPerson(index);
    if (!p || TurnForbidden(*p))
        return;
    p->yaw = DirectionToYaw(to - from);
}

bool TurnPersonTo(const vector3& from, const vector3& to, vector3* outDirection, int index)
{
    Person* p = GetPerson(index);
    if (!p || TurnForbidden(*p))
        return false;
    float target = DirectionToYaw(to - from);
    if (outDirection)
        *outDirection = FlatDirection(from, to);
    target = SetUpTurn(*p, target);
    const float change = target - p->yaw;
    const int bank = int(p->animBank);
    p->moveStateAfterTurn = 0;
    // Above 0.7 radians, about 40 degrees, a turn clip is started and the yaw stays as it is, with
    // the end yaw left in turnEndYaw by SetUpTurn. Smaller turns, or a bank lacking either clip,
    // snap at once.
    if (PersonClip(*p, bank + kClipTurnLeft) && PersonClip(*p, bank + kClipTurnRight) && std::fabs(change) > 0.7f) {
        PersonAnimToIdle(index);
        const int clip = bank + (change >= 0.0f ? kClipTurnLeft : kClipTurnRight);
        // Channel A is read after the idle call, since that call may have changed its clip.
        if (p->channels[kChannelA].anim < bank + kClipLayerStart)
            SetPersonAnim(index, clip, 0, 0.1f, 2, 0, 0);
        else
            SetPersonLayerAnim(index, &p->channels[kChannelB], clip, 0, 0.1f, 0, 0);
        return true;
    }
    p->yaw = target;
    return true;
}

void PersonGoTo(int index, const vector3& target, int routeMode, uint8_t run, uint8_t keepLayer)
{
    Person* p = GetPerson(index);
    if (!p || p->movementLocked)
        return;
    const int bank = int(p->animBank);
    const int current = p->channels[kChannelA].anim;
    // A goal that arrives during a double blend or one of these clips is dropped without touching
    // the route fields.
    if ((p->channels[kChannelA].blending && p->channels[kChannelB].blending) || current == bank + kClipThrow
        || current == bank + kClipBlockA || current == bank + kClipBlockB || current == bank + kClipBlockC)
        return;
    if (p->turnOnly) {
        if (!p->noTurn)
            TurnPersonTo(p->position, target, &p->facingDirection, index);
        return;
    }
    p->goalCopy = target;
    if (routeMode == 0)
        p->directMoveFlag = 0;
    p->routeTag = -1;
    // The direct way is the default; a waypoint accepted below replaces only routePoint, so
    // goalPoint still holds the target for the last leg.
    p->segmentStart = target;
    p->routePoint = target;
    p->goalPoint = target;
    p->routing = 0;

    const bool blocked = routeMode != 0 || IsBlockedToward(*p, target, index);
    // In mode 0 a blocked way leads to waypoints only when the target is at least 250 higher or
    // lower. Any other mode skips the block test and uses them regardless of height.
    if (!Waypoints.empty() && blocked && (routeMode != 0 || std::fabs(target.y - p->position.y) >= 250.0f)) {
        p->goalWaypoint = NearestWaypoint(target);
        bool accepted = false;
        if (p->goalWaypoint >= 0) {
            for (int candidate : RouteCandidates(*p, target, routeMode)) {
                if (candidate < 0 || size_t(candidate) >= Waypoints.size())
                    continue;
                const Waypoint& w = Waypoints[size_t(candidate)];
                if (IsBlockedToward(*p, WaypointPosition(w), index))
                    continue;
                accepted = true;
                // Each reachable candidate overwrites the one before. The search ends early at the
                // goal waypoint or at one whose table slot passes the test; otherwise the last
                // reachable candidate stands.
                p->routePoint = WaypointPosition(w);
                p->routing = 1;
                p->currentWaypoint = candidate;
                p->previousWaypoint = candidate;
                if (candidate == p->goalWaypoint || NextHopSlot(candidate, p->goalWaypoint) <= int(w.links.size()))
                    break;
            }
        }
        if (!accepted) {
            // The direct way: a short step aside or back when even that is blocked.
            if (PersIsMoveBlocked(FlatDirection(p->position, target), 75.0f, index, -1, 1)) {
                if (!PersStrafe(index))
                    PersStepBack(index);
                return;
            }
            p->segmentStart = target;
            p->goalPoint = target;
        }
    }

    const vector3 direction = FlatDirection(p->position, p->routePoint);
    // Class 0 starts without the check of the next 75 units. For others a successful strafe ends
    // the call, while a failed one still turns the person to the route point.
    if (p->relationClass == 0 || PersCanMove(direction, 75.0f, index))
        StartMoveClip(*p, index, run != 0, keepLayer);
    else if (PersStrafe(index))
        return;
    HeadForRoutePoint(*p, true);
}

void AdvancePersonRoute(Person& p, int index)
{
    p.segmentStart = p.position;
    // Assumes the last leg, straight to the goal; the branch for a further waypoint overrides
    // this.
    p.routePoint = p.goalPoint;
    p.previousWaypoint = p.currentWaypoint;
    p.routing = 0;
    if (p.currentWaypoint == p.goalWaypoint) {
        const vector3 way(p.goalPoint.x - p.position.x, 0.0f, p.goalPoint.z - p.position.z);
        // Raised a little so that the floor under the feet does not count as the way being blocked.
        const vector3 start(p.position.x, p.position.y + 20.0f, p.position.z);
        // The last leg is taken only if the goal is less than 200 higher or lower and a box 50
        // wide and 150 tall passes along the flat way.
        if (std::fabs(p.goalPoint.y - p.position.y) >= 200.0f
            || SweepBoxAgainstMap(
                start, way, vector3(-25.0f, 0.0f, -25.0f), vector3(25.0f, 150.0f, 25.0f), 1, 0, index)) {
            StopPerson(p, index);
            return;
        }
    } else {
        const int slot = NextHopSlot(p.currentWaypoint, p.goalWaypoint);
        const Waypoint* here = GetWaypoint(p.currentWaypoint);
        // The unknown slot 0xff normally fails the link count test and stops the person. With
        // links 4 and 9, slot 1 leads to waypoint 9.
        if (!here || slot >= int(here->links.size()) || here->links[size_t(slot)] < 0
            || size_t(here->links[size_t(slot)]) >= Waypoints.size()) {
            StopPerson(p, index);
            return;
        }
        const int next = here->links[size_t(slot)];
        p.routePoint = WaypointPosition(Waypoints[size_t(next)]);
        p.routing = 1;
        p.previousWaypoint = p.currentWaypoint;
        p.currentWaypoint = next;
    }
    HeadForRoutePoint(p, false);
}

void UpdatePersonArrival(int index)
{
    Person* p = GetPerson(index);
    if (!p || p->moveState == 0)
        return;
    // The distance includes height, so a person directly below the route point by 50 or more has
    // not arrived.
    if (DistanceSq(p->position, p->routePoint) >= kArrivalDistance * kArrivalDistance)
        return;
    if (p->routing) {
        AdvancePersonRoute(*p, index);
    } else if (p->pendingGoal) {
        // Cleared before the call, so the stored goal is tried once, at a walk and in mode 0.
        p->pendingGoal = 0;
        PersonGoTo(index, p->pendingGoalPoint, 0, 0, 1);
    } else {
        StopPerson(*p, index);
    }
}

void MovePersonsOnNak(const gfx::Vector3& step, int n)
{
    if (n != -1 && GetHeroGroundNak() == n) {
        HeroPosition.x += step.x;
        HeroPosition.z += step.z;
        // The hero is pressed onto a platform that moves vertically, so that he keeps touching it.
        HeroPosition.y += step.y + (step.y < 0.0f ? -2.0f : step.y > 0.0f ? -1.0f : 0.0f);
    }
    for (int i = 0; i < PersonCount && i < kMaxPersons; ++i) {
        Person* p = Models[i];
        // The main hero is skipped because his move was made through HeroPosition above. An n of
        // -1 moves nobody, even persons whose groundNak is -1.
        if (!p || i == MainHeroIndex || p->groundNak != n || n == -1)
            continue;
        if (!p->inUse || !p->draw || !p->enabled || p->excluded)
            continue;
        p->position.x += step.x;
        p->position.y += step.y;
        p->position.z += step.z;
    }
}
