// Grass types, the grass table, the placement over the main map's floor polygons and the grass drawing.
#include "world/grass.h"

#include "Entity/Misc/person_ai.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "effects/console_vars.h"
#include "effects/level_wind.h"
#include "effects/render_passes.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "persons/mesh_table.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/shader_tables.h"
#include "render/texture_tables.h"
#include "world/ground_queries.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/map_visibility.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace gfx;

// Turns flagged floor polygons of the main map into static buffers of randomly scattered grass
// models and draws them for the camera and for shadow views. The calls build on each other:
// LoadGrassMesh fills GrassTypes, ReadGrassTable marks the materials that carry grass, and
// PlaceLevelGrass scatters instances and bakes them into LevelPolygonGrass, which DrawGrass and
// DrawGrassShadows then only read. Instances are baked in world space, so drawing uses an identity
// world matrix and one draw call per map polygon. GrassBakedForShader records the vertex layout
// chosen at placement, and both drawing entry points refuse buffers of the other layout.
GrassType GrassTypes[kGrassTypeSlots];
// Indexed by map object, then by polygon of that object, in step with the main map's own lists.
// The entries hold raw buffer pointers, so the list must be emptied through ReleaseLevelGrass and
// not by a bare clear.
std::vector<std::vector<PolygonGrass>> LevelPolygonGrass;
int32_t LevelGrassCount = 0;
// The legacy drawing skips buffers baked for the shader renderer, and the other way round, so that a renderer
// switched at run time never reads the wrong layout.
bool GrassBakedForShader = false;

namespace {

// Its low byte is 255, the value that ends a type list in PlacePolygonGrass, so unused columns of
// the table become terminators once they are cut down to bytes.
constexpr uint32_t kNoGrassType = 0x0FFFFFFF;
constexpr uint32_t kGrassLineGroups = 23;
// The square of 5,000 units; distances are compared squared, which saves a square root per
// polygon.
constexpr float kDrawDistanceSquared = 25000000.0f;
// Value of the low two material flag bits that ReadGrassTable gives to garden materials.
constexpr int kGardenGrass = 2;
// Slot of GrassTypes whose texture the legacy renderer binds for garden polygons; other polygons
// use the texture of slot 0.
constexpr int kGardenGrassType = 10;
// The legacy renderer sways the grass within 3,000 units of the eye.
constexpr float kSwayDistanceSquared = 9000000.0f;
constexpr int kGrassProgram = 0; // BumpVertexShaders: "vshader/grass1.vsh"
constexpr int kGrassFogProgram = 61; // VertexShaders: "vshader/grass1_fog.vsh"
constexpr int kGrassModelDecl = 0; // ModelVertexDecls: position, colour, texture coordinates and weight

// Clears the pointer after the release, so a second call on the same buffer does nothing and the
// drawing walk sees a null buffer and skips the polygon.
template <typename T> void ReleaseGrassBuffer(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Distance along (0, -1, 0) from origin to the triangle (a, b, c); false when the ray misses it.
bool RayDownHitsTriangle(const Vector3& origin, const Vector3& a, const Vector3& b, const Vector3& c, float* distance)
{
    // Only x and z matter for a vertical ray, so the hit is solved in the plane seen from above;
    // height comes in at the end.
    const float e1x = b.x - a.x, e1z = b.z - a.z, e2x = c.x - a.x, e2z = c.z - a.z;
    const float det = e1x * e2z - e1z * e2x; // the triangle's area seen from above, doubled
    // A triangle that is vertical or has no area covers nothing from above, and dividing by its
    // determinant would blow up.
    if (std::fabs(det) < 1e-6f)
        return false;
    const float px = origin.x - a.x, pz = origin.z - a.z;
    // Barycentric weights of b and c. Dividing by the signed determinant makes both windings work.
    // With edges (10, 0) and (0, 10) the determinant is 100, and the offset (2, 5) gives u = 0.2
    // and v = 0.5.
    const float u = (px * e2z - pz * e2x) / det;
    const float v = (e1x * pz - e1z * px) / det;
    if (u < 0.0f || v < 0.0f || u + v > 1.0f)
        return false;
    // Height of the triangle under the ray, blended from its corners; with corner heights 0, 0 and
    // 10 the weights 0.2 and 0.5 give 5.
    const float y = a.y + u * (b.y - a.y) + v * (c.y - a.y);
    *distance = origin.y - y;
    // A surface above the origin gives a negative distance and counts as a miss, although the
    // distance has been written by then.
    return *distance >= 0.0f;
}

// Offset between -step and +step, given that GameRand runs from 0 to 32767. The difference of two
// draws favours values near zero, so grass gathers loosely around the grid points instead of
// spreading evenly.
float Jitter(float step)
{
    return float(GameRand() - GameRand()) / 65534.0f * step * 2.0f;
}

// Bakes the instances into the polygon's vertex and index buffers.
void BakePolygonGrass(PolygonGrass& g, const std::vector<GrassInstance>& instances, bool shader)
{
    // Expects vertexCount and triangleCount to be the exact sums over the instances, because they
    // size the buffers that the loops below fill without a bounds check. On a failed creation the
    // counts go back to 0, which makes the drawing walk pass the polygon over.
    Device* d = D3DDevice;
    if (!d || g.vertexCount == 0)
        return;
    const uint32_t stride = shader ? kGrassShaderVertexStride : kGrassVertexStride;
    // The shader layout is described by a vertex declaration and needs no FVF code. The legacy
    // code names position, colour and one texture pair; the sway weight behind them is reached
    // only through the declaration of the grass programs.
    const uint32_t fvf = shader ? 0u : uint32_t(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
    if (Failed(d->CreateVertexBuffer(
            g.vertexCount * stride, USAGE_WRITEONLY, fvf, POOL_MANAGED, &g.vertexBuffer, nullptr))) {
        LOG_ERROR("Grass: no vertex buffer for %u vertices", g.vertexCount);
        g.vertexCount = g.triangleCount = 0;
        return;
    }
    // Three 16-bit indices take 6 bytes per triangle. Without triangles no index buffer is made,
    // and the drawing walk then skips the polygon.
    if (g.triangleCount != 0
        && Failed(d->CreateIndexBuffer(
            g.triangleCount * 6, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &g.indexBuffer, nullptr))) {
        LOG_ERROR("Grass: no index buffer for %u triangles", g.triangleCount);
        // A vertex buffer without its index buffer is of no use, so it is given back before the
        // counts are cleared.
        ReleaseGrassBuffer(g.vertexBuffer);
        g.vertexCount = g.triangleCount = 0;
        return;
    }
    uint8_t* vertices = nullptr;
    uint16_t* indices = nullptr;
    g.vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&vertices), 0);
    if (g.indexBuffer)
        g.indexBuffer->Lock(0, 0, reinterpret_cast<void**>(&indices), 0);
    // Number of vertices written by the instances before the current one. If the first instance
    // has 8 vertices, index 3 of the second becomes 11. PlaceLevelGrass keeps the total at 65,536
    // or less, so the sum cannot wrap while an instance still needs it.
    uint16_t base = 0;
    for (const GrassInstance& instance : instances) {
        const GrassType& type = GrassTypes[instance.type];
        for (size_t v = 0; v < type.vertices.size() && vertices; ++v) {
            const GrassVertex& in = type.vertices[v];
            Vector3 position, normal;
            const Vector3 p(in.position[0], in.position[1], in.position[2]);
            const Vector3 n(in.normal[0], in.normal[1], in.normal[2]);
            // Moves the vertex to its final world position, so all instances of a polygon share
            // one draw call and need no matrices of their own.
            Vec3TransformCoord(&position, &p, &instance.matrix);
            std::memcpy(vertices, &position, 12);
            if (shader) {
                // Normals take only the rotation and scale of the matrix, not its translation.
                // They are not normalised again here, so they keep the instance's scale.
                Vec3TransformNormal(&normal, &n, &instance.matrix);
                std::memcpy(vertices + 12, &normal, 12);
            } else {
                const uint32_t colour = GrassVertexColour(type.heights[v]);
                std::memcpy(vertices + 12, &colour, 4);
            }
            // Texture coordinates and the sway weight follow the part that differs: after position
            // and normal (24 bytes) for the shader layout, after position and colour (16 bytes)
            // for the legacy one. A vertex thus takes 36 or 28 bytes, which must agree with the
            // stride and the declarations.
            uint8_t* rest = vertices + (shader ? 24 : 16);
            std::memcpy(rest, in.uv, 8);
            std::memcpy(rest + 8, &type.sway[v], 4);
            vertices += stride;
        }
        for (uint16_t index : type.indices)
            if (indices)
                *indices++ = uint16_t(index + base);
        base = uint16_t(base + type.vertices.size());
    }
    g.vertexBuffer->Unlock();
    if (g.indexBuffer)
        g.indexBuffer->Unlock();
}

} // namespace

// Releases each buffer before the lists that hold the pointers are dropped. Calling it with
// nothing placed is harmless.
void ReleaseLevelGrass()
{
    for (std::vector<PolygonGrass>& object : LevelPolygonGrass)
        for (PolygonGrass& g : object) {
            ReleaseGrassBuffer(g.vertexBuffer);
            ReleaseGrassBuffer(g.indexBuffer);
        }
    LevelPolygonGrass.clear();
    LevelGrassCount = 0;
}

// Empties the geometry of each type but leaves its loaded mark, mesh and texture as they are,
// which is why PlacePolygonGrass also checks for an empty vertex list. Buffers baked earlier hold
// their own copies and are not touched.
void ResetGrassCounts()
{
    for (GrassType& type : GrassTypes) {
        type.vertices.clear();
        type.indices.clear();
        type.heights.clear();
        type.sway.clear();
    }
}

// Copies a mesh into a type slot and derives a height from 0 to 1 and a sway weight for each
// vertex. The slot is marked as loaded only at the very end, so a mesh that cannot be found leaves
// a type that placement will skip.
void LoadGrassMesh(const char* path, int type, float swayScale, float)
{
    if (type < 0 || type >= kGrassTypeSlots || !path)
        return;
    GrassType& t = GrassTypes[type];
    t.loaded = 0;
    t.mesh = LoadMeshEx(path, 0, 0, 1);
    const Mesh* mesh = t.mesh >= 0 ? GetMesh(t.mesh) : nullptr;
    if (!mesh)
        return;
    // The first bone's resting pose stands in for its first animation frame.
    t.localMatrix = mesh->baseTransform;
    // With row vectors the left matrix acts first: the bone's pose, then the base transform of the
    // mesh.
    if (mesh->boneCount > 0 && mesh->bones)
        t.localMatrix = mesh->bones[0].bindPose * mesh->baseTransform;
    const uint32_t vertexCount = mesh->positions ? mesh->vertexCount : 0;
    const uint32_t triangleCount = mesh->indices ? mesh->triangleCount : 0;
    // Value-initialised vertices leave normals and texture coordinates at zero when the mesh has
    // none.
    t.vertices.assign(vertexCount, GrassVertex {});
    t.indices.assign(mesh->indices, mesh->indices + 3 * triangleCount);
    t.heights.assign(vertexCount, 0.0f);
    t.sway.assign(vertexCount, 0.0f);
    // Start values beyond any expected model height, so the first vertex replaces both.
    float lowest = 1000000.0f, highest = -1000000.0f;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        GrassVertex& out = t.vertices[v];
        const Vector4& p = mesh->positions[v];
        out.position[0] = p.x;
        out.position[1] = p.y;
        out.position[2] = p.z;
        if (mesh->normals) {
            out.normal[0] = mesh->normals[v].x;
            out.normal[1] = mesh->normals[v].y;
            out.normal[2] = mesh->normals[v].z;
        }
        if (mesh->texCoords) {
            out.uv[0] = mesh->texCoords[v].x;
            out.uv[1] = mesh->texCoords[v].y;
        }
        Vector3 moved;
        const Vector3 at(p.x, p.y, p.z);
        // The transform serves only to find the height range; the stored position stays
        // untransformed, because the placement matrix already begins with localMatrix.
        Vec3TransformCoord(&moved, &at, &t.localMatrix);
        lowest = std::min(lowest, moved.y);
        highest = std::max(highest, moved.y);
    }
    // The stored height is measured against the transformed range; a flat model has no range and stays at 0.
    const float range = highest - lowest;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        // The clamp is needed because an untransformed height is set against a transformed range
        // and can fall outside it. For a range of 0 to 50, a stored height of 25 gives 0.5, and 70
        // is held at 1.
        t.heights[v] = range > 0.0f ? std::clamp((t.vertices[v].position[1] - lowest) / range, 0.0f, 1.0f) : 0.0f;
        // Vertices at height 0 get no sway weight, so the foot of the plant stays put while the
        // tip takes the full swayScale.
        t.sway[v] = t.heights[v] * swayScale;
    }
    t.texture = mesh->subsetCount > 0 && mesh->subsets ? mesh->subsets[0].texture : -1;
    t.loaded = 1;
}

// Matches each textured material against the lines of the table and stores its ten type bytes and
// grass flags. It has to run before PlaceLevelGrass, which reads both and stops at once while
// GrassPresent is 0.
void ReadGrassTable(LevelMap* slot)
{
    GrassPresent = 0;
    if (!slot)
        return;
    std::FILE* file = std::fopen("txt/grass.txt", "rt");
    if (!file)
        return;
    uint32_t current[10];
    // Materials named below a type line take the types of that line, so the row is carried along
    // while the file is read.
    std::fill(std::begin(current), std::end(current), kNoGrassType);
    char line[1024];
    for (MapMaterial& m : slot->materials) {
        if (!m.Byte(mapmat::kTextured))
            continue;
        // Removes the low four flag bits first, so a material that the table does not name ends up
        // without grass.
        m.SetFlags(m.Flags() & ~0xFu);
        uint32_t section = 0;
        const char* name = m.TextureName();
        // The length is bounded because the name may fill its field without a terminator.
        const size_t nameLength = strnlen(name, 256);
        // An empty name would match the first line compared with it, since a comparison of zero
        // characters succeeds; such materials read nothing.
        while (nameLength != 0 && std::fgets(line, sizeof line, file)) {
            if (strncasecmp(line, "type", 4) == 0) {
                // Clears the previous row, so a shorter type line does not inherit the last
                // columns of a longer one.
                std::fill(std::begin(current), std::end(current), kNoGrassType);
                char word[1024];
                int read[10];
                // The result counts the leading word as well, hence the i + 1 below. "type 3 5 7"
                // returns 4 and fills three columns, and the other seven stay empty.
                const int got = std::sscanf(line, "%1023s %d %d %d %d %d %d %d %d %d %d", word, &read[0], &read[1],
                    &read[2], &read[3], &read[4], &read[5], &read[6], &read[7], &read[8], &read[9]);
                for (int i = 0; i + 1 < got && i < 10; ++i)
                    current[i] = uint32_t(read[i]);
            } else if (strncasecmp(line, "GRASS1", 6) == 0) {
                // Materials found after this line get flag value 3, those before it get 1. The
                // section starts at 0 again for each material because the file is read from the
                // top again.
                section = 2;
            } else if (strncasecmp(line, name, nameLength) == 0) {
                // Keeps the low byte of each column: type 7 stays 7, an empty column becomes 255
                // and ends the list.
                for (int i = 0; i < 10; ++i)
                    m.Byte(mapmat::kGrassTypes + i) = uint8_t(current[i] & 0xFF);
                GrassPresent = 1;
                // A garden mark anywhere in the line overrides the section and gives flag value 2.
                const bool garden = std::strstr(line, "Ogorod") || std::strstr(line, "ogorod");
                m.SetFlags(m.Flags() | (garden ? 2u : section + 1));
                break;
            }
        }
        // Each material searches the whole table, so the file goes back to its start, which also
        // clears the end-of-file state left by a search without a match.
        std::rewind(file);
    }
    std::fclose(file);
}

// Spacing of the placement grid in world units; a higher density gives a smaller step. Density 100
// gives 30, while 130 gives 0, which PlacePolygonGrass turns away.
uint32_t GrassGridStep(int32_t density)
{
    return uint32_t(130 - density);
}

// Opaque grey that brightens with height, standing in for lighting in the legacy renderer. Height
// 0 gives 127, height 0.5 gives 191 and height 1 gives 255.
uint32_t GrassVertexColour(float height)
{
    const uint32_t c = uint32_t(int32_t((height + 1.0f) / 2.0f * 255.0f / 255.0f * 255.0f)) & 0xFF;
    return 0xFF000000u | (c << 16) | (c << 8) | c;
}

// Walks a grid over the polygon's bounding box, shifts each point at random, drops it onto the
// polygon and adds an instance where the ground is hit and the space above is free. Instances are
// appended to out, and the limit per polygon counts only those added by this call.
void PlacePolygonGrass(const Vector3* corners, uint32_t cornerCount, const PolygonBounds& bounds,
    const uint8_t types[10], int32_t density, const GrassLineQuery& blocked, std::vector<GrassInstance>* out)
{
    // The usable types end at the first 255 or after ten entries.
    int n = 0;
    while (n < 10 && types[n] != 255)
        ++n;
    const uint32_t stepBits = GrassGridStep(density);
    // A step of 0 would never end a row; an empty type list has nothing to place.
    if (n == 0 || stepBits == 0 || !out)
        return;
    const float step = float(stepBits);
    // Starting 100 units above the highest corner keeps the ray's origin over the whole polygon,
    // slopes included.
    const float top = bounds.boxMax[1] + 100.0f;
    const size_t start = out->size();
    // The end tests stand at the bottom of both loops, so even a polygon smaller than one step
    // gets one try. A box from 0 to 100 with step 30 is sampled at 0, 30, 60 and 90.
    for (float z = bounds.boxMin[2];; z += step) {
        for (float x = bounds.boxMin[0];; x += step) {
            // The clamp keeps the index inside the list even if the random value lands on the
            // upper bound.
            const int pick = std::clamp(RandomInt(float(n)), 0, n - 1);
            const uint8_t type = types[pick];
            // Type and offsets are drawn before the hit test, so points that miss use up random
            // numbers too. Moving these draws behind the test would change the whole layout for a
            // given random sequence.
            const float jx = Jitter(step), jz = Jitter(step);
            const Vector3 origin(x + jx, top, z + jz);
            float distance = 0.0f;
            // A quad is split along the edge between corners 1 and 2, as in a triangle strip. The
            // second triangle is tried only for four corners, so corners[3] is not read for a
            // triangle.
            bool hit = RayDownHitsTriangle(origin, corners[2], corners[1], corners[0], &distance);
            if (!hit && cornerCount == 4)
                hit = RayDownHitsTriangle(origin, corners[1], corners[2], corners[3], &distance);
            const GrassType* model = type < kGrassTypeSlots ? &GrassTypes[type] : nullptr;
            if (hit && model && model->loaded && !model->vertices.empty()) {
                const Vector3 ground(origin.x, origin.y - distance, origin.z);
                // A vertical segment from 2 to 202 units above the ground; the gap at the bottom
                // keeps the floor itself from blocking it. It is tested downwards and upwards, and
                // a hit in either direction rejects the spot.
                const Vector3 high(ground.x, ground.y + 202.0f, ground.z), low(ground.x, ground.y + 2.0f, ground.z);
                if (!blocked(high, low) && !blocked(low, high)) {
                    GrassInstance instance;
                    instance.type = type;
                    // Scale between 0.75 and 1.25: the difference of two draws over 65534 reaches
                    // at most 0.5 either way and is halved.
                    const float s = 1.0f + float(GameRand() - GameRand()) / 65534.0f * 0.5f;
                    const float a = float(GameRand()) / 32767.0f * 6.28f;
                    Matrix scale, turn, move;
                    MatrixScaling(&scale, s, s, s);
                    MatrixRotationY(&turn, a);
                    MatrixTranslation(&move, ground.x, ground.y, ground.z);
                    // Scale and turn must come before the move, so that they act around the
                    // model's own origin; in the other order the plant would be swung and
                    // stretched away from its ground point.
                    instance.matrix = model->localMatrix * scale * turn * move;
                    out->push_back(instance);
                }
            }
            if (out->size() - start >= size_t(kMaxGrassPerPolygon) || x + step > bounds.boxMax[0])
                break;
        }
        if (out->size() - start >= size_t(kMaxGrassPerPolygon) || z + step > bounds.boxMax[2])
            break;
    }
}

// Rebuilds the grass of the whole main map. It needs the grass meshes, the material flags and the
// collision data behind IsLineBlocked to be in place already.
void PlaceLevelGrass()
{
    LevelGrassCount = 0;
    LevelMap& map = LevelMaps[kMainMapSlot];
    if (!GrassEnabled || !GrassPresent || CurrentMapSlot != 0 || map.objectCount == 0)
        return;
    // Fixed once for the whole level before anything is baked, so all buffers share one layout.
    GrassBakedForShader = RendererMode == 1;
    const GrassLineQuery blocked
        = [](const Vector3& from, const Vector3& to) { return IsLineBlocked(from, to, kGrassLineGroups); };
    // Frees the buffers of the previous placement before the lists are resized to the new map.
    ReleaseLevelGrass();
    LevelPolygonGrass.resize(map.objects.size());
    std::vector<GrassInstance> instances;
    instances.reserve(2 * kMaxGrassPerPolygon);
    for (size_t oi = 0; oi < map.objects.size(); ++oi) {
        const MapObject& o = map.objects[oi];
        LevelPolygonGrass[oi].assign(o.polygons.size(), PolygonGrass());
        for (size_t p = 0; p < o.polygons.size(); ++p) {
            const MapPolygon& poly = o.polygons[p];
            PolygonGrass& g = LevelPolygonGrass[oi][p];
            // One number is drawn and thrown away for each polygon, also for those skipped below.
            // Leaving it out would shift the random sequence and with it the type, place and size
            // of the grass that follows.
            GameRand();
            if (poly.usedMaterial >= kMaxUsedPairs || p >= o.polygonBounds.size())
                continue;
            // The polygon stores an index into the used-material pairs, not a material number, so
            // two lookups with their own bounds are needed.
            const uint16_t material = map.usedMaterials[poly.usedMaterial].material;
            if (material >= map.materials.size())
                continue;
            const MapMaterial& m = map.materials[material];
            // Grass grows only on floor polygons whose material got a value in its low two flag
            // bits from ReadGrassTable, and whose corners lie inside the object's vertex list.
            if ((m.Flags() & 3) == 0 || (poly.flags & kPolyFloor) == 0
                || poly.firstVertex + poly.CornerCount() > o.vertices.size())
                continue;
            // Room for a triangle or a quad; a polygon must not report more than four corners.
            Vector3 corners[4];
            for (uint32_t c = 0; c < poly.CornerCount(); ++c) {
                const float* at = o.vertices[poly.firstVertex + c].position;
                corners[c] = Vector3(at[0], at[1], at[2]);
            }
            instances.clear();
            PlacePolygonGrass(corners, poly.CornerCount(), o.polygonBounds[p], &m.bytes[mapmat::kGrassTypes],
                LevelLoader.grassDensity, blocked, &instances);
            // Keep the polygon's vertices within its 16-bit indices.
            size_t kept = 0;
            // Whole instances are kept until the next one would pass 65,536 vertices. With 100
            // vertices each, 655 instances (65,500) fit and the rest are dropped, so no plant is
            // cut in half.
            uint32_t vertices = 0, triangles = 0;
            for (; kept < instances.size(); ++kept) {
                const GrassType& type = GrassTypes[instances[kept].type];
                if (vertices + type.vertices.size() > 65536)
                    break;
                vertices += uint32_t(type.vertices.size());
                triangles += uint32_t(type.indices.size() / 3);
            }
            instances.resize(kept);
            // The counts must be set before baking, which takes the buffer sizes from them.
            g.vertexCount = vertices;
            g.triangleCount = triangles;
            LevelGrassCount += int32_t(kept);
            BakePolygonGrass(g, instances, GrassBakedForShader);
        }
    }
    LOG_INFO("Grass: %d models placed for the %s renderer", LevelGrassCount, GrassBakedForShader ? "shader" : "legacy");
}

namespace {

// Deferred effect of the grass: the alpha-tested material slot and its swaying technique.
constexpr int kGrassEffectSlot = 2;
// Cell numbers pick a parameter or technique handle within an effect slot's row of
// DeferredEffectSet; they have to match the order of that table.
constexpr int kGrassTechniqueCell = 119; // "MRTAnimGrassInterpolatedNormal"
constexpr int kGrassVertexDecl = 29; // position, normal, texture pair and weight
constexpr int kGrassShadowTechniqueCell = 138; // "ShadowMapDrawGrassAlpha"
// The square of 2,000 units, so shadows end well before the 5,000 units at which the grass itself
// does.
constexpr float kShadowDistanceSquared = 4000000.0f;
constexpr int kCellWorldViewProjShadow = 1, kCellLightDir = 9, kCellWindPlane = 43, kCellGrassWindDir = 47,
              kCellWorld = 6, kCellWorldViewProj = 0, kCellSwayParams = 48, kCellTexDuDv = 49, kCellGlowParams = 51;

// The polygons whose grass is drawn for a view (with their squared distance from the eye), in the order of the walk
// over the visible map nodes: within maxDistanceSquared of the eye; a camera view also takes polygons whose first
// visible byte is clear unless they lie more than 100 units behind their plane, a shadow view only polygons with both
// visible bytes set.
template <typename F>
void ForEachDrawnGrassPolygon(LevelMap& map, const float eye[3], float maxDistanceSquared, bool shadow, F draw)
{
    // Relies on the node, object and polygon visibility left by the last visibility pass, so that
    // pass has to run for the same view first. Each level is checked against its list size,
    // because the grass lists may have been built for fewer objects or polygons, or not at all.
    for (int n = 0; n < kMapNodeCount; ++n) {
        const MapNode& node = map.nodes[n];
        if (node.objectCount == 0 || !map.nodeVisible[n])
            continue;
        for (uint32_t oi : node.objectList) {
            if (oi >= map.objects.size() || oi >= map.objectVisible.size() || !map.objectVisible[oi])
                continue;
            const MapObject& o = map.objects[oi];
            if (oi >= LevelPolygonGrass.size())
                continue;
            for (size_t p = 0; p < o.polygons.size() && p < LevelPolygonGrass[oi].size(); ++p) {
                const PolygonGrass& g = LevelPolygonGrass[oi][p];
                // Passes over polygons where nothing was placed or a buffer could not be made; the
                // callbacks can then use both buffers unchecked.
                if (g.vertexCount == 0 || !g.vertexBuffer || !g.indexBuffer || p >= o.polygonBounds.size())
                    continue;
                const bool firstVisible = p < o.polygonVisible.size() && o.polygonVisible[p];
                if (shadow) {
                    if (!firstVisible || p >= o.polygonVisible2.size() || !o.polygonVisible2[p])
                        continue;
                } else {
                    // Without a stored plane distance the polygon counts as lying on its plane and
                    // is kept.
                    const float plane = p < o.polygonPlaneDistance.size() ? o.polygonPlaneDistance[p] : 0.0f;
                    if (!firstVisible && plane < -100.0f)
                        continue;
                }
                // Distance is taken to the centre of the polygon's bounds, so a large polygon
                // appears and vanishes as a whole.
                const float* c = o.polygonBounds[p].centre;
                const float dx = eye[0] - c[0], dy = eye[1] - c[1], dz = eye[2] - c[2];
                const float distanceSquared = dx * dx + dy * dy + dz * dz;
                if (distanceSquared > maxDistanceSquared)
                    continue;
                draw(o.polygons[p], g, distanceSquared);
            }
        }
    }
}

// The wind parameters of the grass programs: the wind with the time in seconds, and the plane through the eye
// across the wind.
void SetGrassWind(Effect* fx, int slot, const float eye[3])
{
    const float seconds = float(os::TickMs()) * 0.001f;
    // The wind turned by a quarter in the ground plane. Wind (3, 0, 4) gives (-4, 0, 3),
    // normalised to (-0.8, 0, 0.6). Without horizontal wind the vector stays zero, since it has no
    // direction to normalise.
    Vector3 across(-LevelWind.wind.z, 0.0f, LevelWind.wind.x);
    if (Vec3Length(&across) > 0.0f)
        Vec3Normalize(&across, &across);
    // Chosen so that the plane equation is zero at the eye: for the normal (-0.8, 0, 0.6) and an
    // eye at x 10, z 20 the offset is -4. As the normal lies across the wind, its sign tells on
    // which side of the eye a point is.
    const float offset = -(across.x * eye[0] + across.z * eye[2]);
    fx->SetVector(DeferredEffectSet.Cell(slot, kCellGrassWindDir),
        Vector4 { LevelWind.wind.x, LevelWind.wind.y, LevelWind.wind.z, seconds });
    fx->SetVector(DeferredEffectSet.Cell(slot, kCellWindPlane), Vector4 { across.x, 0.0f, across.z, offset });
}

bool GrassDrawnWithShaders()
{
    return RendererMode == 1 && GrassBakedForShader;
}

void DrawGrassPolygon(Device* d, const PolygonGrass& g, uint32_t stride)
{
    // Counts triangles, not map polygons, for the frame statistics.
    FrameStats.grassPolygons += int32_t(g.triangleCount);
    FrameStats.grassVertices += int32_t(g.vertexCount);
    d->SetStreamSource(0, g.vertexBuffer, 0, stride);
    d->SetIndices(g.indexBuffer);
    d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, g.vertexCount, 0, g.triangleCount);
}

// The shader renderer: the grass fills the scene targets through its swaying effect.
void DrawGrassDeferred(Device* d, LevelMap& map)
{
    Effect* fx = DeferredEffectSet.Slot(kGrassEffectSlot);
    if (!fx)
        return;
    // The effect is begun only when the first polygon arrives. A view without grass therefore
    // changes no device state and leaves the current effect's pass open.
    bool begun = false;
    ForEachDrawnGrassPolygon(
        map, CameraPosition, kDrawDistanceSquared, false, [&](const MapPolygon&, const PolygonGrass& g, float) {
            if (!begun) {
                begun = true;
                // Another effect's pass may still be open and has to be closed before this one
                // begins.
                if (CurrentEffectSlot != -1)
                    EndEffectPass(CurrentEffectSlot);
                d->SetVertexDeclaration(VertexDecls[kGrassVertexDecl]);
                // The baked positions are already in world space.
                const Matrix world = Matrix::Identity();
                const Matrix wvp = world * ViewMatrix * ProjectionMatrix;
                // Stays zero when the level has no valid sun light.
                Vector4 sun { 0.0f, 0.0f, 0.0f, 0.0f };
                if (SunLightIndex >= 0 && size_t(SunLightIndex) < map.lights.size()
                    && map.lights[size_t(SunLightIndex)]) {
                    const MapLight& light = *map.lights[size_t(SunLightIndex)];
                    sun = Vector4 { light.Float(maplight::kGrassVector), light.Float(maplight::kGrassVector + 4),
                        light.Float(maplight::kGrassVector + 8), light.Float(maplight::kGrassVector + 12) };
                }
                fx->SetMatrix(DeferredEffectSet.Cell(kGrassEffectSlot, kCellWorld), world);
                fx->SetMatrix(DeferredEffectSet.Cell(kGrassEffectSlot, kCellWorldViewProj), wvp);
                fx->SetVector(
                    DeferredEffectSet.Cell(kGrassEffectSlot, kCellSwayParams), Vector4 { 3.0f, 0.1f, 0.62f, 0.0f });
                SetGrassWind(fx, kGrassEffectSlot, CameraPosition);
                fx->SetVector(DeferredEffectSet.Cell(kGrassEffectSlot, kCellLightDir), sun);
                fx->SetVector(
                    DeferredEffectSet.Cell(kGrassEffectSlot, kCellGlowParams), Vector4 { 0.0f, 0.0f, 256.0f, 0.0f });
                fx->SetVector(
                    DeferredEffectSet.Cell(kGrassEffectSlot, kCellTexDuDv), Vector4 { 0.0f, 0.0f, 0.0f, 0.0f });
                fx->SetTechnique(DeferredEffectSet.Cell(kGrassEffectSlot, kGrassTechniqueCell));
                uint32_t passes = 0;
                // Since the effect does not restore states at its end, whatever the pass sets
                // stays in force for later drawing.
                fx->Begin(&passes, 1); // the states are not saved
                fx->BeginPass(0);
                // Textures go to their stages once the effect is begun: beginning binds the effect's own sampler
                // values.
                if (GrassTypes[0].texture != -1)
                    SetMdlTexture(0, GrassTypes[0].texture);
                // Blades are seen from both sides. This is set after BeginPass, so the pass cannot
                // override it.
                d->SetRenderState(RS_CULLMODE, CULL_NONE);
            }
            DrawGrassPolygon(d, g, kGrassShaderVertexStride);
        });
    // End calls may only follow a begin, which did not happen if no polygon was drawn.
    if (begun) {
        fx->EndPass();
        fx->End();
    }
}

// The legacy grass programs: both were created and the grass animation option is on.
bool LegacyGrassPrograms()
{
    // Both programs must exist whatever the fog setting, because DrawGrassFixed picks one of them
    // by FogEnabled afterwards.
    return GrassAnimation && BumpVertexShaders[kGrassProgram] && VertexShaders[kGrassFogProgram]
        && ModelVertexDecls[kGrassModelDecl];
}

// The constants of the legacy grass programs; components the programs do not read are left as they are.
void SetLegacyGrassConstants(Device* d)
{
    auto set = [d](uint32_t reg, float x, float y, float z, float w) {
        const float v[4] = { x, y, z, w };
        d->SetVertexShaderConstantF(reg, v, 1);
    };
    const float seconds = float(os::TickMs()) * 0.001f;
    set(0, 1.0f, 0.5f, 1.0f, 2.0f);
    set(1, seconds, 0.0f, 0.0f, 0.0f);
    if (FogEnabled) {
        // A fog end of -1 means the far clipping distance. With a start of 1,000 and an end of
        // 5,000 the last component becomes 1/4000; equal distances give 0 instead of a division by
        // zero.
        const float end = FogEnd == -1.0f ? ZFar : FogEnd;
        const float range = end - FogStart;
        set(2, 0.0f, end, 0.0f, range != 0.0f ? 1.0f / range : 0.0f);
        // The world matrix of the baked grass is the identity: the eye stays where it is.
        set(9, CameraPosition[0], CameraPosition[1], CameraPosition[2], 1.0f);
    }
    Matrix viewProj = ViewMatrix * ProjectionMatrix, transposed;
    // Transposed so that each of the registers 4 to 7 holds one column of the row-vector matrix,
    // and the program gets each output component from one dot product.
    MatrixTranspose(&transposed, &viewProj);
    d->SetVertexShaderConstantF(4, transposed.data(), 4);
    set(8, -0.16161616f, 0.0083333f, -0.00019841f, 0.00000275573f);
    set(10, 1.07f, 0.0f, 0.0f, 0.0f);
    set(11, 3.0f, 0.0f, 0.0f, 0.3f);
    set(12, 0.0f, 0.0f, 0.0f, 0.3f);
    set(13, -0.0f, -0.0f, -3.333f, -0.1f);
    set(14, -0.006f, -0.012f, 0.024f, 0.048f);
    set(15, -0.006f, -0.012f, -0.048f, 0.0f);
    set(16, 0.0f, 0.37f, 0.2433f, 0.0f);
    set(17, 1.5707964f, 3.1415927f, 6.2831855f, 0.2321f);
    set(18, 0.1f, 0.1f, 0.03f, 4.0f);
    set(19, 0.07f, 0.02f, 0.0f, 0.35f);
}

// The legacy renderer: the baked vertex colours, alpha-tested and blended; polygons within 3,000 units sway
// through the grass programs when they exist, garden grass and farther polygons are drawn as baked.
void DrawGrassFixed(Device* d, LevelMap& map)
{
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    // Texels with alpha below 160 are discarded, so the empty parts of the blades do not write
    // depth.
    d->SetRenderState(RS_ALPHAREF, 160);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    // Colour is the texture times the baked height grey, while alpha comes from the texture alone.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
    for (uint32_t s = 1; s <= 4; ++s)
        d->SetTextureStageState(s, TSS_COLOROP, TOP_DISABLE);
    d->SetPixelShader(nullptr);
    const bool programs = LegacyGrassPrograms();
    // One program serves the whole pass, since the fog setting does not change within it; null
    // means everything is drawn as baked.
    VertexShader* program
        = programs ? (FogEnabled ? VertexShaders[kGrassFogProgram] : BumpVertexShaders[kGrassProgram]) : nullptr;
    if (programs)
        SetLegacyGrassConstants(d);
    bool swaying = false;
    // Switches between the swaying program and the fixed pipeline. The vertex declaration and the
    // FVF code replace each other on the device, so both have to be set along with the shader. The
    // flag swaying mirrors what is bound.
    auto useProgram = [&](bool sway) {
        if (sway) {
            d->SetVertexDeclaration(ModelVertexDecls[kGrassModelDecl]);
            d->SetVertexShader(program);
        } else {
            d->SetVertexShader(nullptr);
            d->SetFVF(FVF_XYZ | FVF_DIFFUSE | FVF_TEX1);
        }
        swaying = sway;
    };
    // Sets a known state before the first polygon, so the comparison with swaying in the walk is
    // valid from the start.
    useProgram(programs);
    ForEachDrawnGrassPolygon(map, CameraPosition, kDrawDistanceSquared, false,
        [&](const MapPolygon& poly, const PolygonGrass& g, float distanceSquared) {
            // An index outside the used pairs falls back to material 0.
            const uint16_t material
                = poly.usedMaterial < kMaxUsedPairs ? map.usedMaterials[poly.usedMaterial].material : 0;
            const bool garden
                = material < map.materials.size() && (map.materials[material].Flags() & 3) == kGardenGrass;
            if (programs) {
                const bool sway = !garden && distanceSquared <= kSwayDistanceSquared;
                // Switches only when the need changes, as neighbouring polygons often share the
                // same mode.
                if (sway != swaying)
                    useProgram(sway);
            }
            SetMdlTexture(0, GrassTypes[garden ? kGardenGrassType : 0].texture);
            DrawGrassPolygon(d, g, kGrassVertexStride);
        });
    // Unbinds the program if the last polygon swayed, so later fixed-pipeline drawing does not run
    // through it.
    if (swaying)
        d->SetVertexShader(nullptr);
    // Blending and alpha test are switched off again; disabled lighting and culling stay as set
    // here, so later drawing must set its own.
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
}

} // namespace

// Draws nothing unless the layout fits the renderer: mode 1 needs shader buffers, mode 0 legacy
// ones, and any other mode is turned away.
void DrawGrass()
{
    Device* d = D3DDevice;
    LevelMap& map = LevelMaps[kMainMapSlot];
    if (!d || !GrassEnabled || !MenuGrass || map.objectCount == 0)
        return;
    // The buffers hold the vertex layout of the renderer they were baked for: a renderer switched since the
    // level load draws no grass until the next load.
    if (RendererMode == 1 ? !GrassBakedForShader : RendererMode != 0 || GrassBakedForShader)
        return;
    if (RendererMode == 1)
        DrawGrassDeferred(d, map);
    else
        DrawGrassFixed(d, map);
}

// Draws the grass into a shadow view through effect slot 0, with lightMatrix as the complete
// world-to-light projection. It reads the visibility marks of the main map, so these must belong
// to the light's view when it is called.
void DrawGrassShadows(const Matrix& lightMatrix)
{
    Device* d = D3DDevice;
    LevelMap& map = LevelMaps[kMainMapSlot];
    if (!d || !GrassEnabled || !MenuGrass || map.objectCount == 0 || !GrassDrawnWithShaders())
        return;
    Effect* fx = DeferredEffectSet.Slot(0);
    if (!fx)
        return;
    // The shadow pass keeps no eye of its own here: the grass near the viewer casts.
    bool begun = false;
    ForEachDrawnGrassPolygon(
        map, CameraPosition, kShadowDistanceSquared, true, [&](const MapPolygon&, const PolygonGrass& g, float) {
            if (!begun) {
                begun = true;
                if (CurrentEffectSlot != -1)
                    EndEffectPass(CurrentEffectSlot);
                d->SetVertexDeclaration(VertexDecls[kGrassVertexDecl]);
                // The first two components are zero here, against 3.0 and 0.1 in the camera pass;
                // the third is the same in both.
                fx->SetVector(DeferredEffectSet.Cell(0, kCellSwayParams), Vector4 { 0.0f, 0.0f, 0.62f, 0.0f });
                fx->SetMatrix(DeferredEffectSet.Cell(0, kCellWorldViewProjShadow), Matrix::Identity() * lightMatrix);
                // Uses the camera position and the same wind as the camera pass, so both passes
                // work from the same wind plane.
                SetGrassWind(fx, 0, CameraPosition);
                fx->SetTechnique(DeferredEffectSet.Cell(0, kGrassShadowTechniqueCell));
                uint32_t passes = 0;
                fx->Begin(&passes, 1); // the states are not saved
                fx->BeginPass(0);
                if (GrassTypes[0].texture != -1)
                    SetMdlTexture(0, GrassTypes[0].texture);
                d->SetRenderState(RS_CULLMODE, CULL_NONE);
            }
            DrawGrassPolygon(d, g, kGrassShaderVertexStride);
        });
    if (begun) {
        fx->EndPass();
        fx->End();
    }
}
