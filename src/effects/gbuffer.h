// The G-buffer of the shader renderer: which scene target plays which role, and what the geometry passes write
// into each channel. The lighting, ambient and composition passes read it back with these meanings.
//
//   render target 0, G-buffer colour (SceneTargetC, A8R8G8B8): rgb the surface colour (albedo), a the glow
//       strength (0 none; the composition adds albedo x glow as self-illumination)
//   render target 1, G-buffer target 1 (SceneTargetA, A8R8G8B8): rgb the world-space unit normal as n x 0.5 + 0.5,
//       a the specular strength
//   render target 2, G-buffer depth (SceneTargetB, G16R16F): r the view-space depth (z) divided by "zfar", so that
//       the world position is EyeVector + far-plane corner ray x r (1 where nothing was drawn: the frame clears
//       this target to white), g 0
//   stencil: 2 on every pixel of scene geometry, 0 elsewhere
//
// The glow-source target (SceneTargetD, A8R8G8B8) holds the ambient-occlusion term early in the scene pass and the
// glowing parts of the frame late in it.
#pragma once

#include "render/device_objects.h"

constexpr int kGBufferColourSlot = kSceneTargetC;
constexpr int kGBufferNormalSlot = kSceneTargetA;
constexpr int kGBufferDepthSlot = kSceneTargetB;
constexpr int kGlowSourceSlot = kSceneTargetD;

// Stencil value of scene geometry.
constexpr uint32_t kStencilGeometry = 2;

inline gfx::Texture* GBufferColourTarget()
{
    return SceneTextures[kGBufferColourSlot];
}
inline gfx::Texture* GBufferNormalTarget()
{
    return SceneTextures[kGBufferNormalSlot];
}
inline gfx::Texture* GBufferDepthTarget()
{
    return SceneTextures[kGBufferDepthSlot];
}
// Also the ambient-occlusion target.
inline gfx::Texture* GlowSourceTarget()
{
    return SceneTextures[kGlowSourceSlot];
}
