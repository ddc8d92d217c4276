/*
 * Gives the renderer settings their start values and wraps ReloadFx as a console command, which
 * ignores both of its arguments and returns 0 once the reload has run.
 */
#include "render/console_vars.h"

uint8_t Wireframe = 0;
int32_t DrawMipmap = 0;
uint8_t CubeShot = 0;
int32_t PixelShaderLevel = 11;
int32_t VertexShaderConsts = 1;
uint8_t HwSkinning = 1;
uint8_t Instancing = 1;
int32_t Tweening = 1;
uint8_t CubeReflections = 1;
uint8_t DrawStaticModels = 1;
int32_t LodEnabled = 1;
float ZFar = 10000.0f;
float ZNear = 6.0f;
float ZClip = 0.0f;
float Fov = 70.0f;
float Aspect = 1.77778f;
float AlphaSsdBias = 0.0f;
float AlphaDBias = -0.000001f;

float ReloadFxCommand(const char*, const std::string&)
{
    ReloadFx();
    return 0.0f;
}
