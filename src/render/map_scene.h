// Values of the per-view map scene render.
#pragma once

// Field of view of the weapon scope in degrees.
extern float ScopeFov;
