// Mesh and normal-map loading that the map loader calls, waiting for the mesh loader and the packed
// normal maps to land; until then their bodies in render/pending.cpp answer the failure value.
#pragma once

#include <cstdint>

// Finds or loads a mesh with the reader options; index into Meshes or -1.
[[nodiscard]] int32_t LoadMeshEx(
    const char* fileName, uint8_t positionsOnly, uint8_t forceTangentSpace, uint8_t keepCopies);
// Loads the normal map made from the named height map; model-texture index or -1.
[[nodiscard]] int32_t CreateNormalMapTexture(const char* fileName);
