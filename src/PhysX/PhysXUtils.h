// Helpers between the game (centimetres, row-vector matrices) and the physics stand-in (metres, poses):
// unit conversion, matrix pieces, per-actor shape settings, bounds, CCD skeletons, actor cloning, Nak model
// pose sync and a capsule sweep. Game tick and level build only; no locks.
#pragma once

#include "platform/gfx/math/vector_math.h"
#include "platform/physics/physics.h"

#include <cstddef>
#include <cstdint>

struct JointNakSetup;

// out = in x 100 (metres to centimetres), componentwise; returns out.
phys::Vec3& ToEngineUnits(phys::Vec3& out, const phys::Vec3& in);
gfx::Vector3& ToEngineUnits(gfx::Vector3& out, const phys::Vec3& in);
// out = in x 0.01 (centimetres to metres), componentwise; returns out.
phys::Vec3& ToPhysXUnits(phys::Vec3& out, const phys::Vec3& in);
phys::Vec3& ToPhysXUnits(phys::Vec3& out, const gfx::Vector3& in);

// The upper 3x3 of a row-vector matrix as a rotation of the physics stand-in (its row i = the matrix's column i).
void D3DMatrixToNxMat33(phys::Mat33& out, const gfx::Matrix& m);
// The rotation of yaw, pitch and roll (radians, the engine's composition) as a rotation of the stand-in.
phys::Mat33 YawPitchRollToNxMat33(float yaw, float pitch, float roll);
// out = lengths of the matrix's first three rows (its axis scale).
void MatrixAxisLengths(const gfx::Matrix& m, gfx::Vector3& out);
// Normalises the first three rows in place (a zero row stays zero).
void NormalizeMatrixAxes(gfx::Matrix& m);
// A pose as a row-vector matrix with its translation x 100.
gfx::Matrix PoseToEngineMatrix(const phys::Mat34& pose);

// The actor functions visit the shapes from the last to the first; a null actor does nothing.
void SetActorCollisionGroup(phys::Actor* actor, uint16_t group);
// index -1: every shape; otherwise shape `index` only (nothing for an index at or past the shape count).
void SetActorShapeFlag(phys::Actor* actor, uint32_t flag, bool value, int index);
// 0 for a null actor, an actor without shapes or an index out of range.
uint16_t GetActorShapeMaterial(const phys::Actor* actor, int index);
// out = min x, y, z, max x, y, z of the union of the shapes' world bounds, in centimetres. Without shapes (or
// a null actor): the start values (+3.4028235e38 and -3.4028235e38) x 100.
void GetActorWorldBounds(const phys::Actor* actor, float out[6]);
// Sets (or with null clears) the CCD skeleton of every shape.
void SetActorCCDSkeleton(phys::Actor* actor, phys::CcdSkeleton* skeleton);
// A box skeleton of 5 % of the actor's half sizes around its origin; null for a null actor, no shapes, no manager.
phys::CcdSkeleton* CreateActorCCDSkeleton(phys::Actor* actor);
// A copy at the world origin: mode 0 dynamic when the source is, 1 the same but kinematic, 2 (and others) static.
// Null for a null actor or when the scene refuses it.
phys::Actor* CloneActor(phys::Actor* actor, int mode);
// Sweeps a capsule (segment p0-p1, radius, metres) along motion against dynamic shapes of the active groups;
// all hits (up to maxHits) into hits. 0 without the physics manager or its scene.
uint32_t SweepCapsule(const phys::Vec3& p0, const phys::Vec3& p1, float radius, const phys::Vec3& motion,
    uint32_t groups, uint32_t maxHits, phys::SweepQueryHit* hits);

// Recomputes a shown, loaded Nak model's collision geometry, world corners and box from a pose (metres).
void SyncNakBoundsFromPose(int nak, const phys::Mat34& pose);
// Sets the jointed byte (255) of every Nak model that owns a link to another model, and of its partner.
void FlagJointedNakModels();
// Copies a body's pose (metres) and bounds (centimetres, min xyz then max xyz) into Nak model `nak`.
// Nothing for an index out of range.
void SyncNakFromActor(int nak, const phys::Mat34& pose, const float bounds[6]);

// The three floats at byte `offset` of a joint set-up record.
gfx::Vector3 JointSetupVec3(const JointNakSetup& setup, size_t offset);
// Where link `slot` of a model turned by `orientation` and standing at `position` hinges: its local anchor turned
// and moved into the world, and its axis, the up axis turned by the link's axis angles and then by the
// orientation (normalised).
void JointLinkFrame(const JointNakSetup& setup, int slot, const gfx::Matrix& orientation, const gfx::Vector3& position,
    gfx::Vector3& anchor, gfx::Vector3& axis);
