// A map slot, a mesh table and Nak models made by code, and a physics manager built over them the way the
// level start builds it.
#pragma once

#include "PhysX/LevelPhysics.h"
#include "PhysX/MeshBodyInfo.h"
#include "PhysX/Physics.h"
#include "map_fixture.h"
#include "map_writer.h"
#include "msh_writer.h"
#include "persons/mesh_table.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"

#include <set>

class LevelPhysicsFixture : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        ClearMeshes();
    }
    void TearDown() override
    {
        m_physics.reset();
        NakModels = nullptr;
        NakModelCount = 0;
        Joint_Nak_Setup = nullptr;
        ClearMeshes();
        MapFixture::TearDown();
    }
    static void ClearMeshes()
    {
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        ClearMeshBodyInfo();
    }

    // A floor of one two-sided quad, 40 m square, at height 0 (centimetres in the map).
    static mapfile::MapFile FloorMap()
    {
        mapfile::MapFile map;
        mapfile::Object o;
        o.boxMin[0] = o.boxMin[2] = -2000;
        o.boxMax[0] = o.boxMax[2] = 2000;
        o.positions = { { -2000, 0, -2000 }, { -2000, 0, 2000 }, { 2000, 0, -2000 }, { 2000, 0, 2000 } };
        o.coords.assign(4, { 0, 0, 0, 0 });
        mapfile::Polygon p;
        p.flags = 1;
        p.normal[1] = 1;
        o.polygons.push_back(p);
        map.objects.push_back(o);
        map.boxMin[0] = map.boxMin[2] = -2000;
        map.boxMin[1] = -100;
        map.boxMax[0] = map.boxMax[2] = 2000;
        map.boxMax[1] = 1000;
        mapfile::Lightmap lm;
        lm.width = lm.height = 2;
        map.lightmaps.push_back(lm);
        auto m = mapfile::MakeMaterial("tex/floor.bmp");
        m[0x100] = 0; // two-sided
        map.materials.push_back(m);
        return map;
    }

    // The sample box (50 cm wide) with one box collider around it.
    static meshgen::MeshFile CrateModel()
    {
        meshgen::MeshFile m = meshgen::SampleBox();
        m.colliders = { { 0, { 0, 0, 0 }, { 25, 25, 25 }, { 0, 0, 0 }, 0, 0, 0 } };
        m.objectType = 2; // a loose object (kinds 0 and 1 are static)
        return m;
    }

    bool LoadMapFile(const mapfile::MapFile& map)
    {
        Write("maps/t.map", mapfile::WriteMap(map));
        return Load("maps/t.map");
    }

    int LoadModel(const std::string& name, const meshgen::MeshFile& file)
    {
        Write(name, meshgen::Write(file));
        return LoadMesh(name.c_str(), 0);
    }

    // n Nak models, all loaded, active and shown, without mesh.
    void MakeNaks(int n)
    {
        m_naks.assign(size_t(n), NakModel {});
        m_joints.assign(size_t(n), JointNakSetup {});
        for (NakModel& k : m_naks) {
            k.active() = 1;
            k.drawFlag() = 1;
            k.loaded() = 1;
            k.setMeshIndex(-1);
            k.setScale(gfx::Vector3(1, 1, 1));
        }
        NakModels = m_naks.data();
        NakModelCount = n;
        Joint_Nak_Setup = m_joints.data();
    }
    // A dynamic, simulated Nak model of `mesh` at position (centimetres).
    void PlaceNak(int i, int mesh, const gfx::Vector3& position)
    {
        NakModel& k = m_naks[size_t(i)];
        k.setMeshIndex(mesh);
        k.setPosition(position);
        k.set<uint8_t>(1196, 1);
    }

    Physics& MakePhysics()
    {
        m_physics = std::make_unique<Physics>();
        return *m_physics;
    }
    void Step(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            m_physics->simulate(1.0f / 60.0f);
            m_physics->fetchResults();
        }
    }

    std::vector<NakModel> m_naks;
    std::vector<JointNakSetup> m_joints;
    std::unique_ptr<Physics> m_physics;
};
