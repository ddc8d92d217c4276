// Mesh loading that the map loader calls: the mesh table's find-or-load (persons/mesh_table.h).
#pragma once

#include <cstdint>

// Finds or loads a mesh with the reader options; index into Meshes or -1.
[[nodiscard]] int32_t LoadMeshEx(
    const char* fileName, uint8_t positionsOnly, uint8_t forceTangentSpace, uint8_t keepCopies);
