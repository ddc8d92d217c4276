// Debris tracers: a piece of a hit surface's debris mesh shown for a moment at the hit point.
#pragma once

// Shows the mesh at position (centimetres) turned by rotation (radians) for 0.12 s; mesh when a record was
// taken, -1 when all are in use.
int AddDebrisTracer(int mesh, const float position[3], const float rotation[3]);
