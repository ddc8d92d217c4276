// The shader renderer's scene pass and the functions of its module.
#pragma once

#include "effects/screen_quad.h" // the lighting passes' own quad buffer and the same vertex record
#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"
#include "world/level_map.h"

#include <cstdint>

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
// True once after a scene pass that handed the sound update to the ClipThread (its answer is still to be taken).
bool TakeSoundUpdateHandOver();
// The glowing parts of the frame into the glow-source target.
void RenderGlowSources();

// Set by the script camera views: the finished frame is copied into the top-left quarter of G-buffer target 1.
extern uint8_t CameraViewRenderFlag;
