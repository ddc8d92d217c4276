// A data folder made by code, a private log, and empty person, mesh and animation tables around each test.
#pragma once

#include "anm_writer.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/file_system.h"
#include "msh_writer.h"
#include "per_writer.h"
#include "persons/anim_files.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "render/mesh.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PersonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        m_log = std::make_unique<LogMgr>(m_data / "persons_log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        m_savedSoundOn = SoundOn;
        ClearTables();
    }
    void TearDown() override
    {
        ClearTables();
        SoundOn = m_savedSoundOn;
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        DestroyFileSystem();
        m_cwd.reset();
    }

    // Everything, kept meshes too; a record shared by several entries is freed once.
    static void ClearTables()
    {
        ReleasePersons();
        std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
        for (Mesh* m : meshes)
            delete m;
        ResetPersonTables();
        ReleaseAnimations();
        MainHeroIndex = -1;
        HeroAuxIndex = -1;
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_data / name, bytes);
        os::RefreshPathIndex();
    }
    std::string LogText() const { return testing_support::ReadFile(m_data / "persons_log.html"); }

    // Reads the repository's data folder (no packs) instead of the test's own, as the program does.
    void UseRepositoryData()
    {
        m_cwd.reset();
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(testing_support::RepoDataDir());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
    }

    // A figure whose skeleton carries the names persons use (and the hands for tools).
    static meshgen::MeshFile PersonMesh()
    {
        meshgen::MeshFile m = meshgen::SampleFigure();
        const char* names[4] = { "Bip01", "Bip01 Pelvis", "Bip01 R Hand", "Bip01 L Hand" };
        for (size_t b = 0; b < 4; ++b) {
            m.bones[b].name = names[b];
            m.bones[b].parent = b == 0 ? "Scene Root" : names[b - 1];
        }
        return m;
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    int32_t m_savedSoundOn = 0;
};

// Little-endian byte building for fixtures written by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return I32(int32_t(u));
    }
    Bytes& Zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes& Text(const std::string& s, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    // Writes a 32-bit value at an offset already inside the bytes.
    Bytes& PutI32(size_t offset, int32_t v)
    {
        std::memcpy(b.data() + offset, &v, 4);
        return *this;
    }
    Bytes& PutF32(size_t offset, float v)
    {
        std::memcpy(b.data() + offset, &v, 4);
        return *this;
    }
};

// A file of the file system's kind over bytes (owned by the result).
inline std::unique_ptr<FsFile> MemoryFile(const std::vector<uint8_t>& bytes)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size() + 2));
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    return std::make_unique<FsFile>(buffer, uint32_t(bytes.size()), nullptr);
}
