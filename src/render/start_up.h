// Renderer pieces that the application start-up and shut-down call.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"
#include "render/device_objects.h"
#include "render/resource_loaders.h"
#include "render/shader_tables.h"

// The fire bump textures rendered to targets.
void CreateBumpFire();
// One-time scene set-up: effect textures, shaders, console registration. 0 on success.
int App_OneTimeSceneInit();
// The intro video.
void StartPlayVideo(const char* fileName);
void StopVideo();
// Copies the current image into the save-game preview surface.
void CopyScreenToScrShootSurface();
// Fonts: the private font file and the three game fonts. 0 on success, negative on failure.
int CreateGameFonts(float fontScale, int32_t* largeFontSize);
void ReleaseGameFonts();
