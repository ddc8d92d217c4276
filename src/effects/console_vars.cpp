/*
 * Gives the developer console's tuning globals their start values. There are no functions here:
 * every initialiser is a constant, so the values stand before any constructor of a global object
 * runs. They hold until something such as a level, a saved game or the console overwrites them.
 */
#include "effects/console_vars.h"

uint8_t CalcSmoke = 1;
uint8_t CheckSmoke = 1;
uint8_t DrawSmoke = 1;
uint8_t HalEmitters = 1;

uint8_t ShadowsEnabled = 0;
uint8_t ScissorEnabled = 1;
int32_t PsmCache = 2;
uint8_t ShadeType = 0;
float ShadowNearClip = 3.0f;
float ShadowFarClip = 7500.0f;
uint8_t DefStencil = 0;
uint8_t DefScissor = 0;

uint8_t HdrEnabled = 1;
uint8_t EyeHdr = 1;
float HdrGlow = 1.5f;
float HdrOffsetDef = 1.0f;
float HdrMdlGlow = 0.5f;
float HdrSpec = 0.3f;
float HdrCoeff = 1.0f;
float HdrMax = 1.0f;
float HdrMin = 0.01f;

uint8_t FogEnabled = 0;
uint8_t FogDef = 0;
float FogStart = 0.0f;
float FogEnd = -1.0f;
float EnvLrpSpd = 0.001f;
float FogMaskSize = 0.1f;
float SkyToneTexSize = 0.1f;
float SkyToneTexRot = 0.0f;
uint8_t Moon = 0;
int32_t RainMode = 0;

// Red, green and blue are 0x20 each, 32 of 255, a dark grey; the top byte lies outside the colour.
int32_t AmbientColor = 0x20202020;
float DefSunMult = 1.0f;
float DefLightMult = 1.0f;
float MhAmbientMul = 1.0f;
float LightDisableDist = 5000.0f;
float LightDisableSpec = 1500.0f;
uint8_t DisableSun = 0;
uint8_t LightDebug = 0;

int32_t BlurStrength = 224;
uint8_t SunRays = 0;
float SunRaysForce = 0.0f;
float SunRaysLen = 0.0f;
uint8_t NightVision = 0;
uint8_t Overlay = 0;
float OverlayR = 0.0f;
float OverlayG = 0.0f;
float OverlayB = 0.0f;
float OverlayV = 0.0f;
uint8_t DamageBlur = 0;
float BlurSize = 0.0f;
uint8_t EdgeAa = 0;
float EdgeAaWidth = 0.0f;
uint8_t Dof = 0;
float DofDist = 0.0f;
float DofRad = 0.0f;
float DofSize = 0.0f;
float DofFalloff = 0.0f;
uint8_t ColorCorrect = 0;
