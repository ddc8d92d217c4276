// Motion of the level's Nak models along their own path points, and the per-frame update of all records.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct NakModel;

// One motion step of record n along its path; nothing while MainViewFlag is 0 or the record does not move.
// `frameFactor` is the last frame's length in thirtieths of a second, `gameTime` the game clock in seconds.
void MoveNakModelBy(int n, float frameFactor, float gameTime);
// Starts record n moving toward path point `target` (-1 the start point); false for a bad index.
bool StartNakMotionTo(int n, int target);
// True when record n stands exactly on path point `point` (-1 the start point).
bool IsNakAtPathPoint(int n, int point);
// Path steps: the next or previous segment of record n; false at either end of its points.
bool NextNakPathPoint(int n);
bool PrevNakPathPoint(int n);
// Moves what rides on record n (attached emitters, child records) by a displacement.
void MoveNakRiders(const gfx::Vector3& step, int n);
// The rotation of yaw, pitch and roll from a (pitch, yaw, roll) triple.
gfx::Matrix NakRotation(const gfx::Vector3& pitchYawRoll);

// What the motion needs of the persons: hands the pose of a moving record to its kinematic body, and the yaw
// of a direction in [-2 pi, 0).
void MoverSetPosition(int nak, const gfx::Vector3& position, const gfx::Matrix& pose);
float DirectionToYaw(const gfx::Vector3& direction);
// Moves the hero standing on record n (and further down when the step goes down) and every other person whose
// ground Nak model is n by a displacement.
void MovePersonsOnNak(const gfx::Vector3& step, int n);
// What the motion needs of the emitters: moves smoke emitter `index` (its position vectors) by a displacement;
// an index outside the emitter table does nothing.
void MoveSmokeEmitterBy(int index, const gfx::Vector3& step);
// What the fire fade needs of the fire sources: the source's intensity as a fraction of its base intensity, and
// switching it off; an index outside the fire-source table does nothing.
void SetFireSourceFade(int index, float fraction);
void SwitchOffFireSource(int index);

// Carrying the hero on a turning record: where a point (the hero's position) goes when record n turns from
// oldSpin to newSpin about its position (yaw, pitch, roll of the difference).
gfx::Vector3 NakCarryTarget(const gfx::Vector3& recordPosition, const gfx::Vector3& point, const gfx::Vector3& oldSpin,
    const gfx::Vector3& newSpin);
// Moves the hero standing on record n with its turn (records with an auto-rotation or on a waypoint path): the
// view yaw turns along; on a waypoint path the hero is put there, else swept there through the collision.
void CarryHeroOnNakModel(int n, const gfx::Vector3& oldSpin, const gfx::Vector3& newSpin);
// What carrying the hero needs of the persons: the Nak model the hero stands on (-1 none), the hero's collision
// body (null without a hero; its position is the hero's), and turning the hero's view yaw offset.
int32_t GetHeroGroundNak();
struct SweepBody;
SweepBody* GetHeroSweepBody();
void TurnHeroViewYaw(float delta);

// Waypoint path steps: snap to the nearest usable waypoint of group 1, advance to the next leg, and whether a
// link leads on to a target (the walk bounded by the waypoint count).
void SnapNakToWaypoint(int n);
void AdvanceNakWaypoint(int n, float gameTime);
bool IsWaypointOnRoute(int from, int link, int target);

// One animation step of record n's model along its embedded clip table (frames per frame unit).
void AdvanceNakAnimation(int n, float frameFactor);
// Fire fade and queued impact sound of record n for this frame.
void UpdateNakFire(int n, float gameTime);
void PlayPendingNakImpact(int n);

// The per-frame update with explicit inputs: animation, spin, camera distance and culling of every record.
void UpdateNakModelsWith(const float* cameraPosition, float frameFactor, float gameTime);
// Size and distance culling: true when the record is left out at this camera distance.
bool IsNakCulledByDistance(float squaredSize, float distance);
// The distance culling of the record's model at the camera distance the update stored: beyond the mesh's own cull
// distance when it has one, else by size class unless the record is a kinematic body or the mesh is exempt.
bool IsNakModelCulledAtCameraDistance(const NakModel& record);
// Where the record's model is drawn: its spin, then its scale, then the body's pose.
gfx::Matrix NakDrawWorld(const NakModel& record);
