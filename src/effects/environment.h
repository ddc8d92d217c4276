// The environment pass: the level's distant scenery (the environment map slot) drawn around the viewer at
// infinite distance into the pixels without scene geometry (stencil 0).
#pragma once

#include <cstdint>

struct LevelMap;

// Between 0 and 1 and back for ever, advanced once per call; the shaders' EnvLrpfactor.
extern float EnvLerpFactor;
extern uint8_t EnvLerpFalling;

// Advances EnvLerpFactor by one frame of "EnvLrpSpd".
void StepEnvLerp(float frameFactor);
// The effect slot of the pass: 38 tone, 39 tone and fog, 40 fog, 0 neither.
[[nodiscard]] int EnvironmentSlot(bool tone, bool fog);
// Draws the environment map; nothing when it has no polygons. Main thread, in the scene pass.
void RenderEnvironment(LevelMap* environment);
