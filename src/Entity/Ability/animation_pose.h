// The animation ability's copy of its person's last skeleton pose, as the ragdoll ability reads it.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <vector>

class CAnimationAb;

// The bone matrices (row-vector, centimetres, indexed by bone) of the ability's skeleton pose; null for a
// null ability or one without a pose.
[[nodiscard]] const std::vector<gfx::Matrix>* GetAnimationSkeletonPose(const CAnimationAb* animation);
