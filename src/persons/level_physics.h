// Matrix helpers of the persons' and level objects' physics set-up.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics_types.h"

// Yaw, pitch and roll of a rotation matrix (row-vector form). False in the gimbal cases (pitch at +-pi/2),
// where the roll is 0 and the yaw carries the whole turn.
bool MatrixToEulerAngles(const gfx::Matrix& m, float& yaw, float& pitch, float& roll);
// n + a p + b q, where p and q span the plane perpendicular to the unit normal n.
gfx::Vector3 OffsetInNormalPlane(const gfx::Vector3& n, float a, float b);
// A physics pose as a row-vector matrix with no change of units.
void NxMat34ToD3DMatrixRaw(gfx::Matrix& out, const phys::Mat34& pose);

// Early in a level load, before the old level's objects go: every person slot's ragdoll is released.
void ReleaseLevelPhysicsData();
// The persons' side of the level's physics set-up, once the scene, its persons and the hero exist.
void InitPhisic();
// Empties the ragdoll table, then prepares a ragdoll for every person in use: with physics on the person is only
// marked built (its actors come when the ragdoll starts); without one its tables are filled without
// actors and a person with parts gets the drop-smoke emitter.
void InitRagdolls();
