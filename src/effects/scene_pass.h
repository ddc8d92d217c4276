// The shader renderer's scene pass and the functions of its module.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"
#include "world/level_map.h"

#include <cstdint>

#if __has_include("effects/screen_quad.h")
#include "effects/screen_quad.h" // the lighting passes' own quad buffer and the same vertex record
#else
// One vertex of the full-screen quad of the lighting passes (44 bytes, format XYZRHW | TEX3, second set of three).
struct ScreenQuadVertex {
    float x, y, z, rhw;
    float u, v;
    float ray[3]; // the far-plane corner in world orientation
    float s, t;
};
static_assert(sizeof(ScreenQuadVertex) == 44);
#endif

struct ScreenQuadInputs {
    float targetWidth = 0.0f, targetHeight = 0.0f;
    float screenWidth = 0.0f, screenHeight = 0.0f;
    float fov = 70.0f, aspect = 1.0f, zfar = 1.0f;
    gfx::Matrix inverseViewRotation = gfx::Matrix::Identity();
};

// The four vertices: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
void BuildScreenQuad(const ScreenQuadInputs& in, ScreenQuadVertex out[4]);
// Scaling(2, 2, 1) x LookAtLH((0, 0, -5), origin, +y) x OrthoLH(4, 4, 0.2, 20): "WorldViewProj" of the full-screen
// lighting passes.
gfx::Matrix ScreenPassMatrix();
// The frame's ambient vector from the packed 0x00RRGGBB colour; night vision quadruples it, alpha 4.
gfx::Vector4 FrameAmbient(uint32_t packed, bool nightVision);
// Effect slot of the scene pass: 0, or 1 while "fog_def" is on.
int SceneEffectSlot(bool fog);
// Refills the screen quad (PassQuadBuffer) for the current view.
void RefillScreenQuad();

// The enabled occluder quads as triangles (corners 0, 1, 2 and 0, 2, 3; 12-byte positions) for the shadow-map
// passes, rebuilt every scene pass; PortalVertexCount vertices.
extern gfx::VertexBuffer* PortalVertexBuffer;
extern uint32_t PortalVertexCount;
// A quad goes into the buffer while both its switch-off bytes are clear: `disabled` (88) and the light-portal
// byte (89), since light passes through light portals.
inline bool PortalCastsShadow(const OcclusionPortal& p)
{
    return p.bytes[88] == 0 && p.bytes[89] == 0;
}
void BuildPortalQuads();

// Once a frame from RenderWorld, with the G-buffer drawn and the scene target bound. Main thread.
void RenderDeferredScene();
// The glowing parts of the frame into the glow-source target.
void RenderGlowSources();

// Set by the script camera views: the finished frame is copied into the top-left quarter of G-buffer target 1.
extern uint8_t CameraViewRenderFlag;
