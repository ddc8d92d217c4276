// Debug lines and arcs drawn over the scene while the debug switches are on.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>

// Queues a line from `from` to `to` in the packed ARGB colour; drawn by the next flush while "debug" is set.
void drawVector2Point(const vector3& from, const vector3& to, uint32_t colour);
// Adds an arc of `segments` lines around `centre` from `from` to `to` to the debug renderer; rgb in 0..1.
void AddDebugArc(const vector3& centre, const vector3& from, const vector3& to, int segments, const vector3& rgb);
