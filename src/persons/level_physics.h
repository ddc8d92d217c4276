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
// Every level object in use with a model gets its first link -1 and its second 0. Load thread.
void ResetNakLinks();
// The level's physics set-up, once the scene, its persons and the hero exist: the objects' bounds from their
// models' tagged boxes and their world matrices, then the persons' ragdolls. Load thread.
void InitPhisic();
// The world matrix of level object `nak` from its rotation and position (or its body's pose, whose axes'
// lengths move into the object's scale), after its spin; also stores its own index and clears its knock and
// impact state. Nothing for an index outside the table, an object not in use or one without a model.
void SetupNakModelPose(int nak);
// Empties the ragdoll table, then prepares a ragdoll for every person in use: with physics on the person is only
// marked built (its actors come when the ragdoll starts); without one its tables are filled without
// actors and a person with parts gets the drop-smoke emitter.
void InitRagdolls();
