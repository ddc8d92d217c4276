// Placeholders for the renderer pieces still to come; each answers its failure value.
#include "core/LogMgr.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/start_up.h"
#include "render/static_models.h"
#include "render/video.h"

// Video playback is not built yet: nothing plays.
bool IsVideoPlaying()
{
    return false;
}
void StartPlayVideo(const char* fileName)
{
    LogWritef(kLogWarning, __FILE__, __LINE__, true, "StartPlayVideo(%s): video playback is not available",
        fileName ? fileName : "");
}
void StopVideo() { }
void DecodeUsedAviTextures() { }

void CreateBumpFire() { }
gfx::Texture* BumpFireTexture = nullptr;
gfx::Texture* SceneDepthTexture = nullptr;
gfx::VertexShader* DepthSpriteVertexShader = nullptr;
gfx::PixelShader* DepthSpritePixelShader = nullptr;
void CopyScreenToScrShootSurface() { }

// AVI textures are not built yet: no material gets one.
int32_t CreateAviTexture(const char*, int32_t, bool)
{
    return -1;
}

// The AVI textures' frame bookkeeping and the video frame draw are not built yet: nothing is drawn.
#include "render/video.h"

void ResetAviTexturesFrame() { }
void ClearAviTextureFrameFlags() { }
void DrawVideoFrame() { }

// The attached-model list is not built yet: there is nothing to draw.
#include "render/attached_models.h"

void DrawAttachedSkinnedModels(bool) { }

// The level load's calls; not built yet.
#include "render/level_start.h"

void ReleaseAviTextures() { }

// The mip-map debug textures are not built: there is no texture to reset.
#include "render/level_start.h"
void ResetMipmapDebugTexture() { }

// The subtitled videos and the mesh material-part table are not built yet for the trigger actions.
#include "render/trigger_media.h"

bool PlayVideoWithSubtitles(int32_t)
{
    return false;
}
bool SetMeshMaterialPartByte(int32_t, int32_t, uint8_t)
{
    return false;
}

// AVI textures are not built yet: there is no texture whose updates could restart.
#include "render/video.h"

void RestartAviTexture(int32_t) { }
