// Render-pass objects that the device-object handling creates, releases and restores around a
// device reset. Their drawing lives with the passes.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <vector>

// Full-screen quad buffer of a target size; reports "Couldn't lock quad buffer!" itself.
void CreateQuadBuffer(gfx::Device* device, gfx::VertexBuffer** buffer, float width, float height);
// Draws the full-screen quad with these texture coordinates.
void DrawFullScreenQuad(float u0, float v0, float u1, float v1);
// Stretches the half-resolution camera snapshot into that pixel rectangle of the current render target.
void CopyCameraViewToRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Set-up routine of the deferred shadow caster (rerun with every creation of the device objects).
void SetupDeferredShadowCaster(gfx::Device* device);
// Fills a cube shadow lookup of that edge and its face-data cube.
void BuildCubeShadowLookup(uint32_t size, gfx::CubeTexture* lookup, gfx::CubeTexture* faceData);

// A light of the main map (the map's own lights, then those attached to Nak models).
struct NakModelLight {
    gfx::Query* query = nullptr;
    uint8_t queryPending = 0;
    uint32_t queryResult = 0;
};
extern std::vector<NakModelLight> NakModelLights;

// A decal kind: its textures (model-texture slots, cube slot; -1 none), atlas grid and the batch buffer that
// DrawDecals fills each frame (null while released).
struct DecalKind {
    uint8_t kind = 0;
    uint8_t twoPass = 0;
    int32_t colourTexture = -1;
    int32_t parallaxTexture = -1;
    int32_t normalTexture = -1;
    int32_t cubeTexture = -1;
    int32_t columns = 0, rows = 0;
    gfx::VertexBuffer* vertexBuffer = nullptr;
    int32_t stride = 0;
    uint32_t framePrimitives = 0;
    uint32_t frameVertices = 0;
    uint8_t* frameLock = nullptr;
};
extern DecalKind DecalKinds[64];
// Defines decal kinds 0, 1, 4 and 5 again with new vertex buffers.
void ReInitBaseDecalsType();

// Rain and snow: their default-pool objects go before a reset and come back through Init.
struct RainEffect {
    void Init(int drops, float boxSize);
    void ReleaseDeviceObjects(); // drop buffer, occlusion depth texture and target with surfaces, queries
    // The shelter volume that keeps the rain off (the last one of the frame's volume pass).
    void SetShelterVolume(uint8_t active, const gfx::Matrix& worldToBox, float top, int32_t index, const float* minimum,
        const float* maximum);
    uint8_t sheltered = 0;
    float shelterTime = 0.0f; // game seconds
    float shelterValue = 0.0f;
    uint8_t shelterActive = 0;
    float shelterTop = 0.0f;
    gfx::Matrix shelterMatrix;
    int32_t shelterIndex = -1;
    float shelterMin[3] = {}, shelterMax[3] = {};
};
struct SnowEffect {
    void Init(int flakes, float boxSize);
    void ReleaseDeviceObjects(); // flake buffer
};
extern RainEffect Def_Rain;
extern SnowEffect Def_Snow;

// 0 in a camera view; 1 (directional or spot) or 2 (omni) while a shadow view is drawn.
extern uint8_t ShadowPassKind;

// Ends the pass and the technique of an EffectTable slot; CurrentEffectSlot becomes -1.
void EndEffectPass(int slot);

// The back buffer, held by the frame (and by a cube capture face) while the scene is drawn into render
// targets; the post effects copy their result into it.
extern gfx::Surface* FrameBackBuffer;
// Draws the world for the current view: with the shader renderer the deferred scene passes, weapon trails
// and the debug draw flush; with the legacy renderer the composition of its targets and the translucent
// effects. Render thread.
void RenderWorld();
