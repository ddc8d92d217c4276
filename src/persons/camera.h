// The camera's view matrices that every draw of the current view reads. The eye point is CameraPosition
// (persons/console_vars.h).
#pragma once

#include "platform/gfx/math/vector_math.h"

// The view matrix of the current camera (row vectors); the cube captures set it per face and put it back.
extern gfx::Matrix ViewMatrix;
// The full inverse of ViewMatrix, and the same with its translation row cleared.
extern gfx::Matrix InverseViewMatrix;
extern gfx::Matrix InverseViewRotation;
