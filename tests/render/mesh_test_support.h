// Mesh files in the test's data folder, read through the program's reader on the recording device.
#pragma once

#include "core/LogMgr.h"
#include "core/config.h"
#include "msh_writer.h"
#include "platform/os/paths.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render_fixture.h"

#include <memory>
#include <string>
#include <vector>

// Turns mesh bytes into loaded Mesh objects by writing them to the temporary data folder and
// reading them back by name, so path lookup and file reading are tested together. SetUp swaps the
// renderer mode, the bump setting and the log instance, which are globals, and TearDown puts the
// old values back. Loaded meshes collect in m_meshes and live until TearDown.
class MeshFixture : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        m_savedMode = RendererMode;
        m_savedBump = BumpEnabled;
        RendererMode = 1;
        BumpEnabled = 1;
        m_log = std::make_unique<LogMgr>(m_data / "mesh_log.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
    }
    void TearDown() override
    {
        // Meshes and the stream buffer go while the device still exists; the base class drops the
        // device last.
        m_meshes.clear();
        if (MeshStreamBuffer)
            MeshStreamBuffer->Release();
        MeshStreamBuffer = nullptr;
        MeshStreamBufferBytes = 0;
        // The previous log is back in place before m_log is destroyed, so the program never points
        // at a dead log.
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        m_log.reset();
        RendererMode = m_savedMode;
        BumpEnabled = m_savedBump;
        RenderFixture::TearDown();
    }

    void WriteMesh(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_data / name, bytes);
        os::RefreshPathIndex();
    }
    Mesh& Load(const std::string& name, const std::vector<uint8_t>& bytes, uint8_t positionsOnly = 0)
    {
        WriteMesh(name, bytes);
        // Held by pointer, so a returned reference stays good when later loads grow the vector.
        m_meshes.push_back(std::make_unique<Mesh>());
        LoadMeshFile(*m_meshes.back(), name.c_str(), positionsOnly, 0, 0, 0);
        return *m_meshes.back();
    }
    Mesh& Load(const std::string& name, const meshgen::MeshFile& file) { return Load(name, meshgen::Write(file)); }
    std::string LogText() const { return testing_support::ReadFile(m_data / "mesh_log.html"); }

    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    uint8_t m_savedMode = 0;
    int32_t m_savedBump = 0;
};
