// The level compiler: turns a scene export (ASE text) into a ".map" and a ".mapnak" with lit, packed
// lightmaps. The steps run in the order of MapCompiler; each works on the MapBuildContext of the build.
#pragma once

#include "devtools/map_build.h"

#include <cstdio>
#include <string>
#include <vector>

struct Mesh;

namespace devtools {

// Line reader of an export: one line at a time, at most 1,023 characters.
class AseReader {
public:
    explicit AseReader(FILE* file)
        : m_file(file)
    { }
    // Reads the next line into the buffer; false at the end of the file (the buffer is then empty).
    bool Read();
    void Rewind();
    const char* line() const { return m_line; }
    int number() const { return m_number; }
    bool atEnd() const { return m_end; }

private:
    FILE* m_file;
    char m_line[1024] = {};
    int m_number = 0;
    bool m_end = false;
};

// Outcome of an import pass: go on, or stop the build (the reason is logged).
enum class ImportResult { Ok, Stop };

// The whole import of an export (counting passes, scene block, materials, lights, objects), as the
// build runs it; false when the export is refused (logged).
bool ImportScene(MapBuildContext& ctx, AseReader& in);

// The extents of every imported triangle corner (mn, mx) and the map box: the extents grown by 100.
void ComputeMapBox(MapBuildContext& ctx, float mn[3], float mx[3]);

// Refuses (logged) an empty file, one without a scene block or without any object (not a scene export; the
// exporter's header line is not required) and one holding a number a float cannot hold (nan, inf, 1e39, with
// its line number); rewinds the reader.
bool CheckExportText(AseReader& in);
// The counting passes of the driver and the scene block.
uint32_t CountObjects(AseReader& in);
uint32_t CountLightsAndSmoke(MapBuildContext& ctx, AseReader& in);
void CountObjectKinds(MapBuildContext& ctx, AseReader& in);
void ImportSceneBlock(MapBuildContext& ctx, AseReader& in, int* frameCount);
// "Find Materials", "Find Lights" and "Find Objects".
ImportResult ImportMaterials(MapBuildContext& ctx, AseReader& in);
ImportResult ImportLights(MapBuildContext& ctx, AseReader& in);
ImportResult ImportObjects(MapBuildContext& ctx, AseReader& in);

// Object and material flags of a name (with its opening quote).
uint32_t ObjectFlagsForName(const std::string& name);
// Applies the material prefix table to a candidate entry.
void ApplyMaterialPrefixes(MapMaterial& m, const std::string& name);

// Finds an equal committed entry or commits the candidate at index `count`; -1 when the table is full.
int32_t AddBuildMaterial(MapBuildContext& ctx, const char* texturePath, uint16_t count);
// The candidate entry at BuildMaterialCount, cleared.
MapMaterial& ClearCandidateMaterial(MapBuildContext& ctx);

// Fills the first free fire slot; the slot index, -1 when none is free.
int AddFireSource(MapBuildContext& ctx, const Vector3& position, float size, uint32_t color, uint32_t kind);

// Pairs coplanar triangles of one material into quads; returns the number of pairs.
uint32_t FindNGons(MapBuildContext& ctx);

// Bounds grid, lightmap allocation, lighting, packing and the summary; false when the pages ran out.
bool BuildLightmaps(MapBuildContext& ctx, BuildLog& log);
void BuildBoundsGrid(MapBuildContext& ctx);
// Splits the scene's box into nx x ny x nz cells and gives each polygon, in ctx.PolyCellIndex, the first cell
// (walking y, then x, then z) that holds one of its corners; -1 for a polygon in none. `step` heads the tool's
// status line.
void PlacePolygonsInGrid(MapBuildContext& ctx, int nx, int ny, int nz, const char* step);
void AllocateLightmaps(MapBuildContext& ctx);
void LightLightmaps(MapBuildContext& ctx);
bool PackLightmaps(MapBuildContext& ctx, BuildLog& log);

// Lumel counts of one polygon lightmap for a rectangle of du x dv world units.
void LightmapSize(float du, float dv, uint32_t flags, uint8_t quality, int& width, int& height);

// Page packing.
bool LightmapAreaFree(const MapBuildContext& ctx, int page, int column, int row, int width, int height);
bool FindLightmapPlace(MapBuildContext& ctx, uint32_t block, uint32_t& pageCount, int& page, int& column, int& row);
// The page the block went to; -1 when every page is full.
int PlaceLightmapBlock(MapBuildContext& ctx, uint32_t block, uint32_t& pageCount);

// Light at a point. `index` is a polygon index, or a static mesh instance index when `staticMesh` is set.
struct ShadowFilter {
    float b = 0, g = 0, r = 0, opacity = 0;
};
struct LightColor {
    float b = 0, g = 0, r = 0;
};
LightColor LightAtPoint(
    MapBuildContext& ctx, const Vector3& point, const Vector3& normal, uint32_t index, bool staticMesh);
LightColor LightFromOne(const MapBuildContext& ctx, const Vector3& point, const Vector3& normal, uint32_t index,
    uint32_t light, bool staticMesh);
bool IsSegmentOccluded(const MapBuildContext& ctx, const Vector3& point, const Vector3& end, uint32_t index,
    bool staticMesh, ShadowFilter& filter);
// True when the segment crosses a triangle of a static mesh instance of the build.
// World-space vertices, normals, triangles and bounds of every static mesh instance whose mesh loaded (through
// the game's mesh loader, in the mesh's own vertex order); the eight light layers emptied. Others are left.
void PrepareStaticMeshInstances(MapBuildContext& ctx);
// World-space vertices and unit normals of a mesh placed by `world` (its rest pose), in the mesh's vertex order.
void MeshWorldVertices(const Mesh& mesh, const gfx::Matrix& world, std::vector<gfx::Vector3>& positions,
    std::vector<gfx::Vector3>& normals);
bool SegmentHitsStaticMeshes(const MapBuildContext& ctx, const Vector3& start, const Vector3& end);

// Writes the cell section of the map.
bool GenerateOctree(MapBuildContext& ctx, FILE* map);
// Map and placement files (after the lightmap step); false when a write fails.
bool WriteMapFile(MapBuildContext& ctx, FILE* map, BuildLog& log);
bool WritePlacementFile(const MapBuildContext& ctx, FILE* file);

// Output names of an export: the file name's extension replaced ("maps/a.b/level.ase", ".map" ->
// "maps/a.b/level.map"). A name without an extension gets the new one appended.
std::string ReplaceExtension(const std::string& path, const std::string& newExtension);

struct MapBuildOutcome {
    bool ok = false;
    std::string mapPath, placementPath, logPath;
    uint32_t triangles = 0, polygons = 0, lumels = 0;
};

// One whole build of the export at `exportPath`; the outputs go beside it. The device loads the textures of
// blended materials (null: none are loaded).
MapBuildOutcome MapCompiler(const std::string& exportPath, const MapBuildSettings& settings, gfx::Device* device);

// Runs after a successful build unless the quick ambient-occlusion build is chosen.
void RadiosityBaker(const std::string& buildPath);

} // namespace devtools
