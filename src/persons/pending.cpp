// Person Parts not built yet; each answers its failure value.
#include "persons/console_vars.h"
#include "persons/person_updates.h"

void ClearPersonMotionsVisibility() {}
void UpdatePersonsVisibility() {}
void UpdatePersonsAnimation() {}
void ProcessPersonPendingFlags() {}

bool StartTimedEffect(int)
{
    return false;  // no timed hero effects exist yet
}

#include "persons/person_ragdoll.h"

void ReleasePersonRagdoll(int) {}

// No person statistics are kept yet.
#include "persons/person_stats.h"

float DamageReduction = 0.0f;
PersonStats GetPersonStats() { return PersonStats(); }
std::vector<PersonDebugBox> PersonDebugBoxes() { return {}; }

#include "persons/persons.h"

bool IsMainHeroDead() { return false; }
bool GetPersonPosition(int, vector3*)
{
    return false;  // the person records are not built yet
}

#include "persons/scene_state.h"

float HeroCameraDistance = 500.0f;
float HeroPoint[3] = { 0.0f, 150.0f, 0.0f };

// The camera update is not built yet: the view matrices stay as the last writer left them.
#include "persons/camera.h"

gfx::Matrix ViewMatrix = gfx::Matrix::Identity();
gfx::Matrix InverseViewMatrix = gfx::Matrix::Identity();
gfx::Matrix InverseViewRotation = gfx::Matrix::Identity();

// The motion controllers do not exist yet: nothing is visible.
#include "persons/person.h"

bool IsPersonMotionVisible(const PersonMotion*)
{
    return false;
}
// Animation files, severed parts, handedness and ragdolls come with the person Parts.
#include "persons/person_parts.h"

AnimationSet* GetAnimationFileSet(int32_t) { return nullptr; }
bool IsPersonPartSevered(int32_t, int32_t) { return false; }
int32_t GetPersonHandedness(int32_t) { return -1; }
void ApplyRagdollPose(int32_t) {}
void CopyPoseToPersonEntity(int32_t, const gfx::Matrix*, uint32_t, bool) {}
// Person updates and the hero's view are not built yet: nothing is drawn.
#include "persons/scene_drawing.h"

void UpdatePersons(int) {}
void DrawMainHeroView(int) {}

// The person records are not built yet: there is no hero whose zoom could be read.
#include "persons/hero_zoom_input.h"

bool GetHeroZoomInput(HeroZoomInput*) { return false; }

// The camera and the hero's frame work are not built yet: the view keeps its matrices and nothing moves.
#include "persons/hero_frame.h"

float CameraViewDirection[3] = { 0.0f, 0.0f, 1.0f };
float CameraUpVector[3] = { 0.0f, 1.0f, 0.0f };
uint8_t CameraRecompute = 0;
uint8_t ScriptCameraActive = 0;
float HeroYawAccumulator = 0.0f;
float HeroPitchAccumulator = 0.0f;
int32_t HeroTimedEffect = 0;
float HeroTimedEffectOffset[2] = {};
void CameraBeginFrame() {}
void CameraUpdateView() {}
bool ApplyCameraOverride() { return false; }
void MarkPersonVisibleThisFrame(int) {}
void UpdateHeroTimedEffects() {}
void UpdateTurnSway(float, float) {}
void UpdateHeroViewAngles() {}
void UpdateMainHeroControl() {}
void DrawDamageSplat() {}
