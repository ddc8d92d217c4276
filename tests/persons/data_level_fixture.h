// The world tests' map fixture reading the repository's data folder (no packs), for tests that load the sample
// level through LoadLevel; the physics switch is put back and the game and persons released afterwards.
#pragma once

#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "map_fixture.h"
#include "persons/persons.h"
#include "world/load3d.h"

class DataLevelFixture : public MapFixture {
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
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        MapFixture::TearDown();
    }

    uint8_t m_savedPhysics = 0;
};
