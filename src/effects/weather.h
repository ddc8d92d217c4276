// What the lighting passes read of the weather and of the scene function's per-frame state.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// The weather of the running level: 0 none, 1 rain, 2 snow (the console variable "rain").
extern int32_t& WeatherKind;
// The renderer's shadow-map drawing mode: 2 with either depth-texture shadow format, else 3.
extern uint8_t ShadowMapDrawMode;
// The light view-projection of the current sun range (near and far distances of Deferred_Dir_Light);
// false when no frustum can be built.
[[nodiscard]] bool BuildSplitFrustum(int32_t lightIndex, uint8_t worldFlag, LevelMap* map, gfx::Matrix* out);
// Limits the next sun shadow map to the box (the tiles of a whole-level refresh).
void SetSunClipBox(const gfx::Vector3& minimum, const gfx::Vector3& maximum);
// Drops a clip box that no shadow map used (the visibility job's whole-map box).
void ClearSunClipBox();

// The world light of the active lightning flash, or -1 while no flash is active.
[[nodiscard]] int32_t ActiveLightningFlashLight();
