// The main hero's per-frame control: the view angles from mouse look, the movement input and speed,
// crouching, camera paths and fixed cameras, the volumes the hero stands in, jumps, landing and falling
// damage, head bob and view shake. Main thread, inside the frame function; skipped while a menu or a video
// is shown. The eye and look-at point this control leaves are CameraPosition and CameraLookAt.
#pragma once

#include "core/math_helpers.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "world/legacy_collision.h"

#include <cstdint>

// The view angles of this frame are HeroYaw and HeroPitch, the mouse-look targets HeroYawAccumulator and
// HeroPitchAccumulator. The recoil added to the targets by the weapons decays toward 0.
extern float HeroYawKick, HeroPitchKick;

// The hero's box for the collision sweep: position, this frame's motion, box and the can-move byte.
extern SweepBody HeroBody;
extern uint8_t HeroCanMove;
extern vector3 HeroMotion;
// This frame's movement input (x right, y up in fly modes, z forward), the last frame's, and the
// impulse velocity of gravity, jumps, swimming and knocks.
extern vector3 HeroMoveInput, HeroLastMoveInput, HeroImpulse;
enum HeroMoveStates : int32_t { kHeroStill = 0, kHeroWalking = 1, kHeroRunning = 2, kHeroSneaking = 3 };
extern uint8_t HeroCrouched;
extern float CrouchBlend; // 0 standing .. 1 crouched
extern uint8_t LandingDip;
extern float LandingDipTimer;
extern uint8_t JumpState; // 0 on the ground, 1 after a jump, 2 in water
extern uint8_t HeroLanded; // the last collision move found ground
extern uint8_t HeroDeadlyContact; // the last collision move touched something deadly
extern float LastJumpTime;
extern uint8_t HeroInWater, HeroUnderwater;
// The walking speed is the input times HeroSpeedFactor (the start-up "speed" as a fraction) and this.
extern float HeroSpeedMultiplier;
extern float ThirdPersonDistanceMax; // the follow camera's distance is HeroCameraDistance
extern vector3 ViewShake, QuakeOffset;
extern uint8_t CameraPathPaused;
extern int32_t CurrentCameraPath;
// The volumes whose centres are the eye and the look-at point of a fixed camera.
extern int32_t FixedCameraEyeVolume, FixedCameraTargetVolume;

// A 4x4 matrix whose upper 3x3 is the transpose of a physics orientation (nine floats: element k goes to
// row k mod 3, column k div 3), with no translation.
gfx::Matrix* MatrixFromMat33(gfx::Matrix* out, const float m33[9]);
// Sets HeroSpeedFactor from the start-up "speed" percentage (100: normal speed).
void SetHeroSpeedFromStartup(int32_t speedPercent);
// The hero steps of the frame; UpdateMainHeroControl (hero_frame.h) runs UpdateHeroControl.
void UpdateHeroControl();
// Resets the once-per-run state (the first frame clears the last input again). Tests and new games.
void ResetHeroControl();
// The movement input of a hero on a ladder (pitch: the view pitch, inAir: no ground this frame): looking down
// (pitch above 0.7), forward input climbs down in the air; otherwise backward input climbs down in the air and
// forward input climbs up. Climbing replaces the forward part by 10 down or up.
vector3 HeroLadderClimbInput(const vector3& input, float pitch, bool inAir);
// True while the hero sits in a car (the player's vehicle is set).
bool HeroSitsInCar();
// True when the main hero's model views from its head bone (its person file says so).
bool HeroViewsFromHeadBone();

// What the control needs of the main-hero controller (persons/hero_controller.h): its input step, its channel
// step for the head-bone model and its taking back of the posed channels, and its view limits (pitch max,
// pitch min, yaw max, yaw min).
void RunMainHeroControllerInput();
void RunMainHeroControllerChannels();
void TakeBackMainHeroControllerChannels();
bool GetHeroViewLimits(float limits[4]);
