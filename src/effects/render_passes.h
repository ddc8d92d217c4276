// Render-pass objects that the device-object handling creates, releases and restores around a
// device reset. Their drawing lives with the passes.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <memory>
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
// A splash of a rain drop on the ground, playing the frames of the splash sheet.
struct RainSplash {
    uint8_t active = 0;
    float age = 0.0f; // frame units; the frame shown is its floor
    gfx::Vector3 position;
};
struct RainEffect {
    void Init(int drops, float boxSize);
    void ReleaseDeviceObjects(); // drop buffer, occlusion depth texture and target with surfaces, queries
    // Level start: sounds, bolt and splash pictures, the flash light.
    void InitLighting();
    void Update();
    void Draw();
    void ReadRainVisibility();
    // The drops' textures, blending and streams (false without the streams), then the one draw of the moving drops.
    bool BindDropStates();
    void DrawDrops();
    // The open-sky pixel counts of one query pair: the first pair after InitLighting is the reference, later
    // pairs set the rain loop's fade target.
    void ApplyRainVisibility(uint32_t nearPixels, uint32_t farPixels);
    // The depth map of the level seen from above the map centre.
    void RenderOcclusionMap();
    void DrawWetSurfaces();
    // The flash state machine of the lightning, once per frame while it rains.
    void UpdateLightning();
    void DrawLightningBolt();
    void SpawnSplash();
    void DrawSplashes();
    // The shelter volume that keeps the rain off (the last one of the frame's volume pass).
    void SetShelterVolume(uint8_t active, const gfx::Matrix& worldToBox, float top, int32_t index, const float* minimum,
        const float* maximum);

    std::vector<std::unique_ptr<RainSplash>> splashes;
    int32_t splashTexture = -1;
    float splashFrames = 8.0f;
    float halfSize = 2000.0f;
    float size = 4000.0f;
    gfx::Vector3 mapCentre { 3.4028235e38f, 3.4028235e38f, 3.4028235e38f };
    uint32_t dropCount = 0;
    uint32_t activeDrops = 0;
    gfx::Vector3 fallDir { 0.0f, -1.0f, 0.0f };
    gfx::Vector3 fallFrom { 0.0f, -1.0f, 0.0f };
    gfx::Vector3 fallTo { 0.0f, -1.0f, 0.0f };
    float fallBlend = 1.0f;
    gfx::Matrix mapViewProj;
    gfx::Matrix mapTexMatrix; // "ShadowTrans"
    int32_t mapSize = 512;
    int32_t wetNormals = -1;
    float wetFrame = 0.0f;
    float wetFrameSpeed = 1.0f;
    gfx::VertexBuffer* dropBuffer = nullptr;
    gfx::Texture* mapDepth = nullptr;
    gfx::Surface* mapDepthSurface = nullptr;
    gfx::Texture* mapColour = nullptr;
    gfx::Surface* mapColourSurface = nullptr;
    gfx::CubeTexture* wetCube = nullptr;
    int32_t thunder[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t thunderCount = 0;
    int32_t bolts[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t boltCount = 0;
    int32_t flashLight = -1;
    int32_t currentBolt = -1;
    int32_t currentThunder = -1;
    uint8_t flashActive = 0;
    float flashStart = 0.0f; // game seconds
    float flashDuration = 0.0f;
    float flashInterval = 10.0f;
    uint32_t flashColour = 0x0093D0F2u;
    uint32_t savedFog = 0;
    gfx::Query* nearQuery = nullptr;
    gfx::Query* farQuery = nullptr;
    int32_t rainVoice = -1;
    int32_t rainVolume = -10000; // hundredths of a decibel
    uint8_t queriesIssued = 0;
    uint32_t nearReference = 0, farReference = 0;
    uint8_t calibrated = 0;
    uint32_t nearCount = 0, farCount = 0;
    float fadeFrom = -10000.0f, fadeTo = -10000.0f, fadeProgress = 0.0f, fadeSpeed = 0.05f;
    uint8_t sheltered = 0; // a shelter volume was found this frame
    float shelterTime = 0.0f; // game seconds when it appeared
    float shelterValue = 0.0f; // fade time, seconds
    uint8_t shelterActive = 0;
    float shelterTop = 0.0f;
    gfx::Matrix shelterMatrix;
    int32_t shelterIndex = -1;
    float shelterMin[3] = {}, shelterMax[3] = {};
};
// Drop positions relative to the drop box centre (dropCount of them).
extern std::vector<gfx::Vector3> RainDrops;

struct SnowFlake {
    gfx::Vector3 position; // world space
    gfx::Vector3 dir;
    float speed = 4.0f;
    gfx::Vector3 dirFrom;
    gfx::Vector3 dirTo;
    float dirBlend = 0.0f;
};
struct SnowEffect {
    void Init(int flakes, float boxSize);
    void ReleaseDeviceObjects(); // flake buffer
    // Places every flake anew around the camera.
    void Reseed();
    void Update();
    void Draw();

    float halfSize = 2000.0f;
    float size = 4000.0f;
    uint32_t count = 0;
    uint32_t activeFlakes = 0;
    std::vector<SnowFlake> flakes; // 32768 records, count used
    gfx::VertexBuffer* flakeBuffer = nullptr;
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
