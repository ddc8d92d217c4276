// The per-iteration frames: the level-load frame and the frames of the two renderers.
#pragma once

#include <cstdint>

// The loading screen while a level load is pending.
void GameFlowFrame();
// The frame of the shader renderer and of the legacy renderer.
void RenderFrameDeferred();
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
