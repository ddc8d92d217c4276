// 64 fighting soldiers on the sample map: the AI's time per tick (the entity manager's animation, movement,
// post-physics and late updates with the persons' controllers, as the game ticks them; no physics step, no
// drawing) on one core, against the budget of a quarter of the 1/60 s step. The level is the sample level's map,
// way points and hero, with the soldier placed 64 times in a grid around the hero (a copy of the sample level's
// description reading a scene written here). Before it is timed, every soldier must be in battle with the hero
// (else the benchmark reports an error); the counter "budget" is the share of the quarter step used (at most 1),
// "worst_ms" the longest tick (at most the whole step), and every soldier must still fight after the timing.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "Entity/entity_updates.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "game_frame.h"
#include "persons/person.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "sample_level_bench.h"
#include "scene_writer.h"
#include "weapons/level_reset.h"
#include "world/load3d.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kSoldiers = 64;
constexpr float kStep = 1.0f / 60.0f;
constexpr double kBudgetSeconds = kStep / 4.0;
constexpr double kWorstTickSeconds = kStep; // no single tick may take the whole step

// The sample map's way points (room A x 0..800, z 0..800; room B x 800..1400, z 200..600; doorway at x 800).
scenew::Scene CrowdScene()
{
    scenew::Scene s;
    s.waypoints = {
        { 0, { 200, 0, 500 }, 1, 0, { 1 } },
        { 0, { 400, 0, 400 }, 1, 0, { 0, 2, 3 } },
        { 0, { 650, 0, 300 }, 1, 0, { 1 } },
        { 0, { 800, 0, 400 }, 1, 0, { 1, 4 } },
        { 0, { 1100, 0, 460 }, 1, 0, { 3, 5 } },
        { 0, { 1300, 0, 460 }, 1, 0, { 4 } },
    };
    scenew::Portal arrival;
    arrival.position = { 560, 0, 160 };
    arrival.isArrivalPoint = 1;
    arrival.name = "start";
    s.portals = { arrival };
    s.persons = { { "persons/hero.per", 1, { 560, 0, 160 }, 0.0f, 0, "" } };
    // Room A's far half and room B, every soldier facing the hero: 8 rows of 8, 70 apart, clear of the pillar
    // (x, z 260..340) and the glass pane (z 500, x 450..650).
    int placed = 0;
    for (int row = 0; placed < kSoldiers; ++row)
        for (int column = 0; column < 8 && placed < kSoldiers; ++column) {
            const float x = 120.0f + 150.0f * float(column);
            const float z = 240.0f + 45.0f * float(row);
            if ((x > 220 && x < 380 && z > 220 && z < 380) || (x > 420 && x < 680 && z > 470 && z < 530)
                || (x > 760 && x < 840 && (z < 250 || z > 550)))
                continue;
            if (x > 800 && (z < 230 || z > 570))
                continue;
            s.persons.push_back({ "persons/soldier.per", 1, { x, 0, z }, 180.0f, 0, "" });
            ++placed;
        }
    return s;
}

// The data folder of the crowd: every entry of the game's data linked in, and levels/crowd holding the sample
// level's description reading the crowd's scene. Removed when it goes.
class CrowdData {
public:
    CrowdData()
    {
        std::string templ = (fs::temp_directory_path() / "ai_crowd_data_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        if (m_dir.empty())
            return;
        const fs::path data(ENGINE_DATA_DIR), root(m_dir);
        fs::create_directories(root / "levels" / "crowd");
        for (const fs::directory_entry& e : fs::directory_iterator(data))
            if (e.path().filename() != "levels")
                fs::create_directory_symlink(e.path(), root / e.path().filename());
        fs::create_directory_symlink(data / "levels" / "sample", root / "levels" / "sample");
        std::ifstream in(data / "levels" / "sample" / "sample.txt");
        std::ostringstream description;
        for (std::string line; std::getline(in, line);)
            description << (line.rfind("SCENED", 0) == 0 ? std::string("SCENED \\levels\\crowd\\crowd.scn") : line)
                        << "\n";
        std::ofstream(root / "levels" / "crowd" / "crowd.txt") << description.str();
        written = scenew::WriteSceneFile((root / "levels" / "crowd" / "crowd.scn").string(), CrowdScene());
    }
    ~CrowdData()
    {
        std::error_code ec;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
    }
    CrowdData(const CrowdData&) = delete;
    CrowdData& operator=(const CrowdData&) = delete;

    const std::string& Folder() const { return m_dir; }
    bool written = false;

private:
    std::string m_dir;
};

// The crowd's level loaded as the weapons' benchmarks load the sample level, at a frame clock forced to 60 frames
// a second.
class CrowdLevel {
public:
    CrowdLevel()
        : m_savedTiming(FrameTiming)
    {
        FrameTiming = FrameTimingState();
        ForceFrameRate(60.0f);
        if (m_data.written)
            m_level = std::make_unique<BenchSampleLevel>("ai_crowd_bench", m_data.Folder(), "levels/crowd/crowd.txt");
        loaded = m_level && m_level->loaded && game.m_pEM;
    }
    ~CrowdLevel()
    {
        m_level.reset();
        ReleasePersons();
        ReleaseNakModels();
        ForceFrameRate(0.0f);
        FrameTiming = m_savedTiming;
    }
    CrowdLevel(const CrowdLevel&) = delete;
    CrowdLevel& operator=(const CrowdLevel&) = delete;

    // One frame of the game at 60 frames a second on one processor, as the game runs it: the tick (update, late
    // update, the physics step), the persons' visibility and animation, the Nak models, the entities' post update
    // and the frame timing. Only the AI's parts are timed: the entity manager's updates and post update.
    double Frame()
    {
        using Clock = std::chrono::steady_clock;
        testing_support::AdvanceSimClock(kStep);
        const auto t0 = Clock::now();
        testing_support::UpdateGame(kStep);
        const auto t1 = Clock::now();
        testing_support::StepGameAndPersons(kStep);
        const auto t2 = Clock::now();
        PostUpdateActiveEntities(*game.m_pEM);
        const auto t3 = Clock::now();
        UpdateFrameTiming();
        return std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
    }

    // How many entities other than the player are in battle now.
    int InBattle() const { return EntitiesInBattle(); }

    bool loaded = false;

private:
    FrameTimingState m_savedTiming;
    CrowdData m_data;
    std::unique_ptr<BenchSampleLevel> m_level;
};

void BM_FightingCrowd(benchmark::State& state)
{
    const int32_t savedGod = GodMode;
    GodMode = 1; // the hero outlives the fight
    {
        CrowdLevel level;
        if (!level.loaded) {
            state.SkipWithError("the crowd level did not load");
            GodMode = savedGod;
            return;
        }
        // Long enough for every soldier to see the hero and start its battle.
        int battling = 0;
        for (int tick = 0; tick < 600 && battling < kSoldiers; ++tick) {
            level.Frame();
            battling = level.InBattle();
        }
        if (battling < kSoldiers) {
            state.SkipWithError(("only " + std::to_string(battling) + " soldiers fight").c_str());
            GodMode = savedGod;
            return;
        }
        double total = 0, worst = 0;
        long ticks = 0;
        for (auto _ : state) {
            const double seconds = level.Frame();
            state.SetIterationTime(seconds);
            total += seconds;
            worst = std::max(worst, seconds);
            ++ticks;
        }
        const double perTick = ticks ? total / double(ticks) : 0.0;
        const int fighting = level.InBattle();
        state.counters["ai_ms"] = perTick * 1000.0;
        state.counters["worst_ms"] = worst * 1000.0;
        state.counters["budget"] = perTick / kBudgetSeconds;
        state.counters["fighting"] = fighting;
        const std::string measured
            = " (mean " + std::to_string(perTick * 1000.0) + " ms, worst " + std::to_string(worst * 1000.0) + " ms)";
        if (perTick > kBudgetSeconds)
            state.SkipWithError(("the AI takes more than a quarter of the step" + measured).c_str());
        else if (worst > kWorstTickSeconds)
            state.SkipWithError(("a tick of the AI took longer than the whole step" + measured).c_str());
        else if (fighting < kSoldiers)
            state.SkipWithError(("after the timing only " + std::to_string(fighting) + " soldiers fight").c_str());
    }
    GodMode = savedGod;
}
BENCHMARK(BM_FightingCrowd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace
