// Shared between the map loader's files; nothing outside src/world includes it.
#pragma once

#include "world/level_map.h"

#include <cstdint>

// FindOrAddUsedMaterial that says whether the pair found room.
bool FindOrAddUsedMaterialChecked(LevelMap* slot, uint16_t material, uint16_t lightmap, uint16_t& out);
// Extra, environment and normal-map textures and derived values of a material just read.
void SetUpMapMaterial(MapMaterial& material);
// Dynamic-light buffers, maxima, draw buffers, filling and shared quads; false when a buffer is refused.
bool CreateMapBuffers(LevelMap* slot, uint8_t mode);
// Releases every device buffer of the slot made by CreateMapBuffers.
void ReleaseMapBuffers(LevelMap* slot);

#include "render/map_waits.h"
#include "render/static_models.h"
