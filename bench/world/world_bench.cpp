// Loading maps (the sample map and a generated map of 100,000 polygons) from the disk and from a pack, against
// a plain read of the same file parsed into arrays (every polygon record with its layers, normal and plane, the
// vertex positions and coordinates, the sections after the objects). Both sides must end with the same polygon
// and vertex counts, or the benchmark reports an error.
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

struct Counts {
    uint64_t polygons = 0, vertices = 0;
    bool operator!=(const Counts& o) const { return polygons != o.polygons || vertices != o.vertices; }
};

bool LoadOurs(const char* path, bool packs, Counts& counts)
{
    D3DDevice = nullptr; // the geometry path only; the device side is the stand-in's own benchmark
    GetFileSystem()->UsePacks() = packs ? 1 : 0;
    LevelMap* slot = &LevelMaps[0];
    ClearMap(slot);
    if (!LoadMap(slot, path, kMapLoadGame))
        return false;
    counts = { uint64_t(MapTotalPolygons), VertexSum(*slot) };
    return true;
}

// One polygon record of the file in plain fields; its layer records go to one shared array.
struct PlainPolygon {
    uint16_t first;
    uint32_t flags;
    uint8_t rest[4];
    uint8_t layers;
    uint32_t layerBytesAt;
    float normal[3];
    int32_t planeAt; // into the shared plane array, -1 for none
};

struct PlainObject {
    std::vector<PlainPolygon> polygons;
    std::vector<float> positions, coords;
};

// The baseline: the file read with one stream read and every section of it copied into plain arrays.
Counts LoadPlain(const char* path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const size_t size = size_t(f.tellg());
    std::vector<uint8_t> bytes(size);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    auto u32 = [&](size_t o) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + o, 4);
        return v;
    };
    size_t at = 20;
    const uint32_t objectCount = u32(at);
    at += 28;
    Counts counts;
    std::vector<PlainObject> objects(objectCount);
    std::vector<uint8_t> layerBytes;
    std::vector<float> planes;
    for (PlainObject& o : objects) {
        const uint32_t pc = u32(at), vc = u32(at + 4);
        at += 32;
        o.polygons.resize(pc);
        for (PlainPolygon& p : o.polygons) {
            std::memcpy(&p.first, bytes.data() + at, 2);
            std::memcpy(&p.flags, bytes.data() + at + 2, 4);
            std::memcpy(p.rest, bytes.data() + at + 6, 4);
            p.layers = bytes[at + 10];
            at += 11;
            const size_t layerSize = size_t(p.layers) * (4 + ((p.flags & 1) ? 32 : 24));
            p.layerBytesAt = uint32_t(layerBytes.size());
            layerBytes.insert(layerBytes.end(), bytes.data() + at, bytes.data() + at + layerSize);
            at += layerSize;
            std::memcpy(p.normal, bytes.data() + at, 12);
            at += 12;
            p.planeAt = -1;
            if (p.flags & 0x8000) {
                p.planeAt = int32_t(planes.size());
                planes.resize(planes.size() + 12);
                std::memcpy(planes.data() + p.planeAt, bytes.data() + at, 48);
                at += 48;
            }
        }
        o.positions.resize(size_t(vc) * 3);
        o.coords.resize(size_t(vc) * 4);
        std::memcpy(o.positions.data(), bytes.data() + at, size_t(vc) * 12);
        std::memcpy(o.coords.data(), bytes.data() + at + size_t(vc) * 12, size_t(vc) * 16);
        at += size_t(vc) * 28;
        counts.polygons += pc;
        counts.vertices += vc;
    }
    // The sections after the objects (lightmaps, materials, lights) as one copy.
    std::vector<uint8_t> rest(bytes.begin() + std::ptrdiff_t(std::min(at, size)), bytes.end());
    benchmark::DoNotOptimize(objects.data());
    benchmark::DoNotOptimize(rest.data());
    return counts;
}

void Report(benchmark::State& state, const Counts& mine, const Counts& other)
{
    state.counters["polygons"] = double(mine.polygons);
    state.counters["vertices"] = double(mine.vertices);
    if (mine != other || mine.polygons == 0)
        state.SkipWithError("the loader and the plain read end with different polygon or vertex counts");
}

// plain: the same map as a file on the disk, for the plain read's counts.
void LoadWithOurLoader(benchmark::State& state, const char* path, bool packs, const char* plain)
{
    Folder();
    Counts counts;
    for (auto _ : state)
        if (!LoadOurs(path, packs, counts)) {
            state.SkipWithError("the map did not load");
            return;
        }
    ClearMap(&LevelMaps[0]);
    Report(state, counts, LoadPlain(plain));
    // Seconds per polygon (printed with an SI prefix, "n" for nanoseconds).
    state.counters["time_per_polygon"] = benchmark::Counter(
        double(counts.polygons), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void LoadBaseline(benchmark::State& state, const char* path)
{
    Folder();
    Counts counts;
    for (auto _ : state)
        counts = LoadPlain(path);
    Counts ours;
    if (!LoadOurs(path, false, ours))
        state.SkipWithError("the map did not load");
    ClearMap(&LevelMaps[0]);
    Report(state, counts, ours);
}

void BM_LoadSampleMapFromDisk(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/rooms.map", false, "maps/rooms.map");
}
void BM_LoadSampleMapFromPack(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/packed_sample.map", true, "maps/rooms.map");
}
void BM_LoadSampleMapBaseline(benchmark::State& s)
{
    LoadBaseline(s, "maps/rooms.map");
}
void BM_LoadLargeMapFromDisk(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/large.map", false, "maps/large.map");
}
void BM_LoadLargeMapFromPack(benchmark::State& s)
{
    LoadWithOurLoader(s, "maps/packed_large.map", true, "maps/large.map");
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
