// Renderer-core globals the developer console reaches, and the effect reload its command calls.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t Wireframe; // "wire": wireframe drawing
extern int32_t DrawMipmap; // "drawmipmap": mip-level debug textures
extern uint8_t CubeShot; // "cube": 1 saves one cube-map shot around the camera
extern int32_t PixelShaderLevel; // "ps": pixel-shader version x 10
extern int32_t VertexShaderConsts; // "vshaders"
extern uint8_t HwSkinning; // "hwskin"
extern uint8_t Instancing; // "instace"
extern int32_t Tweening; // "tween"
extern uint8_t CubeReflections; // "cubemap"
extern uint8_t DrawStaticModels; // "drawstatic"
extern int32_t LodEnabled; // "lod"
extern float ZFar; // "zfar"
extern float ZNear; // "znear"
extern float ZClip; // "ZClip": far clip of the shader renderer
extern float Fov; // "fov": field of view in degrees
extern float Aspect; // "aspect"
extern float AlphaSsdBias; // "AlphaSSDBIAS": slope-scaled depth bias of alpha-tested subsets
extern float AlphaDBias; // "AlphaDBIAS": constant depth bias of alpha-tested subsets

// Releases the effect files and creates them again; "reloadfx" answers 0 to the console.
void ReloadFx();
float ReloadFxCommand(const char* name, const std::string& args);
