// Model textures that scripts address by model file and subset.
#pragma once

#include <cstdint>

struct RenderTargetTexture;

// The render-target record of the texture of that subset of the model (loaded by name when needed); null
// when the model, the subset or its texture has none.
RenderTargetTexture* getModelSubsetTexture(const char* modelFile, int32_t subset);
