// Loading the sample level through LoadLevel, from the data tree on disk and from a pack of the level's files
// (its map and its sky included, checked after each load), each cold (a new file system, so the pack index and path
// index are read again) and warm. The baseline reads the same files (description, map, sky and their textures, scene,
// persons, their meshes and descriptions) whole with plain reads: the floor of the load's file work. Both sides must
// read the same bytes. Steps above 1 ms are printed after the run from the log's "loading time" rows.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "menu/game_menu.h"
#include "pack_writer.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "platform/os/paths.h"
#include "world/level_map.h"
#include "world/load3d.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The files the sample level reads, below the data tree.
const char* const kLevelFiles[] = { "levels/sample/sample.txt", "levels/sample/sample.scn", "maps/sample.map",
    "maps/sky.map", "textures/eff/sky1.bmp", "txt/materialnum.txt", "txt/total.txt", "textures/samples/checker.bmp",
    "textures/samples/spot_argb.dds", "textures/eff/gray.bmp", "persons/hero.per", "persons/soldier.per",
    "persons/mhero.xml", "persons/soldier.xml", "models/persons/hero/hero.msh", "models/persons/soldier/soldier.msh",
    "models/persons/soldier/soldier_l1.msh", "models/animation/base/00.anm" };

std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    if (!f)
        return {};
    std::vector<uint8_t> bytes(size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// A temporary user data folder, a private log, a recording device, and a pack of the level's files.
class LevelFolder {
public:
    LevelFolder()
    {
        std::string templ = (fs::temp_directory_path() / "level_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_log = std::make_unique<LogMgr>(m_dir + "/scripts.html");
        m_previousLog = LogMgr::ReplaceInstanceForTests(m_log.get());
        m_old = fs::current_path().string();
        std::vector<pack_writer::PackSource> files;
        for (const char* name : kLevelFiles) {
            files.push_back({ name, ReadAll(fs::path(ENGINE_DATA_DIR) / name), -1 });
            if (files.back().data.empty())
                std::fprintf(stderr, "level_load_bench: %s is missing\n", name);
            m_bytes += files.back().data.size();
        }
        m_packDir = m_dir + "/packed";
        fs::create_directories(m_packDir);
        std::string error;
        if (!pack_writer::WritePacks(m_packDir + "/Resourses", files, {}, &error))
            std::fprintf(stderr, "level_load_bench: %s\n", error.c_str());
        gfx::PresentParameters pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 48;
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        if (m_adapter)
            m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put());
        D3DDevice = m_device.get();
    }
    ~LevelFolder()
    {
        PrintSlowSteps();
        DestroyFileSystem();
        D3DDevice = nullptr;
        LogMgr::ReplaceInstanceForTests(m_previousLog);
        std::error_code ec;
        fs::current_path(m_old, ec);
        fs::remove_all(m_dir, ec);
    }
    // Disk: the repository's data tree; pack: a folder holding only the pack.
    void Enter(bool packs)
    {
        fs::current_path(packs ? m_packDir : std::string(ENGINE_DATA_DIR));
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = packs ? 1 : 0;
        os::RefreshPathIndex();
    }
    uint64_t Bytes() const { return m_bytes; }

private:
    // Mean time of each step over all runs, for the steps above 1 ms.
    void PrintSlowSteps() const
    {
        std::ifstream f(m_log->FileName());
        const std::string text((std::istreambuf_iterator<char>(f)), {});
        const std::regex row(R"(loading time \[([^\]]*)\] is \[([0-9.]+)\] sec)");
        std::map<std::string, std::pair<double, int>> steps;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
            auto& s = steps[std::regex_replace((*it)[1].str(), std::regex("&gt;"), ">")];
            s.first += std::stod((*it)[2].str());
            ++s.second;
        }
        std::fprintf(stderr, "Level load steps above 1 ms (mean over %d loads):\n",
            steps.empty() ? 0 : steps.begin()->second.second);
        for (const auto& [name, s] : steps) {
            const double mean = s.first / s.second;
            if (mean > 0.001)
                std::fprintf(stderr, "  %-32s %8.3f ms\n", name.c_str(), mean * 1000.0);
        }
    }

    std::string m_dir, m_packDir, m_old;
    uint64_t m_bytes = 0;
    std::unique_ptr<LogMgr> m_log;
    LogMgr* m_previousLog = nullptr;
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};

LevelFolder& Folder()
{
    static LevelFolder folder;
    return folder;
}

void LoadSample(benchmark::State& state, bool packs, bool cold)
{
    Folder().Enter(packs);
    int persons = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            Folder().Enter(packs);
            state.ResumeTiming();
        }
        if (!LoadLevel("levels/sample/sample.txt", 0) || LevelRunning != 1) {
            state.SkipWithError("the sample level did not load");
            return;
        }
        // The sky is the level's environment map: a load that missed it would skip a map and its texture; one
        // without its scene would have no persons.
        if (LevelMaps[0].objects.empty() || LevelMaps[1].objects.empty() || PersonCount == 0) {
            state.SkipWithError("the sample level loaded without its map, its sky or its persons");
            return;
        }
        persons = PersonCount;
    }
    state.counters["persons"] = persons;
}

void BM_LoadSampleLevelDiskCold(benchmark::State& s)
{
    LoadSample(s, false, true);
}
void BM_LoadSampleLevelDiskWarm(benchmark::State& s)
{
    LoadSample(s, false, false);
}
void BM_LoadSampleLevelPackCold(benchmark::State& s)
{
    LoadSample(s, true, true);
}
void BM_LoadSampleLevelPackWarm(benchmark::State& s)
{
    LoadSample(s, true, false);
}

// Baseline: every file of the level's folders read whole with plain reads; the same byte count as packed.
void BM_ReadSampleLevelFilesPlain(benchmark::State& state)
{
    const uint64_t expected = Folder().Bytes();
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const char* name : kLevelFiles)
            bytes += ReadAll(fs::path(ENGINE_DATA_DIR) / name).size();
    }
    if (bytes != expected)
        state.SkipWithError("the plain reads did not see the level's files");
    state.counters["bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_LoadSampleLevelDiskCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSampleLevelDiskWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSampleLevelPackCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSampleLevelPackWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSampleLevelFilesPlain)->Unit(benchmark::kMillisecond);
