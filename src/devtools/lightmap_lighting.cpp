// Light at a lightmap point with shadow rays through the bounds grid, and the four lighting passes.
// The passes run on several threads: every polygon or static mesh is lit on its own, and the only
// shared step (numbering the dynamic-light layers) is done afterwards in polygon order, so the result
// does not depend on the thread count.
#include "devtools/geometry_tests.h"
#include "devtools/map_compiler.h"
#include "platform/os/os.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace devtools {

namespace {

// Marks a layer slot claimed by a light during a parallel pass but not yet given a block. Numbers
// come from the shared LightmapBlockCount, so taking them inside the threads would make them
// depend on timing; NumberLayers swaps the marks for real numbers afterwards.
constexpr uint32_t kPendingBlock = 0xFFFFFFFEu;

// Null when the material number is outside the table. The callers take null as a plain surface:
// one-sided, opaque and without self-illumination.
const MapMaterial* MaterialOf(const MapBuildContext& ctx, const BuildPolygon& p)
{
    return p.material < ctx.BuildMaterialCount ? &ctx.BuildMaterialTable[p.material] : nullptr;
}

// Separating-axis test of a segment (midpoint m, half vector h) against a box (centre c, half extents e).
bool SegmentMissesBox(const Vector3& m, const Vector3& h, const Vector3& c, const Vector3& e)
{
    // Each test below can only prove that the two are apart. All comparisons are strict, so a
    // segment that just touches the box does not miss it.
    const Vector3 t = m - c;
    const Vector3 ah(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z));
    // The three box axes: apart when the centre distance exceeds the two half sizes added
    // together.
    if (std::fabs(t.x) > e.x + ah.x || std::fabs(t.y) > e.y + ah.y || std::fabs(t.z) > e.z + ah.z)
        return true;
    // The last three axes are the cross products of the segment with the box axes and catch
    // diagonal misses. With e = (1,1,1), t = (1.5,1.5,0) and h = (1,-1,0) the box axes pass (1.5
    // against 2), but the third test has 3 against 2, so the segment misses. A segment along an
    // axis gives 0 > 0 here, which proves nothing and does no harm.
    if (std::fabs(t.y * h.z - t.z * h.y) > e.y * ah.z + e.z * ah.y)
        return true;
    if (std::fabs(t.z * h.x - t.x * h.z) > e.x * ah.z + e.z * ah.x)
        return true;
    if (std::fabs(t.x * h.y - t.y * h.x) > e.x * ah.y + e.y * ah.x)
        return true;
    return false;
}

// One light's contribution at a point; nothing when it does not arrive.
std::optional<LightColor> Contribution(const MapBuildContext& ctx, const MapLight& light, const Vector3& p,
    const Vector3& n, uint32_t index, bool staticMesh)
{
    const Vector3 v = light.position - p;
    const float d = std::sqrt(Dot(v, v));
    // Attenuation factor: stays 1 up to attenStart, then falls in a straight line to 0 at
    // attenEnd. With start 100, end 300 and d = 150 it is 1 - 50/200 = 0.75. Equal start and end
    // would divide by zero, hence the separate case.
    float a = 1.0f;
    if (light.hasAttenuation) {
        if (d > light.attenEnd)
            return std::nullopt;
        if (d >= light.attenStart)
            a = light.attenEnd == light.attenStart
                ? 0.0f
                : 1.0f - (d - light.attenStart) / (light.attenEnd - light.attenStart);
    }
    // Side of the light's plane on which the point lies. Types 1 and 2 light only the side where
    // this is zero or negative; other types ignore it.
    const float planeP = light.plane[0] * p.x + light.plane[1] * p.y + light.plane[2] * p.z + light.plane[3];
    float c = 0;
    // Type 1 lights with one direction everywhere, so the angle does not depend on the position of
    // the light. The direction points from the surface towards the light, as the shadow ray's end
    // below shows.
    if (light.type == 1) {
        c = Dot(light.direction, n);
        if (planeP > 0)
            return std::nullopt;
    } else if (light.type == 2) {
        if (planeP > 0)
            return std::nullopt;
        const Vector3 l = Normalized(v);
        // The absolute value accepts both halves of the double cone; the plane test above has
        // already removed one side.
        const float s = std::fabs(Dot(light.direction, l));
        if (s <= light.falloffCos)
            return std::nullopt;
        // Between the two cone cosines the light fades linearly: with falloffCos 0.5, hotspotCos
        // 0.9 and s = 0.7 the factor is 0.2/0.4 = 0.5. Above hotspotCos the light keeps its full
        // strength.
        if (s <= light.hotspotCos && light.hotspotCos != light.falloffCos)
            a = a * (s - light.falloffCos) / (light.hotspotCos - light.falloffCos);
        c = Dot(n, l);
    } else {
        c = Dot(n, Normalized(v));
    }
    // For a static mesh the index counts meshes, not polygons, so it must not be used on the
    // polygon table.
    if (!staticMesh) {
        const MapMaterial* m = MaterialOf(ctx, ctx.scene->polygons[index]);
        // Culling 0 means that both sides are visible, so light from behind counts as much as
        // light from the front.
        if (m && m->culling == 0)
            c = std::fabs(c);
    }
    // Surfaces facing away are dropped before the shadow ray, which is by far the dearest step
    // here.
    if (c <= 0)
        return std::nullopt;
    const float rr = light.color[0] * light.intensity * c * a;
    const float gg = light.color[1] * light.intensity * c * a;
    const float bb = light.color[2] * light.intensity * c * a;
    // Static meshes are tested for every shadow-casting light; a polygon can opt out by its flag.
    const bool shadowTest
        = light.castsShadows && (staticMesh || !(ctx.scene->polygons[index].flags & kFlagNoShadowTest));
    if (shadowTest) {
        // A type 1 ray ends where the point is moved along the light's direction by its plane
        // distance. planeP is not positive here, so subtracting moves the point towards the light.
        // Other lights use their own position.
        const Vector3 end = light.type == 1 ? p - light.direction * planeP : light.position;
        ShadowFilter f;
        if (IsSegmentOccluded(ctx, p, end, index, staticMesh, f))
            return std::nullopt;
        // Opacity stays 0 unless the ray crossed a see-through pane. One pane adds 0.25 to each
        // field, so k = 0.75 and a channel keeps (0.75 + 0.25) * 0.75 = 0.75 of its light; two
        // panes leave 0.5, three 0.25. Four reach opacity 1 and block the light entirely.
        if (f.opacity != 0) {
            f.b = std::min(f.b, 1.0f);
            f.g = std::min(f.g, 1.0f);
            f.r = std::min(f.r, 1.0f);
            f.opacity = std::min(f.opacity, 1.0f);
            if (f.opacity == 1.0f)
                return std::nullopt;
            const float k = 1 - f.opacity;
            // Each channel through the pane uses its own light component.
            return LightColor { (k * bb + f.b * bb) * k, (k * gg + f.g * gg) * k, (f.r + k) * rr * k };
        }
    }
    return LightColor { bb, gg, rr };
}

// LightAtPoint for one polygon or mesh; new dynamic slots are marked pending and numbered later.
LightColor LightAtPointLocal(const MapBuildContext& ctx, const Vector3& point, const Vector3& normal, uint32_t index,
    bool staticMesh, BuildPolygon* poly, StaticMeshInstance* mesh)
{
    // Exactly one of poly and mesh must be set, in step with staticMesh. The call writes to the
    // layer slots of that object, so two threads must not light the same one.
    LightColor out;
    // With ambient occlusion every point is fully lit. Leaving before the loop also means that no
    // dynamic light claims a layer.
    if (ctx.settings.BuildAmbientOcclusion)
        return { 1, 1, 1 };
    for (uint32_t i = 0; i < ctx.lightCount; ++i) {
        const MapLight& light = ctx.MapLightTable[i];
        if (!light.enabled)
            continue;
        // A dynamicKind of -1 is a static light, summed straight into the result. Other lights are
        // kept apart in layers so that they can be changed without relighting the rest.
        const bool dynamic = light.dynamicKind != -1;
        if (dynamic) {
            // A light that already has a layer is skipped before its shadow ray is cast: a later
            // pass evaluates it over the whole surface, and adding it here would count it twice.
            bool has = false;
            if (poly) {
                for (const LayerSlot& s : poly->layers)
                    has = has || (s.light == i && s.lightmap != kNoBlock);
            } else {
                for (int32_t id : mesh->layerIds)
                    has = has || id == static_cast<int32_t>(i);
            }
            if (has)
                continue;
        }
        // A dynamic light has to reach at least one point to get a layer, so lights that never
        // touch the surface cost no storage.
        const std::optional<LightColor> c = Contribution(ctx, light, point, normal, index, staticMesh);
        if (!c)
            continue;
        if (dynamic) {
            bool slotted = false;
            if (poly) {
                for (LayerSlot& s : poly->layers) {
                    // The first free slot is taken, so slots fill from the front in the order in
                    // which the lights are first met. That order is fixed, because one thread
                    // lights the whole polygon.
                    if (s.lightmap == kNoBlock) {
                        s.lightmap = kPendingBlock;
                        s.light = static_cast<uint16_t>(i);
                        slotted = true;
                        break;
                    }
                }
            } else {
                // A mesh slot holds the light number itself. Vertex colours need no lightmap
                // block, so nothing has to be numbered later.
                for (int32_t& id : mesh->layerIds) {
                    if (id == -1) {
                        id = static_cast<int32_t>(i);
                        slotted = true;
                        break;
                    }
                }
            }
            // With all slots taken, the dynamic light falls through and is added to the static sum
            // below, so its light is still there but can no longer be changed on its own.
            if (slotted)
                continue;
        }
        out.b += c->b;
        out.g += c->g;
        out.r += c->r;
    }
    return out;
}

// A setting of 0 means one thread per processor. The lower bound of 1 keeps the calling thread at
// work even if the processor count comes back as 0.
unsigned ThreadCount(const MapBuildContext& ctx)
{
    const unsigned n = ctx.settings.threads ? ctx.settings.threads : os::ProcessorCount();
    return std::max(1u, n);
}

// Calls fn once for each index below count and returns when all calls are finished. The calls
// overlap, so fn may write only to data of its own index or to atomics. Code after the call can
// rely on every result being there.
template <class Fn> void ParallelFor(unsigned threads, uint32_t count, Fn fn)
{
    // Threads draw the next index from this counter instead of getting fixed ranges, so a few
    // large polygons do not leave the other threads idle.
    std::atomic<uint32_t> next { 0 };
    auto worker = [&] {
        for (uint32_t i = next++; i < count; i = next++)
            fn(i);
    };
    // A thread gets at least 16 polygons or meshes: a small scene is not worth starting threads for.
    threads = std::min<unsigned>(threads, std::max<uint32_t>(count / 16, 1));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: 40 items allow 2 threads, so one is
    // started here. With a count of 0 none is started and the worker ends at once.
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool)
        t.join();
}

// Seconds from a steady clock, so changes to the system time cannot spoil the measured spans. Only
// differences between two calls have a meaning.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Splits seconds into hours, minutes and remaining seconds: 3725.5 gives mm = 62, so h = 1, m = 2
// and s = 5.5.
void SplitTime(double x, int& h, int& m, double& s)
{
    const int mm = static_cast<int>(std::floor(x / 60));
    h = static_cast<int>(std::floor(mm / 60.0));
    m = mm - 60 * h;
    s = x - 60.0 * mm;
}

// Progress of one pass, shared by its threads.
struct Progress {
    // The plain fields are set only while no worker runs, between the passes. done is the one
    // field that threads change at the same time, hence the atomic.
    double lightingStart = 0, phaseStart = 0;
    uint64_t total = 1;
    std::atomic<uint64_t> done { 0 };
    void Times(int& eh, int& em, double& es, int& rh, int& rm, double& rs) const
    {
        const double now = Now();
        SplitTime(now - lightingStart, eh, em, es);
        // Read once, so that the zero test and the division see the same value even while other
        // threads add to it.
        const uint64_t d = done.load();
        // Mean time per finished unit times the units left: 10 s for 200 of 1000 gives 0.05 * 800
        // = 40 s. The minimum keeps the unsigned difference from wrapping if done passes total,
        // and nothing done yet gives 0.
        const double remaining
            = d ? (now - phaseStart) / static_cast<double>(d) * static_cast<double>(total - std::min(d, total)) : 0;
        SplitTime(remaining, rh, rm, rs);
    }
};

// Sample points and normals of a polygon's lightmap.
struct LumelSampler {
    // The origin and the two edges of the lightmap rectangle in world space, lying in the
    // polygon's plane. su and sv are the size of one lumel as a fraction of those edges, and r is
    // the number of samples per side of a lumel.
    Vector3 o, eU, eV;
    float su = 0, sv = 0;
    int r = 1;
};

// Turns lightmap-plane coordinates back into a world point. axisCode tells which axis was dropped,
// and that coordinate is solved from n·x + d = 0: with n = (0,0,1), d = -5 and code 1, z is 5. A
// plane parallel to the dropped axis has no solution and gets 0.
Vector3 Lift(const BuildPolygon& p, float u, float v)
{
    const Vector3& n = p.faceNormal;
    const float d = p.planeDistance;
    switch (p.axisCode) {
    case 1:
        return { u, v, n.z != 0 ? -(n.x * u + n.y * v + d) / n.z : 0.0f };
    case 2:
        return { u, n.y != 0 ? -(n.x * u + n.z * v + d) / n.y : 0.0f, v };
    default:
        return { n.x != 0 ? -(n.y * v + n.z * u + d) / n.x : 0.0f, v, u };
    }
}

LumelSampler SamplerFor(const BuildPolygon& p, const LightmapBlock& b, int r)
{
    LumelSampler s;
    s.o = Lift(p, p.minU, p.minV);
    s.eU = Lift(p, p.maxU, p.minV) - s.o;
    s.eV = Lift(p, p.minU, p.maxV) - s.o;
    // The block has a border of one lumel on each side, so only width - 2 lumels span the
    // rectangle; both sizes must be above 2. With width 10 a lumel is 1/8 wide: column 1 covers 0
    // to 1/8, while column 0 covers -1/8 to 0, just outside the polygon.
    s.su = 1.0f / static_cast<float>(b.width - 2);
    s.sv = 1.0f / static_cast<float>(b.height - 2);
    s.r = r;
    return s;
}

Vector3 SampleNormal(const MapBuildContext& ctx, uint32_t index, const Vector3& point)
{
    const BuildPolygon& p = ctx.scene->polygons[index];
    // Interpolation pays only where the corner normals really differ and the polygon is smooth;
    // otherwise the face normal is exact and cheaper.
    if (!(p.normalsDiffer == 1 && (p.flags & kFlagSmooth)))
        return p.faceNormal;
    const Vector3* c = &ctx.scene->polyPositions[p.firstCorner];
    HitWeights w;
    int base = 0;
    // A quad is split into corners 0,1,2 and 1,2,3. base shifts the corner normals by the same
    // amount, so that weights and normals belong to the same triangle.
    if ((p.flags & kPolyQuad) && PointInPolygonTriangle(point, c[1], c[2], c[3], ctx, index, w)) {
        base = 1;
    } else {
        // The result is not tested: the first triangle serves as the fallback, also for points
        // outside the polygon such as those of the border lumels.
        PointInPolygonTriangle(point, c[0], c[1], c[2], ctx, index, w);
    }
    Vector3 n;
    gfx::Vec3BaryCentric(
        &n, &p.cornerNormals[base], &p.cornerNormals[base + 1], &p.cornerNormals[base + 2], w.second, w.third);
    return n;
}

// Lights one lightmap: `light` is -1 for the polygon's own lightmap (all lights), else the one light.
template <class LightFn>
void LightBlock(const MapBuildContext& ctx, uint32_t index, LightmapBlock& block, LightFn lightAt)
{
    const BuildPolygon& p = ctx.scene->polygons[index];
    const LumelSampler s = SamplerFor(p, block, ctx.LightmapRaysPerSide);
    const int r = s.r;
    // The visiting order matters in the first pass: the first sample that a dynamic light reaches
    // decides which slot it gets.
    for (int i = 0; i < block.width; ++i) {
        for (int j = 0; j < block.height; ++j) {
            LightColor sum;
            for (int k = 0; k < r; ++k) {
                for (int l = 0; l < r; ++l) {
                    // Samples sit at the centres of an r by r grid inside the lumel; the -1
                    // accounts for the border. With su = 1/8, r = 2 and i = 1 they lie at 1/32 and
                    // 3/32 of the edge.
                    const float a = (i - 1) * s.su + (k + 0.5f) * s.su / r;
                    const float b = (j - 1) * s.sv + (l + 0.5f) * s.sv / r;
                    const Vector3 point = s.o + s.eU * a + s.eV * b;
                    const LightColor c = lightAt(point, SampleNormal(ctx, index, point));
                    sum.b += c.b;
                    sum.g += c.g;
                    sum.r += c.r;
                }
            }
            // Lumels are stored row by row with three floats each, in the order blue, green, red.
            float* lumel = &block.lumels[3 * (static_cast<size_t>(j) * block.width + i)];
            const float inv = 1.0f / static_cast<float>(r * r);
            lumel[0] = sum.b * inv;
            lumel[1] = sum.g * inv;
            lumel[2] = sum.r * inv;
        }
    }
}

// Each lumel becomes the mean of its 3 x 3 neighbourhood. Coordinates past the edge are clamped to
// it, so edges do not darken: for a corner the nine reads take the corner four times, its two side
// neighbours twice each and the diagonal once.
void Blur(LightmapBlock& block)
{
    const int w = block.width, h = block.height;
    // The sums must read unblurred values, so results go to a second buffer; writing in place
    // would smear light towards higher x and y.
    std::vector<float> scratch(block.lumels.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                        sum += block.lumels[3 * (static_cast<size_t>(sy) * w + sx) + c];
                    }
                }
                scratch[3 * (static_cast<size_t>(y) * w + x) + c] = sum * 0.11111111f;
            }
        }
    }
    block.lumels = std::move(scratch);
}

// The dirt darkening draws from its own sequence per polygon (the C runtime's generator), so that the
// result is the same whatever thread lights the polygon.
struct DirtRandom {
    // The starting value fixes the whole sequence, so it must depend on the polygon alone and
    // never on the thread.
    uint32_t state;
    int Next()
    {
        // The multiplication is meant to wrap at 32 bits. Bits 16 to 30 give the result, 0 to
        // 32767: a state of 1 becomes 2745024 and yields 41.
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

// Clamps to 0..1 and cuts off the fraction, with red in the high colour byte: red 1, green 0.5,
// blue 0 gives 0xFF7F00. The top byte stays 0.
uint32_t PackColor(const LightColor& c)
{
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// The segment start + dir * (0..len) meets the instance's world box (bounds: centre, then the minimum and
// maximum relative to it); slab test, a touch counting as a meeting.
bool SegmentMeetsBox(const Vector3& start, const Vector3& dir, float len, const float bounds[13])
{
    const float s[3] = { start.x, start.y, start.z }, d[3] = { dir.x, dir.y, dir.z };
    // The stretch of the segment still inside all slabs tested so far, in distance from the start.
    // Each axis can only narrow it, and once it is empty the box is missed.
    float enter = 0, leave = len;
    for (int a = 0; a < 3; ++a) {
        // Makes the relative limits absolute: a centre of 10 with -2 and 3 gives a slab from 8 to
        // 13.
        const float lo = bounds[a] + bounds[3 + a], hi = bounds[a] + bounds[6 + a];
        // Parallel to this slab: dividing by 0 must be avoided, and the start alone tells whether
        // the segment is within it.
        if (d[a] == 0) {
            if (s[a] < lo || s[a] > hi)
                return false;
            continue;
        }
        float t0 = (lo - s[a]) / d[a], t1 = (hi - s[a]) / d[a];
        // A negative direction reaches the upper limit first, so the two distances change places.
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

} // namespace

// True when a triangle of any static mesh lies between the two points. The mesh being lit is not
// left out, so it can cast shadows on itself. The first hit ends the search, since only blocked or
// not blocked matters.
bool SegmentHitsStaticMeshes(const MapBuildContext& ctx, const Vector3& start, const Vector3& end)
{
    const Vector3 seg = end - start;
    const float len = std::sqrt(Dot(seg, seg));
    // A segment without length has no direction; dividing by len would spread NaN through all
    // tests.
    if (len == 0)
        return false;
    const Vector3 dir = seg / len;
    for (const StaticMeshInstance& m : ctx.staticMeshes) {
        if (m.meshIndex == -1 || m.indices.size() < 3)
            continue;
        if (!SegmentMeetsBox(start, dir, len, m.bounds))
            continue;
        // Indices are read in threes; one or two left over at the end are ignored.
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const Vector3& a = m.positions[m.indices[t]];
            const Vector3& b = m.positions[m.indices[t + 1]];
            const Vector3& c = m.positions[m.indices[t + 2]];
            // Mesh lighting starts its rays at vertices, and each triangle around such a vertex
            // would be hit at distance 0. Skipping the triangles that own the start point keeps a
            // vertex from shadowing itself.
            if (a == start || b == start || c == start)
                continue;
            // Möller-Trumbore with the distance along the segment.
            const Vector3 e1 = b - a, e2 = c - a, pv = Cross(dir, e2);
            const float det = Dot(e1, pv);
            // A determinant near 0 means that the ray runs along the triangle's plane. The
            // absolute value lets triangles block from both sides.
            if (std::fabs(det) < 1e-8f)
                continue;
            const Vector3 tv = start - a;
            const float u = Dot(tv, pv) / det;
            if (u < 0 || u > 1)
                continue;
            const Vector3 qv = Cross(tv, e1);
            const float v = Dot(dir, qv) / det;
            if (v < 0 || u + v > 1)
                continue;
            const float dist = Dot(e2, qv) / det;
            // dir has unit length, so this is a true distance. A surface exactly at the end point,
            // where the light is, does not block.
            if (dist >= 0 && dist < len)
                return true;
        }
    }
    return false;
}

// Returns true as soon as something opaque lies between the points. See-through panes do not stop
// the search but add to filter, so filter has a meaning only when the result is false. index names
// a polygon or a mesh depending on staticMesh.
bool IsSegmentOccluded(const MapBuildContext& ctx, const Vector3& point, const Vector3& end, uint32_t index,
    bool staticMesh, ShadowFilter& filter)
{
    if (SegmentHitsStaticMeshes(ctx, point, end))
        return true;
    const MapBuildScene& sc = *ctx.scene;
    const Vector3 seg = end - point;
    const float len = std::sqrt(Dot(seg, seg));
    // For a zero-length segment the direction stays zero. Then every plane below looks edge-on and
    // is skipped, so no polygon blocks.
    const Vector3 dir = len > 0 ? seg / len : Vector3(0, 0, 0);
    const Vector3 half = dir * (len * 0.5f);
    const Vector3 mid = point + half;
    const BuildPolygon* lit = staticMesh ? nullptr : &sc.polygons[index];
    const Vector3* litCorners = lit ? &sc.polyPositions[lit->firstCorner] : nullptr;
    const int litCount = lit ? CornerCount(*lit) : 0;
    for (uint32_t ci = 0; ci < ctx.cellCount; ++ci) {
        const BoundCell& cell = ctx.cells[ci];
        if (cell.polygonCount == 0)
            continue;
        // Cheap sphere test before the box test: d0 is how far the cell centre lies ahead of the
        // start, d1 how far it lies before the end. With radius 10 and a centre 15 behind the
        // start, d0 = -15 rules the cell out.
        const float d0 = Dot(dir, cell.centre) - Dot(dir, point);
        const float d1 = Dot(dir, end) - Dot(dir, cell.centre);
        if (d0 < -cell.radius || d1 < -cell.radius)
            continue;
        if (SegmentMissesBox(mid, half, cell.centre, cell.half))
            continue;
        for (uint32_t pi : cell.polygons) {
            // The lit polygon never shadows itself.
            if (lit && pi == index)
                continue;
            const BuildPolygon& b = sc.polygons[pi];
            if (b.flags & kFlagNeverBlocks)
                continue;
            const PolyBounds& pb = sc.polyBounds[pi];
            if (SegmentMissesBox(mid, half, pb.centre, pb.half))
                continue;
            const float den = Dot(b.faceNormal, dir);
            // Nearly edge-on to the ray: dividing by so small a value would give an unreliable
            // distance.
            if (std::fabs(den) < 0.001f)
                continue;
            const float t = -(b.planeDistance + Dot(b.faceNormal, point)) / den;
            // Only planes from the start up to, but not including, the end can block. Written as a
            // negation, the second test also rejects a NaN distance.
            if (t < 0 || !(t < len))
                continue;
            const Vector3* bc = &sc.polyPositions[b.firstCorner];
            const int bCount = CornerCount(b);
            if (lit) {
                // Neighbours in a gently curved surface would throw false shadows along their
                // seams. The absolute value also treats normals pointing opposite ways as alike.
                const float c = std::fabs(Dot(b.faceNormal, lit->faceNormal));
                // Only planes within about 53 degrees (cosine 0.6) and hits no farther than 100
                // count as neighbours; sharper corners keep their shadows.
                if (c >= 0.6f && t <= 100) {
                    int shared = 0;
                    for (int i = 0; i < litCount; ++i) {
                        for (int k = 0; k < bCount; ++k) {
                            if (litCorners[i] == bc[k]) {
                                ++shared;
                                break;
                            }
                        }
                    }
                    // A shared edge (two corners) is enough to be skipped. With a single shared
                    // corner the planes must be closer still, within about 32 degrees (cosine
                    // above 0.85).
                    if ((shared >= 1 && c > 0.85f) || shared >= 2)
                        continue;
                }
            }
            const MapMaterial* m = MaterialOf(ctx, b);
            const uint8_t blend = m ? m->blendKind : 0;
            const bool quad = b.flags & kPolyQuad;
            // Blend 0, or no material at all, is solid, so any hit settles the matter. A quad's
            // second half is tested as corners 3, 2, 1.
            if (blend == 0) {
                if (LineHitsTriangle(point, dir, bc[0], bc[1], bc[2])
                    || (quad && LineHitsTriangle(point, dir, bc[3], bc[2], bc[1])))
                    return true;
                continue;
            }
            HitWeights w;
            if (!LineHitsPolygonTriangle(point, dir, bc[0], bc[1], bc[2], ctx, pi, w)
                && !(quad && LineHitsPolygonTriangle(point, dir, bc[3], bc[2], bc[1], ctx, pi, w)))
                continue;
            // These two kinds let light through weakened. The search goes on, since something
            // solid may still follow or further panes may add up; any other kind that is hit
            // blocks at once.
            if (blend == 4 || blend == 255) {
                filter.b += 0.25f;
                filter.g += 0.25f;
                filter.r += 0.25f;
                filter.opacity += 0.25f;
                continue;
            }
            return true;
        }
    }
    return false;
}

// Light of a single lamp without claiming layer slots, so it can fill layers that already exist. A
// disabled light, a number past the table or a light that does not arrive all give no light.
LightColor LightFromOne(const MapBuildContext& ctx, const Vector3& point, const Vector3& normal, uint32_t index,
    uint32_t light, bool staticMesh)
{
    if (light >= ctx.MapLightTable.size() || !ctx.MapLightTable[light].enabled)
        return {};
    const std::optional<LightColor> c = Contribution(ctx, ctx.MapLightTable[light], point, normal, index, staticMesh);
    return c ? *c : LightColor {};
}

namespace {

// Numbers the pending layers of a polygon in slot order; a layer past the table's room is dropped.
void NumberLayers(MapBuildContext& ctx, BuildPolygon& p, const LightmapBlock& own)
{
    // The table holds at most four blocks per polygon, own lightmaps included: 100 polygons allow
    // 400 blocks, and as the first 100 are their own, 300 are left for layers.
    const uint64_t room = 4ull * ctx.scene->polygonCount;
    int write = 0;
    LayerSlot kept[8];
    for (const LayerSlot& s : p.layers) {
        if (s.lightmap != kPendingBlock)
            continue;
        if (ctx.LightmapBlockCount >= room)
            continue;
        LightmapBlock& layer = ctx.LightmapBlocks[ctx.LightmapBlockCount];
        layer.width = own.width;
        layer.height = own.height;
        // The layer gets the size of the polygon's own lightmap, so the same sampling grid fits
        // both; it starts black and is lit in the second pass.
        layer.lumels.assign(own.lumels.size(), 0.0f);
        kept[write++] = LayerSlot { ctx.LightmapBlockCount, s.light };
        ++ctx.LightmapBlockCount;
    }
    // Kept layers move to the front and the remaining slots are emptied, so no pending mark
    // survives and no dropped layer leaves a gap.
    for (int i = 0; i < 8; ++i)
        p.layers[i] = i < write ? kept[i] : LayerSlot {};
}

} // namespace

// Lights one point and numbers new layers at once. NumberLayers advances the shared block count,
// so this must not run from several threads; the passes below use the local version and number
// afterwards.
LightColor LightAtPoint(
    MapBuildContext& ctx, const Vector3& point, const Vector3& normal, uint32_t index, bool staticMesh)
{
    if (staticMesh)
        return LightAtPointLocal(ctx, point, normal, index, true, nullptr, &ctx.staticMeshes[index]);
    BuildPolygon& p = ctx.scene->polygons[index];
    const LightColor c = LightAtPointLocal(ctx, point, normal, index, false, &p, nullptr);
    NumberLayers(ctx, p, ctx.LightmapBlocks[index]);
    return c;
}

// Runs the passes in a fixed order: own lightmaps claim layers, the layers are numbered, then lit,
// and the meshes follow. It needs the bounds cells still filled and one sized block per polygon at
// the polygon's own index.
void LightLightmaps(MapBuildContext& ctx)
{
    MapBuildScene& sc = *ctx.scene;
    const unsigned threads = ThreadCount(ctx);
    const int r = ctx.LightmapRaysPerSide;
    const bool ao = ctx.settings.BuildAmbientOcclusion != 0;
    Progress prog;
    prog.lightingStart = prog.phaseStart = Now();
    prog.total = std::max<uint64_t>(ctx.totalLumels, 1);

    // Pass 1: own lightmaps.
    ParallelFor(threads, sc.polygonCount, [&](uint32_t pi) {
        BuildPolygon& p = sc.polygons[pi];
        LightmapBlock& block = ctx.LightmapBlocks[pi];
        // Counted when a polygon starts, not when it is done, so the time estimate runs slightly
        // ahead.
        prog.done += static_cast<uint64_t>(block.width) * block.height;
        int eh, em, rh, rm;
        double es, rs;
        prog.Times(eh, em, es, rh, rm, rs);
        SetToolStatus("Calculate Light maps %d лучей на точку\nРазмер:%d (в видеопамяти:%d)\nПрошло времени "
                      "%d:%d:%2.0f\nОсталось времени %d:%d:%2.0f\n Objects:%u\nTotal Polys:%u Static Meshes:%u\n "
                      "Poly:%u Sx*Sy:%dx%d",
            r * r, static_cast<int>(ctx.totalLumels * 3), static_cast<int>(ctx.totalLumels * 4), eh, em, es, rh, rm, rs,
            ctx.cellCount, sc.polygonCount, static_cast<uint32_t>(ctx.staticMeshes.size()), pi, block.width,
            block.height);
        // Until packing, a polygon's lightmap number is its own index; block numbers from
        // polygonCount upwards belong to layers.
        p.lightmap = pi;
        for (LayerSlot& s : p.layers)
            s = LayerSlot {};
        const MapMaterial* m = MaterialOf(ctx, p);
        const float s = m ? m->selfIllum : 0.0f;
        const float* amb = ctx.ambientBgr;
        if (p.flags & kFlagFullSelfIllum) {
            // No pass computes these: a wholly self-lit surface is stored at full light.
            std::fill(block.lumels.begin(), block.lumels.end(), 1.0f);
        } else if (p.flags & kFlagAmbientOnly) {
            // No rays are cast here: the surface gets its own glow plus the ambient light, the
            // same for every lumel.
            for (size_t i = 0; i < block.lumels.size(); i += 3)
                for (int c = 0; c < 3; ++c)
                    block.lumels[i + c] = s + amb[c];
        } else if (p.flags & kFlagNoLight) {
            std::fill(block.lumels.begin(), block.lumels.end(), s);
        } else {
            LightBlock(ctx, pi, block, [&](const Vector3& point, const Vector3& n) {
                return LightAtPointLocal(ctx, point, n, pi, false, &p, nullptr);
            });
            // Self-illumination replaces part of the received light, and ambient comes on top:
            // light 0.6, s 0.25 and ambient 0.1 give 0.45 + 0.25 + 0.1 = 0.8. Values above 1 are
            // kept.
            for (size_t i = 0; i < block.lumels.size(); i += 3)
                for (int c = 0; c < 3; ++c)
                    block.lumels[i + c] = block.lumels[i + c] * (1 - s) + s + amb[c];
        }
        if (!(p.flags & kFlagFullSelfIllum)) {
            DirtRandom rnd { pi + 1 };
            for (size_t i = 0; i < block.lumels.size(); i += 3) {
                if (p.flags & kFlagDirt) {
                    const float r1 = static_cast<float>(rnd.Next()) / 32767.0f;
                    // About a quarter of the lumels are darkened, to between 0.7 and 1.0 of their
                    // light. The second number is drawn only for those, and all three channels
                    // share it so that the hue stays.
                    if (r1 < 0.25f) {
                        const float r2 = static_cast<float>(rnd.Next()) / 32767.0f;
                        for (int c = 0; c < 3; ++c)
                            block.lumels[i + c] *= 0.7f + 0.3f * r2;
                    }
                }
                for (int c = 0; c < 3; ++c)
                    block.lumels[i + c] = std::max(block.lumels[i + c], 0.0f);
            }
        }
        // Ambient occlusion overrides whatever was worked out above, flags included.
        if (ao)
            std::fill(block.lumels.begin(), block.lumels.end(), 1.0f);
        // Blurring comes last, so that it also softens the dirt specks.
        if (ctx.settings.SoftShadows)
            Blur(block);
    });
    // Safe to touch the shared count here, since ParallelFor has joined its threads. Going in
    // polygon order gives the same numbers on every run.
    for (uint32_t pi = 0; pi < sc.polygonCount; ++pi)
        NumberLayers(ctx, sc.polygons[pi], ctx.LightmapBlocks[pi]);

    // Pass 2: dynamic-light layers, each lit by its one light.
    prog.phaseStart = Now();
    // The total is kept from the first pass: each polygon again counts its lumels once, however
    // many layers it has.
    prog.done = 0;
    ParallelFor(threads, sc.polygonCount, [&](uint32_t pi) {
        const BuildPolygon& p = sc.polygons[pi];
        prog.done += static_cast<uint64_t>(ctx.LightmapBlocks[pi].width) * ctx.LightmapBlocks[pi].height;
        for (const LayerSlot& s : p.layers) {
            if (s.light == kNoLayer || s.lightmap == kNoBlock)
                continue;
            LightmapBlock& layer = ctx.LightmapBlocks[s.lightmap];
            int eh, em, rh, rm;
            double es, rs;
            prog.Times(eh, em, es, rh, rm, rs);
            SetToolStatus("Calculate Dynamic Light maps %d лучей на точку\nПрошло времени\n%d:%d:%2.0f\nОсталось "
                          "времени\n%d:%d:%2.0f\n Objects:%u\nTotal Polys:%u\n Poly:%u Sx*Sy:%dx%d",
                r * r, eh, em, es, rh, rm, rs, ctx.cellCount, sc.polygonCount, pi, layer.width, layer.height);
            if (p.flags & kFlagFullSelfIllum)
                continue;
            // A layer holds the bare light of its lamp. Self-illumination, ambient and dirt are
            // already in the own lightmap and would count twice.
            LightBlock(ctx, pi, layer, [&](const Vector3& point, const Vector3& n) {
                return LightFromOne(ctx, point, n, pi, s.light, false);
            });
            for (float& v : layer.lumels)
                v = std::max(v, 0.0f);
            if (ctx.settings.SoftShadows)
                Blur(layer);
        }
    });

    // Passes 3 and 4: static mesh vertex colours, all static lights, then one array per dynamic light.
    const uint32_t meshes = static_cast<uint32_t>(ctx.staticMeshes.size());
    prog.phaseStart = Now();
    prog.done = 0;
    // Progress is now measured in vertices. Starting from 1 keeps the total above zero in a scene
    // without meshes.
    prog.total = 1;
    for (const StaticMeshInstance& m : ctx.staticMeshes)
        prog.total += m.meshIndex == -1 ? 0 : m.vertexCount;
    ParallelFor(threads, meshes, [&](uint32_t mi) {
        StaticMeshInstance& m = ctx.staticMeshes[mi];
        if (m.meshIndex == -1)
            return;
        prog.done += m.vertexCount;
        int eh, em, rh, rm;
        double es, rs;
        prog.Times(eh, em, es, rh, rm, rs);
        SetToolStatus("Calculate Static Meshes \nПрошло времени %d:%d:%2.0f\nОсталось времени %d:%d:%2.0f\n "
                      "Objects:%u\nTotal Verts:%u\n Vert:%u",
            eh, em, es, rh, rm, rs, mi, m.vertexCount, 0u);
        m.colors.assign(m.vertexCount, 0);
        // Vertices without a position keep colour 0. There must be a normal for every position
        // that is lit.
        for (uint32_t v = 0; v < m.vertexCount && v < m.positions.size(); ++v) {
            // This call also fills layerIds with the dynamic lights that reach the mesh, so the
            // layer loop below must come after it.
            LightColor c = LightAtPointLocal(ctx, m.positions[v], m.normals[v], mi, true, nullptr, &m);
            c.b += ctx.ambientBgr[0];
            c.g += ctx.ambientBgr[1];
            c.r += ctx.ambientBgr[2];
            m.colors[v] = ao ? 0xFFFFFFFFu : PackColor(c);
        }
        // Slots are filled from the front, so the first -1 ends the list.
        for (int layer = 0; layer < 8 && m.layerIds[layer] != -1; ++layer) {
            prog.Times(eh, em, es, rh, rm, rs);
            SetToolStatus("Calculate Dynamic Static Meshes \nПрошло времени %d:%d:%2.0f\nОсталось времени "
                          "%d:%d:%2.0f\n Objects:%u\nTotal Verts:%u\n Vert:%u",
                eh, em, es, rh, rm, rs, mi, m.vertexCount, 0u);
            m.layerColors[layer].assign(m.vertexCount, 0);
            for (uint32_t v = 0; v < m.vertexCount && v < m.positions.size(); ++v)
                m.layerColors[layer][v] = PackColor(LightFromOne(
                    ctx, m.positions[v], m.normals[v], mi, static_cast<uint32_t>(m.layerIds[layer]), true));
        }
    });

    ctx.lightingSeconds = Now() - prog.lightingStart;
    // Swapping with an empty vector gives the memory back, which clear() need not do. From here on
    // shadow rays find no polygons in the cells, only static meshes, so all lighting must be
    // finished.
    for (BoundCell& c : ctx.cells)
        std::vector<uint32_t>().swap(c.polygons);
}

} // namespace devtools
