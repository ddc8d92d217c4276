// Frame lights: the short-lived point and spot lights that game code adds while a frame is made. The scene
// render of the main map commits them; the renderers and the light queries read the committed set.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstdint>

constexpr int kMaxDynamicLights = 256;

struct DynamicLight {
    int32_t visible = 0; // legacy renderer: the sphere is inside the view clip volume this frame
    int32_t touchesObject = 0;
    uint32_t colour = 0; // ARGB, blue in the low byte
    gfx::Vector3 position;
    float radius = 0.0f;
    float radiusSq = 0.0f;
    float halfInvRadius = 0.0f;
    int32_t type = 0; // 0 point, 1 spot, 3 spot of the controlled person's flashlight
    gfx::Vector3 direction;
    float coneAngle = 0.0f; // half-angle, radians
    gfx::Matrix projection0;
    gfx::Matrix projection1;
    int32_t ownerPerson = -1;
    float attenuationStart = 0.0f;
    uint8_t beam = 0; // set by the scene pass on every light that passes its visibility test
};

extern DynamicLight DynamicLights[kMaxDynamicLights];
extern DynamicLight NewDynamicLights[kMaxDynamicLights];
// DynamicLightCount (the committed count) is declared in effects/frame_effects.h.
extern uint32_t NewDynamicLightCount;
// Index in DynamicLights of the controlled person's flashlight this frame, -1 for none: the main-hero
// controller's lantern light, which the hero's drawing writes every frame.
extern int32_t& FlashlightLightIndex;

// Appends to NewDynamicLights; the light's index there, or -1 when the radius is not above 1 or the list
// is full. direction may be null (point lights). Game thread (the tick or drawing code).
int32_t AddDynamicLight(const gfx::Vector3& position, float radius, uint32_t colour, uint8_t type, float coneAngle,
    const gfx::Vector3* direction, int32_t ownerPerson, float attenuationStart);
// Appends a point light straight to the committed set; nothing for a radius not above 1 or a full list.
void AddDynamicLightNow(const gfx::Vector3& position, float radius, uint32_t colour);
// Makes the lights added since the last commit the committed set (after the person-attached update).
void CommitDynamicLights();
// Empties both lists (one-time scene set-up).
void ClearDynamicLights();
// Legacy renderer, before the map is drawn: each committed light's visibility and the texture matrices of its
// 2D and 1D attenuation textures (from camera-space positions).
void SetupDynamicLightProjections();
// Shader renderer: the volumetric beams of the committed spot lights (type 1) that the scene pass found
// visible, additively over the frame.
void DrawSpotLightBeams();
