// Writes ".map" files (versions below 512, 512 and 768) and ".cam" camera paths byte by byte, in the layout the
// map loader reads. Records that carry renderer data are given as byte images of their on-disk size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mapfile {

struct Layer {
    uint16_t lightmap = 0;
    uint16_t light = 0; // 65535: no layer
    float uv[4][2] = {}; // 3 corners for a triangle, 4 for a quad
};

struct Polygon {
    uint16_t firstVertex = 0;
    uint32_t flags = 0; // 0x1 quad, 0x8000 corner normals present, ...
    uint16_t material = 0;
    uint16_t lightmap = 0;
    std::vector<Layer> layers; // the count is written as it is (a test may give more than 8)
    float normal[3] = {};
    float cornerNormals[4][3] = {};
};

struct Object {
    float boxMin[3] = {};
    float boxMax[3] = {};
    std::vector<Polygon> polygons;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 4>> coords; // u, v, lightmap u, lightmap v
};

struct Lightmap {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<float> rgb; // width x height x (red, green, blue), 0..1; ignored for ambient-occlusion maps
};

using MaterialRecord = std::array<uint8_t, 852>;
using FireSourceRecord = std::array<uint8_t, 568>;
using LightRecord = std::array<uint8_t, 548>;
using QuadRecord = std::array<uint8_t, 92>;
using VolumeRecord = std::array<uint8_t, 44>;

struct StaticMesh {
    std::array<uint8_t, 768> record = {}; // name at 0, placement at 0x200, colour count at 0x2b0
    std::vector<uint32_t> colours; // written after the record; its count should match the record's field
    uint32_t extraSetCount = 0; // written as it is; sets are written only for 1..8
    std::vector<std::vector<uint32_t>> extraSets;
};

struct MapFile {
    uint32_t version = 512;
    std::string headerText = "Zandar Hdr Map";
    float boxMin[3] = {};
    float boxMax[3] = {};
    std::vector<Object> objects;
    std::vector<Lightmap> lightmaps;
    std::vector<MaterialRecord> materials;
    std::vector<FireSourceRecord> fireSources;
    uint32_t ambient = 0;
    std::vector<LightRecord> lights;
    std::string text;
    std::vector<QuadRecord> occluders;
    std::vector<QuadRecord> mirrors;
    std::vector<VolumeRecord> volumes;
    std::vector<StaticMesh> staticMeshes;
};

struct CameraFile {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> second;
    std::vector<std::array<float, 4>> quaternions; // compiler axes
};

std::vector<uint8_t> WriteMap(const MapFile& map);
std::vector<uint8_t> WriteCamera(const CameraFile& camera);

// Record helpers.
MaterialRecord MakeMaterial(const std::string& texture, bool textured = true);
LightRecord MakeLight(const float position[3], float intensity, float nearDist, float farDist, bool sun = false);
QuadRecord MakeQuad(const float corners[4][3], bool lightPortal = false);
StaticMesh MakeStaticMesh(const std::string& meshName, const float position[3], uint32_t colourCount);

template <typename T> void Put(std::vector<uint8_t>& out, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}
template <typename T, size_t N> void PutAt(std::array<uint8_t, N>& record, size_t offset, T v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    std::copy(p, p + sizeof v, record.begin() + ptrdiff_t(offset));
}

// The sample level's map: two rooms with floors and walls, two textured materials, one lightmap, two lights,
// one occluder and one static model.
MapFile MakeSampleMap();
CameraFile MakeSampleCamera();
// Writes the sample map, its camera path and its two textures below dataDir; false on a write error.
bool WriteSampleData(const std::string& dataDir);

} // namespace mapfile
