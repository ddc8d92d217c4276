// The post-effect chain of the shader renderer: the screen-space colour effects, depth of field, night vision,
// colour correction, edge smoothing, blur and the script fades, drawn one full-screen pass after another over
// the finished scene picture. Main thread.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <cstdint>
#include <map>
#include <string>

// Effect requests of this frame by name (scripts, power-ups); read and emptied by every run of the chain, so a
// switch that comes from here stays on only while something asks for it before each run. Kept with the
// power-ups (weapons/power_ups.cpp), which fill it.
extern std::map<std::string, float> PostEffectRequests;

// Set by the request "MotionBlur" (and the underwater effect); its factor is the console variable "blurf". No pass
// of the chain draws with them.
extern uint8_t MotionBlurRequest;
// The request "ToonShadeType", read by the mesh drawing.
extern uint8_t ToonShadeType;
// The shader renderer's grey-scale screen: cleared by a new game, kept in the saved game.
extern uint8_t GreyScreen;

enum FadeMode : uint8_t {
    kFadeNone = 0,
    kFadeLerp = 1, // towards a colour
    kFadeAdd = 2, // through white
    kFadeMul = 3, // through darkness
};

struct PostEffectChainState {
    uint8_t inverseOn = 0;
    uint8_t colorDecOn = 0;
    int32_t colorDecValue = 64;
    uint8_t radialBlurOn = 0;
    float radialBlurBase = 1.0f;
    float blurWidth = -0.3f;
    uint8_t edgeDetectOn = 0;
    uint8_t monochromeOn = 0;
    float redMask = 1.0f, greenMask = 1.0f, blueMask = 1.0f;
    uint8_t colorFilterOn = 0;
    float filterRedMask = 1.0f, filterGreenMask = 0.5f, filterBlueMask = 1.0f;
    uint8_t monochrome2On = 0;
    float monochrome2Value = 0.5f;
    uint8_t sharpenOn = 0;
    uint8_t nightVisionOn = 0;
    int32_t nightTexture = -1;
    float sunRayColor[4] = { 0.5f, 0.5f, 0.5f, 0.0f };
    uint8_t sepiaOn = 0;
    float sepiaDesaturation = 0.8f, sepiaToning = 0.75f, sepiaAlpha = 1.0f;
    float sepiaLightColor[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float sepiaDarkColor[4] = { 0.9f, 0.5f, 0.3f, 0.4f };
    // Camera motion blur: decided each run; the last run's rotation-only view-projection and eye.
    uint8_t motionBlurOn = 0;
    float motionBlurParam[4] = { 0.0f, 0.0f, 4.0f, 0.0f };
    gfx::Matrix previousViewProj = gfx::Matrix::Identity();
    float previousEye[3] = {};
    uint8_t previousValid = 0; // a run has recorded the matrix above since the level start
    float dofNear = 1000.0f, dofFar = 20000.0f, dofBlur = 2.0f;
    float dofFocus = 0.8f;
    uint8_t dofLerping = 0;
    float dofT = 0.0f, dofRate = 0.0f;
    float dofFromBlur = 2.0f, dofToBlur = 2.0f;
    float dofFromNear = 1000.0f, dofToNear = 1000.0f;
    float dofFromFar = 20000.0f, dofToFar = 20000.0f;
    uint8_t fadeMode = kFadeNone;
    uint32_t fadeColor = 0; // ARGB
    float fadeProgress = 0.0f; // 0..1
    float fadeSpeed = 0.0f; // per frame unit
    uint8_t fadeReverse = 0; // 1: the progress falls
    int32_t colorCorrectionTexture = -1; // model-texture slot of the level's lookup, -1 none
    std::string colorCorrectionName; // the level's lookup file that colorCorrectionTexture was loaded from
    int32_t noiseTexture = -1;
    // Valid only during a run.
    gfx::Surface* savedTarget = nullptr;
    gfx::Surface* savedDepth = nullptr;
    gfx::Surface* sceneSurface = nullptr;
    // The render states the passes change, as the frame had them before the first pass; put back after the last.
    uint32_t savedStates[5] = {};
    gfx::Surface* targetOverride = nullptr; // when set, passes draw there and are not copied back
    uint8_t passMode = 0; // 0 pixel shader, 1 pass 0 of the current technique

    // Level start: every effect, fade and the depth-of-field state back to its start value (the console
    // variable "dof" excepted); loads the noise and night-vision textures and the level's colour correction.
    void Init();
    // One run over the scene picture (GBufferColourTarget); nothing without a device or that picture.
    void Render();
    // Draws one full-screen pass (vertices: four pre-transformed corners of `stride` bytes, or null for the
    // screen quad) into the frame's target and copies it back into the scene picture.
    void RunPass(const void* vertices, uint32_t stride, bool* started);
    // Textures of stages 1 and 2 of the next pass, bound once the pass has begun (null: left as it is).
    gfx::BaseTexture* passTextures[2] = {};
};
extern PostEffectChainState PostEffectChain;

// Requests into switches; empties PostEffectRequests.
void ReadPostEffectParams();
// Starts a change of the depth-of-field values towards (near, far, blur).
void SetDofTarget(float nearDistance, float farDistance, float blur);
// Advances that change by AnimFrameUnits.
void UpdateDofLerp();
// One step of the running fade by `frameUnits`; ends it where it ends by itself.
void AdvanceFade(float frameUnits);
