// The map loader: reads a ".map" file section by section into a map slot and derives what the engine walks.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/console_vars.h"
#include "effects/fire_sources.h"
#include "effects/level_start.h"
#include "world/console_vars.h"
#include "world/grass.h"
#include "world/level_map.h"
#include "world/map_loader_private.h"
#include "world/map_reader.h"
#include "world/material_table.h"
#include "world/scene_tables.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

// Reads a map file front to back with a single cursor into one LevelMap slot: objects, lightmaps,
// materials, fire sources, ambient colour, lights, text, occluders, mirrors, volumes, static
// meshes. The section readers check their counts and report a bad one through LoadError; LoadMap
// then closes the file and empties the slot. While polygons are read, their (material, lightmap)
// pairs are numbered and counted, and those counts size the draw buffers at the end. Many branches
// go by the global CurrentMapSlot, not by the slot pointer, so the two must agree.
LevelMap LevelMaps[kMapSlotCount];
// The loader does not set this; it must hold the slot's number before LoadMap is called. Slot 0 is
// the main map, slots 0 and 1 can get device buffers, and higher slots keep their data in memory.
int32_t CurrentMapSlot = 0;
CameraPath CameraPaths[kCameraPathCount];
char MapHeaderText[16] = {};
// Decides how a lightmap texel is stored: one byte from 768 on, three floats from 512 on, three
// bytes below that.
uint32_t MapVersion = 0;
char MapTextField[256] = {};
uint16_t KindQuads[3] = {}, KindTriangles[3] = {};
UsedMaterialCounters MapCounters;
uint32_t MapTotalPolygons = 0;
uint32_t MaxQuadCount = 4000, MaxTriangleCount = 4000;
uint32_t FirstLightmapOffset = 0;
uint32_t StaticMeshRecordSize = 0;
int32_t SunLightIndex = -1;
std::vector<OcclusionPortal> OcclusionPortals;
uint32_t CountedOccluders = 0;
std::vector<MirrorQuad> MirrorQuads;
std::vector<ClipPlane> ClipVolumePlanes;
std::vector<ClipPlane> OccluderVolumePlanes;
gfx::VertexBuffer* OccluderDrawBuffer = nullptr;
uint32_t OccluderDrawBufferBytes = 0;
uint8_t MapVolumeRecords[kMaxVolumeRecords][kVolumeRecordSize] = {};
int32_t MapVolumeCount = 0;
uint8_t GrassPresent = 0;

// Stops at the first zero, at the field's capacity or at the end of the record, whichever comes
// first, so text without a terminator does not run on. The offset must lie within the record, or
// the subtraction wraps around.
std::string MapMaterial::Text(size_t offset, size_t capacity) const
{
    const char* p = reinterpret_cast<const char*>(bytes + offset);
    return std::string(p, strnlen(p, std::min(capacity, kMapMaterialSize - offset)));
}

LevelMap* GetLevelMap(int slot)
{
    if (slot < 0 || slot >= kMapSlotCount)
        return nullptr;
    return &LevelMaps[slot];
}

void LoadingPause(int, int)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Cuts the path at its first dot and adds a number of at least two digits: maps/a.map with 3 gives
// maps/a_03.cam. A null path leaves just the suffix.
std::string CameraPathName(const char* mapPath, int n)
{
    std::string base(mapPath ? mapPath : "");
    const size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.resize(dot);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%2.2d.cam", n);
    return base + suffix;
}

namespace {

template <typename T> void ReleaseCom(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// reach is half the squared diagonal, not a distance. A box of 2 by 4 by 4 gives 4 + 16 + 16 = 36
// and a reach of 18, although its diagonal is 6.
void SetBoxDerived(const float mn[3], const float mx[3], float centre[3], float half[3], float& reach)
{
    float sq = 0.0f;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (mn[a] + mx[a]) * 0.5f;
        half[a] = (mx[a] - mn[a]) * 0.5f;
        const float d = mx[a] - mn[a];
        sq += d * d;
    }
    reach = 0.5f * sq;
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Plane through three points (normalised normal, d), as the portal and mirror planes are built.
void PlaneFromPoints(const float p0[3], const float p1[3], const float p2[3], float plane[4])
{
    const float e1[3] = { p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2] };
    const float e2[3] = { p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2] };
    float n[3];
    Cross(e1, e2, n);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Three points on a line give a zero normal, which is left as it is instead of being divided
    // by zero. The distance is worked out after this step because it has to match the unit normal.
    if (len > 0.0f)
        for (float& c : n)
            c /= len;
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]);
}

// Overwrites the plane at bytes 48 to 63 of the record from the first three corners; the fourth is
// taken to lie in the same plane. With centre set, the corner average goes to bytes 72 to 83;
// mirrors leave those bytes as read.
void SetQuadPlane(OcclusionPortal& q, bool centre)
{
    float c[4][3];
    for (int i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a)
            c[i][a] = q.Corner(i, a);
    float plane[4];
    PlaneFromPoints(c[0], c[1], c[2], plane);
    for (int i = 0; i < 4; ++i)
        RecordSet(q.bytes, size_t(48 + 4 * i), plane[i]);
    if (centre)
        for (int a = 0; a < 3; ++a)
            RecordSet(q.bytes, size_t(72 + 4 * a), (c[0][a] + c[1][a] + c[2][a] + c[3][a]) * 0.25f);
}

// Load-time failure: logs the reason once and says so.
struct LoadError {
    std::string path;
    bool Fail(const char* what)
    {
        LOG_ERROR("LoadMap: %s refused: %s", path.c_str(), what);
        StartupLog("LoadMap: " + path + " refused: " + what);
        return false;
    }
};

bool DeferredOn()
{
    return RendererMode == 1;
}

// A path file that does not exist is not an error and leaves frameCount at 0. The arrays of an
// earlier map are not freed in that case, so users have to go by frameCount, not by array size.
void ReadCameraPaths(const char* path)
{
    for (int n = 0; n < kCameraPathCount; ++n) {
        CameraPath& cam = CameraPaths[n];
        FsFile* file = GetFileSystem()->Open(CameraPathName(path, n));
        if (!file) {
            cam.frameCount = 0;
            continue;
        }
        MapReader r(file->data, file->size);
        uint32_t frames = 0;
        cam = CameraPath();
        // A frame takes 40 bytes: 12 for the position, 12 for the second vector and 16 for the
        // quaternion, stored as three separate runs. The check comes before the arrays grow, so a
        // damaged count allocates nothing.
        if (!r.Get(frames) || !r.Fits(frames, 40)) {
            LOG_ERROR("LoadMap: camera file %s is damaged (frame count %u for %u bytes), path left empty",
                CameraPathName(path, n).c_str(), frames, file->size);
        } else {
            cam.positions.resize(size_t(frames) * 3);
            cam.second.resize(size_t(frames) * 3);
            cam.quaternions.resize(size_t(frames) * 4);
            r.Bytes(cam.positions.data(), uint64_t(frames) * 12);
            r.Bytes(cam.second.data(), uint64_t(frames) * 12);
            r.Bytes(cam.quaternions.data(), uint64_t(frames) * 16);
            // Swaps y and z and negates the three vector parts while w stays: (0.1, 0.2, 0.3, 0.9)
            // becomes (-0.1, -0.3, -0.2, 0.9).
            for (uint32_t f = 0; f < frames; ++f) {
                float* q = &cam.quaternions[size_t(f) * 4];
                const float x = q[0], y = q[1], z = q[2];
                q[0] = -x;
                q[1] = -z;
                q[2] = -y;
            }
            cam.frameCount = frames;
        }
        GetFileSystem()->Close(file);
    }
}

// Takes an object's polygon records and vertices as stored, then derives planes, boxes, floor
// flags and pair numbers in a second loop, because the vertices follow the polygons in the file. A
// last loop collects the floor triangles. The pair table and the counters must have been reset
// beforehand, since this adds to them.
bool ReadObjects(LevelMap* slot, MapReader& r, uint8_t mode, LoadError& err)
{
    uint32_t count = 0;
    if (!r.Get(count) || !r.Bytes(slot->boxMin, 12) || !r.Bytes(slot->boxMax, 12))
        return err.Fail("objects section truncated");
    // An object header alone takes 32 bytes, two counts and two box corners, so a count that could
    // not fit is refused before the lists grow.
    if (!r.Fits(count, 32))
        return err.Fail("object count larger than the file");
    slot->objects.resize(count);
    slot->objectVisible.assign(count, 0);
    slot->floorLists.assign(count, {});
    slot->objectCount = count;
    const bool deferred = DeferredOn();
    for (uint32_t o = 0; o < count; ++o) {
        MapObject& obj = slot->objects[o];
        if (!r.Get(obj.polygonCount) || !r.Get(obj.vertexCount) || !r.Bytes(obj.boxMin, 12) || !r.Bytes(obj.boxMax, 12))
            return err.Fail("object header truncated");
        // A polygon takes at least 23 bytes and a vertex 28.
        if (!r.Fits(obj.polygonCount, 23) || !r.Fits(obj.vertexCount, 28)
            || uint64_t(obj.polygonCount) * 23 + uint64_t(obj.vertexCount) * 28 > r.Remaining())
            return err.Fail("polygon or vertex count larger than the file");
        SetBoxDerived(obj.boxMin, obj.boxMax, obj.centre, obj.halfExtent, obj.reach);
        MapTotalPolygons += obj.polygonCount;
        obj.polygons.resize(obj.polygonCount);
        obj.vertices.resize(obj.vertexCount);
        obj.layerCoords.assign(obj.vertexCount, {});
        obj.polygonVisible.assign(obj.polygonCount, 0);
        obj.polygonVisible2.assign(obj.polygonCount, 0);
        obj.polygonPlaneDistance.assign(obj.polygonCount, 0.0f);
        obj.polygonBounds.resize(obj.polygonCount);
        if (mode == kMapLoadTools) {
            obj.bakeFaces.assign(size_t(obj.polygonCount) * 56, 0);
            obj.bakeVertices.assign(size_t(obj.vertexCount) * 16, 0);
        }
        for (MapPolygon& p : obj.polygons) {
            uint16_t first = 0, material = 0, lightmap = 0;
            uint8_t layerCount = 0;
            if (!r.Get(first) || !r.Get(p.flags) || !r.Get(material) || !r.Get(lightmap) || !r.Get(layerCount))
                return err.Fail("polygon record truncated");
            p.firstVertex = first;
            // Holds the file's material number for now; the derivation loop below replaces it by
            // the index of the (material, lightmap) pair.
            p.usedMaterial = material;
            p.lightmap = lightmap;
            // The corner count depends on the flags just read. The check is made in 64 bits and is
            // what lets later code index the polygon's corners without testing.
            const uint32_t corners = p.CornerCount();
            if (uint64_t(first) + corners > obj.vertexCount)
                return err.Fail("polygon corners beyond the object's vertices");
            if (layerCount > kMaxPolygonLayers)
                return err.Fail("polygon layer count above 8");
            for (uint32_t l = 0; l < layerCount; ++l) {
                MapPolygonLayer& layer = p.layers[l];
                float uv[4][2] = {};
                if (!r.Get(layer.lightmap) || !r.Get(layer.light) || !r.Bytes(uv, uint64_t(corners) * 8))
                    return err.Fail("polygon layer truncated");
                for (uint32_t c = 0; c < corners; ++c) {
                    obj.layerCoords[first + c][l * 2] = uv[c][0];
                    obj.layerCoords[first + c][l * 2 + 1] = uv[c][1];
                }
            }
            if (!r.Bytes(p.normal, 12))
                return err.Fail("polygon normal truncated");
            // Corner normals are stored for four corners, 48 bytes, even when the polygon is a
            // triangle. Without the flag the corners share the face normal as read, before it is
            // normalised below.
            if (p.flags & kPolyCornerNormals) {
                if (!r.Bytes(p.cornerNormals, 48))
                    return err.Fail("polygon corner normals truncated");
            } else {
                for (auto& cn : p.cornerNormals)
                    std::memcpy(cn, p.normal, 12);
            }
        }
        // Positions of the whole object come first and the coordinates after them, so a vertex's
        // 28 bytes are not contiguous in the file.
        for (MapVertex& v : obj.vertices)
            if (!r.Bytes(v.position, 12))
                return err.Fail("vertex positions truncated");
        for (MapVertex& v : obj.vertices)
            if (!r.Bytes(v.uv, 16))
                return err.Fail("vertex coordinates truncated");

        // Derived polygon data.
        uint32_t floorTriangles = 0;
        for (uint32_t i = 0; i < obj.polygonCount; ++i) {
            MapPolygon& p = obj.polygons[i];
            p.renderWords[0] = p.renderWords[1] = 0;
            const float len
                = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
            if (len > 0.0f)
                for (float& c : p.normal)
                    c /= len;
            const float* v0 = obj.vertices[p.firstVertex].position;
            // For a point on the plane, its dot product with the normal plus d is 0: a floor
            // facing up at height 5 has d = -5. It needs the unit normal from the step above.
            p.planeD = -(p.normal[0] * v0[0] + p.normal[1] * v0[1] + p.normal[2] * v0[2]);
            if (mode == kMapLoadTools) {
                // Projection axis: 4 x, 2 y, 1 z; a tie takes the last of x, z, y that matches.
                const float ax = std::fabs(p.normal[0]), ay = std::fabs(p.normal[1]), az = std::fabs(p.normal[2]);
                uint8_t axis = 0;
                if (ax >= ay && ax >= az)
                    axis = 4;
                if (az >= ax && az >= ay)
                    axis = 1;
                if (ay >= ax && ay >= az)
                    axis = 2;
                obj.bakeFaces[size_t(i) * 56] = axis;
            }
            const bool quad = p.flags & kPolyQuad;
            const int kind = (p.flags & kPolyKindA) ? 0 : (p.flags & kPolyKindB) ? 1 : (p.flags & kPolyKindC) ? 2 : -1;
            // The three tests are independent, so a polygon with two of the flags counts in both
            // kinds.
            if (p.flags & kPolyKindA)
                ++(quad ? KindQuads[0] : KindTriangles[0]);
            if (p.flags & kPolyKindB)
                ++(quad ? KindQuads[1] : KindTriangles[1]);
            if (p.flags & kPolyKindC)
                ++(quad ? KindQuads[2] : KindTriangles[2]);
            (void)kind;
            p.activeLayers = 0;
            // In deferred mode layers and lightmap numbers are dropped here, before pairing, so
            // polygons with the same material land in one batch.
            if (deferred) {
                for (MapPolygonLayer& l : p.layers)
                    l.light = kNoLayer;
                p.lightmap = 0;
            }
            // Copied first because usedMaterial is about to be overwritten with the pair index,
            // while the layers and the base surface both look up by the raw number.
            const uint16_t material = p.usedMaterial;
            for (MapPolygonLayer& l : p.layers) {
                // Unused layers are marked, not squeezed out, so the used ones can have gaps
                // between them and activeLayers is a count, not an end index.
                if (l.light == kNoLayer) {
                    l.lightmap = kNoLayer;
                    continue;
                }
                ++p.activeLayers;
                // The lightmap number goes in and the pair index comes out in the same field; the
                // inputs are passed by value, so the overwrite does not disturb the search.
                // Afterwards the field no longer names a lightmap.
                if (!FindOrAddUsedMaterialChecked(slot, material, l.lightmap, l.lightmap))
                    return err.Fail("more than 4096 (material, lightmap) pairs");
                ++(quad ? MapCounters.layerQuads[l.lightmap] : MapCounters.layerTriangles[l.lightmap]);
            }
            if (!FindOrAddUsedMaterialChecked(slot, material, p.lightmap, p.usedMaterial))
                return err.Fail("more than 4096 (material, lightmap) pairs");
            ++(quad ? MapCounters.baseQuads[p.usedMaterial] : MapCounters.baseTriangles[p.usedMaterial]);

            PolygonBounds& b = obj.polygonBounds[i];
            for (int a = 0; a < 3; ++a) {
                b.boxMin[a] = b.boxMax[a] = v0[a];
            }
            for (uint32_t c = 1; c < p.CornerCount(); ++c)
                for (int a = 0; a < 3; ++a) {
                    const float x = obj.vertices[p.firstVertex + c].position[a];
                    b.boxMin[a] = std::min(b.boxMin[a], x);
                    b.boxMax[a] = std::max(b.boxMax[a], x);
                }
            SetBoxDerived(b.boxMin, b.boxMax, b.centre, b.halfExtent, b.reach);
            // Half the diagonal: a reach of 18 gives the root of 36, halved to 3.
            b.radius = std::sqrt(2.0f * b.reach) * 0.5f;

            // 0.7 is the cosine of about 45.6 degrees, so surfaces up to that slope count as
            // floor. The flag in the file is replaced either way.
            if (p.normal[1] > 0.7f && !(p.flags & kPolyNeverFloor)) {
                p.flags |= kPolyFloor;
                floorTriangles += quad ? 2 : 1;
            } else {
                p.flags &= ~uint32_t(kPolyFloor);
            }
        }
        std::vector<FloorTriangle>& floors = slot->floorLists[o];
        floors.reserve(floorTriangles);
        for (MapPolygon& p : obj.polygons) {
            if (mode != kMapLoadTools) {
                // Unlike the single axis byte for tool mode, a tie sets several bits here: a
                // normal leaning equally along x and y carries both flags.
                p.flags &= ~uint32_t(kPolyAxisZ | kPolyAxisY | kPolyAxisX);
                const float ax = std::fabs(p.normal[0]), ay = std::fabs(p.normal[1]), az = std::fabs(p.normal[2]);
                if (ax >= ay && ax >= az)
                    p.flags |= kPolyAxisX;
                if (az >= ax && az >= ay)
                    p.flags |= kPolyAxisZ;
                if (ay >= ax && ay >= az)
                    p.flags |= kPolyAxisY;
            }
            if (!(p.flags & kPolyFloor))
                continue;
            auto add = [&](int a, int b, int c) {
                FloorTriangle t;
                const int idx[3] = { a, b, c };
                for (int k = 0; k < 3; ++k)
                    std::memcpy(t.corners[k], obj.vertices[p.firstVertex + idx[k]].position, 12);
                std::memcpy(t.normal, p.normal, 12);
                t.d = p.planeD;
                t.usedMaterial = p.usedMaterial;
                floors.push_back(t);
            };
            add(0, 1, 2);
            // The second half of a quad, in the same winding as corners 2, 1, 3 of the draw
            // indices.
            if (p.flags & kPolyQuad)
                add(3, 2, 1);
        }
    }
    return true;
}

// Lightmap texture format: the last supported of the plain formats, then the wide and the AO overrides.
gfx::Format LightmapFormat(uint8_t mode)
{
    // Later tests override earlier ones. DXT1 and the two 16-bit formats can come out of here, but
    // ReadLightmaps does not upload those and leaves the lightmap null.
    gfx::Format f = gfx::FMT_DXT1;
    if (FormatSupport.x1r5g5b5)
        f = gfx::FMT_X1R5G5B5;
    if (FormatSupport.r5g6b5)
        f = gfx::FMT_R5G6B5;
    if (FormatSupport.a8r8g8b8)
        f = gfx::FMT_A8R8G8B8;
    if (FormatSupport.x8r8g8b8)
        f = gfx::FMT_X8R8G8B8;
    if (FormatSupport.r8g8b8)
        f = gfx::FMT_R8G8B8;
    if (FormatSupport.a16b16g16r16 && HdrEnabled == 2 && mode != kMapLoadTools && MapVersion >= 512
        && CurrentMapSlot == 0)
        f = gfx::FMT_A16B16G16R16;
    // Wins over the wide format. Slot 1 keeps a colour format even from version 768 on; the single
    // byte is then spread over three channels on upload.
    if (MapVersion >= 768 && CurrentMapSlot == 0)
        f = gfx::FMT_A8;
    return f;
}

// Writes the texels into the texture's top level in the texture's own format.
void UploadLightmap(gfx::Texture* tex, gfx::Format format, const uint8_t* texels, uint32_t w, uint32_t h)
{
    gfx::LockedRect lr;
    if (tex->LockRect(0, &lr, nullptr, 0) != gfx::GFX_OK)
        return;
    for (uint32_t y = 0; y < h; ++y) {
        // Texture rows are pitch bytes apart, which can be more than the texels need, while the
        // source rows are packed tight.
        uint8_t* row = static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch;
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            uint8_t bgr[3];
            float fbgr[3] = {};
            if (MapVersion >= 768) {
                bgr[0] = bgr[1] = bgr[2] = texels[i];
            } else if (MapVersion >= 512) {
                std::memcpy(fbgr, texels + i * 12, 12);
                for (int c = 0; c < 3; ++c) {
                    // Values above 1 are cut off, so 1.5 is stored as full brightness; without the
                    // clamp the conversion to an integer could overflow.
                    const float v = std::clamp(fbgr[c], 0.0f, 1.0f);
                    fbgr[c] = v;
                    bgr[c] = uint8_t(v * 255.0f);
                }
            } else {
                std::memcpy(bgr, texels + i * 3, 3);
                for (int c = 0; c < 3; ++c)
                    fbgr[c] = bgr[c] / 255.0f;
            }
            switch (format) {
            case gfx::FMT_A8:
                row[x] = texels[i];
                break;
            case gfx::FMT_A16B16G16R16: {
                // The source has blue first and this format red first, so the channels are turned
                // round.
                const uint16_t px[4]
                    = { uint16_t(fbgr[2] * 65535.0f), uint16_t(fbgr[1] * 65535.0f), uint16_t(fbgr[0] * 65535.0f), 0 };
                std::memcpy(row + x * 8, px, 8);
                break;
            }
            case gfx::FMT_R8G8B8:
                std::memcpy(row + x * 3, bgr, 3);
                break;
            default: // X8R8G8B8 / A8R8G8B8
                row[x * 4 + 0] = bgr[0];
                row[x * 4 + 1] = bgr[1];
                row[x * 4 + 2] = bgr[2];
                row[x * 4 + 3] = 0xFF;
                break;
            }
        }
    }
    tex->UnlockRect(0);
}

// The file cursor must pass over the texels of each lightmap, whether or not a texture comes of
// it. An entry without a texture stays null and keeps its place, so the lightmap numbers of the
// polygons still select the right entry.
bool ReadLightmaps(LevelMap* slot, MapReader& r, uint8_t mode, LoadError& err)
{
    uint32_t count = 0;
    if (!r.Get(count))
        return err.Fail("lightmap section truncated");
    if (count > 65535 || !r.Fits(count, 4))
        return err.Fail("lightmap count larger than the file");
    slot->lightmapCount = uint16_t(count);
    FirstLightmapOffset = r.Offset();
    slot->lightmaps.assign(count, nullptr);
    const bool deferred = DeferredOn();
    // A lightmap of 128 by 128 texels takes 16,384, 196,608 or 49,152 bytes in these three cases.
    const uint32_t texelBytes = MapVersion >= 768 ? 1 : MapVersion >= 512 ? 12 : 3;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t w = 0, h = 0;
        if (!r.Get(w) || !r.Get(h))
            return err.Fail("lightmap size truncated");
        const uint64_t texels = uint64_t(w) * h;
        if (texels > kMaxLightmapTexels)
            return err.Fail("lightmap larger than 262,144 texels");
        const uint64_t bytes = texels * texelBytes;
        if (bytes > r.Remaining())
            return err.Fail("lightmap texels truncated");
        const gfx::Format format = LightmapFormat(mode);
        if (deferred && CurrentMapSlot == 0) {
            r.Skip(bytes);
            continue;
        }
        const uint8_t* data = nullptr;
        // Read before the checks that can skip the texture, because reading is what moves the
        // cursor on.
        std::vector<uint8_t> copy(bytes);
        r.Bytes(copy.data(), bytes);
        data = copy.data();
        UseAo = MapVersion >= 768 ? 1 : 0;
        if (CurrentMapSlot >= 2 || deferred || !D3DDevice || texels == 0)
            continue;
        const bool supported = format == gfx::FMT_A8 || format == gfx::FMT_A16B16G16R16 || format == gfx::FMT_R8G8B8
            || format == gfx::FMT_X8R8G8B8 || format == gfx::FMT_A8R8G8B8;
        if (!supported) {
            LOG_WARNING("LoadMap: no 24- or 32-bit texture format for lightmap %u, left out", i);
            continue;
        }
        gfx::Texture* tex = nullptr;
        if (D3DDevice->CreateTexture(w, h, 1, 0, format, gfx::POOL_MANAGED, &tex, nullptr) != gfx::GFX_OK || !tex) {
            LOG_WARNING("LoadMap: lightmap %u (%u x %u) could not be created", i, w, h);
            continue;
        }
        UploadLightmap(tex, format, data, w, h);
        slot->lightmaps[i] = tex;
    }
    return true;
}

// Shared start of the sections with a 32-bit count and a record size. A record in the file may be
// smaller than the one in memory, and the rest then keeps its defaults; a larger one is refused
// because it would overrun. After this check, several callers copy fixed-size records without
// testing each read.
bool ReadRecordHead(MapReader& r, uint32_t& count, uint32_t& size, uint32_t maxSize, LoadError& err, const char* what)
{
    if (!r.Get(count) || !r.Get(size))
        return err.Fail((std::string(what) + " section truncated").c_str());
    if (size > maxSize)
        return err.Fail((std::string(what) + " record size larger than the record").c_str());
    if (!r.Fits(count, size))
        return err.Fail((std::string(what) + " count larger than the file").c_str());
    return true;
}

bool ReadMaterials(LevelMap* slot, MapReader& r, LoadError& err)
{
    uint16_t count = 0;
    uint32_t size = 0;
    if (!r.Get(count) || !r.Get(size))
        return err.Fail("material section truncated");
    if (size > kMapMaterialSize)
        return err.Fail("material record size larger than the record");
    if (!r.Fits(count, size))
        return err.Fail("material count larger than the file");
    slot->materials.assign(count, MapMaterial());
    slot->materialCount = count;
    for (MapMaterial& m : slot->materials) {
        // Defaults go in before the read, so a file with shorter records keeps them for the fields
        // it does not reach.
        m.SetInt(mapmat::kDefaultMinus1, -1);
        RecordSet<uint32_t>(m.bytes, mapmat::kDefaultColour, 0xFFA5A5A5u);
        m.SetFloat(mapmat::kThousandths, 50.0f);
        r.Bytes(m.bytes, size);
        // The name fields must end inside their room whatever the file holds.
        m.bytes[0xFF] = 0;
        SetUpMapMaterial(m);
    }
    return true;
}

bool ReadFireSources(MapReader& r, uint8_t mode, LoadError& err)
{
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kFireSourceSize, err, "fire source"))
        return false;
    if (count > kMaxFireSources)
        return err.Fail("more than 1024 fire sources");
    std::vector<uint8_t> records(size_t(count) * size);
    if (!records.empty() && !r.Bytes(records.data(), records.size()))
        return err.Fail("fire source section truncated");
    // The level build's tool mode plays no torch sounds.
    LoadMapFireSources(records.data(), count, size, mode != kMapLoadTools);
    return true;
}

// Lights are kept in file order, including switched-off ones, so SunLightIndex and the picks of
// the tangent pass can refer to them by index. Defaults are set before each read, adjustments
// after it.
bool ReadLights(LevelMap* slot, MapReader& r, uint8_t mode, LoadError& err)
{
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kMapLightSize, err, "light"))
        return false;
    SunLightIndex = -1;
    for (uint32_t i = 0; i < count; ++i) {
        auto light = std::make_unique<MapLight>();
        MapLight& L = *light;
        L.Byte(maplight::kFlagA) = 1;
        L.Byte(maplight::kFlagB) = 1;
        r.Bytes(L.bytes, size);
        // The run-time tail (query pointer, pending byte, last result) never comes from the file: it is cleared
        // after the read and the query is made afterwards, so the file cannot hand the renderer a pointer.
        std::memset(L.bytes + maplight::kQuery, 0, kMapLightSize - maplight::kQuery);
        // Just the main map's lights get an occlusion query; elsewhere the pointer stays null from
        // the clearing above.
        if (CurrentMapSlot == 0 && D3DDevice)
            D3DDevice->CreateQuery(gfx::QUERYTYPE_OCCLUSION, &L.query);
        // Six consecutive angles go from degrees to radians; 90 becomes about 1.5708.
        for (int a = 0; a < 6; ++a)
            L.SetFloat(maplight::kAngles + 4 * a, L.Float(maplight::kAngles + 4 * a) * 0.017453292f);
        const float farDist = L.Float(maplight::kFar);
        if (L.Float(maplight::kDistance280) == 0.0f)
            L.SetFloat(maplight::kDistance280, farDist);
        if (L.Float(maplight::kDistance292) == 0.0f)
            L.SetFloat(maplight::kDistance292, farDist);
        if (mode != kMapLoadTools) {
            L.Byte(maplight::kFlagB) = 1;
            if (L.Byte(maplight::kLit))
                L.Byte(maplight::kFlagA) = 1;
        }
        RecordSet(L.bytes, maplight::kWord72, RecordGet<uint32_t>(L.bytes, maplight::kWord272));
        if (L.Byte(maplight::kSun) == 1) {
            L.Byte(maplight::kLit) = 2;
            L.Byte(maplight::kFlagA) = 1;
            L.Byte(maplight::kSunFlag) = 1;
            SunLightIndex = int32_t(i);
        } else {
            if (mode == kMapLoadTools) {
                if (L.Byte(maplight::kAttenuation) == 0)
                    LOG_WARNING("LoadMap: light %u does not use attenuation", i);
                if (L.Float(maplight::kNear) > L.Float(maplight::kFar))
                    LOG_WARNING("LoadMap: light %u has its far attenuation below the near one", i);
            }
            // Keeps far at or above near for lights other than the sun, so the falloff in the
            // tangent pass has no negative range to divide by. Near 200 with far 100 ends as 200
            // for both.
            if (L.Float(maplight::kFar) < L.Float(maplight::kNear))
                L.SetFloat(maplight::kFar, L.Float(maplight::kNear));
        }
        if (L.Byte(maplight::kType) != 255)
            L.Byte(maplight::kFlagB) = 1;
        std::memcpy(L.bytes + maplight::kPositionCopy, L.bytes + maplight::kPosition, 12);
        const float f = L.Float(maplight::kFar);
        L.SetFloat(maplight::kFarSquared, f * f);
        L.Byte(maplight::kSpecular) = L.Byte(maplight::kType) == 8 ? 0 : 255;
        // Comes last because it undoes flags set above. A light with negative intensity is
        // switched off but stays in the list; tool mode leaves it as it is.
        if (mode != kMapLoadTools && L.Float(maplight::kIntensity) < 0.0f) {
            L.Byte(maplight::kEnabled) = 0;
            L.Byte(maplight::kLit) = 0;
            L.Byte(maplight::kFlagA) = 0;
            L.Byte(maplight::kFlagB) = 0;
        }
        slot->lights.push_back(std::move(light));
    }
    return true;
}

// The portal and plane lists are global and are replaced by whichever map is loaded last; the draw
// buffer belongs to the main map alone.
bool ReadPortals(MapReader& r, LoadError& err)
{
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kOccluderSize, err, "occluder"))
        return false;
    if (CurrentMapSlot == 0) {
        ReleaseCom(OccluderDrawBuffer);
        OccluderDrawBufferBytes = 0;
    }
    OcclusionPortals.assign(count, OcclusionPortal());
    // Five planes per portal, with 11 more in the clip list: 3 portals give 26 and 15 entries.
    ClipVolumePlanes.assign(size_t(count) * 5 + 11, ClipPlane());
    OccluderVolumePlanes.assign(size_t(count) * 5, ClipPlane());
    CountedOccluders = 0;
    for (OcclusionPortal& p : OcclusionPortals) {
        r.Bytes(p.bytes, size);
        if (p.bytes[89] == 0)
            ++CountedOccluders;
        SetQuadPlane(p, true);
    }
    if (CurrentMapSlot == 0 && CountedOccluders > 0 && D3DDevice) {
        // 72 bytes are six positions of 12, enough for two triangles per counted portal. The
        // buffer is created here but not filled.
        OccluderDrawBufferBytes = CountedOccluders * 72;
        D3DDevice->CreateVertexBuffer(
            OccluderDrawBufferBytes, VertexBufferUsage, gfx::FVF_XYZ, gfx::POOL_MANAGED, &OccluderDrawBuffer, nullptr);
    }
    return true;
}

bool ReadMirrors(MapReader& r, LoadError& err)
{
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kOccluderSize, err, "mirror"))
        return false;
    MirrorQuads.assign(count, MirrorQuad());
    for (MirrorQuad& q : MirrorQuads) {
        r.Bytes(q.bytes, size);
        SetQuadPlane(q, false);
    }
    return true;
}

bool ReadVolumes(MapReader& r, LoadError& err)
{
    // Clears byte 1 throughout the table first, so records past this map's count do not keep the
    // value from an earlier map.
    for (auto& v : MapVolumeRecords)
        v[1] = 0;
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kVolumeRecordSize, err, "volume"))
        return false;
    if (count > kMaxVolumeRecords)
        return err.Fail("more than 256 volume records");
    for (uint32_t i = 0; i < count; ++i)
        r.Bytes(MapVolumeRecords[i], size);
    MapVolumeCount = 0; // the volumes take no part in drawing
    return true;
}

// Null means no device, no colours or a failed creation, and the caller then keeps its copy in
// memory. The caller owns the buffer returned.
gfx::VertexBuffer* MakeColourBuffer(const std::vector<uint32_t>& colours)
{
    if (!D3DDevice || colours.empty())
        return nullptr;
    gfx::VertexBuffer* vb = nullptr;
    const uint32_t bytes = uint32_t(colours.size() * 4);
    if (D3DDevice->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, 0, gfx::POOL_MANAGED, &vb, nullptr) != gfx::GFX_OK)
        return nullptr;
    void* p = nullptr;
    if (vb->Lock(0, bytes, &p, 0) == gfx::GFX_OK && p) {
        std::memcpy(p, colours.data(), bytes);
        vb->Unlock();
    }
    return vb;
}

// Walks the instances twice because the file holds the records with their base colours for all
// meshes first and the extra colour sets after them. The last step builds the draw order.
bool ReadStaticMeshes(LevelMap* slot, MapReader& r, uint8_t mode, LoadError& err)
{
    if (mode != kMapLoadTools)
        ReleaseMapStaticMeshes(slot);
    uint32_t count = 0, size = 0;
    if (!ReadRecordHead(r, count, size, kStaticMeshRecordSize, err, "static mesh"))
        return false;
    StaticMeshRecordSize = size;
    slot->staticMeshes.clear();
    slot->staticMeshes.resize(count);
    slot->staticMeshCount = count;
    const bool buffers = CurrentMapSlot < 2 && !DeferredOn();
    for (StaticMeshInstance& s : slot->staticMeshes) {
        if (!r.Bytes(s.bytes, size))
            return err.Fail("static mesh record truncated");
        s.bytes[511] = 0; // the name ends inside its room
        // Pointer fields of the file layout are not ours: zero them.
        std::memset(s.bytes + 0x2b4, 0, 4);
        std::memset(s.bytes + 0x2d8, 0, 32);
        s.bytes[0x265] = 1;
        const bool noMeshInFile = s.bytes[0x264] != 0;
        // The file can say that there is no mesh, and then nothing is loaded or logged. A failed
        // load ends in the same state, with index -1 and byte 0x264 set, so later code has one
        // case to test.
        s.meshIndex = noMeshInFile ? -1 : LoadMeshEx(s.Name(), 0, 0, 0);
        if (s.meshIndex == -1) {
            if (!noMeshInFile) {
                StartupLog("Error, No static mesh");
                StartupLog(s.Name());
            }
            s.bytes[0x264] = 1;
        }
        RecordSet<int32_t>(s.bytes, 0x268, s.meshIndex);
        const uint32_t colours = s.ColourCount();
        if (!r.Fits(colours, 4))
            return err.Fail("static mesh colour count larger than the file");
        s.colourFileOffset = r.Offset();
        s.baseColours.resize(colours);
        r.Bytes(s.baseColours.data(), uint64_t(colours) * 4);
        if (buffers) {
            s.colourBuffer = MakeColourBuffer(s.baseColours);
            if (s.colourBuffer && mode != kMapLoadTools)
                s.baseColours.clear();
        }
    }
    for (StaticMeshInstance& s : slot->staticMeshes) {
        s.grouped = 0;
        uint32_t sets = 0;
        if (!r.Get(sets))
            return err.Fail("static mesh colour sets truncated");
        // A count of 0 or above 8 is taken as no sets: nothing more is read for the mesh and its
        // light indices become -1. The bound also limits the index into extraSets.
        if (sets == 0 || sets > 8) {
            sets = 0;
            for (int32_t& li : s.lightIndex)
                li = -1;
        }
        s.extraSetCount = sets;
        const uint32_t colours = s.ColourCount();
        if (!r.Fits(uint64_t(sets) * colours, 4))
            return err.Fail("static mesh colour sets larger than the file");
        for (uint32_t k = 0; k < sets; ++k) {
            s.extraSets[k].resize(colours);
            r.Bytes(s.extraSets[k].data(), uint64_t(colours) * 4);
            if (buffers) {
                s.extraBuffers[k] = MakeColourBuffer(s.extraSets[k]);
                if (s.extraBuffers[k])
                    s.extraSets[k].clear();
            }
        }
    }
    // Puts instances of the same mesh next to each other, in order of first appearance: mesh
    // indices 5, 7, 5 give the order 0, 2, 1. The grouped mark keeps an instance from being added
    // twice.
    slot->staticMeshOrder.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (slot->staticMeshes[i].grouped)
            continue;
        for (uint32_t j = i; j < count; ++j) {
            StaticMeshInstance& s = slot->staticMeshes[j];
            if (!s.grouped && s.meshIndex == slot->staticMeshes[i].meshIndex) {
                s.grouped = 1;
                slot->staticMeshOrder.push_back(j);
            }
        }
    }
    return true;
}

// Resets what the polygon pass adds to, since the counters are running totals across objects. The
// slot's device objects are not released here, so ClearMap has to come first.
void ResetBeforeLoad(LevelMap* slot)
{
    for (int k = 0; k < 3; ++k)
        KindQuads[k] = KindTriangles[k] = 0;
    for (auto& job : slot->jobPrimitiveCounts)
        std::fill(std::begin(job), std::end(job), 0u);
    MapCounters = UsedMaterialCounters();
    MapTotalPolygons = 0;
    OcclusionPortals.clear();
    ClipVolumePlanes.clear();
    OccluderVolumePlanes.clear();
    MirrorQuads.clear();
    CountedOccluders = 0;
    // Set before the file is even opened, so a slot can be marked loaded and still be empty;
    // objectCount tells the two apart.
    slot->loaded = 1;
    for (UsedMaterial& u : slot->usedMaterials)
        u.used = 0;
    // A slot whose previous lists were freed counts as empty until this read fills it.
    slot->objectCount = 0;
    slot->usedMaterialCount = 0;
    for (MapNode& n : slot->nodes) {
        n.objectList.clear();
        n.objectCount = 0;
        n.contentFlag = 0;
    }
}

} // namespace

// Searches from the start and takes the first unused entry, so the used ones form an unbroken run:
// pairs (2,0), (2,1), (2,0) get 0, 1, 0. A full table returns false with out at 0, which is also a
// valid index, so the result has to be tested.
bool FindOrAddUsedMaterialChecked(LevelMap* slot, uint16_t material, uint16_t lightmap, uint16_t& out)
{
    for (int i = 0; i < kMaxUsedPairs; ++i) {
        UsedMaterial& u = slot->usedMaterials[i];
        if (!u.used) {
            u.material = material;
            u.lightmap = lightmap;
            u.used = 1;
            out = uint16_t(i);
            return true;
        }
        if (u.material == material && u.lightmap == lightmap) {
            out = uint16_t(i);
            return true;
        }
    }
    out = 0;
    return false;
}

uint16_t FindOrAddUsedMaterial(LevelMap* slot, uint16_t material, uint16_t lightmap)
{
    uint16_t index = 0;
    FindOrAddUsedMaterialChecked(slot, material, lightmap, index);
    return index;
}

// Six outward-facing planes; the minimum or maximum corner serves as the point on each face. For a
// maximum x of 10 the plane with normal (1, 0, 0) gets dot 10 and d -10, so a point inside the box
// has a negative or zero signed distance to it.
void ComputeClipPlaneBBox(ClipPlane planes[6], const float mn[3], const float mx[3])
{
    const float normals[6][3] = { { 0, 0, -1 }, { 0, 0, 1 }, { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 } };
    const float* points[6] = { mn, mx, mx, mn, mx, mn };
    for (int i = 0; i < 6; ++i) {
        const float dot = normals[i][0] * points[i][0] + normals[i][1] * points[i][1] + normals[i][2] * points[i][2];
        std::memcpy(planes[i].normal, normals[i], 12);
        planes[i].d = -dot;
        planes[i].dot = dot;
    }
}

// Splits the map box into 8 by 4 by 8 cells and gives an object to the first cell that contains
// one of its box corners, so no object is listed twice. One with no corner in a cell stays out of
// the lists. Nodes with objects are then fitted to them, so their boxes can overlap and reach past
// the cells.
void AssignObjectsToGrid(LevelMap* slot)
{
    std::vector<int> owner(slot->objectCount, -1);
    float cell[3];
    const int cells[3] = { 8, 4, 8 };
    for (int a = 0; a < 3; ++a)
        cell[a] = (slot->boxMax[a] - slot->boxMin[a]) / float(cells[a]);
    for (int iy = 0; iy < 4; ++iy)
        for (int ix = 0; ix < 8; ++ix)
            for (int iz = 0; iz < 8; ++iz) {
                // y is the slowest index and z the fastest: ix 2, iy 1, iz 3 gives 64 + 16 + 3 =
                // 83.
                const int n = 64 * iy + 8 * ix + iz;
                MapNode& node = slot->nodes[n];
                const int idx[3] = { ix, iy, iz };
                for (int a = 0; a < 3; ++a) {
                    node.boxMin[a] = slot->boxMin[a] + cell[a] * float(idx[a]);
                    node.boxMax[a] = slot->boxMin[a] + cell[a] * float(idx[a] + 1);
                }
                SetBoxDerived(
                    node.boxMin, node.boxMax, slot->nodeCentre[n], slot->nodeHalfExtent[n], slot->nodeReach[n]);
                for (uint32_t o = 0; o < slot->objectCount; ++o) {
                    if (owner[o] != -1)
                        continue;
                    const MapObject& obj = slot->objects[o];
                    const float* mn = obj.boxMin;
                    const float* mx = obj.boxMax;
                    const float corners[8][3] = { { mn[0], mn[1], mn[2] }, { mx[0], mn[1], mn[2] },
                        { mx[0], mx[1], mn[2] }, { mn[0], mx[1], mn[2] }, { mx[0], mx[1], mx[2] },
                        { mn[0], mn[1], mx[2] }, { mx[0], mn[1], mx[2] }, { mn[0], mx[1], mx[2] } };
                    for (const auto& c : corners) {
                        bool inside = true;
                        for (int a = 0; a < 3; ++a)
                            inside = inside && c[a] >= node.boxMin[a] && c[a] <= node.boxMax[a];
                        if (inside) {
                            owner[o] = n;
                            break;
                        }
                    }
                }
            }
    for (int n = 0; n < kMapNodeCount; ++n) {
        MapNode& node = slot->nodes[n];
        node.objectList.clear();
        for (uint32_t o = 0; o < slot->objectCount; ++o)
            if (owner[o] == n)
                node.objectList.push_back(o);
        node.objectCount = uint32_t(node.objectList.size());
        // An empty node keeps its plain cell box and the values derived from it above.
        if (node.objectCount == 0)
            continue;
        for (int a = 0; a < 3; ++a) {
            node.boxMin[a] = slot->objects[node.objectList[0]].boxMin[a];
            node.boxMax[a] = slot->objects[node.objectList[0]].boxMax[a];
        }
        for (uint32_t o : node.objectList)
            for (int a = 0; a < 3; ++a) {
                node.boxMin[a] = std::min(node.boxMin[a], slot->objects[o].boxMin[a]);
                node.boxMax[a] = std::max(node.boxMax[a], slot->objects[o].boxMax[a]);
            }
        SetBoxDerived(node.boxMin, node.boxMax, slot->nodeCentre[n], slot->nodeHalfExtent[n], slot->nodeReach[n]);
    }
}

// Releases the slot's device objects before the lists that hold their pointers are emptied. The
// loaded mark, the materials and the pair table are left alone; the zero objectCount marks the
// slot as empty.
void ClearMap(LevelMap* slot)
{
    if (!slot || !slot->loaded)
        return;
    ReleaseMapBuffers(slot);
    // The static meshes' colour buffers are device objects of the map too; the records stay until the next load.
    ReleaseMapStaticMeshes(slot);
    for (auto& light : slot->lights) {
        if (light->query) {
            if (light->Byte(maplight::kQueryPending)) {
                uint32_t result = 0;
                // Bounded: a lost device must not hang the load thread.
                for (int tries = 0; tries < 1000; ++tries)
                    if (light->query->GetData(&result, 4, gfx::GETDATA_FLUSH) != gfx::GFX_S_FALSE)
                        break;
            }
            ReleaseCom(light->query);
        }
    }
    slot->lights.clear();
    if (slot == &LevelMaps[0]) {
        ReleaseLevelGrass();
        ReleaseWaterSurfaces(); // they stand on the main map's volumes
    }
    for (MapNode& n : slot->nodes) {
        n.objectList.clear();
        n.staticMeshList.clear();
    }
    slot->objects.clear();
    slot->objectVisible.clear();
    slot->floorLists.clear();
    for (gfx::Texture*& t : slot->lightmaps)
        ReleaseCom(t);
    slot->lightmaps.clear();
    // The slot no longer holds geometry: walkers must see it as empty.
    slot->objectCount = 0;
    for (MapNode& n : slot->nodes)
        n.objectCount = 0;
}

// Resets bookkeeping and releases no device object. With loaded at 0 a later ClearMap returns at
// once for slots 0 and 1, so whatever they hold has to be released before this runs.
void ClearLevelMapSlots()
{
    for (int s = 0; s < kMapSlotCount; ++s) {
        LevelMap& m = LevelMaps[s];
        if (s < 2) {
            m.loaded = 0;
            for (MapNode& n : m.nodes) {
                n.objectList.clear();
                n.objectCount = 0;
            }
            for (UsedMaterial& u : m.usedMaterials)
                u = UsedMaterial();
            m.usedMaterialCount = 0;
        }
        m.objectCount = 0;
    }
}

// Everything of a refused load goes, so the slot is empty rather than half filled.
static void DropSlot(LevelMap* slot)
{
    // ClearMap returns early on a slot that is not marked loaded, so the mark is set to make sure
    // it runs.
    slot->loaded = 1;
    ClearMap(slot);
    ReleaseMapStaticMeshes(slot);
    slot->staticMeshes.clear();
    slot->staticMeshOrder.clear();
    slot->staticMeshCount = 0;
    slot->materials.clear();
    slot->materialCount = 0;
    slot->lightmapCount = 0;
    slot->usedMaterialCount = 0;
    for (UsedMaterial& u : slot->usedMaterials)
        u.used = 0;
}

// On false the slot is left without objects. The steps follow the order of the file, and later
// ones need earlier ones: lightmaps need the version, buffers need the pair counts, and the
// material check needs both polygons and materials.
bool LoadMap(LevelMap* slot, const char* path, uint8_t mode)
{
    if (!slot || !path)
        return false;
    // A caller that skipped ClearMap would otherwise leak the previous lights, lightmaps and buffers.
    ClearMap(slot);
    ResetBeforeLoad(slot);
    if (CurrentMapSlot == 0)
        ReadCameraPaths(path);
    FsFile* file = GetFileSystem()->Open(path);
    if (!file) {
        LOG_WARNING("LoadMap: cannot open %s", path);
        return false;
    }
    LoadError err { path };
    // The reader is given the file's memory, so the file is kept open until the last section is
    // read; until then a failure has to go through refuse, which closes it.
    MapReader r(file->data, file->size);
    auto refuse = [&]() {
        GetFileSystem()->Close(file);
        DropSlot(slot);
        return false;
    };
    if (!r.Get(MapVersion) || !r.Bytes(MapHeaderText, 16)) {
        err.Fail("header truncated");
        return refuse();
    }
    if (!ReadObjects(slot, r, mode, err) || !ReadLightmaps(slot, r, mode, err))
        return refuse();
    AssignObjectsToGrid(slot);
    uint32_t used = 0;
    // The mark is 0 or 1, so the sum is the number of pairs, and they sit at the front of the
    // table.
    for (const UsedMaterial& u : slot->usedMaterials)
        used += u.used;
    slot->usedMaterialCount = used;
    if (!ReadMaterials(slot, r, err))
        return refuse();
    // Could not be checked while the polygons were read, as the materials come later in the file.
    // The buffer fill and the floor loop below index materials through the pairs without testing.
    for (uint32_t i = 0; i < used; ++i)
        if (slot->usedMaterials[i].material >= slot->materialCount) {
            err.Fail("a polygon names a material the file does not hold");
            return refuse();
        }
    // The pair table has room for 4096, but the per-pair buffers stop at 1024, so this must hold
    // before CreateMapBuffers runs.
    if (used > kMaxDrawnMaterials) {
        err.Fail("more than 1024 used (material, lightmap) pairs");
        return refuse();
    }
    if (!ReadFireSources(r, mode, err))
        return refuse();
    uint32_t ambient = 0;
    if (!r.Get(ambient)) {
        err.Fail("ambient colour truncated");
        return refuse();
    }
    // Multiplies each byte by 4 and stops at 255, byte by byte so that nothing carries over:
    // 0x00102050 becomes 0x004080FF. Tool mode keeps the value as stored.
    if (mode != kMapLoadTools) {
        uint32_t scaled = 0;
        for (int b = 0; b < 4; ++b)
            scaled |= std::min<uint32_t>(((ambient >> (8 * b)) & 0xFF) * 4, 255) << (8 * b);
        ambient = scaled;
    }
    AmbientColor = int32_t(ambient);
    if (D3DDevice)
        D3DDevice->SetRenderState(gfx::RS_AMBIENT, ambient);
    if (!ReadLights(slot, r, mode, err))
        return refuse();
    if (!r.Bytes(MapTextField, 256)) {
        err.Fail("text field truncated");
        return refuse();
    }
    MapTextField[255] = 0;
    if (!ReadPortals(r, err) || !ReadMirrors(r, err) || !ReadVolumes(r, err) || !ReadStaticMeshes(slot, r, mode, err))
        return refuse();
    GetFileSystem()->Close(file);

    StartupLog("InitStaticMesh Start");
    InitStaticMesh(slot);
    StartupLog("InitStaticMesh OK");
    StartupLog("BuildStaticMeshesTransform2 Start");
    BuildStaticMeshesTransform2(slot);
    StartupLog("BuildStaticMeshesTransform2 OK");
    // Higher slots are finished here: no draw buffers, no clip planes and no game material lookup,
    // and the fog state stays as it was.
    if (CurrentMapSlot >= 2)
        return true;

    // Level state that the scene file sets again.
    FogEnabled = 0;
    FogStart = 0.0f;
    FogEnd = -1.0f;

    if (!CreateMapBuffers(slot, mode))
        return refuse();

    StartupLog("ComputeClipPlaneBBox Start");
    for (int n = 0; n < kMapNodeCount; ++n)
        if (slot->nodes[n].objectCount)
            ComputeClipPlaneBBox(slot->nodePlanes[n], slot->nodes[n].boxMin, slot->nodes[n].boxMax);
    for (MapObject& o : slot->objects)
        if (o.polygonCount)
            ComputeClipPlaneBBox(o.planes, o.boxMin, o.boxMax);
    StartupLog("ComputeClipPlaneBBox Ok");

    StartupLog("Init terrain materials Start");
    Materials.LoadMaterialNum();
    Materials.LoadTotal();
    ShareStepMaterials();
    // A first value that the lookup below replaces for textured materials, so the 1 lasts just on
    // floor materials that are not marked as textured.
    for (MapObject& o : slot->objects)
        for (const MapPolygon& p : o.polygons)
            if (p.flags & kPolyFloor)
                slot->materials[slot->usedMaterials[p.usedMaterial].material].Byte(mapmat::kGameMaterial) = 1;
    for (MapMaterial& m : slot->materials) {
        if (!m.Byte(mapmat::kTextured))
            continue;
        // By texture first, then the entry named UNKNOWN, and 63 when that is missing or does not
        // fit the byte.
        int n = Materials.FindByTexture(m.TextureName());
        if (n == -1)
            n = Materials.FindByName("UNKNOWN");
        if (n < 0 || n > 255)
            n = 63;
        m.Byte(mapmat::kGameMaterial) = uint8_t(n);
    }
    // The game materials the level's surfaces use (the impact sound bank loads only these).
    for (const MapMaterial& m : slot->materials)
        if (m.Byte(mapmat::kGameMaterial) < kGameMaterialCount)
            GameMaterial[m.Byte(mapmat::kGameMaterial)].used = 1;
    GameMaterial[24].stepSoundMaterial = 24;
    GameMaterial[25].stepSoundMaterial = 25;
    StartupLog("Init terrain materials Ok");
    // Cleared first, so a map that reads no grass table reports none.
    GrassPresent = 0;
    if (CurrentMapSlot == 0 && mode == kMapLoadGame)
        ReadGrassTable(slot);
    return true;
}
