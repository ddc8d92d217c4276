// The static physics of the level: cooked terrain chunks and their actors.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <vector>

// One cooked part of the terrain; the user data of its actor (actor group 1).
struct TerrainMeshChunk {
    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0; // equal to vertexCount
    uint32_t materialCount = 0;
    std::vector<float> vertices; // 3 per vertex, metres
    std::vector<int32_t> indices; // 0, 1, 2, ...
    std::vector<uint16_t> triangleMaterials; // game material per triangle
    std::vector<uint32_t> triangleSurfaces; // average texture colour per triangle (0xFFRRGGBB)
    phys::TriangleMeshDesc meshDesc;
};

class LevelPhysics {
public:
    LevelPhysics();
    ~LevelPhysics();
    LevelPhysics(const LevelPhysics&) = delete;
    LevelPhysics& operator=(const LevelPhysics&) = delete;

    std::vector<TerrainMeshChunk*> m_chunks; // owned
    std::vector<phys::Actor*> m_terrainActors; // released by the scene
};
