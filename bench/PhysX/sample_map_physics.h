// The sample map of the data folder read by the game's loader with the level physics built on it, for the
// physics benchmarks, and the same terrain in a plain Bullet world for their baselines.
#pragma once

#include "PhysX/LevelPhysics.h"
#include "PhysX/Physics.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "platform/gfx/device.h"
#include "world/level_map.h"

#include <btBulletCollisionCommon.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The map and its level physics (no device); the current folder, the file system and the map are put back
// when it goes. `physics` stays empty when the map cannot be read.
struct SampleMapPhysics {
    std::string oldDir;
    std::unique_ptr<Physics> physics;

    SampleMapPhysics()
    {
        oldDir = std::filesystem::current_path().string();
        std::filesystem::current_path(ENGINE_DATA_DIR);
        DestroyFileSystem();
        D3DDevice = nullptr;
        CurrentMapSlot = 0;
        if (!LoadMap(&LevelMaps[0], "maps/sample.map", kMapLoadGame))
            return;
        physics = std::make_unique<Physics>();
        physics->createLevelPhysics("test");
    }
    ~SampleMapPhysics()
    {
        physics.reset();
        ClearMap(&LevelMaps[0]);
        DestroyFileSystem();
        std::error_code ec;
        std::filesystem::current_path(oldDir, ec);
    }
    SampleMapPhysics(const SampleMapPhysics&) = delete;
    SampleMapPhysics& operator=(const SampleMapPhysics&) = delete;
};

// The level's terrain triangles in a Bullet world, one static mesh object per chunk; taken out of the world
// when it goes.
class BulletTerrain {
public:
    BulletTerrain(btCollisionWorld& world, const Physics& physics)
        : m_world(world)
    {
        for (TerrainMeshChunk* c : physics.m_levelPhysic->m_chunks) {
            if (c->triangleCount == 0)
                continue;
            m_arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(int(c->triangleCount), c->indices.data(),
                3 * int(sizeof(int32_t)), int(c->vertexCount), c->vertices.data(), 3 * int(sizeof(float))));
            m_shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(m_arrays.back().get(), true));
            floors.push_back(std::make_unique<btCollisionObject>());
            floors.back()->setCollisionShape(m_shapes.back().get());
            world.addCollisionObject(floors.back().get());
        }
    }
    ~BulletTerrain()
    {
        for (auto& f : floors)
            m_world.removeCollisionObject(f.get());
    }
    BulletTerrain(const BulletTerrain&) = delete;
    BulletTerrain& operator=(const BulletTerrain&) = delete;

    std::vector<std::unique_ptr<btCollisionObject>> floors;

private:
    btCollisionWorld& m_world;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> m_arrays;
    std::vector<std::unique_ptr<btBvhTriangleMeshShape>> m_shapes;
};
