// Material textures of mesh subsets and the packed normal maps (normal x in alpha, y in green, height in
// red and blue, DXT5) with their caches beside the sources.
#pragma once

#include <cstdint>

struct Mesh;
struct MeshMaterialRecord;

// While set, packed normal maps are requested lazily (the level and weapon loaders set it around their loads).
extern bool LazyNormalMaps;

// Fills subset `subset` of the mesh from one material record; pinned goes to every texture request.
// Main or load thread.
void SetupMeshMaterial(MeshMaterialRecord& material, Mesh& mesh, int32_t subset, bool pinned);
// Packed normal map of a map material ("_pnrm.dds" cache); model-texture index or -1.
[[nodiscard]] int32_t CreateNormalMapTexture(const char* sourceName, bool pinned);
// Builds the packed texture of a material from its normal-map and derived slots (scratch fields of the
// record) into a new model-texture slot; its index or -1. The source slots are left as loaded.
[[nodiscard]] int32_t BuildPackedBumpMap(MeshMaterialRecord& material);
// "name.ext" -> "name<suffix>" (from the first '.'); empty when there is no '.'.
[[nodiscard]] const char* PackedCacheName(const char* base, const char* suffix, char* out, int capacity);
