// Placeholders for the renderer pieces still to come; each answers its failure value.
#include "core/LogMgr.h"
#include "render/effect_textures.h"
#include "render/map_scene.h"
#include "render/start_up.h"
#include "render/static_models.h"

gfx::Texture* SceneDepthTexture = nullptr;
gfx::VertexShader* DepthSpriteVertexShader = nullptr;
gfx::PixelShader* DepthSpritePixelShader = nullptr;
