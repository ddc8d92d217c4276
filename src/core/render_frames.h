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
