// The per-view map scene render: one map slot for the current camera, with the main view's duties (projection,
// visibility hand-over to the ClipThread, pointer reset) and the draw order of the scene.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// Field of view of the weapon scope in degrees.
extern float ScopeFov;
// The projection of the current view. While CaptureActive is set the map scene keeps what the capture stored.
extern gfx::Matrix ProjectionMatrix;
// The frame's base world matrix: the identity, or the mirror reflection in a mirror view.
extern gfx::Matrix BaseWorldMatrix;
// 0 while the main map is drawn, 1 for the environment map of the sky view.
extern int32_t CurrentMapPass;
// First clip plane index of the view's clip volume: 1 in the main view, 0 in mirror and sky views.
extern int32_t ClipVolumeFirstPlane;
// The camera's view matrix as it was before a mirrored view replaced it; what draws use outside the main view.
extern gfx::Matrix SavedViewMatrix;
// The unit view direction turned by a quarter turn about Y (read by the emitters).
extern gfx::Vector3 ViewSideVector;
// Zoom state of the held weapon: degrees taken off the field of view, active flag, start time and delay.
extern float ZoomAmount;
extern int32_t ZoomActive;
extern float ZoomStartTime;
extern float ZoomDelay;
extern uint8_t ViewDirty;
extern uint8_t SunBlockedByVolume;
extern int32_t ActiveModel;
extern int32_t PointedObject;
// D3DCULL value of the scene passes.
extern uint32_t SceneCullMode;

// While set the fire key does nothing until it is released (weapon changes, menus and scripts set it).
extern uint8_t FireKeyBlocked;
// The shot speed of the two alternate-form weapons: grows while their attack holds on its charge frame.
constexpr float ChargedShotBase = 100.0f, ChargedShotStep = 10.0f, ChargedShotMax = 400.0f;
extern float ChargedShotSpeed;
// The primary attack key was let go since the last attack started.
extern uint8_t AttackReleased;
// The Nak model under the pointer this frame, -1 none (the tool: ActiveTool, weapons/world_tools.h).
extern int32_t ActiveNakModel;

// The hero's weapon keys of one frame: drop (action 36), the alternative attack (7) and the primary attack
// (6), with the charge of the alternate-form weapons. The caller checks that the hero takes input.
void StepHeroAttackKeys(float speedFactor);
// The pointer's person selection: a click clears the hero's pointed-at fields and stamps the click time;
// within 0.4 s after it the person the hero clicked (unless a ragdoll) becomes ActiveModel. Nothing while
// a weapon change is under way or nothing is pointed at.
void StepPointerSelection(bool mainView, bool clicked, float gameTime);

// One frame of the weapon zoom: the key zoom (action 34 held; the press edge and latch of the action input
// decide between starting, growing and dropping it) and the aim zoom of animation bank 128 or channel-B
// animation 18, which decays when neither holds. fov - ZoomAmount stays at least 20 (key) or 40 (aim).
struct HeroZoomInput;
void StepHeroZoom(
    const HeroZoomInput& hero, bool keyHeld, bool pressEdge, bool latch, float fov, float speedFactor, float gameTime);

// Draws one map slot for the current camera; an empty slot (or none) changes nothing. Main thread.
void RenderMapScene(LevelMap* slot);
// The projection of the pass: a left-handed perspective from the field of view (TriggerFov when set, else
// "fov"; less the zoom in the main map while the hero is controlled), "aspect", "znear" and "zfar".
gfx::Matrix BuildSceneProjection(bool subtractZoom);
