// Loading maps (the sample map and a generated map of 100,000 polygons) from the disk and from a pack, against
// a plain read of the same file parsed into arrays. Both sides must end with the same polygon and vertex counts.
#include "core/app_window.h"
#include "core/file_system.h"
#include "map_writer.h"
#include "pack_writer.h"
#include "world/level_map.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLargeObjects = 100;
constexpr uint32_t kQuadsPerObject = 1000;

mapfile::MapFile LargeMap()
{
    mapfile::MapFile map;
    for (uint32_t o = 0; o < kLargeObjects; ++o) {
        mapfile::Object obj;
        const float x0 = float(o % 10) * 1000.0f, z0 = float(o / 10) * 1000.0f;
        obj.boxMin[0] = x0;
        obj.boxMin[2] = z0;
        obj.boxMax[0] = x0 + 1000;
        obj.boxMax[1] = 10;
        obj.boxMax[2] = z0 + 1000;
        for (uint32_t q = 0; q < kQuadsPerObject; ++q) {
            const float x = x0 + float(q % 32) * 30.0f, z = z0 + float(q / 32) * 30.0f;
            mapfile::Polygon p;
            p.firstVertex = uint16_t(obj.positions.size());
            p.flags = 1;
            p.material = uint16_t(q % 4);
            p.normal[1] = 1;
            obj.polygons.push_back(p);
            for (int k = 0; k < 4; ++k) {
                obj.positions.push_back({ x + (k & 2 ? 30.0f : 0.0f), 0.0f, z + (k & 1 ? 30.0f : 0.0f) });
                obj.coords.push_back({ float(k & 2), float(k & 1), 0.5f, 0.5f });
            }
        }
        map.objects.push_back(std::move(obj));
    }
    map.boxMax[0] = map.boxMax[2] = 10000;
    map.boxMax[1] = 10;
    mapfile::Lightmap lm;
    lm.width = lm.height = 64;
    map.lightmaps.push_back(lm);
    for (int m = 0; m < 4; ++m)
        map.materials.push_back(mapfile::MakeMaterial("textures/m" + std::to_string(m) + ".bmp", false));
    return map;
}

// A working folder with the map on disk and in a pack, made once.
class MapFolder {
public:
    MapFolder()
    {
        std::string templ = (fs::temp_directory_path() / "world_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_old = fs::current_path().string();
        mapfile::WriteSampleData(m_dir);
        m_large = mapfile::WriteMap(LargeMap());
        WriteFile("maps/large.map", m_large);
        std::vector<pack_writer::PackSource> files = { { "maps/packed_large.map", m_large, -1 },
            { "maps/packed_sample.map", ReadFile("maps/rooms.map"), -1 } };
        std::string error;
        pack_writer::WritePacks(m_dir + "/Resourses", files, {}, &error);
        fs::current_path(m_dir);
        DestroyFileSystem();
    }
    ~MapFolder()
    {
        DestroyFileSystem();
        std::error_code ec;
        fs::current_path(m_old, ec);
        fs::remove_all(m_dir, ec);
    }
    std::vector<uint8_t> ReadFile(const std::string& name) const
    {
        std::ifstream f(m_dir + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

private:
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories(fs::path(m_dir + "/" + name).parent_path());
        std::ofstream f(m_dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string m_dir, m_old;
    std::vector<uint8_t> m_large;
};

MapFolder& Folder()
{
    static MapFolder folder;
    return folder;
}

// Sum of vertices of a loaded slot.
uint64_t VertexSum(const LevelMap& m)
{
    uint64_t n = 0;
    for (const MapObject& o : m.objects)
        n += o.vertexCount;
    return n;
}

void LoadWithOurLoader(benchmark::State& state, const char* path, bool packs)
{
    Folder();
    D3DDevice = nullptr; // the geometry path only; the device side is the stand-in's own benchmark
    GetFileSystem()->UsePacks() = packs ? 1 : 0;
    LevelMap* slot = &LevelMaps[0];
    uint64_t polygons = 0, vertices = 0;
    for (auto _ : state) {
        ClearMap(slot);
        if (!LoadMap(slot, path, kMapLoadGame)) {
            state.SkipWithError("the map did not load");
            return;
        }
        polygons = MapTotalPolygons;
        vertices = VertexSum(*slot);
    }
    state.counters["polygons"] = double(polygons);
    state.counters["vertices"] = double(vertices);
    // Seconds per polygon (printed with an SI prefix, "n" for nanoseconds).
    state.counters["time_per_polygon"] = benchmark::Counter(
        double(polygons), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ClearMap(slot);
}

// Baseline: read the file with one stream read and copy the object section into plain arrays.
void LoadBaseline(benchmark::State& state, const char* path)
{
    Folder();
    uint64_t polygons = 0, vertices = 0;
    for (auto _ : state) {
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        const size_t size = size_t(f.tellg());
        std::vector<uint8_t> bytes(size);
        f.seekg(0);
        f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
        size_t at = 20;
        auto u32 = [&](size_t o) {
            uint32_t v;
            std::memcpy(&v, bytes.data() + o, 4);
            return v;
        };
        const uint32_t objects = u32(at);
        at += 28;
        polygons = vertices = 0;
        std::vector<std::vector<float>> positions(objects);
        std::vector<std::vector<uint32_t>> firsts(objects);
        for (uint32_t o = 0; o < objects; ++o) {
            const uint32_t pc = u32(at), vc = u32(at + 4);
            at += 32;
            firsts[o].resize(pc);
            for (uint32_t p = 0; p < pc; ++p) {
                uint16_t first;
                std::memcpy(&first, bytes.data() + at, 2);
                const uint32_t flags = u32(at + 2);
                const uint8_t layers = bytes[at + 10];
                firsts[o][p] = first;
                at += 11 + size_t(layers) * (4 + ((flags & 1) ? 32 : 24)) + 12 + ((flags & 0x8000) ? 48 : 0);
            }
            positions[o].resize(size_t(vc) * 7);
            std::memcpy(positions[o].data(), bytes.data() + at, size_t(vc) * 12);
            std::memcpy(positions[o].data() + size_t(vc) * 3, bytes.data() + at + size_t(vc) * 12, size_t(vc) * 16);
            at += size_t(vc) * 28;
            polygons += pc;
            vertices += vc;
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["polygons"] = double(polygons);
    state.counters["vertices"] = double(vertices);
}

void BM_LoadSampleMapFromDisk(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/rooms.map", false);
}
void BM_LoadSampleMapFromPack(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/packed_sample.map", true);
}
void BM_LoadSampleMapBaseline(benchmark::State& s)
{
    LoadBaseline(s, "maps/rooms.map");
}
void BM_LoadLargeMapFromDisk(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/large.map", false);
}
void BM_LoadLargeMapFromPack(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/packed_large.map", true);
}
void BM_LoadLargeMapBaseline(benchmark::State& s)
{
    LoadBaseline(s, "maps/large.map");
}

} // namespace

BENCHMARK(BM_LoadSampleMapFromDisk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSampleMapFromPack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSampleMapBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLargeMapFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeMapFromPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeMapBaseline)->Unit(benchmark::kMillisecond);
