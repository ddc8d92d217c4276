// Values of the per-view map scene render.
#pragma once

// Field of view of the weapon scope in degrees.
extern float ScopeFov;

#include <cstdint>

#include "platform/gfx/math/vector_math.h"

struct LevelMap;

// The projection of the current view. While CaptureActive is set the map scene keeps what the capture stored.
extern gfx::Matrix ProjectionMatrix;
// The frame's base world matrix: the identity, or the mirror reflection in a mirror view.
extern gfx::Matrix BaseWorldMatrix;
// 0 while the main map is drawn, 1 for the environment map of the sky view.
extern int32_t CurrentMapPass;
// Draws one map slot for the current camera; an empty slot (or none) draws nothing. Render thread.
void RenderMapScene(LevelMap* slot);
