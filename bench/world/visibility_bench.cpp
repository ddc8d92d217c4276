// Culling a map of 100,000 polygons from 100 camera positions (frustum and occluders, and frustum alone) against
// a plain test of every polygon's box with the frustum, which must find the same polygons as the frustum-only
// pass; and 1,000 collide-and-slide moves in a walled room against plain ray casts along the same moves, both
// of which must keep every body inside the room.
#include "core/app_window.h"
#include "core/file_system.h"
#include "map_writer.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/legacy_collision.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCameras = 100;
constexpr int kMoves = 1000;

// Corners in strip order as seen from the front, stored with corners 1 and 2 swapped so that
// (c1 - c2) x (c0 - c2) is the face normal.
void AddQuad(mapfile::Object& o, const float strip[4][3], float nx, float ny, float nz, uint16_t material)
{
    const float* c[4] = { strip[0], strip[2], strip[1], strip[3] };
    mapfile::Polygon p;
    p.firstVertex = uint16_t(o.positions.size());
    p.flags = 1;
    p.material = material;
    p.normal[0] = nx;
    p.normal[1] = ny;
    p.normal[2] = nz;
    for (int k = 0; k < 4; ++k) {
        o.positions.push_back({ c[k][0], c[k][1], c[k][2] });
        o.coords.push_back({ 0, 0, 0.5f, 0.5f });
        for (int a = 0; a < 3; ++a) {
            o.boxMin[a] = std::min(o.boxMin[a], c[k][a]);
            o.boxMax[a] = std::max(o.boxMax[a], c[k][a]);
        }
    }
    o.polygons.push_back(p);
}

mapfile::Object EmptyObject()
{
    mapfile::Object o;
    for (int a = 0; a < 3; ++a) {
        o.boxMin[a] = 1e30f;
        o.boxMax[a] = -1e30f;
    }
    return o;
}

// 100 floor tiles of 1,000 quads each over 10,000 x 10,000, with three long walls across it as occluders.
mapfile::MapFile CullMapFile()
{
    mapfile::MapFile map;
    for (int t = 0; t < 100; ++t) {
        mapfile::Object o = EmptyObject();
        const float x0 = float(t % 10) * 1000.0f, z0 = float(t / 10) * 1000.0f;
        for (int q = 0; q < 1000; ++q) {
            const float x = x0 + float(q % 32) * 30.0f, z = z0 + float(q / 32) * 30.0f;
            const float c[4][3] = { { x, 0, z }, { x, 0, z + 30 }, { x + 30, 0, z }, { x + 30, 0, z + 30 } };
            AddQuad(o, c, 0, 1, 0, uint16_t(q % 4));
        }
        map.objects.push_back(std::move(o));
    }
    for (float z : { 2500.0f, 5000.0f, 7500.0f }) {
        const float c[4][3] = { { 0, 300, z }, { 10000, 300, z }, { 10000, -50, z }, { 0, -50, z } };
        map.occluders.push_back(mapfile::MakeQuad(c));
    }
    map.boxMax[0] = map.boxMax[2] = 10000;
    map.boxMax[1] = 300;
    for (int m = 0; m < 4; ++m)
        map.materials.push_back(mapfile::MakeMaterial("textures/m" + std::to_string(m) + ".bmp", false));
    return map;
}

// A room of 2,000 x 2,000 with a floor and four walls facing in.
mapfile::MapFile RoomFile()
{
    mapfile::MapFile map;
    mapfile::Object o = EmptyObject();
    const float floorQuad[4][3] = { { 0, 0, 0 }, { 0, 0, 2000 }, { 2000, 0, 0 }, { 2000, 0, 2000 } };
    AddQuad(o, floorQuad, 0, 1, 0, 0);
    const float east[4][3] = { { 2000, 300, 2000 }, { 2000, 300, 0 }, { 2000, 0, 2000 }, { 2000, 0, 0 } };
    AddQuad(o, east, -1, 0, 0, 0);
    const float west[4][3] = { { 0, 300, 0 }, { 0, 300, 2000 }, { 0, 0, 0 }, { 0, 0, 2000 } };
    AddQuad(o, west, 1, 0, 0, 0);
    const float north[4][3] = { { 0, 300, 2000 }, { 2000, 300, 2000 }, { 0, 0, 2000 }, { 2000, 0, 2000 } };
    AddQuad(o, north, 0, 0, -1, 0);
    const float south[4][3] = { { 2000, 300, 0 }, { 0, 300, 0 }, { 2000, 0, 0 }, { 0, 0, 0 } };
    AddQuad(o, south, 0, 0, 1, 0);
    map.objects.push_back(std::move(o));
    map.boxMax[0] = map.boxMax[2] = 2000;
    map.boxMax[1] = 300;
    map.materials.push_back(mapfile::MakeMaterial("textures/room.bmp", false));
    return map;
}

// Loads a generated map into the main slot from a folder of its own; the working folder is left as it was.
bool LoadGenerated(const mapfile::MapFile& map)
{
    std::string templ = (fs::temp_directory_path() / "visibility_bench_XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        return false;
    {
        fs::create_directories(templ + "/maps");
        const std::vector<uint8_t> bytes = mapfile::WriteMap(map);
        std::ofstream f(templ + "/maps/bench.map", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const fs::path old = fs::current_path();
    fs::current_path(templ);
    DestroyFileSystem();
    GetFileSystem()->UsePacks() = 0;
    D3DDevice = nullptr;
    LevelMap* slot = &LevelMaps[0];
    ClearMap(slot);
    CurrentMapSlot = 0;
    const bool ok = LoadMap(slot, "maps/bench.map", kMapLoadGame);
    fs::current_path(old);
    DestroyFileSystem();
    std::error_code ec;
    fs::remove_all(templ, ec);
    for (MapNode& n : slot->nodes)
        n.contentFlag = n.objectCount ? 1 : 0;
    PrepareNodeOccluderLists();
    return ok;
}

// Camera k of 100: on a ring over the map, at eye height, looking toward a point across it.
void Camera(int k, float* view, float* projection, float* eye)
{
    const float a = float(k) * 2.0f * std::numbers::pi_v<float> / float(kCameras);
    const gfx::Vector3 e(5000 + 4000 * std::cos(a), 170, 5000 + 4000 * std::sin(a));
    const gfx::Vector3 at(5000 - 3000 * std::cos(a * 3), 100, 5000 - 3000 * std::sin(a * 2));
    const gfx::Vector3 up(0, 1, 0);
    gfx::Matrix v, p;
    gfx::MatrixLookAtLH(&v, &e, &at, &up);
    gfx::MatrixPerspectiveFovLH(&p, std::numbers::pi_v<float> / 3, 4.0f / 3.0f, 10.0f, 20000.0f);
    std::memcpy(view, &v.m[0][0], 64);
    std::memcpy(projection, &p.m[0][0], 64);
    eye[0] = e.x;
    eye[1] = e.y;
    eye[2] = e.z;
}

// Triangles our pass finds per camera (summed), for the comparison with the baseline.
uint64_t CullAll(uint8_t portals)
{
    PortalsEnabled = portals;
    RecomputeVisibility = 1;
    uint64_t triangles = 0;
    static const float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    for (int k = 0; k < kCameras; ++k) {
        float view[16], projection[16], eye[3];
        Camera(k, view, projection, eye);
        UpdateViewClipVolumeFrom(view, projection, identity, eye, 0, 0, 800, 600, 800.0f);
        std::memcpy(ViewPosition, eye, sizeof eye);
        MapVisibleStats = MapVisibilityStats();
        CullMap(&LevelMaps[0]);
        triangles += MapVisibleStats.triangles;
    }
    PortalsEnabled = 1;
    return triangles;
}

// Baseline: every polygon's box against the six frustum planes, with the one-sided test, no hierarchy.
uint64_t CullAllBaseline()
{
    uint64_t triangles = 0;
    const LevelMap& m = LevelMaps[0];
    for (int k = 0; k < kCameras; ++k) {
        float view[16], projection[16], eye[3];
        Camera(k, view, projection, eye);
        gfx::Matrix v, p, vp;
        std::memcpy(&v.m[0][0], view, 64);
        std::memcpy(&p.m[0][0], projection, 64);
        gfx::MatrixMultiply(&vp, &v, &p);
        CullFrustum f;
        f.SetFromMatrix(&vp.m[0][0]);
        for (const MapObject& o : m.objects)
            for (size_t i = 0; i < o.polygons.size(); ++i) {
                const MapPolygon& g = o.polygons[i];
                if (g.normal[0] * eye[0] + g.normal[1] * eye[1] + g.normal[2] * eye[2] + g.planeD < 0.0f)
                    continue;
                if (f.TestBox(o.polygonBounds[i].boxMax, o.polygonBounds[i].boxMin) != 0)
                    triangles += (g.flags & kPolyQuad) ? 2 : 1;
            }
    }
    return triangles;
}

void CullBenchmark(benchmark::State& state, int mode)
{
    if (!LoadGenerated(CullMapFile())) {
        state.SkipWithError("the map did not load");
        return;
    }
    const uint64_t expected = CullAllBaseline();
    uint64_t found = 0;
    for (auto _ : state)
        found = mode == 2 ? CullAllBaseline() : CullAll(uint8_t(mode));
    if (mode == 0 && found != expected)
        state.SkipWithError("the frustum-only pass and the baseline found different polygons");
    if (mode == 1 && found > expected)
        state.SkipWithError("occluders made more polygons visible");
    state.counters["polygons"] = double(MapTotalPolygons);
    state.counters["visible_triangles_per_cull"] = double(found) / kCameras;
    state.counters["time_per_cull"] = benchmark::Counter(
        double(kCameras), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ClearMap(&LevelMaps[0]);
}

void BM_CullMapFrustumAndOccluders(benchmark::State& s)
{
    CullBenchmark(s, 1);
}
void BM_CullMapFrustumOnly(benchmark::State& s)
{
    CullBenchmark(s, 0);
}
void BM_CullMapBaseline(benchmark::State& s)
{
    CullBenchmark(s, 2);
}

// Move k of 1,000: from a point in the room, 40 to 4,000 units in some direction (many end in a wall).
void Move(int k, gfx::Vector3* from, gfx::Vector3* motion)
{
    const float a = float(k) * 2.3999632f; // golden angle
    const float length = 40.0f + float(k % 100) * 40.0f;
    *from = gfx::Vector3(1000 + 600 * std::cos(a * 0.7f), 2, 1000 + 600 * std::sin(a * 1.3f));
    *motion = gfx::Vector3(std::cos(a) * length, 0, std::sin(a) * length);
}

bool InsideRoom(const gfx::Vector3& p)
{
    return p.x >= 0 && p.x <= 2000 && p.z >= 0 && p.z <= 2000;
}

void BM_CollideAndSlide(benchmark::State& state)
{
    if (!LoadGenerated(RoomFile())) {
        state.SkipWithError("the room did not load");
        return;
    }
    int inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (int k = 0; k < kMoves; ++k) {
            SweepBody b;
            b.boxMin = gfx::Vector3(-30, 0, -30);
            b.boxMax = gfx::Vector3(30, 180, 30);
            Move(k, &b.position, &b.motion);
            SweepBoxAgainstMap(&b, 0, 0, -1);
            inside += InsideRoom(b.position) ? 1 : 0;
        }
    }
    if (inside != kMoves)
        state.SkipWithError("a body left the room");
    state.counters["time_per_move"] = benchmark::Counter(
        double(kMoves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ClearMap(&LevelMaps[0]);
}

// Baseline: a ray from the body's centre along each move against every map triangle (the math library's
// ray/triangle test), stopping the body a radius short of the nearest hit.
void BM_CollideAndSlideBaseline(benchmark::State& state)
{
    if (!LoadGenerated(RoomFile())) {
        state.SkipWithError("the room did not load");
        return;
    }
    const LevelMap& m = LevelMaps[0];
    int inside = 0;
    for (auto _ : state) {
        inside = 0;
        for (int k = 0; k < kMoves; ++k) {
            gfx::Vector3 from, motion;
            Move(k, &from, &motion);
            const float length = std::sqrt(motion.x * motion.x + motion.z * motion.z);
            const gfx::Vector3 dir = motion * (1.0f / length), centre = from + gfx::Vector3(0, 90, 0);
            float nearest = length + 30.0f;
            for (const MapObject& o : m.objects)
                for (const MapPolygon& g : o.polygons) {
                    const MapVertex* v = &o.vertices[g.firstVertex];
                    const gfx::Vector3 c[4] = { { v[0].position[0], v[0].position[1], v[0].position[2] },
                        { v[1].position[0], v[1].position[1], v[1].position[2] },
                        { v[2].position[0], v[2].position[1], v[2].position[2] },
                        { v[3].position[0], v[3].position[1], v[3].position[2] } };
                    float u, w, d;
                    if (gfx::IntersectTri(&c[0], &c[1], &c[2], &centre, &dir, &u, &w, &d) && d < nearest)
                        nearest = d;
                    if ((g.flags & kPolyQuad) && gfx::IntersectTri(&c[2], &c[1], &c[3], &centre, &dir, &u, &w, &d)
                        && d < nearest)
                        nearest = d;
                }
            const gfx::Vector3 end = from + dir * std::max(0.0f, std::min(length, nearest - 30.0f));
            inside += InsideRoom(end) ? 1 : 0;
        }
    }
    if (inside != kMoves)
        state.SkipWithError("a body left the room");
    state.counters["time_per_move"] = benchmark::Counter(
        double(kMoves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ClearMap(&LevelMaps[0]);
}

} // namespace

BENCHMARK(BM_CullMapFrustumAndOccluders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullMapFrustumOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullMapBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollideAndSlide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollideAndSlideBaseline)->Unit(benchmark::kMillisecond);
