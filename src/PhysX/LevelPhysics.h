// The static physics of the level: cooked terrain chunks and their actors, the cooked triangle data of
// model collision meshes, and the physics records of the map's static mesh instances.
#pragma once

#include "PhysX/MeshCooking.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <memory>
#include <vector>

struct LevelMap;

// Terrain triangles per chunk stay below this many vertices (vertices are not shared).
constexpr uint32_t kTerrainChunkVertexLimit = 64999;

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

// The triangles of one cooked collision model (points, indices and materials of the cooked description).
struct CookedMeshData {
    std::vector<float> points;
    std::vector<uint32_t> indices;
    std::vector<uint16_t> materials;
};

class LevelPhysics {
public:
    LevelPhysics();
    ~LevelPhysics();
    LevelPhysics(const LevelPhysics&) = delete;
    LevelPhysics& operator=(const LevelPhysics&) = delete;

    // Cooks the terrain of the collision map (slot 2 when it holds objects, else the main map) into chunks
    // and makes one static actor per chunk in the manager's scene. The name is not used.
    void create(const char* name);

    std::vector<TerrainMeshChunk*> m_chunks; // owned
    std::vector<phys::Actor*> m_terrainActors; // released by the scene
    std::vector<std::unique_ptr<CookedMeshData>> m_cookedMeshes;
    std::vector<std::unique_ptr<StaticMeshActorRecord>> m_staticMeshes; // per static mesh of the main map
};

// True when polygon p of map slot `map` takes part in the terrain; its triangle count (1 or 2 per side,
// doubled for a two-sided material) goes to triangles.
bool TerrainPolygonTriangles(const LevelMap& map, const struct MapPolygon& p, uint32_t& triangles);

// A new static actor of boxes for PVolume v (shapeCount equal boxes of its half sizes), in the manager's
// scene; null for a removed volume or an index outside the table, without a scene, or when it is refused.
phys::Actor* CreatePVolumeActor(int v, int shapeCount);
