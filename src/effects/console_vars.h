// Tuning globals of the render passes, lighting, post effects, particles and weather that the
// developer console reaches. Levels and saved games overwrite many of them.
#pragma once

#include <cstdint>

// Particles
extern uint8_t CalcSmoke; // "calcsmoke": emitters are simulated
extern uint8_t CheckSmoke; // "checksmoke": emitters are visibility-tested
extern uint8_t DrawSmoke; // "drawsmoke": emitters are drawn
extern uint8_t HalEmitters; // "hal_emt"
// Shadows
extern uint8_t ShadowsEnabled; // "shadows"
extern uint8_t ScissorEnabled; // "scissor"
extern int32_t PsmCache; // "psmcashe": shadow-map cache mode 0..2
extern uint8_t ShadeType; // "shade_type"
extern float ShadowNearClip; // "nearclip"
extern float ShadowFarClip; // "farclip"
extern uint8_t DefStencil; // "def_stencil"
extern uint8_t DefScissor; // "def_scissor"
// HDR
extern uint8_t HdrEnabled; // "hdr"
extern uint8_t EyeHdr; // "eyehdr"
extern float HdrGlow; // "hdr_glow" and "hdr_glow_def"
extern float HdrOffsetDef; // "hdr_offset_def"
extern float HdrMdlGlow; // "hdr_mdl_glow"
extern float HdrSpec; // "hdr_spec"
extern float HdrCoeff; // "hdr_coeff"
extern float HdrMax; // "hdr_max"
extern float HdrMin; // "hdr_min"
// Fog and sky
extern uint8_t FogEnabled; // "fog"
extern uint8_t FogDef; // "fog_def"
extern float FogStart; // "fog_start"
extern float FogEnd; // "fog_end"
extern float EnvLrpSpd; // "EnvLrpSpd"
extern float FogMaskSize; // "Fog_Mask_Size"
extern float SkyToneTexSize; // "SKY_TONE_TEX_SIZE"
extern float SkyToneTexRot; // "SKY_TONE_TEX_ROT"
extern uint8_t Moon; // "moon"
extern int32_t RainMode; // "rain"
// Lights
extern int32_t AmbientColor; // "ambient": 0x00RRGGBB
extern float DefSunMult; // "DEF_SUN_MULT"
extern float DefLightMult; // "DEF_LIGHT_MULT"
extern float MhAmbientMul; // "MH_AMBIENT_MUL"
extern float LightDisableDist; // "light_disable_dist"
extern float LightDisableSpec; // "light_disable_spec"
extern uint8_t DisableSun; // "disable_sun"
extern uint8_t LightDebug; // "light_debug"
// Post effects
extern int32_t BlurStrength; // "blurf": motion-blur strength
extern uint8_t SunRays; // "sunrays"
extern float SunRaysForce; // "sunrays_force"
extern float SunRaysLen; // "sunrays_len"
extern uint8_t NightVision; // "nvis"
extern uint8_t Overlay; // "overlay"
extern float OverlayR; // "overlay_r"
extern float OverlayG; // "overlay_g"
extern float OverlayB; // "overlay_b"
extern float OverlayV; // "overlay_v"
extern uint8_t DamageBlur; // "blur"
extern float BlurSize; // "blur_size"
extern uint8_t EdgeAa; // "aa"
extern float EdgeAaWidth; // "aaw"
extern uint8_t Dof; // "dof"
extern float DofDist; // "dof_dist"
extern float DofRad; // "dof_rad"
extern float DofSize; // "dof_size"
extern float DofFalloff; // "dof_falloff"
extern uint8_t ColorCorrect; // "colorcorrect"
