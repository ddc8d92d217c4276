// Emitter tests: a temporary data folder with one particle texture, the recording device for the texture loads,
// an empty emitter table, and ".emt" files written byte by byte at the record's offsets.
#pragma once

#include "core/file_system.h"
#include "effects/smoke_emitters.h"
#include "platform/os/paths.h"
#include "recording_device_fixture.h"
#include "render/texture_tables.h"
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The record image of an ".emt" file, filled at the offsets of the file format (little-endian).
struct EmtBytes {
    std::vector<uint8_t> b = std::vector<uint8_t>(896, 0);

    EmtBytes& U8(size_t at, uint8_t v)
    {
        b[at] = v;
        return *this;
    }
    EmtBytes& U32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(v >> (8 * k));
        return *this;
    }
    EmtBytes& F(size_t at, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return U32(at, u);
    }
    EmtBytes& V(size_t at, float x, float y, float z) { return F(at, x).F(at + 4, y).F(at + 8, z); }
    EmtBytes& Text(size_t at, const char* s)
    {
        std::memcpy(&b[at], s, std::strlen(s) + 1);
        return *this;
    }
    // The file: int32 length, then `bytes` bytes of the record (zeros past its end).
    std::vector<uint8_t> File(int32_t length, size_t bytes) const
    {
        std::vector<uint8_t> f(4 + bytes, 0);
        for (int k = 0; k < 4; ++k)
            f[size_t(k)] = uint8_t(uint32_t(length) >> (8 * k));
        std::memcpy(f.data() + 4, b.data(), std::min(bytes, b.size()));
        return f;
    }
    std::vector<uint8_t> File() const { return File(896, 896); }
};

// An emitter that runs on its own: the sample texture, `particles` particles living `life` ticks, no jitter.
inline EmtBytes SimpleEmitter(uint32_t particles = 16, uint32_t life = 1000)
{
    EmtBytes e;
    e.U8(2, 0) // spawn interval
        .U32(4, 0xFF808080u)
        .U32(8, 0xFF808080u)
        .U32(12, 1)
        .F(60, 1.0f) // size
        .Text(73, "textures/particles/smoke.dds")
        .U32(264, 1) // burst count
        .U8(268, 1) // always on
        .U32(308, particles)
        .U32(316, life);
    return e;
}

class EmitterTest : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        const std::string texture = "textures/particles/smoke.dds";
        std::filesystem::create_directories(std::filesystem::path(m_data / texture).parent_path());
        std::filesystem::copy_file(testing_support::RepoDataDir() + "/" + texture, m_data / texture);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        ClearSmokeEmitters();
        SmokeTickAccumulator = 0.0f;
    }
    void TearDown() override
    {
        ClearSmokeEmitters();
        ReleaseAllTextures();
        ClearTextureTables();
        DestroyFileSystem();
        m_cwd.reset();
        RecordingDeviceTest::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_data / name, bytes);
        os::RefreshPathIndex();
    }

    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};
