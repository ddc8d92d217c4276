// The camera's and the main hero's per-frame work that the renderer frames call.
#pragma once

#include <cstdint>

// Unit view direction (target minus eye) and up vector of the camera; the frames write both.
extern float CameraViewDirection[3];
extern float CameraUpVector[3];
// Set while the camera must rebuild its matrices from changed points.
extern uint8_t CameraRecompute;
// Set while a script camera drives the view.
extern uint8_t ScriptCameraActive;
// The hero's yaw and pitch accumulators (radians) that the mouse turns.
extern float HeroYawAccumulator;
extern float HeroPitchAccumulator;
// The hero's active timed effect (a tool id such as 800 or 804, 0 for none) and its two offsets.
extern int32_t HeroTimedEffect;
extern float HeroTimedEffectOffset[2];

// Start of a frame for the camera.
void CameraBeginFrame();
// Builds ViewMatrix and its inverses from CameraPosition, CameraLookAt and CameraUpVector.
void CameraUpdateView();
// Applies the current entry of the camera-override table to the eye, target and "fov"; false while
// the table is not active.
bool ApplyCameraOverride();
// Marks the person at `index` visible in this frame.
void MarkPersonVisibleThisFrame(int index);
void UpdateHeroTimedEffects();
// The sway of the hero's view for this frame's turn.
void UpdateTurnSway(float dx, float dy);
void UpdateHeroViewAngles();
// The hero's control for this frame; sets the camera eye and target.
void UpdateMainHeroControl();
void DrawDamageSplat();
