// What the shader renderer's scene pass calls of the lighting passes: ambient occlusion, the environment, the
// sun, the world and frame lights. The scene pass owns the order and the ambient term; each lighting pass sets
// every device state it depends on.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

struct LevelMap;

// Effect-table slot offset of the variants compiled with "HI_SHADOWS".
constexpr int kHiShadowSlotOffset = 34;

// The ambient term of the frame: added by the first lighting pass only. A pass that adds it clears `pending`
// and zeroes `colour` (and the "Ambient" parameter of its slot).
struct SceneAmbient {
    gfx::Vector4 colour;
    bool pending = true;
};

// The ambient-occlusion term into the glow-source target (also AmbientOcclusionTarget).
void RenderAmbientOcclusion();
// The environment map (sky) where the stencil holds 0.
void RenderEnvironment(LevelMap* environmentMap);
// World-light visibility of the frame (without the ClipThread; its tick command does the same work).
void UpdateWorldLightVisibility();
// Last frame's occlusion-query results of the world lights.
void ReadWorldLightQueries();
// Every enabled directional light with colour, on slot f (f + 34 with the LoShadows flag); the number drawn.
int DrawSunLights(int f, SceneAmbient& ambient);
// The visible point and spot world lights (stencil counter restarting at 8, shadow caches, volumetric parts).
void DrawWorldLights(int f, SceneAmbient& ambient);
// The frame lights that pass the visibility test.
void DrawFrameLights(int f, SceneAmbient& ambient);
