// Person Parts not built yet; each answers its failure value.
#include "persons/person_updates.h"

// No person statistics are kept yet.
#include "persons/person_stats.h"

PersonStats GetPersonStats()
{
    return PersonStats();
}

#include "persons/scene_state.h"

float HeroCameraDistance = 500.0f;
float HeroPoint[3] = { 0.0f, 150.0f, 0.0f };

// Severed parts, handedness and ragdolls come with later person Parts.
#include "persons/person_parts.h"

bool IsPersonPartSevered(int32_t, int32_t)
{
    return false;
}
int32_t GetPersonHandedness(int32_t)
{
    return -1;
}

#include "persons/scene_drawing.h"

void BoneBleeding::Update() { }

#include "world/nak_motion.h"

void MovePersonsOnNak(const gfx::Vector3&, int) { }
// The hero's ground Nak model and collision body come with the hero's movement: the hero stands on nothing.
int32_t GetHeroGroundNak()
{
    return -1;
}
SweepBody* GetHeroSweepBody()
{
    return nullptr;
}
void TurnHeroViewYaw(float) { }
#include "persons/hero_position.h"

vector3 HeroPosition;
float HeroYaw = 0.0f;

// The hero control's and the main-hero controller's state, until they are built.
#include "persons/hero_state.h"

float HeroPitch = 0.0f;
int32_t FixedCamera = 0;
int32_t CameraPathPlaying = 0;
int32_t HeroMoveState = 0;
uint8_t DeathCamera = 0;
float HeroStamina = 100.0f;
float HeroHealth = 100.0f;
float HeroArmor = 100.0f;
float HeroSpeedFactor = 1.3f;
float StandBox[6] = { -30.0f, 0.0f, -30.0f, 30.0f, 180.0f, 30.0f };
float CrouchTop[3] = { 30.0f, 100.0f, 30.0f };
float BobPhase = 0.0f;
float BobAmount = 0.0f;
float MotionScale = 1.0f;
// The controller keeps the position (hero_controller.cpp), but the player's mover does not write it each
// tick yet: handing it to the camera now would pin the hero where it was placed.
bool GetHeroKeptPosition(vector3*)
{
    return false;
}
// The hero's frame work is not built yet: nothing moves.
#include "persons/hero_frame.h"

float HeroYawAccumulator = 0.0f;
float HeroPitchAccumulator = 0.0f;
float HeroTimedEffectOffset[2] = {};
bool ApplyCameraOverride()
{
    return false;
}
void MarkPersonVisibleThisFrame(int) { }
void UpdateHeroViewAngles() { }
void UpdateMainHeroControl() { }
// The persons' effect tables, damage bookkeeping and weapon-slot persons are not built yet.
#include "persons/level_reset.h"

void ResetPersonSlotTables() { }
void ResetPersonTransientFields() { }
bool SwitchMainHeroPerson(int32_t, int32_t)
{
    return false;
}

// Person-attached lights, emitters and sounds are not built yet: nothing is attached, nothing moves.
#include "persons/attached_effects.h"

void UpdatePersonAttachedEffects() { }

// The hero's movement and control are not built yet: their shared state keeps its start values.
#include "persons/hero_globals.h"

vector3 HeroMoveInput;
int32_t ControlDisabled = 0;
uint8_t FireLatch = 0;
float HeroYawKick = 0.0f, HeroPitchKick = 0.0f;
vector3 HeroImpulse;
vector3 ViewShake;
uint8_t HeroInWater = 0;
// The hero's movement kind and crouch are not handed to the controller yet: it is told nothing.
#include "persons/person_movement.h"

void SetHeroMovementKind(int) { }

void SetHeroCrouched(bool) { }
