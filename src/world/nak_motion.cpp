#include "world/nak_motion.h"

#include "core/frame_timing.h"
#include "sound/console_vars.h"
#include "sound/nak_voices.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"

#include <cmath>

namespace {

constexpr size_t kTypeChangeFlag = 2212, kNakType = 1788;

NakModel* Moving(int n)
{
    NakModel* r = GetNakModel(n);
    return r;
}

float SegmentSpeed(const NakModel& r, int segment)
{
    if (segment < 0 || segment > 7)
        return 0.0f;
    return r.get<float>(nakoff::kSegmentSpeeds + 4 * size_t(segment));
}

gfx::Vector3 PathPoint(const NakModel& r, int point)
{
    if (point < 0 || point > 7)
        return r.vec3(nakoff::kPathStart);
    return r.vec3(nakoff::kPathPoints + 12 * size_t(point));
}

void PlayVoice(NakModel& r, size_t slot, bool loop)
{
    const int32_t voice = r.get<int32_t>(slot);
    if (voice < 0)
        return;
    const gfx::Vector3 p = r.vec3(nakoff::kPathPosition);
    const float position[3] = { p.x, p.y, p.z };
    (void)PlayVoice3D(voice, position, loop, true);
}

void PlayNakStartSound(NakModel& r)
{
    PlayVoice(r, nakoff::kStartVoice, false);
}
void PlayNakMoveSound(NakModel& r)
{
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
    const int32_t a = r->get<int32_t>(nakoff::kPathSegment);
    if (a < 0 || a + 1 > 7 || SegmentSpeed(*r, a + 1) == 0.0f)
        return false;
    r->set(nakoff::kPathParam, 0.0f);
    r->set<int32_t>(nakoff::kPathSegment, a + 1);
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
    r->setVec3(nakoff::kSegmentStart, b == 1 ? r->vec3(nakoff::kPathStart) : PathPoint(*r, b - 2));
    r->set<int32_t>(nakoff::kPathSegment, b - 1);
    r->set(nakoff::kPathParam, 1.0f);
    return true;
}

void MoveNakRiders(const gfx::Vector3& step, int n)
{
    if (MainViewFlag != 1 || !GetNakModel(n))
        return;
    for (int i = 0; i < NakModelCount; ++i) {
        NakModel& c = NakModels[i];
        if (!c.active() || !c.loaded() || !c.drawFlag() || c.bytes[nakoff::kExcluded])
            continue;
        if (c.get<int32_t>(nakoff::kParentNak) != n)
            continue;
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
    if (r.moveType() == 4)
        return; // the waypoint path waits for the level's waypoint graph
    int32_t segment = r.get<int32_t>(nakoff::kPathSegment);
    if (segment < 0 || segment > 7) {
        // A segment from a damaged scene or save: back to the start of the path.
        segment = 0;
        r.set<int32_t>(nakoff::kPathSegment, 0);
    }
    const gfx::Vector3 start = r.vec3(nakoff::kSegmentStart);
    const float t = r.get<float>(nakoff::kPathParam);
    const gfx::Vector3 position = start + (PathPoint(r, segment) - start) * t;
    const gfx::Vector3 step = position - r.vec3(nakoff::kPathPosition);
    r.setVec3(nakoff::kPathStep, step);
    MoveNakRiders(step, n);
    r.setVec3(nakoff::kPathPosition, position);

    if (r.bytes[nakoff::kMoving]) {
        if (r.bytes[nakoff::kPathPaused]) {
            if (gameTime - r.get<float>(nakoff::kPauseStart) > r.get<float>(nakoff::kPauseLength)) {
                r.bytes[nakoff::kPathPaused] = 0;
                StopNakMoveSound(r);
                PlayNakStartSound(r);
            }
        } else {
            PlayNakMoveSound(r);
            const float speed = SegmentSpeed(r, segment) * frameFactor;
            r.set(nakoff::kPathParam,
                r.get<float>(nakoff::kPathParam) + (r.bytes[nakoff::kPathReverse] ? -speed : speed));
        }
    }
    const float param = r.get<float>(nakoff::kPathParam);
    if (param > 1.0f) {
        r.set(nakoff::kPauseStart, gameTime);
        if (r.bytes[nakoff::kSeekTarget]) {
            if (r.get<int32_t>(nakoff::kTarget) == segment) {
                r.bytes[nakoff::kPathPaused] = 1;
                r.bytes[nakoff::kSeekTarget] = 0;
            }
        } else {
            r.bytes[nakoff::kPathPaused] = 1;
        }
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

    // The pose handed to the kinematic body: spin, then the placement rotation, then the new position (the
    // model's pivot offset is not applied: physics is always on).
    gfx::Matrix translation, pose, rotated;
    gfx::MatrixTranslation(&translation, position.x, position.y, position.z);
    const gfx::Matrix rotation = NakRotation(r.vec3(nakoff::kRotation));
    const gfx::Matrix spin = NakRotation(r.vec3(nakoff::kSpin));
    gfx::MatrixMultiply(&rotated, &rotation, &translation);
    gfx::MatrixMultiply(&pose, &spin, &rotated);
    MoverSetPosition(n, position, pose);
}

void MoveNakModel(int index)
{
    MoveNakModelBy(index, FrameTiming.speedFactor, GameTime);
}

bool StartNakMotionTo(int n, int target)
{
    NakModel* r = GetNakModel(n);
    if (!r || target < -1 || target > 7)
        return false;
    if (r->moveType() == 4)
        return false; // the waypoint path waits for the level's waypoint graph
    const int32_t segment = r->get<int32_t>(nakoff::kPathSegment);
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
    return p.x == q.x && p.y == q.y && p.z == q.z;
}

bool IsNakCulledByDistance(float s, float distance)
{
    return (s <= 225.0f && distance > 2000.0f) || (s <= 2500.0f && distance > 3000.0f)
        || (s <= 10000.0f && distance > 4000.0f) || (s <= 22500.0f && distance > 5000.0f)
        || (s <= 48400.0f && distance > 7000.0f) || (s <= 90000.0f && distance > 9000.0f);
}

void UpdateNakModelsWith(const float* camera, float frameFactor, float)
{
    if (DrawNakModelsEnabled == 0)
        return;
    for (int n = 0; n < NakModelCount; ++n) {
        NakModel& r = NakModels[n];
        r.bytes[nakoff::kVisibleState] = 0;
        r.bytes[nakoff::kSkinnedDraw] = 0;
        if (!r.active() || !r.loaded() || !r.drawFlag() || r.bytes[nakoff::kExcluded])
            continue;
        if (r.bytes[kTypeChangeFlag] && r.bytes[kNakType] == 1)
            r.bytes[kNakType] = 2;
        if (MainViewFlag == 1) {
            const gfx::Vector3 spin = r.vec3(nakoff::kSpin) + r.vec3(nakoff::kAutoRotation) * frameFactor;
            r.setVec3(nakoff::kSpin, spin);
        }
        const gfx::Vector3 centre = r.boxCentre();
        const float dx = centre.x - camera[0], dy = centre.y - camera[1], dz = centre.z - camera[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        r.set(nakoff::kCameraDistance, distance);
        if (r.get<int32_t>(nakoff::kKinematicBody) == 0) {
            const gfx::Vector3 size = r.halfExtent() - r.vec3(nakoff::kBoxMin);
            if (IsNakCulledByDistance(size.x * size.x + size.y * size.y + size.z * size.z, distance))
                continue;
        }
        const gfx::Vector3 half = r.halfExtent();
        const float mn[3] = { centre.x - half.x, centre.y - half.y, centre.z - half.z };
        const float mx[3] = { centre.x + half.x, centre.y + half.y, centre.z + half.z };
        uint8_t state = uint8_t(ViewCullFrustum.TestBoxOccluded(mx, mn));
        if (state == 0 && r.get<int32_t>(nakoff::kKinematicBody) != 0)
            state = 10;
        r.bytes[nakoff::kVisibleState] = state;
    }
}

void UpdateNakModels()
{
    UpdateNakModelsWith(ViewPosition, FrameTiming.speedFactor, GameTime);
}
