// The renderer's device objects in fixed global slots: shared vertex buffers, frame render targets,
// shadow maps, cube shadow lookups, HDR, glow and luminance targets and one occlusion query.
// Created at device start-up, released before a device reset and rebuilt after it. Main thread.
#pragma once

#include "platform/gfx/device.h"

#include <cstdint>

constexpr uint32_t ShadowMapSize = 2048;
constexpr uint32_t CubeShadowSize = 512;

// Target size (the screen size) and the part of a target's texture space that covers the screen.
extern float RenderTargetWidth;
extern float RenderTargetHeight;
extern float ScreenToTargetU;
extern float ScreenToTargetV;
// HDR only: the target size truncated and rounded down to a multiple of 8.
extern uint32_t BloomWidth;
extern uint32_t BloomHeight;

// Vertex buffers.
extern gfx::VertexBuffer* PassQuadBuffer;
extern gfx::VertexBuffer* ScreenQuadTL;
extern gfx::VertexBuffer* ParticleVertexBuffer;
extern gfx::VertexBuffer* QuadCornerStream;
extern gfx::VertexBuffer* PositionStream;
extern gfx::VertexBuffer* ScratchVertexBuffer;
extern gfx::VertexBuffer* InsetCornerStream;
extern gfx::VertexBuffer* LegacyLineBuffer;
extern gfx::VertexBuffer* BakeQuadBuffers[4];
extern gfx::VertexBuffer* FullScreenQuadBuffer;
// The frame's billboard sprites: 128 quads of four position-and-colour vertices, rewritten each frame.
extern gfx::VertexBuffer* SpriteVertexBuffer;

// The scene, HDR and glow block: 16 textures with their held level-0 surfaces.
constexpr int kSceneTargetSlots = 16;
extern gfx::Texture* SceneTextures[kSceneTargetSlots];
extern gfx::Surface* SceneSurfaces[kSceneTargetSlots];
enum SceneTargetSlot {
    kSceneTargetA = 0,
    kSceneTargetB = 1,
    kSceneTargetC = 2,
    kSceneTargetD = 3,
    kHdrSceneTarget = 4,
    kHdrQuarterTarget = 5,
    kGlowQuarterA = 6,
    kGlowEighthA = 7,
    kGlowQuarterB = 8,
    kAoBlurTarget = 9, // the ambient occlusion's blur scratch, as SceneTargetD
};
extern gfx::Texture*& SceneTargetA;
extern gfx::Texture*& SceneTargetB; // G16R16F
extern gfx::Texture*& SceneTargetC;
extern gfx::Texture*& SceneTargetD;
extern gfx::Texture*& HdrSceneTarget;
extern gfx::Texture*& HdrQuarterTarget;
extern gfx::Texture*& GlowQuarterA;
extern gfx::Texture*& GlowEighthA;
extern gfx::Texture*& GlowQuarterB;

// The shadow and cube block: shadow textures and surfaces, cube lookups and three frame-target banks.
constexpr int kShadowSlots = 8;
extern gfx::Texture* ShadowTextures[kShadowSlots];
extern gfx::Surface* ShadowSurfaces[kShadowSlots];
extern gfx::Texture*& ShadowColorTarget;
extern gfx::Texture*& ShadowDepthTarget; // null when the device has no depth textures
extern gfx::Surface*& ShadowColorSurface;
extern gfx::Surface*& ShadowDepthSurface; // the depth texture's level 0, or a plain depth surface
extern gfx::CubeTexture* CubeShadowLookup[kShadowSlots];
extern gfx::CubeTexture* CubeShadowFaceData[kShadowSlots];
extern gfx::Texture* FrameTargetBanks[3][8];
extern gfx::Texture*& FrameTarget;
// The legacy renderer's screen offsets of the water (red and green move the picture), FrameTarget's size.
extern gfx::Texture*& LegacyWaterTarget;
// The legacy renderer's glare: 0 the bright parts of the picture at an eighth, 1 at a sixteenth (both blurred),
// 2 and 3 the scratch targets of their blurs, of the same sizes (a blur reads back the whole of its scratch).
constexpr int kLegacyGlareTargets = 4;
extern gfx::Texture** const LegacyGlareTargets;
extern gfx::Texture*& GlowEighth;
extern gfx::Texture*& GlowEighthB;
extern gfx::Texture*& GlowEighthC;

// The luminance block.
extern gfx::Texture* LuminanceTargets[4]; // three made, 1 x 1 R32F
extern gfx::Surface* LuminanceSurfaces[4];
extern gfx::Texture* LuminanceChain[4]; // 1, 4, 16, 64, G16R16F
extern gfx::Surface* LuminanceChainSurfaces[4];

extern gfx::Query* OcclusionQuery;
// Held references to render target 0 and to the device's depth-stencil surface.
extern gfx::Surface* BackBufferSurface;
extern gfx::Surface* DepthStencilSurface;

// Made minus released, for the statistics overlay.
extern int32_t VertexBufferObjectCount;
extern int32_t TextureObjectCount;
extern int32_t SurfaceObjectCount;

// Creates every object above that the options ask for (start-up and after a reset).
void CreateMainObjects();
// Releases every default-pool object of the renderer (before Reset and at shut-down).
void InvalidateObjects();
// Rebuilds after a successful Reset.
void RestoreObjects();
// Clears level 0 of a render-target texture to `colour` (ARGB).
void ClearRenderTexture(gfx::Texture* texture, uint32_t colour);
// Fills level 0 of a render-target texture with (r, g, b, a) through the "fill_tex" pixel shader.
void FillRenderTexture(gfx::Texture* texture, float r, float g, float b, float a);
