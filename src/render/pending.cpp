// Placeholders for the renderer pieces still to come; each answers its failure value.
#include "core/LogMgr.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/start_up.h"
#include "render/static_models.h"

gfx::Texture* SceneDepthTexture = nullptr;
gfx::VertexShader* DepthSpriteVertexShader = nullptr;
gfx::PixelShader* DepthSpritePixelShader = nullptr;
void CopyScreenToScrShootSurface() { }

// The attached-model list is not built yet: there is nothing to draw.
#include "render/attached_models.h"

void DrawAttachedSkinnedModels(bool) { }

// The mip-map debug textures are not built: there is no texture to reset.
#include "render/level_start.h"
void ResetMipmapDebugTexture() { }

// The mesh material-part table is not built yet for the trigger actions.
#include "render/trigger_media.h"

bool SetMeshMaterialPartByte(int32_t, int32_t, uint8_t)
{
    return false;
}
