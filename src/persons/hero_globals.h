// The main hero's shared per-frame state that its control, controller, view and the weapons read and write.
#pragma once

#include "core/math_helpers.h"
#include "persons/hero_state.h" // HeroMoveState, HeroStamina

#include <cstdint>

extern vector3 HeroMoveInput; // this frame's movement input: x sideways (+ right), z forward
extern int32_t ControlDisabled; // no movement, no turning
extern float HeroYawKick, HeroPitchKick; // recoil offsets added to the view targets
extern vector3 HeroImpulse; // velocity from gravity, jumps, knocks and recoil
extern vector3 ViewShake; // offset added to eye and look-at
extern uint8_t GrenadeHandReady; // cleared by a grenade throw, set by the drawing when the throw clip ended
extern uint8_t HeroInWater; // the hero swims
