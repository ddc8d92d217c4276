// The level compiler's tables: one build holds the scene geometry, the materials, the lights and the
// other records that the map file carries, plus the lightmap blocks and pages made on the way.
// Every step reaches them through the MapBuildContext of the build; nothing here is shared between builds.
#pragma once

#include "platform/gfx/device.h"
#include "platform/gfx/math/vector_math.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace devtools {

using gfx::Vector3;

// Capacities of one build. The import refuses an export that goes past any of them.
constexpr uint32_t kMaxMapTriangles = 200000;
constexpr uint32_t kMaxObjectFaces = 200000;
constexpr uint32_t kMaxObjectVertices = 600000;
constexpr uint32_t kMaxBuildMaterials = 65536;
constexpr uint32_t kMaxVolumetricSources = 256;
constexpr int kFireSlots = 512;
constexpr int kLightmapPageSize = 512;
constexpr int kLightmapPageLumels = kLightmapPageSize * kLightmapPageSize;
constexpr int kMaxLightmapPages = 256;
constexpr uint16_t kNoLayer = 0xFFFF;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// On-disk record sizes of the map and placement files.
constexpr uint32_t kMapMaterialSize = 852;
constexpr uint32_t kMapLightSize = 548;
constexpr uint32_t kFireRecordSize = 568;
constexpr uint32_t kPortalRecordSize = 92;
constexpr uint32_t kVolumetricRecordSize = 44;
constexpr uint32_t kStaticMeshRecordSize = 768;
constexpr uint32_t kNakPlacementSize = 356;

// Polygon and material flags the steps test.
constexpr uint32_t kPolyQuad = 0x1;
constexpr uint32_t kFlagLow = 0x2;
constexpr uint32_t kFlagHi = 0x4;
constexpr uint32_t kFlag2x2 = 0x8;
constexpr uint32_t kFlagNoShadowTest = 0x10;
constexpr uint32_t kFlagNeverBlocks = 0x80;
constexpr uint32_t kFlagFullSelfIllum = 0x200;
constexpr uint32_t kFlagDirt = 0x800;
constexpr uint32_t kFlagAmbientOnly = 0x2000;
constexpr uint32_t kFlagSmooth = 0x8000;
constexpr uint32_t kFlagVeryLow = 0x10000;
constexpr uint32_t kFlagNoLight = 0x400000;

struct Tex4 {
    float u = 0, v = 0, lu = 0, lv = 0; // texture u, v, lightmap u, v
};

// One dynamic-light layer of a polygon: its lightmap (block, later page) and the light it holds.
// Block numbers are held in 32 bits while the build runs (a big map has more blocks than 16 bits
// count); the file gets the page number, which fits 16 bits.
struct LayerSlot {
    uint32_t lightmap = kNoBlock;
    uint16_t light = kNoLayer;
};

// A triangle of the import or a polygon of three or four corners after the n-gon step.
struct BuildPolygon {
    uint32_t firstCorner = 0;
    uint32_t flags = 0;
    uint16_t material = 0;
    uint32_t lightmap = 0; // own block while lighting, its page after packing
    LayerSlot layers[8];
    Vector3 faceNormal;
    float planeDistance = 0;
    Vector3 cornerNormals[4];
    uint8_t axisCode = 0;
    float minU = 0, minV = 0, maxU = 0, maxV = 0; // lightmap rectangle in world units
    uint8_t placed[9] = {}; // own lightmap, then one per layer slot
    uint8_t normalsDiffer = 0;
    uint8_t usable = 0; // also the merge's "merged" byte
};

// Four corners for a quad, else three.
inline int CornerCount(const BuildPolygon& p)
{
    return (p.flags & kPolyQuad) ? 4 : 3;
}

struct PolyBounds {
    Vector3 centre, min, max, half;
};

struct MapBuildScene {
    // The object being imported.
    uint32_t cornerCount = 0, vertexCount = 0, textureCornerCount = 0, textureVertexCount = 0;
    std::string nodeName;
    float box[6] = {}; // min x, y, z, max x, y, z
    // Triangles of the whole map, three corners each.
    std::vector<Vector3> triPositions;
    std::vector<Tex4> triTexture;
    uint32_t triangleCount = 0;
    std::vector<BuildPolygon> triangles;
    // Per-object import arrays.
    std::vector<int32_t> faces, textureFaces;
    std::vector<Vector3> vertices;
    std::vector<std::array<float, 2>> textureVertices;
    // Polygons after the n-gon step.
    uint32_t vertexCountAfterNGons = 0;
    std::vector<Vector3> polyPositions;
    std::vector<Tex4> polyTexture;
    std::vector<std::array<float, 16>> polyLightmapSets;
    uint32_t polygonCount = 0;
    std::vector<BuildPolygon> polygons;
    std::vector<PolyBounds> polyBounds;
};

struct MapMaterial {
    char texturePath[256] = {};
    uint8_t culling = 0; // 128 one-sided, 0 two-sided
    uint8_t blendKind = 0; // 0 plain, 1 add, 2 sub, 4 blended, 5 water, 255 alpha tested
    uint8_t used = 0;
    float scrollU = 0, scrollV = 0;
    int32_t flags = 0;
    float selfIllum = 0;
    uint8_t specularKind = 0, specularLevel = 0;
    gfx::Ref<gfx::Texture> texture; // the build's texture; not written
    void Write(uint8_t out[kMapMaterialSize]) const;
};

struct MapLight {
    uint8_t enabled = 0, castsShadows = 0, type = 0; // type 0 omni, 1 directional, 2 spot
    float color[3] = {}; // red, green, blue
    float intensity = 0;
    uint8_t hasAttenuation = 0;
    float attenStart = 0, attenEnd = 0;
    float hotspotCos = 0, falloffCos = 0;
    Vector3 position, direction;
    float targetDistance = 0;
    int8_t dynamicKind = -1;
    float phase = 0, speed = 0;
    int32_t afterSpeed = -1;
    float plane[4] = {};
    uint8_t noSpecular = 0;
    char name[32] = {};
    void Write(uint8_t out[kMapLightSize]) const;
};

struct VolumetricSource {
    uint8_t kind = 0; // 1 fog, 2 light
    Vector3 position;
    float radius = 0, radiusSq = 0;
    uint32_t color = 0;
    float density = 0;
    uint8_t flicker = 0;
    float phase = 0, speed = 0;
    void Write(uint8_t out[kVolumetricRecordSize]) const;
};

// Portals and mirrors share one record.
struct OcclusionPortal {
    Vector3 corners[4];
    uint8_t disabled = 0;
    uint8_t lightPortal = 0;
    void Write(uint8_t out[kPortalRecordSize]) const;
};
using MirrorQuad = OcclusionPortal;

struct StaticMeshInstance {
    char meshPath[207] = {};
    gfx::Matrix world;
    uint8_t loadFailed = 0;
    int32_t meshIndex = -1;
    float bounds[13] = {};
    uint8_t loaded = 0;
    // Made for loaded meshes before the lighting: world-space vertices and the colours the lighting fills.
    std::vector<Vector3> positions, normals;
    std::vector<uint32_t> indices; // three vertex numbers per triangle, for the shadow test
    uint32_t vertexCount = 0;
    std::vector<uint32_t> colors;
    int32_t layerIds[8] = {};
    std::vector<uint32_t> layerColors[8];
    void Write(uint8_t out[kStaticMeshRecordSize]) const;
};

struct NakPlacement {
    char meshPath[207] = {};
    gfx::Matrix world;
    void Write(uint8_t out[kNakPlacementSize]) const;
};

// A fire of the level as the game's fire table holds it.
struct FireSlot {
    Vector3 position;
    uint8_t active = 0;
    float size = 0;
    uint32_t color = 0;
    int32_t voice = -1;
    uint8_t flag560 = 0;
    uint8_t hasSubPoints = 0;
    void Write(uint8_t out[kFireRecordSize]) const;
};

// The fields of a smoke emitter that the light import fills.
struct SmokeEmitter {
    uint8_t byte0 = 0, byte2 = 0;
    uint32_t color = 0;
    int32_t f8 = 0, f12 = 0, f16 = 0;
    uint8_t byte20 = 0;
    Vector3 position, velocity, spread;
    float size = 0, f64 = 0;
};

// A polygon lightmap or a dynamic-light layer: lumels of blue, green, red floats, row by row.
struct LightmapBlock {
    uint8_t width = 0, height = 0;
    std::vector<float> lumels;
    uint8_t placed = 0;
};

struct LightmapPage {
    uint32_t usedLumels = 0;
    uint16_t size = kLightmapPageSize;
    uint32_t placedBlocks = 0;
    std::vector<float> lumels;
    std::vector<uint8_t> occupancy;
    std::vector<uint16_t> rowHints;
};

struct BoundCell {
    Vector3 centre;
    float radius = 0;
    Vector3 min, max;
    uint32_t polygonCount = 0;
    std::vector<uint32_t> polygons;
    Vector3 half;
};

// Settings of the map build (the radiosity set-up dialog's values).
struct MapBuildSettings {
    int32_t EnableBuildWarnings = 1;
    uint8_t SoftShadows = 1;
    uint8_t LightmapAntialiasing = 0;
    uint8_t LightmapQuality = 0;
    int32_t BuildAmbientOcclusion = 0;
    int32_t NoRadiosityPass = 0;
    // Lighting threads; 0 = one per processor.
    unsigned threads = 0;
};

// The log of a build: every line is appended to the file and the file closed again, so the log on disk
// is complete up to the last step whatever happens after.
class BuildLog {
public:
    bool Open(const std::string& path); // creates the file anew; false (logged) when it cannot
    void Write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// One build: what the driver hands to every step.
struct MapBuildContext {
    uint32_t objectCount = 0;
    MapBuildScene* scene = nullptr;
    MapBuildSettings settings;
    int LightmapRaysPerSide = 2;

    std::vector<MapMaterial> BuildMaterialTable; // committed entries, then the candidate
    uint16_t BuildMaterialCount = 0;
    std::vector<int16_t> MaterialRemap; // 256 x 256, -1 none

    std::vector<MapLight> MapLightTable;
    uint32_t lightCount = 0; // records kept (enabled lights)
    uint32_t dynamicLightCount = 0; // enabled lights with a dynamic kind
    std::vector<VolumetricSource> VolumetricSources;
    uint32_t volumetricCount = 0;
    std::vector<OcclusionPortal> portals;
    std::vector<MirrorQuad> mirrors;
    std::vector<StaticMeshInstance> staticMeshes;
    std::vector<NakPlacement> placements;
    std::vector<FireSlot> fires = std::vector<FireSlot>(kFireSlots);
    std::vector<SmokeEmitter> smokeEmitters;
    uint32_t smokeUsed = 0;
    uint32_t MapAmbient = 0x20202020;
    float ambientBgr[3] = {};
    char ReflectionTextureName[256] = {};

    // Lightmaps.
    std::vector<LightmapBlock> LightmapBlocks;
    uint32_t LightmapBlockCount = 0;
    std::vector<LightmapBlock> packingTable;
    uint32_t packingCount = 0;
    // Polygons whose own lightmap or a layer uses each block (made for the merge; empty: look through all).
    std::vector<std::vector<uint32_t>> blockUsers;
    std::vector<LightmapPage> LightmapPages;
    uint32_t pageCount = 0;
    bool pagesExhausted = false;
    uint64_t totalLumels = 0;
    double lightingSeconds = 0;

    // Bounds grid.
    std::vector<BoundCell> cells;
    uint32_t cellCount = 0;
    std::vector<int32_t> PolyCellIndex;

    BuildLog unnamedLog; // writes nothing until opened
    BuildLog* log = &unnamedLog;
    gfx::Device* device = nullptr; // textures of the materials; null loads none
    int reportedErrors = 0; // reporting import errors; the build still writes its files
};

// Status texts of the running tool (shown by the tool loop).
void SetToolStatus(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string GetToolStatus();
void SetToolTitle(const std::string& title);
std::string GetToolTitle();

// A message of the import: logged as an error or a warning and written to standard error.
void BuildMessage(const std::string& caption, const std::string& text, bool error);

} // namespace devtools
