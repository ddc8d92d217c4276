// Compiling scene exports: the sample scene and a generated scene of 20,000 triangles, with the
// lighting on every processor and, as the baseline, on one thread (the plain serial build). Both
// must write the same map. Reports triangles and lumels per second and the thread count. Then the
// doubled-triangle check of the import on 200,000 triangles in one object and in 79.
#include "ase_writer.h"
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "platform/os/os.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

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

// The doubled-triangle check on 200,000 triangles, all in one object or spread over 79 (the check runs per
// object). Every 50th triangle is repeated, corners turned, a little later in its object. The straightforward
// baseline sorts the triangles by their sorted corner triple and counts equal runs; both must find the same
// later copies for every triangle.
constexpr int kCheckTriangles = 200000;

std::vector<gfx::Vector3> CheckCorners()
{
    std::vector<gfx::Vector3> c;
    c.reserve(3 * kCheckTriangles);
    for (int t = 0; c.size() < 3u * kCheckTriangles; ++t) {
        const float x = float(t % 500) * 10, z = float(t / 500) * 10;
        c.insert(c.end(), { { x, 0, z }, { x + 10, 0, z }, { x, 0, z + 10 } });
        if (t % 50 == 0 && c.size() + 6 <= 3u * kCheckTriangles) {
            c.insert(c.end(), { { x + 10, 0, z + 10 }, { x + 10, 0, z }, { x, 0, z + 10 } });
            c.insert(c.end(), { { x, 0, z + 10 }, { x, 0, z }, { x + 10, 0, z } });
        }
    }
    return c;
}

std::vector<uint32_t> SortedLaterCopies(const gfx::Vector3* corners, size_t triangles)
{
    using Key = std::array<float, 9>;
    std::vector<Key> keys(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        std::array<std::array<float, 3>, 3> k;
        for (int i = 0; i < 3; ++i)
            k[i] = { corners[3 * t + i].x + 0.0f, corners[3 * t + i].y + 0.0f, corners[3 * t + i].z + 0.0f };
        std::sort(k.begin(), k.end());
        for (int i = 0; i < 3; ++i)
            std::copy(k[i].begin(), k[i].end(), keys[t].begin() + 3 * i);
    }
    std::vector<uint32_t> order(triangles);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });
    std::vector<uint32_t> later(triangles, 0);
    for (size_t i = 0; i < triangles;) {
        size_t j = i;
        while (j < triangles && keys[order[j]] == keys[order[i]])
            ++j;
        for (size_t k = i; k < j; ++k)
            later[order[k]] = uint32_t(j - 1 - k);
        i = j;
    }
    return later;
}

void CheckLaterCopies(benchmark::State& state, bool baseline)
{
    static const std::vector<gfx::Vector3> corners = CheckCorners();
    const size_t objects = size_t(state.range(0));
    const size_t per = (kCheckTriangles + objects - 1) / objects;
    std::vector<uint32_t> found;
    for (auto _ : state) {
        found.clear();
        for (size_t first = 0; first < size_t(kCheckTriangles); first += per) {
            const size_t n = std::min(per, size_t(kCheckTriangles) - first);
            const std::vector<uint32_t> part
                = baseline ? SortedLaterCopies(&corners[3 * first], n) : CountLaterCopies(&corners[3 * first], n);
            found.insert(found.end(), part.begin(), part.end());
        }
        benchmark::DoNotOptimize(found.data());
    }
    // Both sides end in the same counts, and the copies were there to find.
    std::vector<uint32_t> other;
    for (size_t first = 0; first < size_t(kCheckTriangles); first += per) {
        const size_t n = std::min(per, size_t(kCheckTriangles) - first);
        const std::vector<uint32_t> part
            = baseline ? CountLaterCopies(&corners[3 * first], n) : SortedLaterCopies(&corners[3 * first], n);
        other.insert(other.end(), part.begin(), part.end());
    }
    const size_t copies = size_t(std::count_if(found.begin(), found.end(), [](uint32_t c) { return c > 0; }));
    if (found != other || copies < size_t(kCheckTriangles) / 60) {
        std::fprintf(stderr, "map_build_bench: the doubled-triangle checks disagree (%zu copies)\n", copies);
        std::abort();
    }
    state.counters["triangles/s"]
        = benchmark::Counter(double(kCheckTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DoubledCheckHashed(benchmark::State& state)
{
    CheckLaterCopies(state, false);
}
void BM_DoubledCheckSortedBaseline(benchmark::State& state)
{
    CheckLaterCopies(state, true);
}
// Argument: objects the 200,000 triangles are spread over.
BENCHMARK(BM_DoubledCheckHashed)->Arg(1)->Arg(79)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubledCheckSortedBaseline)->Arg(1)->Arg(79)->Unit(benchmark::kMillisecond);

// The whole import of an export of 200,000 triangles in one object or in 79: the time per triangle must not
// grow with the object's size.
std::string CheckExport(int objects)
{
    const std::string path = WorkDir() + "doubled_" + std::to_string(objects) + ".ase";
    const std::vector<gfx::Vector3> corners = CheckCorners();
    ase::Scene s;
    ase::Material m;
    m.name = "ground";
    m.bitmap = "C:\\data\\textures\\ground.bmp";
    s.materials = { m };
    const size_t per = (size_t(kCheckTriangles) + size_t(objects) - 1) / size_t(objects);
    for (size_t first = 0; first < size_t(kCheckTriangles); first += per) {
        ase::Object o;
        o.name = "part" + std::to_string(first);
        for (size_t t = first; t < std::min(first + per, size_t(kCheckTriangles)); ++t) {
            const int base = int(o.vertices.size());
            for (int k = 0; k < 3; ++k)
                o.vertices.push_back({ corners[3 * t + k].x, corners[3 * t + k].y, corners[3 * t + k].z });
            o.faces.push_back({ base, base + 1, base + 2, 0, 0 });
        }
        o.tverts = { { 0, 0 } };
        o.tfaces.assign(o.faces.size(), { 0, 0, 0 });
        s.objects.push_back(o);
    }
    ase::WriteFile(s, path);
    return path;
}

void BM_ImportDoubledShapes(benchmark::State& state)
{
    const std::string path = CheckExport(int(state.range(0)));
    uint32_t usable = 0;
    for (auto _ : state) {
        MapBuildScene scene;
        MapBuildContext ctx;
        ctx.scene = &scene;
        ctx.settings.EnableBuildWarnings = 0;
        FILE* f = std::fopen(path.c_str(), "rb");
        AseReader in(f);
        const bool ok = ImportScene(ctx, in);
        std::fclose(f);
        usable = 0;
        for (const BuildPolygon& t : scene.triangles)
            usable += t.usable;
        if (!ok || scene.triangleCount != uint32_t(kCheckTriangles))
            state.SkipWithError("the import failed");
    }
    // Each doubled pair and triple keeps one usable copy.
    if (usable == 0 || usable >= uint32_t(kCheckTriangles)) {
        std::fprintf(stderr, "map_build_bench: the import kept %u usable triangles\n", usable);
        std::abort();
    }
    state.counters["usable"] = usable;
    state.counters["triangles/s"]
        = benchmark::Counter(double(kCheckTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportDoubledShapes)->Arg(1)->Arg(79)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
