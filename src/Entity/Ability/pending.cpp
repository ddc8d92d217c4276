// Abilities whose behaviour is not built yet: they keep the base ability's behaviour and create nothing.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"

CAnimationAb::CAnimationAb()
    : CAbility("CAnimationAb")
{ }

CPerceptionAb::CPerceptionAb()
    : CAbility("CPerceptionAb")
{ }

// The animation ability keeps no skeleton pose yet: the ragdoll ability has nothing to follow.
#include "Entity/Ability/animation_pose.h"

const std::vector<gfx::Matrix>* GetAnimationSkeletonPose(const CAnimationAb*)
{
    return nullptr;
}

// The animation ability's root motion is not built yet: no entity has any.
#include "Entity/Ability/mover_world.h"

bool TakeAnimationRootMotion(CEntity*, vector3&)
{
    return false;
}
