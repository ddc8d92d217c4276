// Renderer pieces that the application start-up and shut-down call.
#pragma once

#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/resource_loaders.h"
#include "render/scene_setup.h"
#include "render/shader_tables.h"

#include <cstdint>

// The fire bump textures rendered to targets.
void CreateBumpFire();
// What CreateBumpFire loads for the emitters and fire: the glow texture ("textures/eff/shader_02.bmp"), the scene
// depth texture (null when the device has none) and the depth-sprite programs; null until it has run.
extern gfx::Texture* BumpFireTexture;
extern gfx::Texture* SceneDepthTexture;
extern gfx::VertexShader* DepthSpriteVertexShader;
extern gfx::PixelShader* DepthSpritePixelShader;
// Plays a video file over the screen with its sound: 1 when it plays, 0 when videos are off or it cannot be played
// (a start-up log line says why).
int32_t StartPlayVideo(const char* fileName);
// Ends the video; the first video of the run is followed by "video/logo2.avi".
void StopVideo();
// Copies the current image into the save-game preview surface.
void CopyScreenToScrShootSurface();
