// The sample level of data/ loaded through LoadLevel with physics on, on the world tests' map fixture.
#pragma once

#include "Entity/SimClock.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "map_fixture.h"
#include "persons/mesh_table.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"

class SampleLevelFixture : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_cwd.reset();
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(testing_support::RepoDataDir());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        BeforeLoad();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 0));
        ASSERT_NE(game.m_pEM, nullptr);
        m_physics = Physics::current();
        ASSERT_NE(m_physics, nullptr);
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        // The hero's weapon models stay loaded from level to level; a test ends with them too.
        for (Mesh*& mesh : Meshes)
            if (mesh) {
                ReleaseMesh(mesh);
                delete mesh;
                mesh = nullptr;
            }
        MeshCount = 0;
        ReleaseNakModels();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }
    // What the program's start-up does before a level is loaded, for the tests that need it.
    virtual void BeforeLoad() { }
    // One game tick as the game runs it: the clock moves, update (with the event dispatch), late update, one
    // fixed step.
    void TickGame(float dt)
    {
        SimClock& clock = GetSimClock();
        clock.prevTime = clock.time;
        clock.frameStep = dt;
        clock.time += dt;
        game.update(dt);
        game.lateUpdate(dt);
        game.step(dt);
    }
    // One physics step of the game's fixed step.
    void Step()
    {
        m_physics->simulate(1.0f / 60.0f);
        m_physics->fetchResults();
    }

    uint8_t m_savedPhysics = 0;
    Physics* m_physics = nullptr;
};
