// A data folder made by code, a recording device as the program's device, a private log and empty map slots.
#pragma once

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/render_target_textures.h"
#include "menu/user_data_dir.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/texture_tables.h"
#include "scoped_test_log.h"
#include "test_support.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Little-endian byte building for fixtures written by hand.
struct Bytes {
    std::vector<uint8_t> data;
    template <typename T> Bytes& put(T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        data.insert(data.end(), p, p + sizeof v);
        return *this;
    }
    Bytes& f3(float x, float y, float z) { return put(x).put(y).put(z); }
    Bytes& zeros(size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes& text(const std::string& s, size_t room)
    {
        std::vector<uint8_t> b(room, 0);
        std::memcpy(b.data(), s.data(), std::min(s.size(), room - 1));
        data.insert(data.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& b)
    {
        data.insert(data.end(), b.begin(), b.end());
        return *this;
    }
    size_t size() const { return data.size(); }
};

class MapFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetUserDataDirForTests();
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        ASSERT_TRUE(m_adapter);
        gfx::PresentParameters pp;
        pp.backBufferWidth = 40;
        pp.backBufferHeight = 30;
        ASSERT_EQ(m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put()),
            gfx::GFX_OK);
        D3DDevice = m_device.get();
        FormatSupport = TextureFormatSupport();
        FormatSupport.a8r8g8b8 = 1;
        FormatSupport.x8r8g8b8 = 1;
        HardwareTnL = 1;
        RendererMode = 0;
        TextureQuality = 0;
        CurrentMapSlot = 0;
        Materials.Reset();
    }

    void TearDown() override
    {
        for (LevelMap& m : LevelMaps) {
            ClearMap(&m);
            m.loaded = 0;
        }
        CurrentMapSlot = 0;
        Materials.Reset();
        // The device goes with the test, so every model texture goes with it: those a level keeps for the whole run
        // (the hero's weapon models', render targets among them) as well.
        ReleaseRenderTargetTextures();
        for (MdlTexture& slot : MdlTextures) {
            if (slot.texture)
                slot.texture->Release();
            slot = MdlTexture();
        }
        MdlTextureCount = 0;
        D3DDevice = nullptr;
        m_device.reset();
        DestroyFileSystem();
        m_cwd.reset();
        ResetUserDataDirForTests();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_data / name, bytes);
        os::RefreshPathIndex();
    }
    void WriteText(const std::string& name, const std::string& text)
    {
        testing_support::WriteFile(m_data / name, text);
        os::RefreshPathIndex();
    }

    // Loads the file into the slot as the level loader does.
    bool Load(const std::string& name, int slot = 0)
    {
        CurrentMapSlot = slot == 3 ? 2 : slot;
        LevelMap* m = &LevelMaps[slot];
        ClearMap(m);
        const bool ok = LoadMap(m, name.c_str(), kMapLoadGame);
        CurrentMapSlot = 0;
        return ok;
    }

    // Runs the game from the repository's data tree, as the program does.
    void UseRepositoryData()
    {
        m_cwd.reset();
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(testing_support::RepoDataDir());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
    }

    std::string StartupText() const { return testing_support::ReadFile(GetUserDataDir() + "startup_log.txt"); }

    testing_support::ScopedUserDataDir m_userData;
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
    ScopedTestLog m_log;
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};
