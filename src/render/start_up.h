// Renderer pieces that the application start-up and shut-down call.
#pragma once

#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/resource_loaders.h"
#include "render/scene_setup.h"
#include "render/shader_tables.h"

#include <cstdint>

// Makes BumpFireTexture at device start-up: with pixel shaders 2.0 "textures/eff/shader_02.dds" (128 x 128,
// A8R8G8B8), else the slopes of the heights of "textures/eff/shader_02.bmp" (128 x 128 V8U8, 8 levels).
void CreateBumpFire();
// The fire distortion texture of the emitters and fires; null until CreateBumpFire made it or without its file.
extern gfx::Texture* BumpFireTexture;
// The scene depth texture: the shader renderer's G-buffer depth (view depth / "zfar"); null without one.
[[nodiscard]] gfx::Texture* SceneDepthTexture();
// The depth-sprite programs of the emitters ("vshader/depthsprite.vsh", "pshaders/depthsprite.psh"): made by
// CreateBumpFire at device start-up; null when either file is missing or does not compile (logged).
extern gfx::VertexShader* DepthSpriteVertexShader;
extern gfx::PixelShader* DepthSpritePixelShader;
void CreateDepthSpritePrograms();
void ReleaseDepthSpritePrograms();
// Plays a video file over the screen with its sound: 1 when it plays, 0 when videos are off or it cannot be played
// (a start-up log line says why).
int32_t StartPlayVideo(const char* fileName);
// Ends the video; the first video of the run is followed by "video/logo2.avi".
void StopVideo();
// Copies the current image into the save-game preview surface.
void CopyScreenToScrShootSurface();
