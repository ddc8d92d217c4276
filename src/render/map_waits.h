// Mesh loading that the map loader calls, waiting for the mesh table to land; until then its body in
// render/pending.cpp answers the failure value.
#pragma once

#include <cstdint>

// Finds or loads a mesh with the reader options; index into Meshes or -1.
[[nodiscard]] int32_t LoadMeshEx(
    const char* fileName, uint8_t positionsOnly, uint8_t forceTangentSpace, uint8_t keepCopies);
