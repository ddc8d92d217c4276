// Culling a map of 100,000 polygons from 100 camera positions (frustum and occluders, and frustum alone) against
// a plain test of every polygon's box with the frustum, which must find the same polygons as the frustum-only
// pass; and 1,000 collide-and-slide moves of a box in a walled room against a plain box sweep with the same
// rule (a step that hits does not move, only its slide goes on) along the same moves: both must keep every body
// inside the room and leave each where the other did.
#include "core/app_window.h"
#include "core/file_system.h"
#include "map_writer.h"
#include "world/console_vars.h"
#include "world/culling.h"
#include "world/legacy_collision.h"
#include "world/level_map.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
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

constexpr float kHalfWidth = 30.0f, kBodyHeight = 180.0f;
// End positions of the two sides closer than this (units) count as the same.
constexpr float kSameEnd = 2.0f;

// Both sides' ends are compared once both have run: every body inside the room and each one where the other side
// left it.
void CheckEnds(benchmark::State& state, const std::vector<gfx::Vector3>& mine, const std::vector<gfx::Vector3>& other)
{
    for (const gfx::Vector3& p : mine)
        if (!InsideRoom(p)) {
            state.SkipWithError("a body left the room");
            return;
        }
    float apart = 0.0f;
    size_t farthest = 0;
    int differ = 0;
    if (other.size() == mine.size())
        for (size_t k = 0; k < mine.size(); ++k) {
            const gfx::Vector3 d = mine[k] - other[k];
            const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            differ += distance > kSameEnd ? 1 : 0;
            if (distance > apart) {
                apart = distance;
                farthest = k;
            }
        }
    state.counters["max_apart"] = apart;
    if (!other.empty() && apart > kSameEnd) {
        char why[200];
        std::snprintf(why, sizeof why,
            "the sweep and the plain sweep left %d bodies in different places (farthest, move %zu: %.1f %.1f %.1f "
            "and %.1f %.1f %.1f)",
            differ, farthest, double(mine[farthest].x), double(mine[farthest].y), double(mine[farthest].z),
            double(other[farthest].x), double(other[farthest].y), double(other[farthest].z));
        state.SkipWithError(why);
    }
}

void SweepAll(std::vector<gfx::Vector3>& ends)
{
    ends.resize(kMoves);
    for (int k = 0; k < kMoves; ++k) {
        SweepBody b;
        b.boxMin = gfx::Vector3(-kHalfWidth, 0, -kHalfWidth);
        b.boxMax = gfx::Vector3(kHalfWidth, kBodyHeight, kHalfWidth);
        Move(k, &b.position, &b.motion);
        SweepBoxAgainstMap(&b, 0, 0, -1);
        ends[size_t(k)] = b.position;
    }
}

void PlainSweepAll(std::vector<gfx::Vector3>& ends);

void BM_CollideAndSlide(benchmark::State& state)
{
    if (!LoadGenerated(RoomFile())) {
        state.SkipWithError("the room did not load");
        return;
    }
    std::vector<gfx::Vector3> ends, plain;
    for (auto _ : state)
        SweepAll(ends);
    PlainSweepAll(plain);
    CheckEnds(state, ends, plain);
    state.counters["time_per_move"] = benchmark::Counter(
        double(kMoves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ClearMap(&LevelMaps[0]);
}

struct Triangle {
    gfx::Vector3 a, b, c, n;
    float d; // plane: n . p = d
};

float Dot(const gfx::Vector3& a, const gfx::Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

gfx::Vector3 Cross(const gfx::Vector3& a, const gfx::Vector3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

bool InsideTriangle(const Triangle& t, const gfx::Vector3& p)
{
    return Dot(Cross(t.b - t.a, p - t.a), t.n) >= -1e-3f && Dot(Cross(t.c - t.b, p - t.b), t.n) >= -1e-3f
        && Dot(Cross(t.a - t.c, p - t.c), t.n) >= -1e-3f;
}

// The map's triangles with their planes.
std::vector<Triangle> MapTriangles()
{
    std::vector<Triangle> triangles;
    for (const MapObject& o : LevelMaps[0].objects)
        for (const MapPolygon& g : o.polygons) {
            const MapVertex* v = &o.vertices[g.firstVertex];
            const gfx::Vector3 c[4] = { { v[0].position[0], v[0].position[1], v[0].position[2] },
                { v[1].position[0], v[1].position[1], v[1].position[2] },
                { v[2].position[0], v[2].position[1], v[2].position[2] },
                { v[3].position[0], v[3].position[1], v[3].position[2] } };
            const int corners[2][3] = { { 0, 1, 2 }, { 2, 1, 3 } };
            for (int q = 0; q < ((g.flags & kPolyQuad) ? 2 : 1); ++q) {
                Triangle t { c[corners[q][0]], c[corners[q][1]], c[corners[q][2]], {}, 0.0f };
                t.n = Cross(t.b - t.a, t.c - t.a);
                const float length = std::sqrt(Dot(t.n, t.n));
                if (length <= 0.0f)
                    continue;
                t.n = t.n * (1.0f / length);
                t.d = Dot(t.n, t.a);
                triangles.push_back(t);
            }
        }
    return triangles;
}

// Baseline: the box swept along each move against every map triangle facing it (time of impact of the box's
// nearest face with the triangle's plane, the touching point inside the triangle). Like the game's sweep, a step
// that finds a hit leaves the box where it is: the move goes on only as the whole motion slid along the nearest
// hit triangle's plane, swept again, up to four times.
void PlainSweep(const std::vector<Triangle>& triangles, std::vector<gfx::Vector3>& ends)
{
    const gfx::Vector3 half(kHalfWidth, kBodyHeight * 0.5f, kHalfWidth);
    ends.resize(kMoves);
    for (int k = 0; k < kMoves; ++k) {
        gfx::Vector3 from, motion;
        Move(k, &from, &motion);
        gfx::Vector3 centre = from + gfx::Vector3(0, half.y, 0);
        for (int slide = 0; slide < 4 && Dot(motion, motion) > 1e-6f; ++slide) {
            float nearest = 1.0f;
            const Triangle* hit = nullptr;
            gfx::Vector3 hitNormal;
            for (const Triangle& t : triangles) {
                // Triangles are two-sided: the side the box moves towards faces it.
                const float along = Dot(t.n, motion);
                if (along == 0.0f)
                    continue;
                const gfx::Vector3 n = along < 0.0f ? t.n : t.n * -1.0f;
                const float d = along < 0.0f ? t.d : -t.d;
                const float towards = -std::fabs(along);
                // The box's extent along the normal, and its gap to the plane before the move.
                const float radius = half.x * std::fabs(n.x) + half.y * std::fabs(n.y) + half.z * std::fabs(n.z);
                const float gap = Dot(n, centre) - d - radius;
                if (gap < -radius)
                    continue; // the centre is behind the plane
                const float f = std::max(0.0f, gap / -towards);
                if (f >= nearest)
                    continue;
                // Where the box's face touches the plane: its centre moved, pushed onto the plane.
                const gfx::Vector3 touch = centre + motion * f - n * radius;
                const gfx::Vector3 onPlane = touch - n * (Dot(n, touch) - d);
                if (!InsideTriangle(t, onPlane))
                    continue;
                nearest = f;
                hit = &t;
                hitNormal = n;
            }
            if (!hit) {
                centre = centre + motion;
                break;
            }
            motion = motion - hitNormal * Dot(hitNormal, motion);
        }
        ends[size_t(k)] = centre - gfx::Vector3(0, half.y, 0);
    }
}

void PlainSweepAll(std::vector<gfx::Vector3>& ends)
{
    PlainSweep(MapTriangles(), ends);
}

void BM_CollideAndSlideBaseline(benchmark::State& state)
{
    if (!LoadGenerated(RoomFile())) {
        state.SkipWithError("the room did not load");
        return;
    }
    const std::vector<Triangle> triangles = MapTriangles();
    std::vector<gfx::Vector3> ends, swept;
    for (auto _ : state)
        PlainSweep(triangles, ends);
    SweepAll(swept);
    CheckEnds(state, ends, swept);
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
