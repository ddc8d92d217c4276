// The speed of the hero's next grenade throw: the charge of the held attack of the two alternate-form weapons
// (ChargedShotSpeed, raised by the map scene while the attack holds on its charge frame), set back to its base
// after each throw.
#pragma once

#include "render/map_scene.h"

inline float& GrenadeThrowSpeed = ChargedShotSpeed;
inline constexpr float GrenadeThrowSpeedBase = ChargedShotBase;
