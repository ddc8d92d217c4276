// Render-target model textures of the render passes.
#pragma once

#include <cstdint>

#include "render/texture_tables.h"

// Appends a record for model-texture slot `slot` (which must hold a texture) to RenderTargetTextures,
// holding its level-0 surface and size. Null when the slot holds no texture.
RenderTargetTexture* AddRenderTargetTexture(int32_t slot);
