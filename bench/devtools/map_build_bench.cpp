// Compiling scene exports: the sample scene and a generated scene of 20,000 triangles, with the
// lighting on every processor and, as the baseline, on one thread (the plain serial build). Both
// must write the same map. Reports triangles and lumels per second and the thread count.
#include "ase_writer.h"
#include "devtools/map_compiler.h"
#include "platform/os/os.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace devtools;

namespace {

std::string WorkDir()
{
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "map_build_bench").string();
        std::filesystem::create_directories(d);
        return d + "/";
    }();
    return dir;
}

// 100 x 100 cells of a rolling terrain (two triangles each, 100 objects of one row each), four
// materials, a few boxes standing on it and three shadow-casting lights.
std::string GeneratedScene()
{
    const std::string path = WorkDir() + "terrain.ase";
    ase::Scene s;
    for (int m = 0; m < 4; ++m) {
        ase::Material mat;
        mat.name = "ground" + std::to_string(m);
        mat.bitmap = "C:\\data\\textures\\ground" + std::to_string(m) + ".bmp";
        s.materials.push_back(mat);
    }
    const float cell = 50;
    auto height = [](int x, int z) { return 40.0f * std::sin(x * 0.3f) * std::cos(z * 0.21f); };
    for (int z = 0; z < 100; ++z) {
        ase::Object row;
        row.name = "row" + std::to_string(z);
        for (int x = 0; x < 100; ++x) {
            const ase::Vec a { x * cell, height(x, z), z * cell }, b { (x + 1) * cell, height(x + 1, z), z * cell },
                c { (x + 1) * cell, height(x + 1, z + 1), (z + 1) * cell },
                d { x * cell, height(x, z + 1), (z + 1) * cell };
            const int base = static_cast<int>(row.vertices.size());
            row.vertices.insert(row.vertices.end(), { a, b, c, d });
            row.tverts.insert(row.tverts.end(), { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } });
            // Wound so that the terrain faces up.
            row.faces.push_back({ base, base + 2, base + 1, (x + z) % 4, 0 });
            row.faces.push_back({ base, base + 3, base + 2, (x + z) % 4, 0 });
            row.tfaces.push_back({ base, base + 2, base + 1 });
            row.tfaces.push_back({ base, base + 3, base + 2 });
        }
        s.objects.push_back(row);
    }
    for (int i = 0; i < 3; ++i) {
        ase::Light l;
        l.name = "lamp" + std::to_string(i);
        l.position = { 1000.0f + 1500 * i, 600, 1500.0f + 1000 * i };
        l.attenuation = true;
        l.attnStart = 500;
        l.attnEnd = 4000;
        s.lights.push_back(l);
    }
    ase::WriteFile(s, path);
    return path;
}

std::string SampleScene()
{
    const std::string path = WorkDir() + "sample.ase";
    os::CopyFileTo(std::string(ENGINE_DATA_DIR) + "/maps/ase/sample.ase", path, true);
    return path;
}

std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

MapBuildOutcome Build(const std::string& path, unsigned threads)
{
    MapBuildSettings settings;
    settings.threads = threads;
    settings.EnableBuildWarnings = 0;
    return MapCompiler(path, settings, nullptr);
}

// Both ways of lighting end in the same map, or the benchmark stops.
void CheckSameMap(const std::string& path)
{
    static std::vector<std::string> checked;
    for (const std::string& c : checked)
        if (c == path)
            return;
    checked.push_back(path);
    const MapBuildOutcome serial = Build(path, 1);
    const std::vector<char> serialMap = ReadAll(serial.mapPath);
    const MapBuildOutcome parallel = Build(path, 0);
    if (!serial.ok || !parallel.ok || ReadAll(parallel.mapPath) != serialMap) {
        std::fprintf(stderr, "map_build_bench: the serial and threaded builds of %s differ\n", path.c_str());
        std::abort();
    }
}

void Compile(benchmark::State& state, const std::string& path)
{
    CheckSameMap(path);
    const unsigned threads = state.range(0) ? static_cast<unsigned>(state.range(0)) : os::ProcessorCount();
    MapBuildOutcome out;
    for (auto _ : state) {
        out = Build(path, threads);
        if (!out.ok)
            state.SkipWithError("the build failed");
    }
    state.counters["threads"] = threads;
    state.counters["triangles/s"] = benchmark::Counter(
        static_cast<double>(out.triangles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lumels/s"] = benchmark::Counter(
        static_cast<double>(out.lumels) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CompileSample(benchmark::State& state)
{
    Compile(state, SampleScene());
}
void BM_Compile20kTriangles(benchmark::State& state)
{
    Compile(state, GeneratedScene());
}

// Argument: lighting threads (1 = the serial baseline, 0 = one per processor).
BENCHMARK(BM_CompileSample)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compile20kTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
