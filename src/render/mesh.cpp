/*
 * Stores the mesh table and range-checks lookups into it.
 */
#include "render/mesh.h"

#include "core/LogMgr.h"

Mesh* Meshes[kMeshSlots] = {};
int32_t MeshCount = 0;

Mesh* GetMesh(int32_t index)
{
    if (index < 0 || index >= kMeshSlots) {
        LOG_ERROR("GetMesh: mesh index %d out of range", index);
        return nullptr;
    }
    // A free slot gives null without logging.
    return Meshes[index];
}
