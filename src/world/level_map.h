// The four map slots of the level's static geometry and the map loader that fills them from ".map" files.
// Slot 0 is the main map, 1 the environment map, 2 and 3 the collision maps.
#pragma once

#include "platform/gfx/device.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Sizes of the on-disk records (the writer stores these; a file may carry shorter ones).
constexpr uint32_t kMapMaterialSize = 852;
constexpr uint32_t kFireSourceSize = 568;
constexpr uint32_t kMapLightSize = 548;
constexpr uint32_t kOccluderSize = 92;
constexpr uint32_t kVolumeRecordSize = 44;
constexpr uint32_t kStaticMeshFileSize = 768;
// The in-memory static mesh record; a file record may not be larger.
constexpr uint32_t kStaticMeshRecordSize = 2312;

constexpr int kMapSlotCount = 4;
constexpr int kMapNodeCount = 256;
constexpr int kMaxUsedPairs = 4096;
constexpr int kMaxDrawnMaterials = 1024;
constexpr int kMaxPolygonLayers = 8;
constexpr uint32_t kMaxLightmapTexels = 262144;
constexpr int kMaxFireSources = 1024;
constexpr int kMaxVolumeRecords = 256;
constexpr int kCameraPathCount = 16;
constexpr int kVisibilityJobs = 8;
constexpr uint16_t kNoLayer = 65535;

// Polygon flags of the map file.
enum MapPolygonFlags : uint32_t {
    kPolyQuad = 0x1,
    kPolyAxisZ = 0x2,
    kPolyAxisY = 0x4,
    kPolyAxisX = 0x8,
    kPolyKindA = 0x20,
    kPolyMaterialFlag40 = 0x40,
    kPolyNoTerrain = 0x100,
    kPolyKindC = 0x400,
    kPolyFloor = 0x1000,
    kPolyNeverFloor = 0x2000,
    kPolyKindB = 0x4000,
    kPolyCornerNormals = 0x8000,
    kPolyForceCollide = 0x100000,
    kPolyNoLineQuery = 0x200000,
};

// Little-endian field access inside a byte image of a file record.
template <typename T> inline T RecordGet(const uint8_t* bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}
template <typename T> inline void RecordSet(uint8_t* bytes, size_t offset, T v)
{
    std::memcpy(bytes + offset, &v, sizeof v);
}

// A plane of the culling tests: normal, d = -(normal . point) and normal . point.
struct ClipPlane {
    float normal[3] = {};
    float d = 0.0f;
    float dot = 0.0f;
};

struct MapVertex {
    float position[3];
    float uv[2];
    float lightmapUv[2];
};
static_assert(sizeof(MapVertex) == 28);

struct PolygonBounds {
    float centre[3] = {};
    float radius = 0.0f; // half the diagonal
    float boxMin[3] = {};
    float boxMax[3] = {};
    float halfExtent[3] = {};
    float reach = 0.0f; // half the squared diagonal
};

struct FloorTriangle {
    float corners[3][3] = {};
    float normal[3] = {};
    float d = 0.0f;
    uint32_t usedMaterial = 0;
};

struct MapPolygonLayer {
    uint16_t lightmap = kNoLayer; // after loading: the used pair of (material, layer lightmap)
    uint16_t light = kNoLayer;
};

struct MapPolygon {
    uint32_t firstVertex = 0;
    uint32_t flags = 0;
    uint16_t usedMaterial = 0; // the file's material index until the used pairs are assigned
    uint16_t lightmap = 0;
    MapPolygonLayer layers[kMaxPolygonLayers];
    float normal[3] = {};
    float planeD = 0.0f;
    float cornerNormals[4][3] = {};
    uint8_t activeLayers = 0;
    uint32_t firstBufferVertex = 0;
    uint32_t renderWords[2] = {};
    void* renderSlots[2] = {};

    uint32_t CornerCount() const { return (flags & kPolyQuad) ? 4 : 3; }
};

struct MapObject {
    float boxMin[3] = {};
    float boxMax[3] = {};
    ClipPlane planes[6];
    float centre[3] = {};
    float reach = 0.0f;
    float halfExtent[3] = {};
    std::vector<MapVertex> vertices;
    std::vector<std::array<float, 2 * kMaxPolygonLayers>> layerCoords; // per vertex, eight lightmap pairs
    uint32_t polygonCount = 0;
    uint32_t vertexCount = 0;
    std::vector<MapPolygon> polygons;
    std::vector<uint8_t> polygonVisible, polygonVisible2;
    std::vector<float> polygonPlaneDistance;
    std::vector<uint8_t> bakeFaces; // level tools only: 56 bytes per polygon, byte 0 the projection axis
    std::vector<uint8_t> bakeVertices; // level tools only: 16 bytes per vertex
    std::vector<PolygonBounds> polygonBounds;
};

struct MapNode {
    std::vector<uint32_t> objectList;
    std::vector<uint32_t> staticMeshList;
    uint32_t staticMeshCount = 0;
    float boxMax[3] = {};
    float boxMin[3] = {};
    uint32_t objectCount = 0;
    uint32_t contentFlag = 0;
    uint8_t inside = 0; // per-frame visibility state of the culling passes
};

struct UsedMaterial {
    uint16_t material = 0;
    uint16_t lightmap = 0;
    uint8_t used = 0;
};

// A map material: the 852-byte file record with typed access to the fields the loader and renderer use.
struct MapMaterial {
    uint8_t bytes[kMapMaterialSize] = {};

    const char* TextureName() const { return reinterpret_cast<const char*>(bytes); }
    uint8_t& Byte(size_t offset) { return bytes[offset]; }
    uint8_t Byte(size_t offset) const { return bytes[offset]; }
    int32_t Int(size_t offset) const { return RecordGet<int32_t>(bytes, offset); }
    void SetInt(size_t offset, int32_t v) { RecordSet(bytes, offset, v); }
    float Float(size_t offset) const { return RecordGet<float>(bytes, offset); }
    void SetFloat(size_t offset, float v) { RecordSet(bytes, offset, v); }
    uint32_t Flags() const { return RecordGet<uint32_t>(bytes, 0x110); }
    void SetFlags(uint32_t v) { RecordSet(bytes, 0x110, v); }
    // A string field that starts at offset and ends at the next field (kept terminated).
    std::string Text(size_t offset, size_t capacity) const;
};

namespace mapmat {
constexpr size_t kOneSided = 0x100, kOverlay = 0x101, kTextured = 0x102, kFlags = 0x110, kGameMaterial = 0x124;
constexpr size_t kAlphaKind = 0x138, kFraction = 0x139, kEnvKind = 0x145, kEnvName = 0x146, kEnvIndex = 0x1c8;
constexpr size_t kExtra = 0x1e4, kExtraName = 0x1e5, kExtraIndex = 0x268, kNormalMap = 0x26c, kNormalName = 0x26d;
constexpr size_t kNormalIndex = 0x2f0, kAnimatedExtra = 0x2f8, kCollisionMode = 0x2f9, kHundredths = 0x2fc;
constexpr size_t kThousandths = 0x304, kCompressedExtra = 0x314, kDefaultMinus1 = 0x318, kDefaultColour = 0x31c;
constexpr size_t kZero324 = 0x324, kFractionValue = 0x328, kAverageColour = 0x32c, kTextureIndex = 0x330;
constexpr size_t kGrassTypes = 0x334;
} // namespace mapmat

// A map light: the 548-byte file record plus its occlusion query, which never comes from the file.
struct MapLight {
    uint8_t bytes[kMapLightSize] = {};
    gfx::Query* query = nullptr;

    uint8_t& Byte(size_t offset) { return bytes[offset]; }
    float Float(size_t offset) const { return RecordGet<float>(bytes, offset); }
    void SetFloat(size_t offset, float v) { RecordSet(bytes, offset, v); }
};

namespace maplight {
constexpr size_t kEnabled = 0, kLit = 1, kSun = 2, kPosition = 4, kIntensity = 16, kAttenuation = 20, kNear = 24;
constexpr size_t kFar = 28, kGrassVector = 52, kType = 68, kWord72 = 72, kFlagA = 84, kFlagB = 85, kSunFlag = 252;
constexpr size_t kFarSquared = 256, kPositionCopy = 260, kWord272 = 272, kDistance280 = 280, kDistance292 = 292;
constexpr size_t kAngles = 308, kSpecular = 424, kQuery = 536, kQueryPending = 541, kQueryResult = 544;
} // namespace maplight

// An occluder portal or a mirror quad (92 bytes): four corners, the plane and the centre computed on loading.
struct OcclusionPortal {
    uint8_t bytes[kOccluderSize] = {};

    float Corner(int c, int axis) const { return RecordGet<float>(bytes, size_t(c * 12 + axis * 4)); }
    float Plane(int i) const { return RecordGet<float>(bytes, size_t(48 + i * 4)); }
    float Centre(int axis) const { return RecordGet<float>(bytes, size_t(72 + axis * 4)); }
    bool IsLightPortal() const { return bytes[89] != 0; }
};
using MirrorQuad = OcclusionPortal;

// A static mesh instance: the file record (zero beyond what the file gives) and what the loader adds.
struct StaticMeshInstance {
    uint8_t bytes[kStaticMeshRecordSize] = {};
    int32_t meshIndex = -1;
    std::vector<uint32_t> baseColours; // kept only where no colour buffer takes them
    gfx::VertexBuffer* colourBuffer = nullptr;
    uint32_t extraSetCount = 0;
    int32_t lightIndex[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::vector<uint32_t> extraSets[8];
    gfx::VertexBuffer* extraBuffers[8] = {};
    uint8_t grouped = 0;
    uint8_t fire = 0;
    int32_t fireSource = -1;
    uint32_t colourFileOffset = 0;
    // Run-time state of the drawing.
    uint8_t enabled = 1;
    uint8_t visible = 0;
    float viewDistance = 0.0f;
    float radius = -1.0f; // half the box diagonal of the map file's bounds; below 0 when the file has none
    int32_t lodCount = 1;
    int32_t lodMeshes[4] = { -1, -1, -1, -1 };
    int32_t currentLod = 0;
    int32_t node = -1;
    float scrollOffsetU[64] = {};
    float scrollOffsetV[64] = {};

    const char* Name() const { return reinterpret_cast<const char*>(bytes); }
    bool NoMesh() const { return bytes[0x264] != 0; }
    uint32_t ColourCount() const { return RecordGet<uint32_t>(bytes, 0x2b0); }
    // The placement matrix (16 floats after the 512-byte name).
    void Placement(float out[16]) const { std::memcpy(out, bytes + 0x200, 64); }
};

// A camera path of the main map ("<map>_NN.cam").
struct CameraPath {
    float playback = 0.0f;
    uint32_t frameCount = 0;
    std::vector<float> positions; // 3 per frame
    std::vector<float> second; // 3 per frame, not used by the playback
    std::vector<float> quaternions; // 4 per frame, engine axes
};

// Device buffers and counters of one used (material, lightmap) pair that has buffers.
struct UsedMaterialBuffers {
    gfx::VertexBuffer* tangentVB = nullptr;
    uint8_t* tangentLocked = nullptr;
    gfx::VertexBuffer* mainVB = nullptr;
    gfx::VertexBuffer* secondVB = nullptr;
    uint8_t* mainLocked = nullptr;
    std::vector<uint8_t> workerIndices[kVisibilityJobs];
    uint32_t vertexCount = 0; // filled so far, then 3 x triangles + 4 x quads
    uint16_t quadVertexCount = 0;
    uint8_t lightVectorCount = 0;
    gfx::VertexBuffer* furtherVB = nullptr;
    uint16_t layerQuadVertexCount = 0;
    // Draw list of the camera pass (written by the culling).
    uint32_t primitiveCount = 0;
    uint16_t lockFlag = 0;
};

struct PolygonKindData {
    gfx::VertexBuffer* buffer = nullptr;
    uint16_t quadVertexCount = 0;
};

struct LevelMap {
    uint8_t loaded = 0;
    uint32_t objectCount = 0;
    float boxMin[3] = {};
    float boxMax[3] = {};
    float cullBoxMin[3] = {}; // read by the culling; nothing writes it
    float cullBoxMax[3] = {};
    ClipPlane nodePlanes[kMapNodeCount][6];
    float nodeCentre[kMapNodeCount][3] = {};
    float nodeReach[kMapNodeCount] = {};
    float nodeHalfExtent[kMapNodeCount][3] = {};
    MapNode nodes[kMapNodeCount];
    uint8_t nodeVisible[kMapNodeCount] = {};
    std::vector<MapObject> objects;
    std::vector<uint8_t> objectVisible;
    std::vector<std::vector<FloorTriangle>> floorLists;
    uint16_t materialCount = 0;
    uint16_t lightmapCount = 0;
    uint16_t texturedMaterialCount = 0;
    uint32_t usedMaterialCount = 0;
    UsedMaterial usedMaterials[kMaxUsedPairs];
    std::vector<MapMaterial> materials;
    std::vector<gfx::Texture*> lightmaps;
    // Per used material with buffers; index buffers, their sizes and widths apart (the device reset walks them).
    UsedMaterialBuffers buffers[kMaxDrawnMaterials];
    gfx::IndexBuffer* indexBuffers[kMaxDrawnMaterials] = {};
    uint32_t indexBufferBytes[kMaxDrawnMaterials] = {};
    uint8_t indexIs32[kMaxDrawnMaterials] = {};
    uint32_t jobPrimitiveCounts[kVisibilityJobs][kMaxDrawnMaterials] = {};
    gfx::IndexBuffer* sharedQuadIndices = nullptr;
    PolygonKindData kinds[3]; // A, B, C
    gfx::VertexBuffer* furtherKindBuffers[2] = {};
    gfx::VertexBuffer* dynamicLightVB = nullptr;
    gfx::IndexBuffer* dynamicLightIB = nullptr;
    uint16_t dynamicLightCapacity = 0;
    std::vector<std::unique_ptr<MapLight>> lights;
    uint32_t staticMeshCount = 0;
    std::vector<StaticMeshInstance> staticMeshes;
    std::vector<uint32_t> staticMeshOrder;
};

// Per-used-material polygon counters of the last map read.
struct UsedMaterialCounters {
    uint32_t layerTriangles[kMaxUsedPairs] = {};
    uint32_t layerQuads[kMaxUsedPairs] = {};
    uint32_t baseTriangles[kMaxUsedPairs] = {};
    uint32_t baseQuads[kMaxUsedPairs] = {};
};

// Globals of the last map read.
extern LevelMap LevelMaps[kMapSlotCount];
extern int32_t CurrentMapSlot;
extern CameraPath CameraPaths[kCameraPathCount];
extern char MapHeaderText[16];
extern uint32_t MapVersion;
extern char MapTextField[256];
extern uint16_t KindQuads[3], KindTriangles[3]; // kinds A, B, C
extern UsedMaterialCounters MapCounters;
extern uint32_t MapTotalPolygons;
extern uint32_t MaxQuadCount, MaxTriangleCount;
extern uint32_t FirstLightmapOffset;
extern uint32_t StaticMeshRecordSize;
extern int32_t SunLightIndex;
extern std::vector<OcclusionPortal> OcclusionPortals;
extern uint32_t CountedOccluders;
extern std::vector<MirrorQuad> MirrorQuads;
extern std::vector<ClipPlane> ClipVolumePlanes;
extern std::vector<ClipPlane> OccluderVolumePlanes;
extern gfx::VertexBuffer* OccluderDrawBuffer;
extern uint32_t OccluderDrawBufferBytes;
extern uint8_t MapVolumeRecords[kMaxVolumeRecords][kVolumeRecordSize];
extern int32_t MapVolumeCount;
extern uint8_t GrassPresent;

// Load modes.
constexpr uint8_t kMapLoadTools = 1;
constexpr uint8_t kMapLoadGame = 2;

// Reads one map file into the slot (emptied with ClearMap first, CurrentMapSlot set by the caller). A file that
// cannot be opened leaves the slot empty; a damaged file is refused with a log line and leaves the slot empty.
// True when the map was read. Load thread.
bool LoadMap(LevelMap* slot, const char* path, uint8_t mode = kMapLoadGame);
// Releases the slot's device resources and per-object data. Load thread.
void ClearMap(LevelMap* slot);
// Index of the (material, lightmap) pair, added at the first free entry; 0 when all 4096 entries are taken.
uint16_t FindOrAddUsedMaterial(LevelMap* slot, uint16_t material, uint16_t lightmap);
void AssignObjectsToGrid(LevelMap* slot);
void ComputeClipPlaneBBox(ClipPlane planes[6], const float boxMin[3], const float boxMax[3]);
// Base textures of the slot's textured materials.
void LoadMapTextures(LevelMap* slot);
// Collision maps take the game material numbers of the main map's materials of the same texture name.
void InitMapMaterials(LevelMap* slot);
// Camera file name of path number n: the map path up to its first "." + "_NN.cam".
std::string CameraPathName(const char* mapPath, int n);
// Yields the processor for a millisecond between steps of a level load.
void LoadingPause(int counter, int total);
