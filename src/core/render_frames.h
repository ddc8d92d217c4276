// The per-iteration frames: the level-load frame and the frames of the two renderers.
#pragma once

#include "platform/gfx/gfx_types.h"

#include <cstdint>

// The loading screen while a level load is pending.
void GameFlowFrame();
// The frame of the shader renderer and of the legacy renderer.
void RenderFrameDeferred();
// The shader renderer's frame with its result: 0 for a drawn frame and for one skipped while the device
// is lost, the result of Reset after a reset attempt, or the device's failure.
gfx::Result RenderFrameDeferredResult();
// Input of the shader renderer's frame: both devices polled, mouse look added to the hero's view targets,
// the pointer moved, the actions mapped.
void ReadFrameInput();
// The game manager's frame draw and, with entity debugging on, the player's light level.
void DrawGameLayer();
void RenderFrameLegacy();

// Esc was pressed while a level loads.
extern uint8_t escapePressed;
// While set, the hero ignores the fire actions (script GUI panels set it while they are drawn).
extern uint8_t FireKeyBlocked;

// The mouse pointer in screen pixels, moved and clamped by the frames.
extern int32_t PointerPosition[2];

// The ray through the centre of the screen, computed once per frame after the camera.
struct CentreRay {
    float origin[3];
    float direction[3];
};
extern CentreRay ScreenCentreRay;

// ARGB colour of the sky for this frame: alpha follows the view pitch.
extern uint32_t FrameSkyColour;
