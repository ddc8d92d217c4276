// The sample level loaded with physics for the weapons' benchmarks: a temporary user data folder, a private log,
// a recording device during the load (none afterwards, so nothing is drawn), the game's data folder without
// packs. Everything is put back when it goes.
#pragma once

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "weapons/level_reset.h"
#include "world/load3d.h"
#include "world/scene_tables.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A repeatable uniform value in [0, 1) for laying out a benchmark's work.
class BenchRandom {
public:
    explicit BenchRandom(uint32_t seed)
        : m_seed(seed)
    { }
    float operator()()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return float(m_seed >> 8) / float(1u << 24);
    }

private:
    uint32_t m_seed;
};

// The time of the game's side and of the direct side of each tick, added up; Report writes the means per tick
// (milliseconds) and their ratio, game / direct, into the counters.
class BenchSides {
public:
    template <typename Game, typename Direct> void Tick(Game game, Direct direct)
    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        game();
        const auto t1 = Clock::now();
        direct();
        const auto t2 = Clock::now();
        m_game += std::chrono::duration<double>(t1 - t0).count();
        m_direct += std::chrono::duration<double>(t2 - t1).count();
        ++ticks;
    }
    void Report(benchmark::State& state) const
    {
        if (ticks == 0)
            return;
        state.counters["game_ms"] = m_game * 1000.0 / double(ticks);
        state.counters["direct_ms"] = m_direct * 1000.0 / double(ticks);
        state.counters["ratio"] = m_direct > 0 ? m_game / m_direct : 0.0;
    }
    long ticks = 0;

private:
    double m_game = 0, m_direct = 0;
};

// How many entities of the running level other than the player are in battle now.
inline int EntitiesInBattle()
{
    int count = 0;
    CEntityManager* em = game.m_pEM;
    for (int i = 0; em && i < em->GetSlotCount(); ++i) {
        CEntity* e = em->GetEntity(i);
        if (!e || e == em->GetPlayer())
            continue;
        const auto* behaviors = dynamic_cast<const CBehaviorAb*>(e->GetAbility(kBehaviorSlot));
        const CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
        if (current && current->GetType() == kBattleBehaviorType)
            ++count;
    }
    return count;
}

class BenchSampleLevel {
public:
    // `data`: the data folder the level is loaded from; `level`: its description there.
    explicit BenchSampleLevel(const char* name, const std::string& data = ENGINE_DATA_DIR,
        const std::string& level = "levels/sample/sample.txt")
    {
        namespace fs = std::filesystem;
        std::string templ = (fs::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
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
        fs::current_path(data);
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
        PhysXOption = 1;
        loaded = LoadLevel(level.c_str(), 1) && Physics::current() && GetLevelMap(kMainMapSlot);
        D3DDevice = nullptr;
    }
    ~BenchSampleLevel()
    {
        StopWeaponEffects();
        game.release();
        DestroyFileSystem();
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
        std::filesystem::remove_all(m_dir, ec);
    }
    BenchSampleLevel(const BenchSampleLevel&) = delete;
    BenchSampleLevel& operator=(const BenchSampleLevel&) = delete;

    bool loaded = false;

private:
    std::string m_dir, m_old;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};
