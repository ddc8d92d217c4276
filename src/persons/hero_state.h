// The main hero's state that the hero control and the main-hero controller keep and the camera, the
// first-person view and the timed effects read. Angles in radians, distances in centimetres.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

extern float HeroPitch; // view pitch of this frame (the yaw is HeroYaw, persons/hero_position.h)
extern int32_t FixedCamera; // a fixed camera (script camera or level trigger) holds the view
extern int32_t CameraPathPlaying; // a scripted camera path plays
extern int32_t HeroMoveState; // 0 still, 1 walking, 2 running, 3 sneaking
extern uint8_t DeathCamera; // the hero died and the camera rides the death body
extern float HeroStamina; // 100 at start
extern uint8_t HeroCloseCombat; // the item belt put a weapon's close-combat form in the hero's hands
extern float HeroHealth; // 100 at start
extern float HeroArmor; // 100 at start
extern float HeroSpeedFactor; // walking speed factor
extern float StandBox[6]; // standing collision box: minimum x, y, z, then maximum x, y, z
extern float CrouchTop[3]; // the crouched box's maximum
extern float BobPhase; // head and weapon bob phase
extern float BobAmount; // and amplitude (at most 5)
extern float MotionScale; // extra factor on the frame motion, 1 by default

// The position the main-hero controller keeps from frame to frame (the player's mover writes it); false
// while there is no controller.
[[nodiscard]] bool GetHeroKeptPosition(vector3* out);
void SetHeroKeptPosition(const vector3& position);
// The main-hero controller's car view: the player looks around from a vehicle seat.
[[nodiscard]] bool IsHeroCarView();
