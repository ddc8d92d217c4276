// The sample level loaded the way the game loads it (LoadLevel with physics on, the recording device during the
// load, no device afterwards so that nothing is drawn), in a temporary user data folder, for the weapons'
// benchmarks.
#pragma once

#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "render/map_scene.h"
#include "weapons/level_reset.h"
#include "world/level_map.h"
#include "world/load3d.h"
#include "world/scene_tables.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class SampleLevelSession {
public:
    SampleLevelSession()
    {
        namespace fs = std::filesystem;
        std::string templ = (fs::temp_directory_path() / "weapons_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_log = std::make_unique<LogMgr>(m_dir + "/scripts.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        m_old = fs::current_path().string();
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 48;
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        if (m_adapter)
            m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put());
        D3DDevice = m_device.get();
        fs::current_path(ENGINE_DATA_DIR);
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        PhysXOption = 1;
        loaded = LoadLevel("levels/sample/sample.txt", 1) && Physics::current() && GetLevelMap(kMainMapSlot);
        // Without a device nothing is drawn: what is measured is the flight and its tests.
        D3DDevice = nullptr;
        ClipVolumeFirstPlane = 1;
        RestartFrameMeasurement(FrameTiming);
    }
    ~SampleLevelSession()
    {
        namespace fs = std::filesystem;
        StopWeaponEffects();
        game.release();
        DestroyFileSystem();
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        std::error_code ec;
        fs::current_path(m_old, ec);
        fs::remove_all(m_dir, ec);
    }
    SampleLevelSession(const SampleLevelSession&) = delete;
    SampleLevelSession& operator=(const SampleLevelSession&) = delete;

    bool loaded = false;

private:
    std::string m_dir, m_old;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};

// The one session of the benchmark program, loaded at first use and shared by every benchmark.
inline SampleLevelSession& SharedSampleLevel()
{
    static SampleLevelSession session;
    return session;
}
