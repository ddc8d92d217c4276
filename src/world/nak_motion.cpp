/*
 * Moves the level's Nak records along their paths and prepares them each frame for drawing.
 * MoveNakModel advances one record, either over its own path points or, for move type 4, over the
 * waypoint graph; it shifts whatever rides on the record and hands the new pose to its body.
 * StartNakMotionTo sets the flags and target that this movement reads on later calls.
 * UpdateNakModels is a separate pass that does not follow paths: it runs fire, impact sound,
 * animation and spin for each eligible record, then stores its camera distance and visibility. The
 * two passes share state only through the record's bytes, where spin is written by the update and
 * read when the pose is built.
 */
#include "world/nak_motion.h"

#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_main.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "sound/nak_voices.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/impact_sounds.h"
#include "world/legacy_collision.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"
#include "world/waypoints.h"

#include <cmath>
#include <numbers>

namespace {

// Further offsets into the same 9100-byte record as the nakoff list. These two are read as single
// bytes, while those below hold floats, or three floats for the direction.
constexpr size_t kTypeChangeFlag = 2212, kNakType = 1788;
constexpr size_t kWaypointDirection = 2276, kDistanceLeft = 2300, kTargetYaw = 2308, kTurnSpeed = 2320;
constexpr size_t kTurnStartYaw = 2332;
constexpr float kPi = std::numbers::pi_v<float>;

gfx::Vector3 WaypointPosition(const Waypoint& w)
{
    return gfx::Vector3(w.position[0], w.position[1], w.position[2]);
}

// Direction and distance from the path position toward waypoint `to`; false when it is missing.
bool AimAtWaypoint(NakModel& r, int to, float* distance)
{
    const Waypoint* w = GetWaypoint(to);
    if (!w)
        return false;
    const gfx::Vector3 d = WaypointPosition(*w) - r.vec3(nakoff::kPathPosition);
    *distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Two waypoints at the same place give a zero direction instead of a division by zero. The
    // distance is stored as well, and MoveNakOnWaypoints counts it down to detect arrival.
    r.setVec3(kWaypointDirection, *distance > 0.0f ? d * (1.0f / *distance) : gfx::Vector3(0, 0, 0));
    r.set(kDistanceLeft, *distance);
    return true;
}

// Prepares a turn to yaw `target` by the shorter way round. For example, spin 1.0 is wrapped to
// -5.28; a target of 0.5 is then more than pi away, so it becomes -5.78 and the turn is half a
// radian instead of nearly a full circle.
void SetUpTurn(NakModel& r, float target)
{
    gfx::Vector3 spin = r.vec3(nakoff::kSpin);
    // The start yaw is saved before the wrapping below, so it can differ from the stored spin by a
    // full turn.
    r.set(kTurnStartYaw, spin.y);
    if (spin.y < -2.0f * kPi)
        spin.y += 2.0f * kPi;
    if (spin.y > 0.0f)
        spin.y -= 2.0f * kPi;
    r.setVec3(nakoff::kSpin, spin);
    // Of the two angles, the one further from zero decides the direction of the shift: a target
    // further out is brought up by a full turn, otherwise it is taken down by one.
    if (std::fabs(target - spin.y) > kPi)
        target += std::fabs(target) > std::fabs(spin.y) ? 2.0f * kPi : -2.0f * kPi;
    r.set(kTargetYaw, target);
    r.set(kTurnSpeed, target - spin.y < 0.0f ? 0.01f : -0.01f);
}

// A plain lookup that gives null for an index outside the table. It does not test whether the
// record moves, so callers check the move type and the moving byte themselves.
NakModel* Moving(int n)
{
    NakModel* r = GetNakModel(n);
    return r;
}

// An index outside 0..7 gives speed 0, the same value that NextNakPathPoint takes as the end of
// the path.
float SegmentSpeed(const NakModel& r, int segment)
{
    if (segment < 0 || segment > 7)
        return 0.0f;
    return r.get<float>(nakoff::kSegmentSpeeds + 4 * size_t(segment));
}

// Segment k runs from the stored segment start to point k. An index outside 0..7 falls back to the
// start of the path, so the record is not read beyond its eight points.
gfx::Vector3 PathPoint(const NakModel& r, int point)
{
    if (point < 0 || point > 7)
        return r.vec3(nakoff::kPathStart);
    return r.vec3(nakoff::kPathPoints + 12 * size_t(point));
}

// `slot` is the offset of a voice field, and a negative voice there means no sound. The sound is
// placed at the path position, so callers store the new position first.
void PlayVoice(NakModel& r, size_t slot, bool loop)
{
    const int32_t voice = r.get<int32_t>(slot);
    if (voice < 0)
        return;
    const gfx::Vector3 p = r.vec3(nakoff::kPathPosition);
    const float position[3] = { p.x, p.y, p.z };
    PlayNakVoice(voice, loop, position);
}

void PlayNakStartSound(NakModel& r)
{
    PlayVoice(r, nakoff::kStartVoice, false);
}
void PlayNakMoveSound(NakModel& r)
{
    // The moving loop waits until the start sound has finished. The path code calls this on each
    // moving frame, so the loop begins on the first such frame after that.
    if (IsNakVoicePlaying(r.get<int32_t>(nakoff::kStartVoice)))
        return;
    PlayVoice(r, nakoff::kMoveVoice, true);
}
void StopNakMoveSound(NakModel& r)
{
    const int32_t voice = r.get<int32_t>(nakoff::kMoveVoice);
    if (voice >= 0)
        StopNakVoice(voice);
}
void PlayNakStopSound(NakModel& r)
{
    r.bytes[nakoff::kSeekTarget] = 0;
    PlayVoice(r, nakoff::kStopVoice, false);
}

} // namespace

void HandPoseToBody(int n, const gfx::Vector3& position);
void MoveNakOnWaypoints(int n, float frameFactor, float gameTime);

gfx::Matrix NakRotation(const gfx::Vector3& pitchYawRoll)
{
    gfx::Matrix m;
    gfx::MatrixRotationYawPitchRoll(&m, pitchYawRoll.y, pitchYawRoll.x, pitchYawRoll.z);
    return m;
}

bool NextNakPathPoint(int n)
{
    NakModel* r = Moving(n);
    if (!r)
        return false;
    // The path ends at point 7 or before the first segment with speed 0. On false nothing has been
    // changed, and the caller turns the record round.
    const int32_t a = r->get<int32_t>(nakoff::kPathSegment);
    if (a < 0 || a + 1 > 7 || SegmentSpeed(*r, a + 1) == 0.0f)
        return false;
    r->set(nakoff::kPathParam, 0.0f);
    r->set<int32_t>(nakoff::kPathSegment, a + 1);
    // The new segment starts at the point just reached: leaving segment 2 makes point 2 the start
    // of segment 3. With the parameter at 0 the next position is exactly that point.
    r->setVec3(nakoff::kSegmentStart, PathPoint(*r, a));
    return true;
}

bool PrevNakPathPoint(int n)
{
    NakModel* r = Moving(n);
    if (!r)
        return false;
    const int32_t b = r->get<int32_t>(nakoff::kPathSegment);
    if (b <= 0 || b > 7)
        return false;
    // Stepping back from segment b enters segment b - 1 at its far end, so its start must be
    // restored: point b - 2, or the path start when b is 1. From segment 3 the record goes to
    // segment 2, starting at point 1 with parameter 1, which is point 2 again.
    r->setVec3(nakoff::kSegmentStart, b == 1 ? r->vec3(nakoff::kPathStart) : PathPoint(*r, b - 2));
    r->set<int32_t>(nakoff::kPathSegment, b - 1);
    r->set(nakoff::kPathParam, 1.0f);
    return true;
}

// Carries along what is attached to record n: up to eight smoke emitters, the persons standing on
// it and the records that name it as parent. It does nothing unless the main view flag is 1.
void MoveNakRiders(const gfx::Vector3& step, int n)
{
    NakModel* platform = GetNakModel(n);
    if (MainViewFlag != 1 || !platform)
        return;
    // Eight in-use bytes at 1676 are paired with eight emitter indices at 1684, and an index is
    // read only when its byte is set.
    for (int k = 0; k < 8; ++k)
        if (platform->bytes[1676 + size_t(k)])
            MoveSmokeEmitterBy(platform->get<int32_t>(1684 + 4 * size_t(k)), step);
    MovePersonsOnNak(step, n);
    for (int i = 0; i < NakModelCount; ++i) {
        NakModel& c = NakModels[i];
        if (!c.active() || !c.loaded() || !c.drawFlag() || c.bytes[nakoff::kExcluded])
            continue;
        if (c.get<int32_t>(nakoff::kParentNak) != n)
            continue;
        // Only the translation row of the child's world matrix moves. Children of that child are
        // not followed, and its own path position stays as it was.
        gfx::Matrix w = c.worldMatrix();
        w._41 += step.x;
        w._42 += step.y;
        w._43 += step.z;
        c.setWorldMatrix(w);
    }
}

void MoveNakModelBy(int n, float frameFactor, float gameTime)
{
    NakModel* rp = Moving(n);
    if (!rp || MainViewFlag == 0 || rp->moveType() == 0)
        return;
    NakModel& r = *rp;
    if (r.moveType() == 4) {
        MoveNakOnWaypoints(n, frameFactor, gameTime);
        return;
    }
    int32_t segment = r.get<int32_t>(nakoff::kPathSegment);
    if (segment < 0 || segment > 7) {
        // A segment from a damaged scene or save: back to the start of the path.
        segment = 0;
        r.set<int32_t>(nakoff::kPathSegment, 0);
    }
    // The position comes from the parameter as the previous call left it. The advance below
    // therefore shows on the next call, when any change of segment has already been settled.
    const gfx::Vector3 start = r.vec3(nakoff::kSegmentStart);
    const float t = r.get<float>(nakoff::kPathParam);
    const gfx::Vector3 position = start + (PathPoint(r, segment) - start) * t;
    // The step has to be taken before the path position is overwritten, since the riders must move
    // by exactly the difference between the two.
    const gfx::Vector3 step = position - r.vec3(nakoff::kPathPosition);
    r.setVec3(nakoff::kPathStep, step);
    MoveNakRiders(step, n);
    r.setVec3(nakoff::kPathPosition, position);

    if (r.bytes[nakoff::kMoving]) {
        if (r.bytes[nakoff::kPathPaused]) {
            // The pause ends only once more than the pause length has passed. The start sound
            // plays here, and the parameter first moves on the following call.
            if (gameTime - r.get<float>(nakoff::kPauseStart) > r.get<float>(nakoff::kPauseLength)) {
                r.bytes[nakoff::kPathPaused] = 0;
                StopNakMoveSound(r);
                PlayNakStartSound(r);
            }
        } else {
            PlayNakMoveSound(r);
            // Speed is a share of the segment per frame unit, not a distance. At 0.01 and a frame
            // factor of 1 a segment takes about 100 calls whatever its length; a factor of 2
            // halves that.
            const float speed = SegmentSpeed(r, segment) * frameFactor;
            r.set(nakoff::kPathParam,
                r.get<float>(nakoff::kPathParam) + (r.bytes[nakoff::kPathReverse] ? -speed : speed));
        }
    }
    const float param = r.get<float>(nakoff::kPathParam);
    if (param > 1.0f) {
        r.set(nakoff::kPauseStart, gameTime);
        // Without a target, reaching a point starts a pause. While a target is sought, the pause
        // starts only if this segment's number is the target.
        if (r.bytes[nakoff::kSeekTarget]) {
            if (r.get<int32_t>(nakoff::kTarget) == segment) {
                r.bytes[nakoff::kPathPaused] = 1;
                r.bytes[nakoff::kSeekTarget] = 0;
            }
        } else {
            r.bytes[nakoff::kPathPaused] = 1;
        }
        // At the last point the parameter is held at exactly 1 and the direction flips. The tests
        // are strict, so a record resting at 1 does not count as arriving again on each paused
        // call.
        if (!NextNakPathPoint(n)) {
            r.set(nakoff::kPathParam, 1.0f);
            r.bytes[nakoff::kPathReverse] = 1;
        }
        StopNakMoveSound(r);
        PlayNakStopSound(r);
    } else if (param < 0.0f) {
        r.set(nakoff::kPauseStart, gameTime);
        if (r.bytes[nakoff::kSeekTarget]) {
            const int32_t target = r.get<int32_t>(nakoff::kTarget);
            // Target -1 stands for the start of the path, which has no segment number of its own;
            // it is reached when segment 0 runs below 0.
            if (target == segment || (target == -1 && segment == 0)) {
                r.bytes[nakoff::kPathPaused] = 1;
                r.bytes[nakoff::kSeekTarget] = 0;
            }
        } else {
            r.bytes[nakoff::kPathPaused] = 1;
        }
        if (!PrevNakPathPoint(n)) {
            r.set(nakoff::kPathParam, 0.0f);
            r.bytes[nakoff::kPathReverse] = 0;
        }
        StopNakMoveSound(r);
        PlayNakStopSound(r);
    }

    // This also runs while the record is paused or not moving, so a change of spin still reaches
    // the body.
    HandPoseToBody(n, position);
}

// `n` must already be a valid index, since the record is taken from the table without a check.
void HandPoseToBody(int n, const gfx::Vector3& position)
{
    NakModel& r = NakModels[n];
    // The pose handed to the kinematic body: spin, then the placement rotation, then the new position (the
    // model's pivot offset is not applied: physics is always on).
    gfx::Matrix translation, pose, rotated;
    gfx::MatrixTranslation(&translation, position.x, position.y, position.z);
    const gfx::Matrix rotation = NakRotation(r.vec3(nakoff::kRotation));
    const gfx::Matrix spin = NakRotation(r.vec3(nakoff::kSpin));
    // With row vectors the left factor applies first: spin, then placement rotation, then
    // translation. In another order the spin would swing the model around the world origin or
    // around the wrong axes.
    gfx::MatrixMultiply(&rotated, &rotation, &translation);
    gfx::MatrixMultiply(&pose, &spin, &rotated);
    MoverSetPosition(n, position, pose);
}

// Puts the record on the nearest enabled waypoint of group 1, comparing squared distances; on a
// tie the first one wins. If there is none, the next waypoint stays as it was, and while that is
// -1 the search is repeated on each move.
void SnapNakToWaypoint(int n)
{
    NakModel* r = GetNakModel(n);
    if (!r)
        return;
    const gfx::Vector3 p = r->vec3(nakoff::kPathPosition);
    int best = -1;
    float bestDistance = 1e16f;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        const Waypoint& w = Waypoints[i];
        if (w.group != 1 || !w.enabled)
            continue;
        const gfx::Vector3 d = WaypointPosition(w) - p;
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (sq < bestDistance) {
            bestDistance = sq;
            best = int(i);
        }
    }
    if (best < 0)
        return;
    r->set(kTurnSpeed, 0.0f);
    r->setVec3(nakoff::kPathPosition, WaypointPosition(Waypoints[size_t(best)]));
    r->set<int32_t>(nakoff::kCurrentWaypoint, best);
    // Current and next are the same waypoint and the remaining distance is -1, so the first moving
    // step counts as an arrival. AdvanceNakWaypoint then picks a real link, and the zero direction
    // keeps the record in place until then.
    r->set<int32_t>(nakoff::kNextWaypoint, best);
    r->setVec3(kWaypointDirection, gfx::Vector3(0, 0, 0));
    r->set(kDistanceLeft, -1.0f);
}

// Makes the waypoint just reached the current one and aims at the first existing link that does
// not lead straight back.
void AdvanceNakWaypoint(int n, float gameTime)
{
    NakModel* rp = GetNakModel(n);
    if (!rp)
        return;
    NakModel& r = *rp;
    const int32_t previous = r.get<int32_t>(nakoff::kCurrentWaypoint);
    const int32_t current = r.get<int32_t>(nakoff::kNextWaypoint);
    r.set<int32_t>(nakoff::kCurrentWaypoint, current);
    // The pause begins at the target, but a next waypoint is still chosen below, so the record
    // travels on when the pause is over.
    if (r.bytes[nakoff::kSeekTarget] && current == r.get<int32_t>(nakoff::kTarget)) {
        r.bytes[nakoff::kSeekTarget] = 0;
        r.bytes[nakoff::kPathPaused] = 1;
        r.set(nakoff::kPauseStart, gameTime);
    }
    const Waypoint* w = GetWaypoint(current);
    if (!w)
        return;
    int32_t next = -1;
    for (int32_t link : w->links)
        if (link != previous && GetWaypoint(link)) {
            next = link;
            break;
        }
    // At a dead end next stays equal to current. On the following arrival `previous` is that same
    // waypoint, so the link back is no longer excluded and the record returns the way it came.
    if (next < 0)
        return;
    r.set<int32_t>(nakoff::kNextWaypoint, next);
    float distance = 0.0f;
    if (!AimAtWaypoint(r, next, &distance) || distance == 0.0f)
        return;
    SetUpTurn(r, DirectionToYaw(r.vec3(kWaypointDirection)) + kPi);
}

// Tells whether leaving `from` through `link` leads to `target`. It follows one chain, taking at
// each waypoint the first link that is neither the one just left nor the start. With 0-1-2-3 in a
// row, from 0 through 1 to target 3, it steps to 2, finds 3 there and returns true. Other branches
// are not searched.
bool IsWaypointOnRoute(int from, int link, int target)
{
    if (link == target)
        return GetWaypoint(link) != nullptr;
    int previous = from, current = link;
    // A loop that holds neither the start nor the target would never end: the walk is bounded.
    for (size_t steps = 0; steps <= Waypoints.size(); ++steps) {
        const Waypoint* w = GetWaypoint(current);
        if (!w)
            return false;
        int next = -1;
        for (int32_t l : w->links)
            if (l != previous && l != from) {
                next = l;
                break;
            }
        if (next < 0)
            return false;
        if (next == target)
            return true;
        previous = current;
        current = next;
    }
    return false;
}

// The waypoint form of the movement, called once the index and move type have been checked. It
// keeps the same pause rule as the path form but plays no sounds.
void MoveNakOnWaypoints(int n, float frameFactor, float gameTime)
{
    NakModel& r = NakModels[n];
    if (r.get<int32_t>(nakoff::kNextWaypoint) == -1)
        SnapNakToWaypoint(n);
    gfx::Vector3 position = r.vec3(nakoff::kPathPosition);
    if (r.bytes[nakoff::kMoving]) {
        if (r.bytes[nakoff::kPathPaused]) {
            if (gameTime - r.get<float>(nakoff::kPauseStart) > r.get<float>(nakoff::kPauseLength))
                r.bytes[nakoff::kPathPaused] = 0;
        } else if (const Waypoint* next = GetWaypoint(r.get<int32_t>(nakoff::kNextWaypoint))) {
            // Here segment speed 0 serves the whole route and is a world distance per frame unit,
            // because the direction has length 1. It is taken off the remaining distance in the
            // same unit.
            const float step = SegmentSpeed(r, 0) * frameFactor;
            position = position + r.vec3(kWaypointDirection) * step;
            const float left = r.get<float>(kDistanceLeft) - step;
            r.set(kDistanceLeft, left);
            if (left <= 0.0f) {
                r.setVec3(nakoff::kPathPosition, WaypointPosition(*next));
                AdvanceNakWaypoint(n, gameTime);
            }
        }
    }
    const gfx::Vector3 step = position - r.vec3(nakoff::kPathPosition);
    r.setVec3(nakoff::kPathStep, step);
    MoveNakRiders(step, n);
    r.setVec3(nakoff::kPathPosition, position);
    HandPoseToBody(n, position);
}

void MoveNakModel(int index)
{
    MoveNakModelBy(index, FrameTiming.speedFactor, GameTime);
}

// Returns true even when no route is found; the target is then still stored and the record keeps
// its present course. The caller must have checked `n`.
bool StartNakWaypointMotionTo(int n, int target)
{
    NakModel& r = NakModels[n];
    if (r.get<int32_t>(nakoff::kNextWaypoint) == -1)
        SnapNakToWaypoint(n);
    r.bytes[nakoff::kSeekTarget] = 1;
    r.set<int32_t>(nakoff::kTarget, target);
    const int32_t current = r.get<int32_t>(nakoff::kCurrentWaypoint);
    const Waypoint* w = GetWaypoint(current);
    if (!w)
        return true;
    int32_t found = -1;
    for (int32_t link : w->links)
        if (IsWaypointOnRoute(current, link, target)) {
            found = link;
            break;
        }
    if (found < 0)
        return true;
    float distance = 0.0f;
    // A paused record stands at its current waypoint, so it can leave through the found link at
    // once.
    if (r.bytes[nakoff::kPathPaused]) {
        r.bytes[nakoff::kPathPaused] = 0;
        r.set<int32_t>(nakoff::kNextWaypoint, found);
        AimAtWaypoint(r, found, &distance);
        return true;
    }
    // A record under way lies between current and next. If the route leads through next it just
    // carries on; otherwise it has to go back to current first.
    if (found == r.get<int32_t>(nakoff::kNextWaypoint))
        return true;
    // Turn back: current and next swap.
    const int32_t next = r.get<int32_t>(nakoff::kNextWaypoint);
    // Travelling from 4 to 5 with the route through 3, the record now has current 5 and next 4. On
    // arriving at 4 it will not choose 5 again unless it has no other link.
    r.set<int32_t>(nakoff::kCurrentWaypoint, next);
    r.set<int32_t>(nakoff::kNextWaypoint, current);
    if (AimAtWaypoint(r, current, &distance) && distance != 0.0f)
        SetUpTurn(r, DirectionToYaw(r.vec3(kWaypointDirection)) - kPi / 2.0f);
    return true;
}

bool StartNakMotionTo(int n, int target)
{
    NakModel* r = GetNakModel(n);
    // Path targets are points 0..7 or -1 for the path start, while for move type 4 the target is a
    // waypoint index and may be larger.
    if (!r || target < -1 || (r->moveType() != 4 && target > 7))
        return false;
    if (r->moveType() == 4)
        return StartNakWaypointMotionTo(n, target);
    const int32_t segment = r->get<int32_t>(nakoff::kPathSegment);
    // Compared as unsigned, -1 would be the largest number and count as forward, hence its own
    // test. From segment 3, target 1 runs backward; targets 3 and 5 run forward. The moving byte
    // is not set here, so a record with it off stays where it is.
    r->bytes[nakoff::kPathReverse] = (uint32_t(target) < uint32_t(segment) || target == -1) ? 1 : 0;
    r->bytes[nakoff::kPathPaused] = 0;
    r->bytes[nakoff::kSeekTarget] = 1;
    r->set<int32_t>(nakoff::kTarget, target);
    return true;
}

bool IsNakAtPathPoint(int n, int point)
{
    const NakModel* r = GetNakModel(n);
    if (!r || point < -1 || point > 7)
        return false;
    if (r->bytes[nakoff::kMoveType] == 4)
        return r->bytes[nakoff::kPathPaused] && r->get<int32_t>(nakoff::kCurrentWaypoint) == point;
    const gfx::Vector3 p = r->vec3(nakoff::kPathPosition);
    const gfx::Vector3 q = point == -1 ? r->vec3(nakoff::kPathStart) : PathPoint(*r, point);
    // The comparison is exact, so a record still a fraction of a step away is not at the point.
    return p.x == q.x && p.y == q.y && p.z == q.z;
}

// Turns `point` about the record's position by the difference between the two spins. With the
// record at (100, 0, 0), a point at (110, 0, 0) and half a turn of yaw, the result is (90, 0, 0).
// Equal spins leave the point where it was.
gfx::Vector3 NakCarryTarget(const gfx::Vector3& recordPosition, const gfx::Vector3& point, const gfx::Vector3& oldSpin,
    const gfx::Vector3& newSpin)
{
    const gfx::Vector3 relative = point - recordPosition;
    const gfx::Matrix turn = NakRotation(newSpin - oldSpin);
    gfx::Vector3 turned;
    gfx::Vec3TransformCoord(&turned, &relative, &turn);
    return recordPosition + turned;
}

// Keeps the hero in place on a turning record he stands on, and turns his view by the same yaw. A
// record without a spin rate is skipped unless it has move type 4.
void CarryHeroOnNakModel(int n, const gfx::Vector3& oldSpin, const gfx::Vector3& newSpin)
{
    const NakModel* r = GetNakModel(n);
    if (!r || GetHeroGroundNak() != n)
        return;
    const gfx::Vector3 spinRate = r->vec3(nakoff::kAutoRotation);
    const bool waypointPath = r->bytes[nakoff::kMoveType] == 4;
    if (!waypointPath && spinRate.x == 0.0f && spinRate.y == 0.0f && spinRate.z == 0.0f)
        return;
    SweepBody* hero = GetHeroSweepBody();
    if (!hero)
        return;
    TurnHeroViewYaw(newSpin.y - oldSpin.y);
    const gfx::Vector3 target = NakCarryTarget(r->position(), hero->position, oldSpin, newSpin);
    if (waypointPath) {
        hero->position = target;
        return;
    }
    // The carry is given as a motion and swept against the map, so a wall can stop the hero. In
    // the waypoint case above the position is set directly.
    hero->motion = target - hero->position;
    SweepBoxAgainstMap(hero, 0, 3, MainHeroIndex);
}

// Plays the record's clip, falling back to its initial clip and then to clip 0. If none of them
// exists, the frame is reset to 0.
void AdvanceNakAnimation(int n, float frameFactor)
{
    NakModel* r = GetNakModel(n);
    const Mesh* model = r ? GetMesh(r->meshIndex()) : nullptr;
    if (!model)
        return;
    const AnimClip* clips = model->embeddedSet.clips;
    const auto enabled = [&](int32_t c) { return c >= 0 && c < kMeshClipCount && clips[c].exists; };
    int32_t clip = r->get<int32_t>(nakoff::kMotion);
    if (!enabled(clip)) {
        // The model's default clip: the record's initial clip, else clip 0. `motion` keeps its value.
        clip = r->get<int32_t>(nakoff::kInitialClip);
        if (!enabled(clip))
            clip = 0;
    }
    if (!enabled(clip)) {
        r->set(nakoff::kMotionFrame, 0.0f);
        return;
    }
    const AnimClip& c = clips[clip];
    float frame = r->get<float>(nakoff::kMotionFrame);
    // Written as a negated range test so that a NaN frame also restarts at the clip's first frame,
    // as does a frame left over from another clip.
    if (!(frame >= c.startFrame && frame <= c.endFrame))
        frame = c.startFrame;
    frame += c.speed * frameFactor;
    if (frame > c.endFrame) {
        // A hold frame of -1 means that the clip passes on to its next clip; otherwise the frame
        // stays at the hold value. The overshoot is dropped: with an end of 30, a frame of 30.5
        // goes to the start of the next clip, not half a frame past it.
        if (c.holdFrame != -1.0f) {
            frame = c.holdFrame;
        } else {
            r->set<int32_t>(nakoff::kMotion, c.nextClip);
            // A next clip outside the table keeps the frame at this clip's start.
            frame = enabled(c.nextClip) ? clips[c.nextClip].startFrame : c.startFrame;
        }
    }
    r->set(nakoff::kMotionFrame, frame);
}

void UpdateNakFire(int n, float gameTime)
{
    NakModel* r = GetNakModel(n);
    if (!r || !r->bytes[nakoff::kBurning] || r->bytes[nakoff::kFireState] != 1)
        return;
    const int32_t source = r->get<int32_t>(nakoff::kFireSource);
    const float elapsed = gameTime - r->get<float>(nakoff::kFireFadeStart);
    const float length = r->get<float>(nakoff::kFireFadeLength);
    // The fade is stretched to one and a half times the length, so the source is still at about a
    // third when it is switched off. With length 3 it is 0.67 after 1.5 and 0.33 after 3. A length
    // of 0 skips the division and goes straight to switching off.
    if (source >= 0 && length > 0.0f)
        SetFireSourceFade(source, 1.0f - elapsed / (1.5f * length));
    if (elapsed > length) {
        r->bytes[nakoff::kFireState] = 2;
        if (source >= 0)
            SwitchOffFireSource(source);
    }
}

void PlayPendingNakImpact(int n)
{
    NakModel* r = GetNakModel(n);
    if (!r || r->bytes[nakoff::kPendingImpact] == 0)
        return;
    const int32_t voice = r->get<int32_t>(nakoff::kImpactVoice);
    const Mesh* model = GetMesh(r->meshIndex());
    if (SoundOn && model && (voice < 0 || !IsNakVoicePlaying(voice))) {
        const gfx::Vector3 at = r->vec3(nakoff::kPendingImpactAt);
        const float position[3] = { at.x, at.y, at.z };
        // The model's impact class byte is not kept by the mesh loader yet: class 0.
        r->set<int32_t>(
            nakoff::kImpactVoice, PlayImpactSound(position, model->gameMaterial, r->bytes[nakoff::kPendingImpact], 0));
    }
    // The request is cleared whether or not it was played, so an impact that comes while the last
    // one still sounds is dropped, not queued.
    r->bytes[nakoff::kPendingImpact] = 0;
}

// `s` is the squared box diagonal, so the limits are diagonals of 15, 50, 100, 150, 220 and 300. A
// diagonal of 40 gives 1600 and is culled beyond 3000. Anything above 300 is not culled by this
// rule.
bool IsNakCulledByDistance(float s, float distance)
{
    return (s <= 225.0f && distance > 2000.0f) || (s <= 2500.0f && distance > 3000.0f)
        || (s <= 10000.0f && distance > 4000.0f) || (s <= 22500.0f && distance > 5000.0f)
        || (s <= 48400.0f && distance > 7000.0f) || (s <= 90000.0f && distance > 9000.0f);
}

bool IsNakModelCulledAtCameraDistance(const NakModel& r)
{
    const float distance = r.get<float>(nakoff::kCameraDistance);
    const Mesh* model = GetMesh(r.meshIndex());
    // The model's own cull distance takes precedence, even for a record with a kinematic body. The
    // exemptions below apply only to culling by size.
    if (model && model->useCullDistance)
        return distance > model->cullDistance;
    if (r.get<int32_t>(nakoff::kKinematicBody) != 0 || (model && model->noSizeCulling))
        return false;
    // The fields at 24 and 12 are subtracted as opposite box corners, giving full edge lengths.
    // Corners of 10 and -10 on each axis give 1200, which is culled beyond 3000.
    const gfx::Vector3 size = r.halfExtent() - r.vec3(nakoff::kBoxMin);
    return IsNakCulledByDistance(size.x * size.x + size.y * size.y + size.z * size.z, distance);
}

gfx::Matrix NakDrawWorld(const NakModel& r)
{
    gfx::Matrix scale, spun, world;
    const gfx::Vector3 s = r.scale();
    gfx::MatrixScaling(&scale, s.x, s.y, s.z);
    const gfx::Matrix spin = NakRotation(r.vec3(nakoff::kSpin));
    const gfx::Matrix pose = r.worldMatrix();
    // Spin applies first, then scale, then the world pose, so an uneven scale stretches along the
    // axes of the pose, not along those of the spinning model.
    gfx::MatrixMultiply(&spun, &spin, &scale);
    gfx::MatrixMultiply(&world, &spun, &pose);
    return world;
}

void UpdateNakModelsWith(const float* camera, float frameFactor, float gameTime)
{
    if (DrawNakModelsEnabled == 0)
        return;
    for (int n = 0; n < NakModelCount; ++n) {
        NakModel& r = NakModels[n];
        // Both bytes are cleared before any of the early exits, so a skipped or culled record
        // cannot keep last frame's visibility.
        r.bytes[nakoff::kVisibleState] = 0;
        r.bytes[nakoff::kSkinnedDraw] = 0;
        if (!r.active() || !r.loaded() || !r.drawFlag() || r.bytes[nakoff::kExcluded])
            continue;
        // Kinds 17 to 19 are not updated here; cover and navigation points (22, 23, 25) are never drawn.
        const int32_t kind = MeshKindCode(r.meshIndex());
        if (kind >= 17 && kind <= 19)
            continue;
        if (r.get<int32_t>(nakoff::kReservedSlot) != -1 && FramesSinceLevelLoad < 2)
            continue;
        if (kind == 22 || kind == 23 || kind == 25)
            continue;
        if (r.bytes[kTypeChangeFlag] && r.bytes[kNakType] == 1)
            r.bytes[kNakType] = 2;
        UpdateNakFire(n, gameTime);
        PlayPendingNakImpact(n);
        // Clip and spin advance only when the main view flag is 1. They come before the culling
        // below, so records out of sight keep animating and turning.
        if (MainViewFlag == 1) {
            AdvanceNakAnimation(n, frameFactor);
            const gfx::Vector3 before = r.vec3(nakoff::kSpin);
            const gfx::Vector3 spin = before + r.vec3(nakoff::kAutoRotation) * frameFactor;
            r.setVec3(nakoff::kSpin, spin);
            if (r.moveType() != 4)
                CarryHeroOnNakModel(n, before, spin);
        }
        const gfx::Vector3 centre = r.boxCentre();
        const float dx = centre.x - camera[0], dy = centre.y - camera[1], dz = centre.z - camera[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Must be stored before the cull test, which reads the distance from the record.
        r.set(nakoff::kCameraDistance, distance);
        if (IsNakModelCulledAtCameraDistance(r))
            continue;
        const gfx::Vector3 half = r.halfExtent();
        const float mn[3] = { centre.x - half.x, centre.y - half.y, centre.z - half.z };
        const float mx[3] = { centre.x + half.x, centre.y + half.y, centre.z + half.z };
        // Doors are tested against the frustum alone: their own occluder quads would hide them.
        const bool door = kind == 24 || kind == 26;
        uint8_t state = uint8_t(door ? ViewCullFrustum.TestBox(mx, mn) : ViewCullFrustum.TestBoxOccluded(mx, mn));
        // A record with a kinematic body that fails the view test gets state 10 instead of 0, so
        // it does not read as invisible. One culled by distance has already left the loop with 0.
        if (state == 0 && r.get<int32_t>(nakoff::kKinematicBody) != 0)
            state = 10;
        r.bytes[nakoff::kVisibleState] = state;
    }
}

void UpdateNakModels()
{
    UpdateNakModelsWith(ViewPosition, FrameTiming.speedFactor, GameTime);
}
