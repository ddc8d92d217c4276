// What mesh drawing asks of the person table and the animation files.
#pragma once

#include <cstdint>

struct AnimationSet;
namespace gfx {
struct Matrix;
}

// The set of a loaded animation file; null for an index without one.
[[nodiscard]] AnimationSet* GetAnimationFileSet(int32_t index);
// The severed flag of a body part of a person (tags 1..9: head, right forearm, left forearm, left hand,
// right hand, left foot, right foot, left calf, right calf); false without such a person.
[[nodiscard]] bool IsPersonPartSevered(int32_t person, int32_t tag);
// 0 right hand, 1 left hand, 2 root; -1 without such a person.
[[nodiscard]] int32_t GetPersonHandedness(int32_t person);
// Replaces the pose of the bones with ragdoll parts by the ragdoll's pose.
void ApplyRagdollPose(int32_t person);
// Copies a pose (model matrices of the bones) into the skeleton pose of the person's entity; with
// toPersonPosition the copy is moved by the person's position. Nothing without a person or entity.
void CopyPoseToPersonEntity(int32_t person, const gfx::Matrix* model, uint32_t boneCount, bool toPersonPosition);
